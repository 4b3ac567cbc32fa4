/*
 * Describes card contents as constexpr data: a slider row joins its texts, range, default and
 * number format to a pointer to the field it edits. CardKit::sliders walks such a table in order,
 * making a SliderSpec from the display members and a binding from the pointer, so array order is
 * screen order. The wheels have a small type of their own because they edit a tint, not a single
 * number. Designated initialisers must follow the member order of SliderRow, and a member left out
 * takes its default.
 */
#pragma once
// The rows of the BASIC, COLOR and FINISH cards.

#include "kinoro/inspector/rules.h"

namespace kinoro::inspector {

// BASIC: the basic tone, signed, label width 92, default 0.
inline constexpr SliderRow<BasicTone> kBasicRows[] = {
    {.title = same("Exposure"), .key = &BasicTone::exposure, .lo = -5, .hi = 5, .defaultValue = 0,
     .decimals = 2, .unit = same(" EV"), .isSigned = true,
     .help = {"Количество света. +1 EV удваивает яркость.", "Amount of light. +1 EV doubles it."}},
    {.title = same("Contrast"), .key = &BasicTone::contrast, .lo = -100, .hi = 100,
     .defaultValue = 0, .decimals = 0, .isSigned = true, .help =
     {"S-кривая вокруг средней точки, без жёсткой обрезки.",
      "An S-curve around the pivot, no hard clipping."}},
    {.title = same("Highlights"), .key = &BasicTone::highlights, .lo = -100, .hi = 100,
     .defaultValue = 0, .decimals = 0, .isSigned = true,
     .help = {"Верх яркости, тени не трогает.", "The top of the range, leaves shadows alone."}},
    {.title = same("Shadows"), .key = &BasicTone::shadows, .lo = -100, .hi = 100, .defaultValue = 0,
     .decimals = 0, .isSigned = true, .help =
     {"Низ яркости, света не трогает.", "The bottom of the range, leaves highlights alone."}},
    {.title = same("Whites"), .key = &BasicTone::whites, .lo = -100, .hi = 100, .defaultValue = 0,
     .decimals = 0, .isSigned = true,
     .help = {"Где заканчивается белое.", "Where white ends."}},
    {.title = same("Blacks"), .key = &BasicTone::blacks, .lo = -100, .hi = 100, .defaultValue = 0,
     .decimals = 0, .isSigned = true,
     .help = {"Где начинается чёрное.", "Where black begins."}},
};

// COLOR: the intro and the three wheels.
inline constexpr Text2 kColorNote = {
    "Оттенки по зонам яркости, как круги в проявщиках. Сдвиг мягкий: центр круга почти нейтрален.",
    "Hue per luminance zone, like developer colour wheels. The shift is gentle: the centre is "
    "nearly neutral."};
// Pairs a wheel's title with the tint it edits. The pointer names a field of FinishParams, not an
// object, so the table can be constexpr and serve whichever recipe is current.
struct Wheel {
  Text2 title;
  TintField key;
};
// Entries are positional: Russian title, English title, then the field. The wheels write into
// FinishParams, the struct the FINISH sliders also edit, so the two cards share one part of the
// recipe.
inline constexpr Wheel kWheels[] = {
    {{"ТЕНИ", "SHADOWS"}, &app::FinishParams::shadowTint},
    {{"СЕРЕДИНА", "MIDTONES"}, &app::FinishParams::midtoneTint},
    {{"СВЕТА", "HIGHLIGHTS"}, &app::FinishParams::highlightTint},
};

// FINISH: percent, two decimals, no unit; an empty help leaves the slider's own tooltip.
inline constexpr SliderRow<app::FinishParams> kFinishRows[] = {
    {.title = same("Vignette"), .key = &app::FinishParams::vignette, .lo = 0, .hi = 1,
     .defaultValue = 0, .decimals = 2, .percent = true},
    {.title = same("Fade"), .key = &app::FinishParams::fade, .lo = 0, .hi = 1, .defaultValue = 0,
     .decimals = 2, .percent = true,
     .help = {"Подъём чёрного — выцветшая лента.", "Lifted blacks — a faded tape."}},
    {.title = same("Saturation"), .key = &app::FinishParams::saturation, .lo = 0, .hi = 2,
     .defaultValue = 1, .decimals = 2, .percent = true},
};

}  // namespace kinoro::inspector
