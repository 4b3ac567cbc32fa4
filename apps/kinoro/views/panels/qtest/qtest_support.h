#pragma once
// What the panels' QTest programs share: a model over temporary settings and user presets,
// clicks that wait for layout, and small readers.
#include "kinoro/views/panels/export_sheets.h"
#include "kinoro/views/panels/preset_browser.h"
#include "kinoro/views/panels/settings_sheet.h"
#include "kinoro/views/panels/transport_bar.h"

#include "kinoro/app/app_model.h"
#include "kinoro/app/language.h"
#include "kinoro/app/theme.h"
#include "kinoro/app/testing/fake_dialogs.h"
#include "kinoro/app/testing/fake_video_media.h"
#include "kinoro/app/testing/test_media.h"
#include "kinoro.h"

#include <QElapsedTimer>
#include <QEnterEvent>
#include <QFile>
#include <QLineEdit>
#include <QProgressBar>
#include <QSlider>

#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <limits>
#include <memory>

using namespace kinoro::views::panels;
namespace app = kinoro::app;

namespace panels_test {

// A model over settings in a temporary file; `prepare` writes stored settings first.
struct Fixture {
  QTemporaryDir dir;
  std::shared_ptr<app::SettingsStore> settings;
  std::unique_ptr<app::AppModel> model;
  explicit Fixture(const std::function<void(app::SettingsStore&)>& prepare = {}) {
    // User presets go under the temporary folder too.
    qputenv("XDG_DATA_HOME", dir.filePath("data").toUtf8());
    settings = std::make_shared<app::SettingsStore>(dir.filePath("settings.ini"));
    if (prepare) prepare(*settings);
    model = std::make_unique<app::AppModel>(settings);
    model->setLanguage(app::Language::en);
  }
};

// Runs deferred deletions and queued calls.
inline void settle();

inline void click(QWidget* w, QPoint at = {}) {
  QVERIFY(w);
  settle();
  QVERIFY(w->isVisible());
  QTest::mouseClick(w, Qt::LeftButton, {}, at.isNull() ? w->rect().center() : at);
}

// Runs deferred deletions and queued calls.
inline void settle() {
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
  }
}

// Turns the event loop until `done` holds or a generous limit passes.
template <class Pred>
bool waitFor(Pred done) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > 120000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

inline void hover(QWidget* w, bool inside) {
  if (inside) {
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(w, &enter);
  } else {
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(w, &leave);
  }
}

inline QStringList rowIds(const PresetBrowser& browser) {
  QStringList ids;
  for (PresetRow* r : browser.rows()) ids << QString::fromStdString(r->preset().id);
  return ids;
}

inline const app::Recipe& factory(const app::AppModel& model, const char* id) {
  for (const app::Recipe& p : model.factoryPresets()) {
    if (p.id == id) return p;
  }
  static const app::Recipe none;
  return none;
}

inline std::shared_ptr<app::testing::FakeVideoMedia> openFake(app::AppModel& model, QSize size,
                                                        double fps, std::int64_t frames,
                                                        bool sound = false) {
  auto video = std::make_shared<app::testing::FakeVideoMedia>(size, fps, frames, sound);
  model.setVideoSource(video);
  return video;
}

inline QStringList onRows(const std::vector<ChoiceRow*>& rows) {
  QStringList on;
  for (ChoiceRow* r : rows) {
    if (r->isOn()) on << r->title();
  }
  return on;
}

}  // namespace panels_test