// Writes pictures of the whole application window, built as the executable builds it, into
// the folder given as the first argument: the photograph named by the second argument is
// opened, the factory preset named by the third is applied, and once the preview and the
// browser's thumbnails are rendered the window is drawn, for both palettes and both
// languages ("<palette>-<language>-window.png"). Then the window at its smallest, with a
// video of the photograph open and its export sheet up on the custom target, the sheet
// drawn where it stands over the window ("<palette>-<language>-export-minimum.png"), and
// then with its export running ("<palette>-<language>-progress-minimum.png"). Last the
// window at its first size with the video open: the picture alone, with the export sheet
// and with the export's progress sheet up ("<palette>-<language>-canvas-alone.png",
// "-canvas-export.png", "-canvas-progress.png"), and the export sheet driven by keys as a
// keyboard user drives it, a target and a codec chosen with Tab and Space, the codec showing
// the keys' ring ("<palette>-<language>-export-keyboard.png").
#include "kinoro/main/areas.h"

#include "kinoro/app/app_model.h"
#include "kinoro/app/testing/event_loop.h"
#include "kinoro/app/testing/shots.h"
#include "kinoro/app/theme.h"
#include "kinoro/inspector/inspector.h"
#include "kinoro/views/controls.h"
#include "kinoro/views/panels/preset_browser.h"
#include "kinoro/views/window/main_window.h"
#include "kinoro/views/window/window_rules.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>

namespace app = kinoro::app;
namespace views = kinoro::views;
using app::testing::ShotFolder;
using app::testing::ShotStyle;

