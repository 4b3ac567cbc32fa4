// The controls' hooks to the model: language changes and the scan-line setting.
#include "kinoro/app/app_model.h"
#include "kinoro/views/controls.h"

namespace kinoro::views {

void followLanguage(QWidget* widget, const app::AppModel& model,
                    std::function<void()> retranslate) {
  // The widget is the connection's context: the hook ends when the widget goes.
  QObject::connect(&model, &app::AppModel::languageChanged, widget,
                   [retranslate = std::move(retranslate)] { retranslate(); });
}

ScanlineOverlay* addScanlines(QWidget* parent, const app::AppModel& model, double opacity) {
  const app::AppModel* source = &model;
  auto* overlay = new ScanlineOverlay(opacity, parent, [source] { return source->uiScanlines(); });
  QObject::connect(&model, &app::AppModel::uiScanlinesChanged, overlay,
                   [overlay] { overlay->refresh(); });
  return overlay;
}

}  // namespace kinoro::views
