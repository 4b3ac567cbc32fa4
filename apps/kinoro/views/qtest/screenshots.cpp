// Writes a picture of every control and glyph in each state, for both palettes and both
// languages, into the folder given as the first argument.
#include "kinoro/views/controls.h"

#include "kinoro/app/language.h"
#include "kinoro/app/theme.h"

#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QPainter>

#include <cstdio>
#include <functional>
#include <memory>

using namespace kinoro::views;
namespace app = kinoro::app;

namespace {

bool save(QWidget& w, const QString& path) {
  const qreal scale = 2;
  QImage img(w.size() * scale, QImage::Format_ARGB32);
  img.setDevicePixelRatio(scale);
  img.fill(app::Theme::current().panel);
  w.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
  return img.save(path);
}

// Puts the pointer over a control, as when the mouse enters it.
void hover(QWidget& w) {
  QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
  QApplication::sendEvent(&w, &enter);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication qapp(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  const QDir out(QString::fromLocal8Bit(argv[1]));
  if (!QDir().mkpath(out.path())) return 1;
  Motion::setInstant(true);
  int failures = 0, written = 0;
  auto shot = [&](QWidget& w, const QString& name) {
    w.ensurePolished();
    if (w.size().isEmpty()) w.resize(w.sizeHint());
    if (save(w, out.filePath(name + ".png"))) ++written;
    else ++failures;
  };

  for (app::ThemeStyle style : app::allThemeStyles) {
    app::Theme::setCurrent(app::Palette::of(style));
    for (app::Language lang : app::allLanguages) {
      app::L::setCurrent(lang);
      const QString tag =
          QString("%1-%2").arg(QString::fromUtf8(app::rawValue(style).data()),
                               QString::fromUtf8(app::rawValue(lang).data()));
      for (bool active : {false, true}) {
        IconButton icon("slider.horizontal.3", active, "", {});
        shot(icon, tag + QString("-icon-button-%1").arg(active ? "active" : "rest"));
        BarButton bar(app::L::text("ПРЕСЕТЫ", "PRESETS"), QString("star"), active, "", {});
        shot(bar, tag + QString("-bar-button-%1").arg(active ? "active" : "rest"));
        hover(icon);
        shot(icon, tag + QString("-icon-button-%1-hover").arg(active ? "active" : "rest"));
        hover(bar);
        shot(bar, tag + QString("-bar-button-%1-hover").arg(active ? "active" : "rest"));
      }
      for (bool on : {false, true}) {
        PrimaryButton primary(app::L::text("ЭКСПОРТ", "EXPORT"), "square.and.arrow.up", on, {});
        shot(primary, tag + QString("-primary-%1").arg(on ? "on" : "off"));
        hover(primary);
        shot(primary, tag + QString("-primary-%1-hover").arg(on ? "on" : "off"));
        bool state = on;
        SectionToggle toggle({[&] { return state; }, [&](bool b) { state = b; }}, "");
        shot(toggle, tag + QString("-toggle-%1").arg(on ? "on" : "off"));
      }
      ResetButton reset("", {});
      shot(reset, tag + "-reset");
      hover(reset);
      shot(reset, tag + "-reset-hover");
      int sel = 1;
      Segmented seg({[&] { return sel; }, [&](int i) { sel = i; }},
                    {"SP", "LP", "EP"}, app::Theme::current().accent);
      seg.resize(240, 30);
      shot(seg, tag + "-segmented");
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
        shot(slider, tag + QString("-slider-%1").arg(v == 0.25 ? "default" : "modified"));
        hover(slider);
        shot(slider, tag + QString("-slider-%1-hover").arg(v == 0.25 ? "default" : "modified"));
        if (v != 0.25) {
          slider.startEditing();
          shot(slider, tag + "-slider-typing");
        }
      }
      for (double v : {0.0, 0.5, 1.2}) {
        double value = v;
        MasterSlider master({[&] { return value; }, [&](double x) { value = x; }}, {},
                            {0, 0.25, 0.5, 0.75, 1});
        master.resize(300, 76);
        shot(master, tag + QString("-master-%1").arg(static_cast<int>(v * 100)));
      }
      double position = 0.3;
      LuminanceStrip strip({[&] { return position; }, [&](double x) { position = x; }},
                           [](double l) { return 1 - std::abs(l - 0.3) * 3; }, {});
      strip.resize(220, 40);
      shot(strip, tag + "-strip");
      for (bool neutral : {true, false}) {
        std::vector<double> tint = neutral ? std::vector<double>{1, 1, 1} : tintFrom(0.6, -0.4);
        ColorWheel wheel(app::L::text("ТЕНИ", "SHADOWS"),
                         {[&] { return tint; }, [&](std::vector<double> t) { tint = t; }}, {});
        shot(wheel, tag + QString("-wheel-%1").arg(neutral ? "neutral" : "tinted"));
      }
      for (bool expanded : {false, true}) {
        for (bool enabled : {false, true}) {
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
          shot(card, tag + QString("-card-%1-%2").arg(expanded ? "open" : "closed",
                                                     enabled ? "on" : "off"));
        }
      }
      QWidget panel;
      panel.resize(120, 40);
      panel.setAutoFillBackground(true);
      ScanlineOverlay lines(0.045, &panel);
      shot(panel, tag + "-scanlines");
    }
    ObvaraMark mark(34), large(160);
    shot(mark, QString("mark-34"));
    shot(large, QString("mark-160"));
    for (const QString& name : glyphNames()) {
      IconButton icon(name, false, "", {});
      shot(icon, QString::fromUtf8(app::rawValue(style).data()) + "-glyph-" + name);
    }
  }
  std::printf("%d pictures written to %s\n", written, argv[1]);
  return failures == 0 ? 0 : 1;
}
