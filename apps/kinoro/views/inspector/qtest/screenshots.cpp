// Writes pictures of the Inspector into the folder given as the first argument: the panel
// as it opens, and the header with a video, a range and two pinned moments; both palettes
// and both languages.
#include "kinoro/inspector/header_card.h"
#include "kinoro/inspector/inspector.h"

#include "kinoro/app/testing/fake_video_media.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

using namespace kinoro::inspector;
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

}  // namespace

int main(int argc, char** argv) {
  QApplication qapp(argc, argv);
  kinoro::views::Motion::setInstant(true);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  const QDir out(QString::fromLocal8Bit(argv[1]));
  if (!QDir().mkpath(out.path())) return 1;
  QTemporaryDir settings;
  if (!settings.isValid()) return 1;
  int failures = 0;

  for (app::ThemeStyle style : app::allThemeStyles) {
    for (app::Language lang : app::allLanguages) {
      app::L::setCurrent(lang);
      app::AppModel model(std::make_shared<app::SettingsStore>(settings.filePath("settings.ini")));
      model.setThemeStyle(style);
      app::Theme::setCurrent(app::Palette::of(style));
      kinoro::views::applyNativeStyle();
      const QString tag = QString("%1-%2").arg(QString::fromUtf8(app::rawValue(style).data()),
                                               QString::fromUtf8(app::rawValue(lang).data()));
      model.setRecipe(look("film-look", "Film look"));
      {
        Inspector panel(model);
        panel.resize(Inspector::kWidth, 1500);
        panel.show();
        QApplication::processEvents();
        if (!save(panel, out.filePath(tag + "-inspector.png"))) ++failures;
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
        if (!save(panel, out.filePath(tag + "-inspector-video.png"))) ++failures;
        model.setVideoSource(nullptr);
      }
    }
  }
  app::L::setCurrent(app::Language::ru);
  return failures == 0 ? 0 : 1;
}
