// Writes pictures of the panels on a real model, for both palettes and both languages,
// into the folder given as the first argument: the preset browser with thumbnails of a
// photograph, the settings sheet, the transport bar with its bands, and both export sheets.
#include "kinoro/views/panels/preset_browser.h"
#include "kinoro/views/panels/settings_sheet.h"
#include "kinoro/views/panels/export_sheets.h"
#include "kinoro/views/panels/transport_bar.h"

#include "kinoro/app/app_model.h"
#include "kinoro/app/language.h"
#include "kinoro/app/testing/event_loop.h"
#include "kinoro/app/testing/fake_video_media.h"
#include "kinoro/app/testing/shots.h"
#include "kinoro/app/theme.h"

#include <QTemporaryDir>

#include <cstdio>
#include <memory>

using namespace kinoro::views::panels;
namespace app = kinoro::app;
using app::testing::ShotFolder;

namespace {

// Shows a widget at `size` (or its own), writes it and hides it again.
void shot(ShotFolder& out, QWidget& w, const QString& name, QSize size = {}) {
  w.ensurePolished();
  if (size.isValid()) w.resize(size);
  else w.adjustSize();
  w.show();
  app::testing::settleEvents();
  out.write(w, name);
  w.hide();
}

// Thumbnails of the photograph for the original row and the VHS presets.
QHash<QString, QImage> photographThumbnails(const QString& settingsPath) {
  app::AppModel model(std::make_shared<app::SettingsStore>(settingsPath));
  app::Engine::ImageRef photo;
  try {
    photo = app::Engine::load(QUrl::fromLocalFile(QStringLiteral(KINORO_PHOTOGRAPH)));
  } catch (const app::Engine::EngineError& e) {
    std::fprintf(stderr, "no photograph: %s\n", e.what());
    return {};
  }
  model.setSource(photo);
  model.regenerateThumbnails();
  QStringList wanted{QStringLiteral("original")};
  for (const app::Recipe& p : model.presets(QStringLiteral("vhs"))) {
    wanted << QString::fromStdString(p.id);
  }
  app::testing::spinUntil(
      [&] {
        for (const QString& id : wanted) {
          if (!model.thumbnails().contains(id)) return false;
        }
        return true;
      },
      300000);
  return model.thumbnails();
}

// The panels in one palette and language, on a model of their own.
void panels(ShotFolder& out, const app::testing::ShotStyle& shown, const QTemporaryDir& scratch,
            const QHash<QString, QImage>& thumbnails) {
  const QString& tag = shown.tag;
  app::AppModel model(std::make_shared<app::SettingsStore>(scratch.filePath(tag + "-settings.ini")));
  model.setThemeStyle(shown.style);
  model.setLanguage(shown.language);
  kinoro::views::applyNativeStyle();

  // The browser: a look applied, one favourite, the thumbnails.
  model.setThumbnails(thumbnails);
  for (const app::Recipe& p : model.factoryPresets()) {
    if (p.id == "rental-tape-1993") model.apply(p);
  }
  model.toggleFavorite(QStringLiteral("bad-tracking"));
  {
    PresetBrowser browser(model);
    shot(out, browser, tag + "-browser", QSize(288, 860));
    model.setSearchText(QStringLiteral("zzz"));
    shot(out, browser, tag + "-browser-nothing-found", QSize(288, 400));
    model.setSearchText(QString());
  }

  SettingsSheet settings(model);
  shot(out, settings, tag + "-settings");

  // A clip with sound, a time window, two moments and the playhead a third in.
  auto video = std::make_shared<app::testing::FakeVideoMedia>(QSize(1920, 1080), 25, 250, true);
  video->setDurationSeconds(10);
  model.setVideoSource(video);
  model.setAudioPreviewAvailable(true);
  app::Recipe look = model.recipe();
  look.timeWindow = app::TimeWindow{2, 6, 0, 0};
  model.setRecipe(look);
  std::vector<app::Recipe> moments(2);
  moments[0].timeWindow = app::TimeWindow{6.5, 7.5, 0, 0};
  moments[1].timeWindow = app::TimeWindow{9, 9, 0, 0};
  model.setMoments(moments);
  model.setPlayhead(83);
  model.setPreviewVolume(0.5);
  {
    TransportBar bar(model);
    shot(out, bar, tag + "-transport", QSize(900, 53));
    model.setPlaybackSession(std::make_shared<app::PlaybackSession>());
    model.setPlaybackFps(24.7);
    model.setAudioPreviewAvailable(false);
    shot(out, bar, tag + "-transport-playing", QSize(900, 53));
    model.setPlaybackSession(nullptr);
  }

  VideoExportSheet setup(model);
  shot(out, setup, tag + "-export");
  model.setExportTarget(app::ExportTarget::custom);
  shot(out, setup, tag + "-export-custom");
  model.setExportProgress(app::ExportProgress{0.3, 75, 250, 6.2});
  VideoExportProgressSheet progress(model);
  shot(out, progress, tag + "-export-progress");
}

}  // namespace

int main(int argc, char** argv) {
  return app::testing::runShots(argc, argv, "", [](ShotFolder& out, const QStringList&) {
    QTemporaryDir scratch;
    if (!scratch.isValid()) return false;
    qputenv("XDG_DATA_HOME", scratch.filePath("data").toUtf8());
    const QHash<QString, QImage> thumbnails = photographThumbnails(scratch.filePath("thumbs.ini"));
    if (thumbnails.isEmpty()) out.fail();
    app::testing::forEachShotStyle(
        [&](const app::testing::ShotStyle& shown) { panels(out, shown, scratch, thumbnails); });
    return true;
  });
}