namespace {

// The window's size the first time it opens.
const QSize kFirstSize(views::kDefaultWindowWidth, views::kDefaultWindowHeight);

// Rendering the preview and every thumbnail under the sanitizers takes a while.
constexpr qint64 kRenderLimitMilliseconds = 600000;

// Whether every row the browser lists, and the original row, has its thumbnail.
bool thumbnailsDone(const app::AppModel& model, const views::panels::PresetBrowser& browser) {
  if (!model.thumbnails().contains(QStringLiteral("original"))) return false;
  return std::all_of(browser.rows().begin(), browser.rows().end(), [&](auto* row) {
    return model.thumbnails().contains(QString::fromStdString(row->preset().id));
  });
}

// A video of ninety-five seconds whose every frame is the photograph, as a 1440 × 1080 clip:
// the photograph fills the frame, cut to its shape about the centre as a 4:3 camera frames
// it, so every frame has the clip's shape.
class PhotoClip final : public app::VideoMedia {
 public:
  explicit PhotoClip(const QImage& photo) {
    const QSize shape = size();
    const QImage cover = photo.convertToFormat(QImage::Format_RGBA8888)
                             .scaled(shape, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    photo_ = cover.copy(QRect(QPoint((cover.width() - shape.width()) / 2,
                                     (cover.height() - shape.height()) / 2),
                              shape));
  }
  double fps() const override { return 25; }
  std::int64_t frameCount() const override { return 25 * 95; }
  double durationSeconds() const override { return 95; }
  QSize size() const override { return QSize(1440, 1080); }
  bool hasAudio() const override { return false; }
  QUrl url() const override { return QUrl::fromLocalFile(QStringLiteral("/videos/astronaut.mp4")); }
  QImage frame(std::int64_t) override {
    std::lock_guard<std::mutex> hold(lock_);
    const int side = longSide_ > 0 ? static_cast<int>(longSide_) : 1440;
    return photo_.scaled(QSize(side, side), Qt::KeepAspectRatio, Qt::SmoothTransformation);
  }
  void setPreviewLongSide(std::int64_t longSide) override {
    std::lock_guard<std::mutex> hold(lock_);
    longSide_ = longSide;
  }
  void cancel() override {}

 private:
  QImage photo_;
  std::mutex lock_;
  std::int64_t longSide_ = 0;
};

// The window as the executable builds it over a model of its own, whose settings go to
// `settings` in the scratch folder, in the palette and language of `shown`; shown at `size`
// (held at its least where that is smaller).
struct ShotWindow {
  ShotWindow(const ShotStyle& shown, const QTemporaryDir& scratch, const QString& settings,
             QSize size)
      : model(std::make_shared<app::SettingsStore>(scratch.filePath(shown.tag + settings))) {
    model.setThemeStyle(shown.style);
    model.setLanguage(shown.language);
    views::applyNativeStyle();
    window = std::make_unique<views::MainWindow>(model, kinoro::windowAreas());
    window->show();
    window->resize(size);
  }
  app::AppModel model;
  std::unique_ptr<views::MainWindow> window;
};

// The window with `sheet` drawn where it stands over it.
QImage withSheet(QWidget& window, QWidget& sheet) {
  app::testing::settleEvents();
  QImage picture = app::testing::drawWidget(window, app::Theme::current().background);
  const QImage drawn = app::testing::drawWidget(sheet, app::Theme::current().panel);
  QPainter p(&picture);
  const QRectF place(QPointF(sheet.geometry().topLeft() - window.geometry().topLeft()),
                     QSizeF(sheet.size()));
  p.drawImage(place, drawn);
  p.setPen(QPen(app::Theme::current().stroke, 1));
  p.drawRect(place.adjusted(-0.5, -0.5, 0.5, 0.5));
  p.end();
  return picture;
}

// Opens the photograph as a clip with `look` and waits for its preview, shown at fit.
bool openClip(app::AppModel& model, const ShotStyle& shown, const QString& photograph,
              const app::Recipe& look) {
  const QImage photo(photograph);
  if (photo.isNull()) {
    std::fprintf(stderr, "could not read %s\n", qPrintable(photograph));
    return false;
  }
  model.setVideoSource(std::make_shared<PhotoClip>(photo));
  model.apply(look);
  if (!app::testing::settleRender(model, kRenderLimitMilliseconds)) {
    std::fprintf(stderr, "%s: the preview did not finish\n", qPrintable(shown.tag));
    return false;
  }
  model.zoomToFit();
  app::testing::settleEvents();
  return true;
}

// The sheet `which` once it shows, or null (and said) when it does not.
QDialog* shownSheet(views::ContentView& content, QDialog* (views::ContentView::*which)() const,
                    const ShotStyle& shown, const char* name) {
  if (!app::testing::spinUntil([&] { return (content.*which)() != nullptr; }, 10000)) {
    std::fprintf(stderr, "%s: the %s sheet did not show\n", qPrintable(shown.tag), name);
    return nullptr;
  }
  return (content.*which)();
}

// The export running, a third of the way, with its time left: its progress sheet.
QDialog* showProgress(app::AppModel& model, views::ContentView& content, const ShotStyle& shown) {
  model.setExportSheetVisible(false);
  model.setExportProgress(app::ExportProgress{0, 0, 2375, 0});
  model.setExportProgress(app::ExportProgress{800.0 / 2375, 800, 2375, 9.6});
  return shownSheet(content, &views::ContentView::progressSheet, shown, "progress");
}

bool shootExportSheet(ShotFolder& out, const ShotStyle& shown, const QTemporaryDir& scratch,
                      const QString& photograph, const app::Recipe& look) {
  ShotWindow shot(shown, scratch, "-sheet-settings.ini", QSize(1, 1));
  app::AppModel& model = shot.model;
  views::MainWindow& window = *shot.window;
  if (!openClip(model, shown, photograph, look)) return false;
  model.setExportTarget(app::ExportTarget::custom);
  model.setExportSheetVisible(true);
  views::ContentView& content = *window.content();
  QDialog* sheet = shownSheet(content, &views::ContentView::exportSheet, shown, "export");
  if (!sheet || !out.write(withSheet(window, *sheet), shown.tag + "-export-minimum")) return false;
  QDialog* progress = showProgress(model, content, shown);
  const bool written =
      progress && out.write(withSheet(window, *progress), shown.tag + "-progress-minimum");
  model.setExportProgress(std::nullopt);
  return written;
}

// A key pressed and released on the focus widget of the active window, as the platform
// delivers it.
void pressKey(int key) {
  for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
    QWidget* focus = QApplication::focusWidget();
    if (!focus) return;
    QKeyEvent event(type, key, Qt::NoModifier);
    QApplication::sendEvent(focus, &event);
  }
  app::testing::settleEvents();
}

// Tab, then Space on the control named `name`; false when Tab goes round without it.
bool tabAndChoose(const QString& name, const ShotStyle& shown) {
  for (int i = 0; i < 40; ++i) {
    const QWidget* focus = QApplication::focusWidget();
    if (focus && focus->objectName() == name) {
      pressKey(Qt::Key_Space);
      return true;
    }
    pressKey(Qt::Key_Tab);
  }
  std::fprintf(stderr, "%s: Tab did not reach %s\n", qPrintable(shown.tag), qPrintable(name));
  return false;
}

bool shootCanvasAndKeys(ShotFolder& out, const ShotStyle& shown, const QTemporaryDir& scratch,
                        const QString& photograph, const app::Recipe& look) {
  ShotWindow shot(shown, scratch, "-canvas-settings.ini", kFirstSize);
  app::AppModel& model = shot.model;
  views::MainWindow& window = *shot.window;
  if (!openClip(model, shown, photograph, look)) return false;
  views::ContentView& content = *window.content();
  bool ok = out.write(withSheet(window, window), shown.tag + "-canvas-alone");

  model.setExportSheetVisible(true);
  QDialog* sheet = shownSheet(content, &views::ContentView::exportSheet, shown, "export");
  if (!sheet) return false;
  ok = out.write(withSheet(window, *sheet), shown.tag + "-canvas-export") && ok;
  // By keys alone: Tab to a target and Space, Tab to a codec and Space.
  sheet->activateWindow();
  app::testing::spinUntil([&] { return QApplication::activeWindow() == sheet; }, 10000);
  if (!tabAndChoose("target-youtube1080", shown) || !tabAndChoose("codec-hevc", shown)) {
    return false;
  }
  if (model.exportTarget() != app::ExportTarget::youtube1080 ||
      model.exportCodec() != app::ExportCodec::hevc || model.playbackSession()) {
    std::fprintf(stderr, "%s: the keys did not choose in the sheet\n", qPrintable(shown.tag));
    return false;
  }
  ok = out.write(withSheet(window, *sheet), shown.tag + "-export-keyboard") && ok;

  QDialog* progress = showProgress(model, content, shown);
  ok = progress && out.write(withSheet(window, *progress), shown.tag + "-canvas-progress") && ok;
  model.setExportProgress(std::nullopt);
  return ok;
}

bool shootWindow(ShotFolder& out, const ShotStyle& shown, const QTemporaryDir& scratch,
                 const QString& photograph, const app::Recipe& look) {
  ShotWindow shot(shown, scratch, "-settings.ini", kFirstSize);
  app::AppModel& model = shot.model;
  views::MainWindow& window = *shot.window;

  model.open(QUrl::fromLocalFile(photograph));
  app::testing::spinUntil([&] { return !model.isLoadingVideo(); }, kRenderLimitMilliseconds);
  if (model.errorMessage() || !model.source()) {
    std::fprintf(stderr, "could not open %s: %s\n", qPrintable(photograph),
                 qPrintable(model.errorMessage().value_or(QStringLiteral("still loading"))));
    return false;
  }
  model.apply(look);

  auto* browser = window.findChild<views::panels::PresetBrowser*>();
  // The Inspector has no meta-object of its own; it is found by its C++ type.
  const QList<QWidget*> widgets = window.findChildren<QWidget*>();
  const bool hasInspector = std::any_of(widgets.begin(), widgets.end(), [](QWidget* w) {
    return dynamic_cast<kinoro::inspector::Inspector*>(w) != nullptr;
  });
  if (!browser || !hasInspector) {
    std::fprintf(stderr, "the window has no preset browser or Inspector\n");
    return false;
  }
  if (!app::testing::spinUntil([&] { return thumbnailsDone(model, *browser); },
                               kRenderLimitMilliseconds) ||
      !app::testing::settleRender(model, kRenderLimitMilliseconds)) {
    std::fprintf(stderr, "%s: the preview or the thumbnails did not finish\n",
                 qPrintable(shown.tag));
    return false;
  }
  model.zoomToFit();
  app::testing::settleEvents();
  return out.write(window, shown.tag + "-window", app::Theme::current().background);
}

}  // namespace

