// Pictures of every Inspector card expanded with its ADVANCED block open, in both
// palettes and both languages, once without a video and once with a silent one (so the
// GLITCH card shows Freeze and Stutter and AUDIO its other note). One PNG per card and
// one of the whole column, under the folder given as the first argument.

#include "kinoro/inspector/inspector.h"

#include "kinoro/app/app_model.h"
#include "kinoro/app/testing/fake_video_media.h"
#include "kinoro/app/testing/shots.h"
#include "kinoro/app/theme.h"
#include "kinoro/views/controls.h"

#include <QAbstractButton>
#include <QApplication>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>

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

void shoot(app::testing::ShotFolder& out, const app::testing::ShotStyle& shown, bool video) {
  QTemporaryDir dir;
  AppModel model(std::make_shared<app::SettingsStore>(dir.filePath("settings.ini")));
  model.setThemeStyle(shown.style);
  model.setLanguage(shown.language);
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

  const QString tag = shown.tag + (video ? "-video" : "");
  out.write(*column, "inspector-cards-" + tag);
  for (Card c : allCards) {
    out.write(*panel.card(c),
              QStringLiteral("card-%1-%2").arg(kCardNames[static_cast<std::size_t>(c)], tag));
  }
}

}  // namespace
}  // namespace kinoro::inspector

int main(int argc, char** argv) {
  namespace testing = kinoro::app::testing;
  return testing::runShots(argc, argv, "", [](testing::ShotFolder& out, const QStringList&) {
    testing::forEachShotStyle([&](const testing::ShotStyle& shown) {
      for (bool video : {false, true}) kinoro::inspector::shoot(out, shown, video);
    });
    return true;
  });
}
