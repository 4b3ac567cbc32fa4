#include "kinoro/views/panels/export_rules.h"

#include "kinoro/app/app_model.h"

namespace kinoro::views::panels {

QString targetTitle(app::ExportTarget target) { return app::title(target); }
QString targetDetail(app::ExportTarget target) { return app::detail(target); }
QString codecDetail(app::ExportCodec codec) { return app::detail(codec); }

void chooseExportFile(app::AppModel& model) {
  model.setExportSheetVisible(false);
  // The save panel and the export itself are the model's.
  model.exportVideo();
}

void cancelRunningExport(app::AppModel& model) {
  // The exporter takes its own lock around the flag, which the export threads read.
  if (const std::shared_ptr<app::VideoExporter>& exporter = model.exporter()) exporter->cancel();
}

}  // namespace kinoro::views::panels