int main(int argc, char** argv) {
  return app::testing::runShots(
      argc, argv, "<photograph> <preset id>", [](ShotFolder& out, const QStringList& arguments) {
        if (arguments.size() < 2) {
          std::fprintf(stderr, "name a photograph and a factory preset\n");
          return false;
        }
        QTemporaryDir scratch;
        if (!scratch.isValid()) return false;
        // User presets of the machine stay out of the picture.
        qputenv("XDG_DATA_HOME", scratch.filePath("data").toUtf8());
        app::AppModel catalogue(std::make_shared<app::SettingsStore>(scratch.filePath("presets.ini")));
        const std::string id = arguments[1].toStdString();
        const std::vector<app::Recipe>& presets = catalogue.factoryPresets();
        const auto look = std::find_if(presets.begin(), presets.end(),
                                       [&](const app::Recipe& r) { return r.id == id; });
        if (look == presets.end()) {
          std::fprintf(stderr, "no factory preset \"%s\"\n", id.c_str());
          return false;
        }
        bool ok = true;
        app::testing::forEachShotStyle([&](const ShotStyle& shown) {
          ok = shootWindow(out, shown, scratch, arguments[0], *look) && ok;
          ok = shootExportSheet(out, shown, scratch, arguments[0], *look) && ok;
          ok = shootCanvasAndKeys(out, shown, scratch, arguments[0], *look) && ok;
        });
        return ok;
      });
}
