/*
 * Backs the inspector header: the master blend, the time window of the recipe and the list of
 * pinned moments. Readers supply fallbacks for what isn't stored; writers use discrete() for
 * single picks and model.edit(true, ...) for slider drags. Choosing the normal blend or the full
 * clip clears the field, so absence carries the default. Window edits start from defaultWindow()
 * when none is stored, while pinning builds its own span around the playhead.
 */
#include "kinoro/inspector/header_rules.h"

#include <algorithm>
#include <cmath>

namespace kinoro::inspector {

const std::vector<Option> kBlendOptions = {
    {"normal", "NORM"}, {"screen", "SCREEN"}, {"add", "ADD"}, {"multiply", "MULT"},
    {"lighten", "LIGHT"}};

std::string blendSelection(const Recipe& recipe) {
  return recipe.masterBlend.value_or("normal");
}

void chooseBlend(AppModel& model, std::string_view value) {
  const std::string v(value);
  discrete(model, [&v](Recipe& r) {
    if (v == "normal") r.masterBlend.reset();
    else r.masterBlend = v;
  });
}

double clipSeconds(const AppModel& model) {
  if (!model.videoSource()) return 0;
  const double s = model.videoSource()->durationSeconds();
  // An infinite or NaN duration counts as 0, which keeps it out of the min and max arithmetic
  // below.
  return std::isfinite(s) ? s : 0;
}

double sliderLength(const AppModel& model) {
  const double d = model.videoSource() ? clipSeconds(model) : 0.1;
  // The floor keeps the slider from collapsing: a 0.04 s clip gives 0.1, as does having no source.
  return std::max(d, 0.1);
}

TimeWindow defaultWindow(const AppModel& model) {
  TimeWindow w;
  w.start = 0;
  // A 10 s clip gives 0 to 1, a 0.4 s clip 0 to 0.4.
  w.end = model.videoSource() ? std::min(clipSeconds(model), 1.0) : 1.0;
  w.fadeIn = 0.15;
  w.fadeOut = 0.15;
  return w;
}

double playheadSeconds(const AppModel& model) {
  if (!model.videoSource()) return 0;
  return static_cast<double>(model.playhead()) / model.videoSource()->fps();
}

std::vector<Option> rangeOptions() {
  return {{"all", app::L::text("ВЕСЬ КЛИП", "FULL CLIP")},
          {"part", app::L::text("ОТРЕЗОК", "RANGE")}};
}

std::string rangeSelection(const Recipe& recipe) { return recipe.timeWindow ? "part" : "all"; }

void chooseRange(AppModel& model, std::string_view value) {
  const bool part = value == "part";
  const TimeWindow fresh = defaultWindow(model);
  discrete(model, [part, &fresh](Recipe& r) {
    if (!part) r.timeWindow.reset();
    else if (!r.timeWindow) r.timeWindow = fresh;
  });
}

Bind<double> windowBind(AppModel& model, double TimeWindow::*key) {
  return {[&model, key] { return model.recipe().timeWindow.value_or(defaultWindow(model)).*key; },
          [&model, key](double v) {
            // Writing one edge stores a whole window: end set to 3 with none stored gives 0 to 3
            // with 0.15 fades.
            const TimeWindow fresh = defaultWindow(model);
            model.edit(true, [key, v, &fresh](Recipe& r) {
              TimeWindow w = r.timeWindow.value_or(fresh);
              w.*key = v;
              r.timeWindow = w;
            });
          }};
}

Bind<double> fadeBinding(AppModel& model) {
  return {[&model] {
            const auto& w = model.recipe().timeWindow;
            // One slider stands for both fades: it reads fadeIn, and the first write makes fadeOut
            // equal to it.
            return w ? w->fadeIn : 0.15;
          },
          [&model](double v) {
            const TimeWindow fresh = defaultWindow(model);
            model.edit(true, [v, &fresh](Recipe& r) {
              TimeWindow w = r.timeWindow.value_or(fresh);
              w.fadeIn = v;
              w.fadeOut = v;
              r.timeWindow = w;
            });
          }};
}

void setWindowAtPlayhead(AppModel& model, double TimeWindow::*key) {
  if (!model.videoSource()) return;
  const double t = playheadSeconds(model);
  const TimeWindow fresh = defaultWindow(model);
  discrete(model, [key, t, &fresh](Recipe& r) {
    TimeWindow w = r.timeWindow.value_or(fresh);
    w.*key = t;
    r.timeWindow = w;
  });
}

bool canPin(const Recipe& recipe) { return recipe.id != "original"; }

void pinMoment(AppModel& model) {
  if (!model.videoSource() || !canPin(model.recipe())) return;
  Recipe m = model.recipe();
  if (!m.timeWindow) {
    const double t = playheadSeconds(model);
    const double s = clipSeconds(model);
    TimeWindow w;
    // The span runs one second on from the playhead and slides back near the end of the clip: with
    // 10 s, playhead 2 gives 2 to 3 and 9.8 gives 9 to 10.
    w.start = std::min(std::max(s - 1, 0.0), t);
    w.end = std::min(s, t + 1);
    w.fadeIn = 0.15;
    w.fadeOut = 0.15;
    m.timeWindow = w;
  }
  std::vector<Recipe> moments = model.moments();
  moments.push_back(std::move(m));
  model.setMoments(std::move(moments));
  model.apply(Recipe::neutral());
}

std::string momentSpan(const Recipe& moment) {
  if (!moment.timeWindow) return app::L::text("весь клип", "full clip");
  return views::formatFixed(moment.timeWindow->start, 1) + "\u2013" +
         views::formatFixed(moment.timeWindow->end, 1) + " " + app::L::text("с", "s");
}

void removeMoment(AppModel& model, std::size_t index) {
  if (index >= model.moments().size()) return;
  std::vector<Recipe> moments = model.moments();
  moments.erase(moments.begin() + static_cast<std::ptrdiff_t>(index));
  model.setMoments(std::move(moments));
}

}  // namespace kinoro::inspector
