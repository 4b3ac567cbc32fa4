// Writes a picture of every control and glyph in each state, for both palettes and both
// languages, into the folder given as the first argument.
#include "kinoro/views/controls.h"

#include "kinoro/app/language.h"
#include "kinoro/app/testing/shots.h"
#include "kinoro/app/theme.h"

#include <QWidget>

#include <functional>
#include <memory>

using namespace kinoro::views;
namespace app = kinoro::app;
using app::testing::ShotFolder;

namespace {

// Gives a widget without a size its preferred one, then writes it.
void shot(ShotFolder& out, QWidget& w, const QString& name) {
  // A widget that has never been shown is not polished yet, so its style and font are settled
  // here, before the size hint is read.
  w.ensurePolished();
  if (w.size().isEmpty()) w.resize(w.sizeHint());
  out.write(w, name);
}

// Every control here lives on the stack and its binding lambdas hold references to locals declared
// just before it, so those locals outlive it. The tag starts each file name, which keeps one
// style's pictures apart from another's.
void controls(ShotFolder& out, const QString& tag) {
  for (bool active : {false, true}) {
    IconButton icon("slider.horizontal.3", active, "", {});
    shot(out, icon, tag + QString("-icon-button-%1").arg(active ? "active" : "rest"));
    BarButton bar(app::L::text("ПРЕСЕТЫ", "PRESETS"), QString("star"), active, "", {});
    shot(out, bar, tag + QString("-bar-button-%1").arg(active ? "active" : "rest"));
  }
  for (bool on : {false, true}) {
    PrimaryButton primary(app::L::text("ЭКСПОРТ", "EXPORT"), "square.and.arrow.up", on, {});
    shot(out, primary, tag + QString("-primary-%1").arg(on ? "on" : "off"));
    bool state = on;
    SectionToggle toggle({[&] { return state; }, [&](bool b) { state = b; }}, "");
    shot(out, toggle, tag + QString("-toggle-%1").arg(on ? "on" : "off"));
  }
  ResetButton reset("", {});
  shot(out, reset, tag + "-reset");
  int sel = 1;
  Segmented seg({[&] { return sel; }, [&](int i) { sel = i; }},
                {"SP", "LP", "EP"}, app::Theme::current().accent);
  // Sized before the call because shot keeps a size that is not empty. Borders and gaps take 12 of
  // the 240, leaving an equal share of 76 per segment.
  seg.resize(240, 30);
  shot(out, seg, tag + "-segmented");
  // 0.25 equals the defaultValue set below, so the first picture shows an untouched slider and the
  // second a moved one.
  for (double v : {0.25, 0.8}) {
    double value = v;
    SliderSpec setup;
    setup.title = app::L::text("Экспозиция", "Exposure");
    setup.lo = -2;
    setup.hi = 2;
    setup.defaultValue = 0.25;
    setup.format = {2, " EV", false, true};
    ParamSlider slider(setup, {[&] { return value; }, [&](double x) { value = x; }}, {});
    slider.resize(300, 22);
    shot(out, slider, tag + QString("-slider-%1").arg(v == 0.25 ? "default" : "modified"));
  }
  // 1.2 lies beyond the last entry of the list, 1, to show a value past it. The names end in 0, 50
  // and 120.
  for (double v : {0.0, 0.5, 1.2}) {
    double value = v;
    MasterSlider master({[&] { return value; }, [&](double x) { value = x; }}, {},
                        {0, 0.25, 0.5, 0.75, 1});
    master.resize(300, 76);
    shot(out, master, tag + QString("-master-%1").arg(static_cast<int>(v * 100)));
  }
  double position = 0.3;
  // The curve peaks at 1 where l is 0.3, the same spot as position, reaches 0 near 0.63 and is
  // negative beyond, down to -1.1 at l = 1.
  LuminanceStrip strip({[&] { return position; }, [&](double x) { position = x; }},
                       [](double l) { return 1 - std::abs(l - 0.3) * 3; }, {});
  strip.resize(220, 40);
  shot(out, strip, tag + "-strip");
  for (bool neutral : {true, false}) {
    // The same conversion a drag on the wheel uses: 0.6, -0.4 is what a pointer at 49.2, 22.2
    // gives, right of the centre and above it.
    std::vector<double> tint = neutral ? std::vector<double>{1, 1, 1} : tintFrom(0.6, -0.4);
    ColorWheel wheel(app::L::text("ТЕНИ", "SHADOWS"),
                     {[&] { return tint; }, [&](std::vector<double> t) { tint = t; }}, {});
    shot(out, wheel, tag + QString("-wheel-%1").arg(neutral ? "neutral" : "tinted"));
  }
  for (bool expanded : {false, true}) {
    for (bool enabled : {false, true}) {
      // Copies for the card's setters to write, so the loop flags still hold the right state for
      // the file name.
      bool open = expanded, on = enabled;
      double value = 0.6;
      SectionCard card(
          "GRAIN", {[&] { return open; }, [&](bool b) { open = b; }},
          Binding<bool>{[&] { return on; }, [&](bool b) { on = b; }}, [] {}, true,
          [&]() -> QWidget* {
            SliderSpec setup;
            setup.title = app::L::text("Сила", "Amount");
            setup.format.percent = true;
            return new ParamSlider(setup, {[&] { return value; }, [&](double x) { value = x; }},
                                   {});
          });
      card.resize(320, expanded ? 80 : 39);
      card.rebuild();
      shot(out, card, tag + QString("-card-%1-%2").arg(expanded ? "open" : "closed",
                                                 enabled ? "on" : "off"));
    }
  }
  QWidget panel;
  panel.resize(120, 40);
  panel.setAutoFillBackground(true);
  // Declared after its parent panel, so it is destroyed first and leaves the panel's child list;
  // in the other order the panel would delete a stack object.
  ScanlineOverlay lines(0.045, &panel);
  shot(out, panel, tag + "-scanlines");
}

// The mark and every glyph in one palette.
void glyphs(ShotFolder& out, app::ThemeStyle style) {
  // Set before anything is drawn, since the buttons look up their colours while painting. The
  // palette stays current after the return.
  app::Theme::setCurrent(app::Palette::of(style));
  ObvaraMark mark(34), large(160);
  shot(out, mark, QString("mark-34"));
  shot(out, large, QString("mark-160"));
  for (const QString& name : glyphNames()) {
    IconButton icon(name, false, "", {});
    shot(out, icon, QString::fromUtf8(app::rawValue(style).data()) + "-glyph-" + name);
  }
}

}  // namespace

int main(int argc, char** argv) {
  return app::testing::runShots(argc, argv, "", [](ShotFolder& out, const QStringList&) {
    // Controls carry text and are drawn once per shown style; glyphs carry none, so one pass per
    // palette is enough.
    app::testing::forEachShotStyle(
        [&](const app::testing::ShotStyle& shown) { controls(out, shown.tag); });
    for (app::ThemeStyle style : app::allThemeStyles) glyphs(out, style);
    return true;
  });
}
