// Writes pictures of the panels on a real model, for both palettes and both languages,
// into the folder given as the first argument: the preset browser with thumbnails of a
// photograph, the settings sheet, the transport bar with its bands, and both export sheets.
#include "kinoro/views/panels/preset_browser.h"
#include "kinoro/views/panels/settings_sheet.h"
#include "kinoro/views/panels/export_sheets.h"
#include "kinoro/views/panels/transport_bar.h"

#include "kinoro/app/app_model.h"
#include "kinoro/app/language.h"
#include "kinoro/app/testing/fake_video_media.h"
#include "kinoro/app/theme.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

using namespace kinoro::views::panels;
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

void settle() {
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
  }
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
  auto done = [&] {
    for (const QString& id : wanted) {
      if (!model.thumbnails().contains(id)) return false;
    }
    return true;
  };
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < 300000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return model.thumbnails();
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
  QTemporaryDir scratch;
  if (!scratch.isValid()) return 1;
  qputenv("XDG_DATA_HOME", scratch.filePath("data").toUtf8());
  int failures = 0, written = 0;
  auto shot = [&](QWidget& w, const QString& name, QSize size = {}) {
    w.ensurePolished();
    if (size.isValid()) w.resize(size);
    else w.adjustSize();
    w.show();
    settle();
    if (save(w, out.filePath(name + ".png"))) ++written;
    else ++failures;
    w.hide();
  };

  const QHash<QString, QImage> thumbnails = photographThumbnails(scratch.filePath("thumbs.ini"));
  if (thumbnails.isEmpty()) ++failures;

  for (app::ThemeStyle style : app::allThemeStyles) {
    for (app::Language lang : app::allLanguages) {
      const QString tag =
          QString("%1-%2").arg(QString::fromUtf8(app::rawValue(style).data()),
                               QString::fromUtf8(app::rawValue(lang).data()));
      app::AppModel model(
          std::make_shared<app::SettingsStore>(scratch.filePath(tag + "-settings.ini")));
      model.setThemeStyle(style);
      model.setLanguage(lang);
      kinoro::views::applyNativeStyle();

      // The browser: a look applied, one favourite, the thumbnails.
      model.setThumbnails(thumbnails);
      for (const app::Recipe& p : model.factoryPresets()) {
        if (p.id == "rental-tape-1993") model.apply(p);
      }
      model.toggleFavorite(QStringLiteral("bad-tracking"));
      {
        PresetBrowser browser(model);
        shot(browser, tag + "-browser", QSize(288, 860));
        model.setSearchText(QStringLiteral("zzz"));
        shot(browser, tag + "-browser-nothing-found", QSize(288, 400));
        model.setSearchText(QString());
      }

      SettingsSheet settings(model);
      shot(settings, tag + "-settings");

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
        shot(bar, tag + "-transport", QSize(900, 53));
        model.setPlaybackSession(std::make_shared<app::PlaybackSession>());
        model.setPlaybackFps(24.7);
        model.setAudioPreviewAvailable(false);
        shot(bar, tag + "-transport-playing", QSize(900, 53));
        model.setPlaybackSession(nullptr);
      }

      VideoExportSheet setup(model);
      shot(setup, tag + "-export");
      model.setExportTarget(app::ExportTarget::custom);
      shot(setup, tag + "-export-custom");
      model.setExportProgress(app::ExportProgress{0.3, 75, 250, 6.2});
      VideoExportProgressSheet progress(model);
      shot(progress, tag + "-export-progress");
    }
  }
  std::printf("%d pictures written to %s\n", written, argv[1]);
  return failures == 0 ? 0 : 1;
}
