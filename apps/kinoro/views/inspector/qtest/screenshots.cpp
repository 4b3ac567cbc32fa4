// Writes pictures of the Inspector into the folder given as the first argument: the panel
// as it opens, and the header with a video, a range and two pinned moments; both palettes
// and both languages.
#include "kinoro/inspector/header_card.h"
#include "kinoro/inspector/inspector.h"

#include "kinoro/app/testing/fake_video_media.h"
#include "kinoro/app/testing/shots.h"

#include <QApplication>
#include <QTemporaryDir>

#include <memory>

using namespace kinoro::inspector;
namespace app = kinoro::app;
using app::testing::ShotFolder;

namespace {

app::Recipe look(const char* id, const char* name) {
  app::Recipe r;
  r.id = id;
  r.name = name;
  r.basicTone.exposure = 0.35;
  r.basicTone.contrast = 12;
  r.updateFinish([](app::FinishParams& p) {
    p.vignette = 0.35;
    p.shadowTint = std::vector<double>{0.92, 1.0, 1.12};
    p.tintAmount = 1;
  });
  return r;
}

// The panel as it opens, and with a video, in one palette and language.
void inspector(ShotFolder& out, const app::testing::ShotStyle& shown, const QTemporaryDir& settings) {
  const QString& tag = shown.tag;
  app::AppModel model(std::make_shared<app::SettingsStore>(settings.filePath("settings.ini")));
  model.setThemeStyle(shown.style);
  kinoro::views::applyNativeStyle();
  model.setRecipe(look("film-look", "Film look"));
  {
    Inspector panel(model);
    panel.resize(Inspector::kWidth, 1500);
    panel.show();
    QApplication::processEvents();
    out.write(panel, tag + "-inspector");
  }
  {
    auto video = std::make_shared<app::testing::FakeVideoMedia>(QSize(640, 360), 30, 375);
    model.setVideoSource(video);
    app::Recipe first = look("vhs", "Rental tape 1993");
    first.timeWindow = app::TimeWindow{2.34, 4.5, 0.15, 0.15};
    app::Recipe second = look("cam", "Camcorder 1998");
    model.setMoments({first, second});
    app::Recipe current = look("film-look", "Film look");
    current.timeWindow = app::TimeWindow{5, 8.5, 0.4, 0.4};
    model.setRecipe(current);
    Inspector panel(model);
    panel.resize(Inspector::kWidth, 900);
    panel.show();
    QApplication::processEvents();
    out.write(panel, tag + "-inspector-video");
    model.setVideoSource(nullptr);
  }
}

}  // namespace

int main(int argc, char** argv) {
  return app::testing::runShots(argc, argv, "", [](ShotFolder& out, const QStringList&) {
    QTemporaryDir settings;
    if (!settings.isValid()) return false;
    app::testing::forEachShotStyle(
        [&](const app::testing::ShotStyle& shown) { inspector(out, shown, settings); });
    return true;
  });
}
