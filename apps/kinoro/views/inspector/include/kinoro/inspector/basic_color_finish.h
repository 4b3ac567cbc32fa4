#pragma once
// The rows of the BASIC, COLOR and FINISH cards.

#include "kinoro/inspector/rules.h"

namespace kinoro::inspector {

// BASIC: the basic tone, signed, label width 92, default 0.
inline constexpr SliderRow<BasicTone> kBasicRows[] = {
    {same("Exposure"), &BasicTone::exposure, -5, 5, 0, 2, same(" EV"), false, true,
     {"Количество света. +1 EV удваивает яркость.", "Amount of light. +1 EV doubles it."}},
    {same("Contrast"), &BasicTone::contrast, -100, 100, 0, 0, {}, false, true,
     {"S-кривая вокруг средней точки, без жёсткой обрезки.",
      "An S-curve around the pivot, no hard clipping."}},
    {same("Highlights"), &BasicTone::highlights, -100, 100, 0, 0, {}, false, true,
     {"Верх яркости, тени не трогает.", "The top of the range, leaves shadows alone."}},
    {same("Shadows"), &BasicTone::shadows, -100, 100, 0, 0, {}, false, true,
     {"Низ яркости, света не трогает.", "The bottom of the range, leaves highlights alone."}},
    {same("Whites"), &BasicTone::whites, -100, 100, 0, 0, {}, false, true,
     {"Где заканчивается белое.", "Where white ends."}},
    {same("Blacks"), &BasicTone::blacks, -100, 100, 0, 0, {}, false, true,
     {"Где начинается чёрное.", "Where black begins."}},
};

// COLOR: the intro and the three wheels.
inline constexpr Text2 kColorNote = {
    "Оттенки по зонам яркости, как круги в проявщиках. Сдвиг мягкий: центр круга почти нейтрален.",
    "Hue per luminance zone, like developer colour wheels. The shift is gentle: the centre is "
    "nearly neutral."};
struct Wheel {
  Text2 title;
  TintField key;
};
inline constexpr Wheel kWheels[] = {
    {{"ТЕНИ", "SHADOWS"}, &app::FinishParams::shadowTint},
    {{"СЕРЕДИНА", "MIDTONES"}, &app::FinishParams::midtoneTint},
    {{"СВЕТА", "HIGHLIGHTS"}, &app::FinishParams::highlightTint},
};

// FINISH: percent, two decimals, no unit; an empty help leaves the slider's own tooltip.
inline constexpr SliderRow<app::FinishParams> kFinishRows[] = {
    {same("Vignette"), &app::FinishParams::vignette, 0, 1, 0, 2, {}, true, false, {}},
    {same("Fade"), &app::FinishParams::fade, 0, 1, 0, 2, {}, true, false,
     {"Подъём чёрного — выцветшая лента.", "Lifted blacks — a faded tape."}},
    {same("Saturation"), &app::FinishParams::saturation, 0, 2, 1, 2, {}, true, false, {}},
};

}  // namespace kinoro::inspector
