// Writes pictures of the whole application window, built as the executable builds it, into
// the folder given as the first argument: the photograph named by the second argument is
// opened, the factory preset named by the third is applied, and once the preview and the
// browser's thumbnails are rendered the window is drawn, for both palettes and both
// languages ("<palette>-<language>-window.png").
#include "kinoro/main/areas.h"

#include "kinoro/app/app_model.h"
#include "kinoro/app/testing/event_loop.h"
#include "kinoro/app/testing/shots.h"
#include "kinoro/app/theme.h"
#include "kinoro/inspector/inspector.h"
#include "kinoro/views/controls.h"
#include "kinoro/views/panels/preset_browser.h"
#include "kinoro/views/window/main_window.h"

#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace app = kinoro::app;
namespace views = kinoro::views;
using app::testing::ShotFolder;
using app::testing::ShotStyle;

namespace {

// Rendering the preview and every thumbnail under the sanitizers takes a while.
constexpr qint64 kRenderLimitMilliseconds = 600000;

// Whether every row the browser lists, and the original row, has its thumbnail.
bool thumbnailsDone(const app::AppModel& model, const views::panels::PresetBrowser& browser) {
  if (!model.thumbnails().contains(QStringLiteral("original"))) return false;
  return std::all_of(browser.rows().begin(), browser.rows().end(), [&](auto* row) {
    return model.thumbnails().contains(QString::fromStdString(row->preset().id));
  });
}

bool shootWindow(ShotFolder& out, const ShotStyle& shown, const QTemporaryDir& scratch,
                 const QString& photograph, const app::Recipe& look) {
  app::AppModel model(
      std::make_shared<app::SettingsStore>(scratch.filePath(shown.tag + "-settings.ini")));
  model.setThemeStyle(shown.style);
  model.setLanguage(shown.language);
  views::applyNativeStyle();
  views::MainWindow window(model, kinoro::windowAreas());
  window.resize(1320, 860);
  window.show();

  model.open(QUrl::fromLocalFile(photograph));
  if (model.errorMessage()) {
    std::fprintf(stderr, "could not open %s: %s\n", qPrintable(photograph),
                 qPrintable(*model.errorMessage()));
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
        });
        return ok;
      });
}
