// Writes pictures of the bars, the preview (empty, a still, split, the badge) and the whole
// window, for both palettes and both languages, into the folder given as the first
// argument. A second argument names a picture to show instead of the built-in test card; a
// third names a factory preset, and then one more picture, "window-look.png", shows the
// whole window in the flat palette and English with that look on the picture.
#include "kinoro/app/app_model.h"
#include "kinoro/app/engine.h"
#include "kinoro/app/language.h"
#include "kinoro/app/theme.h"
#include "kinoro/views/controls.h"
#include "kinoro/views/window/bars.h"
#include "kinoro/views/window/main_window.h"
#include "kinoro/views/window/preview_view.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPainter>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace app = kinoro::app;
namespace views = kinoro::views;

namespace {

bool save(QWidget& w, const QString& path) {
  const qreal scale = 2;
  QImage img(w.size() * scale, QImage::Format_ARGB32);
  img.setDevicePixelRatio(scale);
  img.fill(app::Theme::current().background);
  w.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
  return img.save(path);
}

template <class Pred>
bool spinUntil(Pred done) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > 30000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

// Turns the event loop until the preview render due now has started and finished.
bool settle(const app::AppModel& model) {
  QElapsedTimer wait;
  wait.start();
  while (wait.elapsed() < 150) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return spinUntil([&] { return !model.isRendering(); });
}

// A test card: colour bars over a grey ramp, so smoothing and the split show.
QImage testCard() {
  QImage card(640, 400, QImage::Format_RGBA8888);
  QPainter p(&card);
  const QColor bars[] = {Qt::white, Qt::yellow, Qt::cyan, Qt::green, Qt::magenta, Qt::red, Qt::blue};
  for (int i = 0; i < 7; ++i) p.fillRect(QRectF(i * 640 / 7.0, 0, 640 / 7.0 + 1, 280), bars[i]);
  QLinearGradient ramp(0, 0, 640, 0);
  ramp.setColorAt(0, Qt::black);
  ramp.setColorAt(1, Qt::white);
  p.fillRect(QRectF(0, 280, 640, 120), ramp);
  return card;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication qapp(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <output folder> [picture]\n", argv[0]);
    return 2;
  }
  const QDir out(QString::fromLocal8Bit(argv[1]));
  if (!QDir().mkpath(out.path())) return 1;
  QTemporaryDir scratch;
  QString picture = argc > 2 ? QString::fromLocal8Bit(argv[2]) : scratch.filePath("card.png");
  if (argc <= 2) testCard().save(picture);

  auto settings = std::make_shared<app::SettingsStore>(scratch.filePath("settings.ini"));
  app::AppModel model(settings);
  int failures = 0, written = 0;
  auto shot = [&](QWidget& w, const QString& name) {
    if (save(w, out.filePath(name + ".png"))) ++written;
    else ++failures;
  };

  for (app::ThemeStyle style : app::allThemeStyles) {
    model.setThemeStyle(style);
    for (app::Language lang : app::allLanguages) {
      model.setLanguage(lang);
      const QString tag = QString("%1-%2").arg(QString::fromUtf8(app::rawValue(style).data()),
                                               QString::fromUtf8(app::rawValue(lang).data()));
      views::applyNativeStyle();
      model.setSource(nullptr);
      model.setProcessed(QImage());
      model.setOriginal(QImage());
      model.setCompareMode(app::CompareMode::off);
      {
        views::TopBar top(model);
        top.resize(1320, 60);
        shot(top, tag + "-top-bar-empty");
        views::BottomBar bottom(model);
        bottom.resize(1320, 38);
        shot(bottom, tag + "-bottom-bar-empty");
        views::PreviewView preview(model);
        preview.resize(640, 420);
        shot(preview, tag + "-preview-empty");
      }

      model.setSource(app::Engine::load(QUrl::fromLocalFile(picture)));
      model.scheduleRender(true);
      model.renderOriginal();
      if (!spinUntil([&] { return !model.processed().isNull() && !model.original().isNull() &&
                                  !model.isRendering(); })) {
        ++failures;
        continue;
      }
      {
        views::TopBar top(model);
        top.resize(1320, 60);
        shot(top, tag + "-top-bar-still");
        views::BottomBar bottom(model);
        bottom.resize(1320, 38);
        shot(bottom, tag + "-bottom-bar-still");
        views::PreviewView preview(model);
        preview.resize(640, 420);
        preview.show();
        model.zoomToFit();
        shot(preview, tag + "-preview-still");
        model.setCompareMode(app::CompareMode::split);
        shot(preview, tag + "-preview-split");
        model.setCompareMode(app::CompareMode::original);
        shot(preview, tag + "-preview-badge");
        model.setCompareMode(app::CompareMode::off);
        preview.hide();
      }
      {
        views::MainWindow window(model, {});
        window.resize(1320, 860);
        window.show();
        if (!settle(model)) ++failures;
        model.zoomToFit();
        shot(window, tag + "-window");
        window.hide();
      }
    }
  }
  if (argc > 3) {
    const std::string id = argv[3];
    const std::vector<app::Recipe>& presets = model.factoryPresets();
    const auto preset = std::find_if(presets.begin(), presets.end(),
                                     [&](const app::Recipe& r) { return r.id == id; });
    if (preset == presets.end()) {
      std::fprintf(stderr, "no factory preset \"%s\"\n", argv[3]);
      return 1;
    }
    model.setThemeStyle(app::ThemeStyle::modern);
    model.setLanguage(app::Language::en);
    views::applyNativeStyle();
    model.setCompareMode(app::CompareMode::off);
    model.setRecipe(*preset);
    views::MainWindow window(model, {});
    window.resize(1320, 860);
    window.show();
    if (!settle(model)) ++failures;
    model.zoomToFit();
    shot(window, "window-look");
  }
  std::printf("%d pictures written to %s\n", written, qPrintable(out.path()));
  return failures == 0 ? 0 : 1;
}
