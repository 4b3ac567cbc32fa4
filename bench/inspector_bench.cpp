// The Inspector's sync: after every change of the recipe each card, dot, switch and row
// compares what it shows with the model and repaints only what changed.
#include "kinoro/inspector/inspector.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace app = kinoro::app;
using kinoro::inspector::Inspector;

namespace {

QApplication& application() {
  static int argc = 1;
  static char name[] = "inspector_bench";
  static char* argv[] = {name, nullptr};
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static QApplication instance(argc, argv);
  return instance;
}

// A recipe with every module, so every card has something to compare.
app::Recipe fullRecipe() {
  app::Recipe r;
  r.id = "bench";
  r.name = "Bench";
  r.basicTone.exposure = 0.3;
  r.updateCamcorder([](app::CamcorderParams& p) { p.macros.noise = 0.2; });
  r.updateVhs([](app::VhsParams& p) { p.macros.tapeWear = 0.3; });
  r.updateFilm([](app::FilmParams& p) { p.macros.dust = 0.1; });
  r.updateGrain([](app::NoiseLayer& p) { p.intensity = 0.2; });
  r.updateGlitch([](app::GlitchParams& p) { p.macros.echo = 0.1; });
  r.updateFinish([](app::FinishParams& p) { p.shadowTint = std::vector<double>{1.1, 1, 0.9}; });
  return r;
}

struct Panel {
  QTemporaryDir dir;
  std::unique_ptr<app::AppModel> model;
  std::unique_ptr<Inspector> panel;
  Panel() {
    application();
    model = std::make_unique<app::AppModel>(
        std::make_shared<app::SettingsStore>(dir.filePath("settings.ini")));
    model->setRecipe(fullRecipe());
    panel = std::make_unique<Inspector>(*model);
    panel->resize(Inspector::kWidth, 1400);
  }
};

// One full-panel sync with nothing to change: every comparison, no repaint.
void BM_FullPanelSync(benchmark::State& state) {
  Panel p;
  for (auto _ : state) p.panel->sync();
}
BENCHMARK(BM_FullPanelSync)->Unit(benchmark::kMicrosecond);

// One mouse move of a drag on Exposure: the continuous edit, the new recipe and the sync
// its change signal runs.
void BM_DragStep(benchmark::State& state) {
  Panel p;
  double v = 0;
  for (auto _ : state) {
    v = v > 4 ? 0 : v + 0.01;
    p.model->edit(true, [v](app::Recipe& r) { r.basicTone.exposure = v; });
  }
  p.model->endContinuousEdit();
}
BENCHMARK(BM_DragStep)->Unit(benchmark::kMicrosecond);

}  // namespace
