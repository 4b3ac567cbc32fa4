// Writes pictures of the bars, the preview (empty, a still, split, the badge) and the
// window with empty side columns, for both palettes and both languages, into the folder
// given as the first argument. A second argument names a picture to show instead of the
// built-in test card. The whole window with its areas is kinoro_app_main_shots' picture.
#include "kinoro/app/app_model.h"
#include "kinoro/app/engine.h"
#include "kinoro/app/language.h"
#include "kinoro/app/testing/event_loop.h"
#include "kinoro/app/testing/shots.h"
#include "kinoro/app/theme.h"
#include "kinoro/views/controls.h"
#include "kinoro/views/window/bars.h"
#include "kinoro/views/window/main_window.h"
#include "kinoro/views/window/preview_view.h"

#include <QPainter>
#include <QTemporaryDir>

#include <memory>

namespace app = kinoro::app;
namespace views = kinoro::views;
using app::testing::ShotFolder;

namespace {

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

// The window's pieces in one palette and language: first empty, then with the picture.
void windowPieces(ShotFolder& out, app::AppModel& model, const app::testing::ShotStyle& shown,
                  const QString& picture) {
  const QString& tag = shown.tag;
  auto shot = [&](QWidget& w, const QString& name) {
    out.write(w, tag + name, app::Theme::current().background);
  };
  auto bars = [&](const QString& state) {
    views::TopBar top(model);
    top.resize(1320, 60);
    shot(top, "-top-bar-" + state);
    views::BottomBar bottom(model);
    bottom.resize(1320, 38);
    shot(bottom, "-bottom-bar-" + state);
  };
  model.setThemeStyle(shown.style);
  model.setLanguage(shown.language);
  views::applyNativeStyle();
  model.setSource(nullptr);
  model.setProcessed(QImage());
  model.setOriginal(QImage());
  model.setCompareMode(app::CompareMode::off);
  bars("empty");
  {
    views::PreviewView preview(model);
    preview.resize(640, 420);
    shot(preview, "-preview-empty");
  }

  model.setSource(app::Engine::load(QUrl::fromLocalFile(picture)));
  model.scheduleRender(true);
  model.renderOriginal();
  if (!app::testing::spinUntil([&] {
        return !model.processed().isNull() && !model.original().isNull() && !model.isRendering();
      })) {
    out.fail();
    return;
  }
  bars("still");
  {
    views::PreviewView preview(model);
    preview.resize(640, 420);
    preview.show();
    model.zoomToFit();
    shot(preview, "-preview-still");
    model.setCompareMode(app::CompareMode::split);
    shot(preview, "-preview-split");
    model.setCompareMode(app::CompareMode::original);
    shot(preview, "-preview-badge");
    model.setCompareMode(app::CompareMode::off);
    preview.hide();
  }
  {
    views::MainWindow window(model, {});
    window.resize(1320, 860);
    window.show();
    if (!app::testing::settleRender(model)) out.fail();
    model.zoomToFit();
    shot(window, "-window");
    window.hide();
  }
}

}  // namespace

int main(int argc, char** argv) {
  return app::testing::runShots(
      argc, argv, "[picture]", [](ShotFolder& out, const QStringList& arguments) {
        QTemporaryDir scratch;
        QString picture = arguments.value(0);
        if (picture.isEmpty()) {
          picture = scratch.filePath("card.png");
          testCard().save(picture);
        }
        auto settings = std::make_shared<app::SettingsStore>(scratch.filePath("settings.ini"));
        app::AppModel model(settings);
        app::testing::forEachShotStyle(
            [&](const app::testing::ShotStyle& shown) { windowPieces(out, model, shown, picture); });
        return true;
      });
}
