// Pictures of every Inspector card expanded with its ADVANCED block open, in both
// palettes and both languages, once without a video and once with a silent one (so the
// GLITCH card shows Freeze and Stutter and AUDIO its other note). One PNG per card and
// one of the whole column, under the folder given as the first argument.

#include "kinoro/inspector/inspector.h"

#include "kinoro/app/app_model.h"
#include "kinoro/app/testing/fake_video_media.h"
#include "kinoro/app/theme.h"
#include "kinoro/views/controls.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <memory>

namespace kinoro::inspector {
namespace {

constexpr const char* kCardNames[] = {"basic", "color", "camcorder", "film",   "vhs",
                                      "damage", "grain", "audio",    "glitch", "finish"};

// A look with a little of everything, so sliders, dots and set overrides show.
Recipe sampleRecipe() {
  Recipe r;
  r.seed = 1999;
  r.basicTone.exposure = 0.4;
  r.updateVhs([](app::VhsParams& p) {
    p.macros.signalQuality = 0.7;
    p.macros.tapeWear = 0.3;
    p.advanced.tapeSpeed = "lp";
    p.advanced.ringingIntensity = 2;
  });
  r.updateCamcorder([](app::CamcorderParams& p) {
    p.macros.sharpening = 0.4;
    p.advanced.subsampling = "s420";
  });
  r.updateGrain([](app::NoiseLayer& p) { p.intensity = 0.35; });
  r.updateGlitch([](app::GlitchParams& p) {
    p.macros.strobe = 0.2;
    p.advanced.strobeHz = 8;
  });
  r.updateFilm([](app::FilmParams& p) { p.macros.halation = 0.5; });
  r.audio.macros.hiss = 0.3;
  return r;
}

bool save(QWidget* w, const QString& path) {
  if (!w->grab().save(path)) {
    std::fprintf(stderr, "could not write %s\n", qPrintable(path));
    return false;
  }
  return true;
}

bool shoot(const QString& folder, app::ThemeStyle style, app::Language language, bool video) {
  QTemporaryDir dir;
  AppModel model(std::make_shared<app::SettingsStore>(dir.filePath("settings.ini")));
  model.setThemeStyle(style);
  model.setLanguage(language);
  model.setRecipe(sampleRecipe());
  if (video) {
    model.setVideoSource(
        std::make_shared<app::testing::FakeVideoMedia>(QSize(640, 360), 25, 250, false));
  }
  Inspector panel(model);
  panel.resize(Inspector::kWidth, 900);
  panel.show();
  for (Card c : allCards) {
    views::SectionCard* card = panel.card(c);
    if (!panel.flag(flagOf(c)))
      QTest::mouseClick(card, Qt::LeftButton, {}, card->disclosureRect().center().toPoint());
    if (!card->body()) continue;
    for (auto* b : card->body()->findChildren<QAbstractButton*>()) {
      if (b->text() == "ADVANCED") QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(20, 8));
    }
  }
  QApplication::processEvents();
  QWidget* column = panel.scrollArea()->widget();
  column->resize(column->width(), column->sizeHint().height());
  QApplication::processEvents();

  const QString tag = QStringLiteral("%1-%2%3")
                          .arg(style == app::ThemeStyle::modern ? "modern" : "classic")
                          .arg(language == app::Language::en ? "en" : "ru")
                          .arg(video ? "-video" : "");
  bool ok = save(column, QStringLiteral("%1/inspector-cards-%2.png").arg(folder, tag));
  for (Card c : allCards) {
    ok = save(panel.card(c),
              QStringLiteral("%1/card-%2-%3.png")
                  .arg(folder, kCardNames[static_cast<std::size_t>(c)], tag)) &&
         ok;
  }
  return ok;
}

}  // namespace
}  // namespace kinoro::inspector

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  kinoro::views::Motion::setInstant(true);
  const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("shots");
  if (!QDir().mkpath(folder)) return 1;
  bool ok = true;
  for (auto style : {kinoro::app::ThemeStyle::modern, kinoro::app::ThemeStyle::classic}) {
    for (auto language : {kinoro::app::Language::ru, kinoro::app::Language::en}) {
      for (bool video : {false, true})
        ok = kinoro::inspector::shoot(folder, style, language, video) && ok;
    }
  }
  return ok ? 0 : 1;
}
