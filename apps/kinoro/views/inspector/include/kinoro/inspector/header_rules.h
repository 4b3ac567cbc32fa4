#pragma once
// The header card's rules, free of Qt Widgets: BLEND, the time window (RANGE, Start, End,
// Fade, the playhead buttons) and the pinned moments.

#include "kinoro/inspector/rules.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kinoro::inspector {

using app::TimeWindow;

// ---- BLEND ----
// Values and labels of the segments, in order; "normal" is never stored.
extern const std::vector<Option> kBlendOptions;
// The stored blend, "normal" when absent; a text that is none of the five selects nothing.
std::string blendSelection(const Recipe& recipe);
// A discrete action: "normal" removes the key, any other value is stored.
void chooseBlend(AppModel& model, std::string_view value);

// ---- Time window ----
// The clip's length in seconds: 0 without a video or when the duration is not finite.
double clipSeconds(const AppModel& model);
// The upper end of the Start and End sliders: the clip length (0.1 without a video), at
// least 0.1.
double sliderLength(const AppModel& model);
// The window used where the recipe has none: 0…min(S, 1) (1 without a video), fades 0.15.
TimeWindow defaultWindow(const AppModel& model);
// The playhead in seconds; 0 without a video.
double playheadSeconds(const AppModel& model);

// "all" without a window, "part" with one; the labels in the current language.
std::vector<Option> rangeOptions();
std::string rangeSelection(const Recipe& recipe);
// A discrete action: "part" keeps a window or stores the default one; anything else
// removes it.
void chooseRange(AppModel& model, std::string_view value);
// Start or End: reads the window's field (the default window's without one); writes
// continuously, storing the window. Start and end are not kept in order.
Bind<double> windowBind(AppModel& model, double TimeWindow::*key);
// Fade: reads fadeIn (0.15 without a window); writes both fades.
Bind<double> fadeBinding(AppModel& model);
// A playhead button: without a video nothing; else one undo step and the field := the
// playhead time, unclamped.
void setWindowAtPlayhead(AppModel& model, double TimeWindow::*key);

// ---- Moments ----
// Whether the pin button acts: a recipe other than "original".
bool canPin(const Recipe& recipe);
// Pins the current recipe (one second around the playhead without a window) to the
// moments, then applies the neutral recipe as a preset (one undo step). Nothing without
// a video or on "original".
void pinMoment(AppModel& model);
// "2.3–4.5 s" (C locale, en dash; "с" in Russian), or "full clip" / "весь клип".
std::string momentSpan(const Recipe& moment);
// Removes moment i; no undo step. Out of range does nothing.
void removeMoment(AppModel& model, std::size_t index);

}  // namespace kinoro::inspector
