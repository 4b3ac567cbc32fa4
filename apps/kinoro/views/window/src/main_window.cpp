/*
 * Builds the application's top-level window around a model: the menus, a replaceable content
 * widget, file drops and closing. Model signals drive it: a theme change replaces the content on
 * the next event-loop turn, a language change rewrites the menu texts, and changes of history,
 * source, compare mode or export progress re-evaluate the commands. Menus are created once with
 * empty titles, so retranslate() and refreshCommands() may run only after buildMenus(). Closing
 * while an exporter exists is refused and becomes a question; a confirmed stop sets quitting_, and
 * the window then closes itself when the export has ended.
 */
#include "kinoro/views/window/main_window.h"

#include "kinoro/app/language.h"
#include "kinoro/views/controls.h"
#include "kinoro/views/window/commands.h"
#include "kinoro/views/window/window_rules.h"

#include <QActionGroup>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMenuBar>
#include <QMimeData>
#include <QScreen>

namespace kinoro::views {
namespace {

QString t(const char* ru, const char* en) { return QString::fromUtf8(app::L::text(ru, en)); }

}  // namespace

// The slots below run only on later changes, so retranslate() and refreshCommands() are also
// called by hand at the end to give the menus their first texts and states.
MainWindow::MainWindow(app::AppModel& model, WindowAreas areas, QWidget* parent)
    : QMainWindow(parent), model_(model), areas_(areas) {
  setAcceptDrops(true);
  setWindowTitle("Kinoro");
  applyNativeStyle();
  buildMenus();
  buildContent();
  resize(kDefaultWindowWidth, kDefaultWindowHeight);

  using M = app::AppModel;
  connect(&model_, &M::themeStyleChanged, this, [this] {
    // Built anew on the next turn: the change may come from a control inside the content.
    if (rebuildQueued_) return;
    // Several style changes in one turn collapse into one rebuild: the first queues it and the
    // others return while the flag is set.
    rebuildQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
          // Cleared before the rebuild, so that a style change raised during buildContent() queues
          // another one instead of being lost.
          rebuildQueued_ = false;
          applyNativeStyle();
          buildContent();
        },
        Qt::QueuedConnection);
  });
  connect(&model_, &M::languageChanged, this, [this] { retranslate(); });
  // The braced list compiles only while these signals share one signature; a signal with a
  // parameter needs its own connect().
  for (auto signal : {&M::historyChanged, &M::sourceChanged, &M::videoSourceChanged,
                      &M::compareModeChanged, &M::exportProgressChanged}) {
    connect(&model_, signal, this, [this] { refreshCommands(); });
  }
  connect(&model_, &M::exportProgressChanged, this, [this] { closeWhenExportEnded(); });
  retranslate();
  refreshCommands();
}

// takeCentralWidget() gives up ownership, so the old content is deleted here, before its successor
// exists. Its destructor closes open sheets without writing their flags back, and the new content
// reopens them from the model. Must not run inside a handler of a widget in the content, which
// would be destroyed under its own call.
void MainWindow::buildContent() {
  if (QWidget* old = takeCentralWidget()) delete old;
  content_ = new ContentView(model_, areas_);
  setCentralWidget(content_);
  // No field takes the keys when the window opens or is rebuilt: the window's own keys
  // (Space, the arrows, B, Z) work at once.
  restFocusOnWindow(this);
}

void MainWindow::buildMenus() {
  app::AppModel* m = &model_;
  fileMenu_ = menuBar()->addMenu(QString());
  open_ = fileMenu_->addAction(QString(), this, [m] { commands::openDocument(*m); });
  open_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
  export_ = fileMenu_->addAction(QString(), this, [m] { commands::exportDocument(*m); });
  export_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
  fileMenu_->addSeparator();
  // The platform's Quit: the same as closing the window.
  quit_ = fileMenu_->addAction(QString(), this, [this] { close(); });
  quit_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  // Also from the export's progress sheet, a window of its own.
  quit_->setShortcutContext(Qt::ApplicationShortcut);
  // On macOS this role moves the action into the application menu, whatever its translated text.
  quit_->setMenuRole(QAction::QuitRole);

  editMenu_ = menuBar()->addMenu(QString());
  undo_ = editMenu_->addAction(QString(), this, [m] { m->undo(); });
  undo_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
  redo_ = editMenu_->addAction(QString(), this, [m] { m->redo(); });
  redo_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));

  effectMenu_ = menuBar()->addMenu(QString());
  shuffle_ = effectMenu_->addAction(QString(), this, [m] { m->shuffleSeed(); });
  shuffle_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
  reset_ = effectMenu_->addAction(QString(), this, [m] { commands::resetEverything(*m); });
  reset_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R));
  effectMenu_->addSeparator();
  compareMenu_ = effectMenu_->addMenu(QString());
  // The group is exclusive by default, so one mode is checked at a time. Its actions follow the
  // order of allCompareModes, and retranslate() and refreshCommands() pair them by index: another
  // action in this group would break that pairing.
  compare_ = new QActionGroup(this);
  for (app::CompareMode mode : app::allCompareModes) {
    QAction* a = compareMenu_->addAction(QString(), this, [m, mode] { m->setCompareMode(mode); });
    a->setCheckable(true);
    compare_->addAction(a);
  }
}

QList<QAction*> MainWindow::compareActions() const { return compare_->actions(); }

// Serves both the first fill and later language changes. A new menu entry needs its line here, or
// it stays blank.
void MainWindow::retranslate() {
  fileMenu_->setTitle(t("Файл", "File"));
  open_->setText(t("Открыть…", "Open…"));
  export_->setText(t("Экспорт…", "Export…"));
  quit_->setText(t("Выйти", "Quit"));
  editMenu_->setTitle(t("Правка", "Edit"));
  undo_->setText(t("Отменить", "Undo"));
  redo_->setText(t("Вернуть", "Redo"));
  effectMenu_->setTitle(t("Эффект", "Effect"));
  shuffle_->setText(t("Перемешать seed", "Shuffle seed"));
  reset_->setText(t("Сбросить всё", "Reset everything"));
  compareMenu_->setTitle(t("Сравнение", "Compare"));
  const QList<QAction*> modes = compare_->actions();
  for (std::size_t i = 0; i < app::allCompareModes.size(); ++i) {
    modes[static_cast<qsizetype>(i)]->setText(app::title(app::allCompareModes[i]));
  }
}

// Works every state out from the model, not from the signal that fired, so it may be called at any
// time. Disabling an action also turns off its shortcut.
void MainWindow::refreshCommands() {
  // While an export runs only Quit acts; the content is disabled under its progress sheet.
  const bool free = !commands::exportRunning(model_);
  open_->setEnabled(free);
  export_->setEnabled(free && commands::canExportFromMenu(model_));
  undo_->setEnabled(free && model_.canUndo());
  redo_->setEnabled(free && model_.canRedo());
  shuffle_->setEnabled(free);
  reset_->setEnabled(free);
  compare_->setEnabled(free);
  const QList<QAction*> modes = compare_->actions();
  for (std::size_t i = 0; i < app::allCompareModes.size(); ++i) {
    // setChecked() emits toggled, not triggered, so following the model here does not call
    // setCompareMode() again.
    modes[static_cast<qsizetype>(i)]->setChecked(app::allCompareModes[i] == model_.compareMode());
  }
}

// restoreGeometry() returns false for empty or unusable data; only then is a frame computed from
// the screen's available area. With no screen at all, the constructor's default size stands.
void MainWindow::placeFirstTime() {
  if (restoreGeometry(model_.windowGeometry())) return;
  QScreen* where = screen();
  if (!where) where = QGuiApplication::primaryScreen();
  if (!where) return;
  const QRect frame = firstWindowFrame(where->availableGeometry());
  resize(frame.size());
  move(frame.topLeft());
}

void MainWindow::bringToFront() {
  if (isMinimized()) showNormal();
  raise();
  activateWindow();
}

// Only the first URL counts: a web link followed by a local file yields nothing.
std::optional<QUrl> MainWindow::firstDroppedFile(const QList<QUrl>& urls) {
  if (urls.isEmpty() || !urls.first().isLocalFile()) return std::nullopt;
  return urls.first();
}

// Returning without accepting refuses the drag. Only the presence of a local file is tested here,
// not its type.
void MainWindow::dragEnterEvent(QDragEnterEvent* e) {
  if (commands::exportRunning(model_)) return;
  if (e->mimeData()->hasUrls() && firstDroppedFile(e->mimeData()->urls())) e->acceptProposedAction();
}

void MainWindow::dragMoveEvent(QDragMoveEvent* e) {
  if (commands::exportRunning(model_)) return;
  if (e->mimeData()->hasUrls() && firstDroppedFile(e->mimeData()->urls())) e->acceptProposedAction();
}

void MainWindow::closeEvent(QCloseEvent* e) {
  if (model_.exporter()) {
    // The export would be cut off with the window: the user decides first. An export
    // asked to stop closes the window itself once it has ended.
    e->ignore();
    // Once the stop is confirmed, further attempts to close are ignored without asking again.
    if (!quitting_) askToStopExport();
    return;
  }
  // Saved only when the window really closes; placeFirstTime() reads it back.
  model_.setWindowGeometry(saveGeometry());
  QMainWindow::closeEvent(e);
}

// Shows at most one question: another attempt to close brings the open one forward. The box is
// opened without blocking, so the answer arrives later through buttonClicked.
void MainWindow::askToStopExport() {
  if (quitQuestion_) {
    quitQuestion_->raise();
    quitQuestion_->activateWindow();
    return;
  }
  auto* box = new QMessageBox(this);
  box->setIcon(QMessageBox::Warning);
  box->setText(t("Экспорт ещё идёт", "The export is still running"));
  box->setInformativeText(t("Остановить экспорт и выйти? Файл не будет записан.",
                            "Stop the export and quit? The file will not be written."));
  stopAndQuit_ = box->addButton(t("Остановить и выйти", "Stop and quit"),
                                QMessageBox::DestructiveRole);
  keepExporting_ = box->addButton(t("Продолжить экспорт", "Keep exporting"),
                                  QMessageBox::RejectRole);
  // Return and Escape both keep the export running, so stopping it takes a deliberate choice.
  box->setDefaultButton(keepExporting_);
  box->setEscapeButton(keepExporting_);
  box->setWindowModality(Qt::WindowModal);
  box->setAttribute(Qt::WA_DeleteOnClose);
  quitQuestion_ = box;
  // Captured by value, so the answer is compared with this box's own button whatever the member
  // holds by then.
  QPushButton* stop = stopAndQuit_;
  connect(box, &QMessageBox::buttonClicked, this, [this, stop](QAbstractButton* answer) {
    if (answer != stop) return;
    // Set before the cancel, because closeWhenExportEnded() ignores progress changes while the
    // flag is off. The direct call after it covers an export that ended while the question was
    // open, when no further signal would come.
    quitting_ = true;
    commands::cancelExport(model_);
    closeWhenExportEnded();
  });
  // The box deletes itself on closing and takes its buttons along, so the pointers to them are
  // dropped here.
  connect(box, &QObject::destroyed, this, [this] {
    stopAndQuit_ = nullptr;
    keepExporting_ = nullptr;
  });
  box->open();
}

void MainWindow::closeWhenExportEnded() {
  // The export ends by clearing its progress, then lets go of its exporter: the window
  // closes on the next turn, once both are gone.
  if (!quitting_ || model_.exportProgress()) return;
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (model_.exporter()) return;
        // Reset before close(), so that an attempt to close during a later export asks again
        // instead of being ignored.
        quitting_ = false;
        close();
      },
      Qt::QueuedConnection);
}

void MainWindow::dropEvent(QDropEvent* e) {
  if (commands::exportRunning(model_)) return;
  const std::optional<QUrl> file =
      e->mimeData()->hasUrls() ? firstDroppedFile(e->mimeData()->urls()) : std::nullopt;
  if (!file) return;
  e->acceptProposedAction();
  // Opened after the drop has been answered, so the dragging application is not held up.
  app::AppModel* m = &model_;
  // Copied, since the event and its data are gone when the queued call runs. That call is bound to
  // the model, not to this window.
  const QUrl url = *file;
  QMetaObject::invokeMethod(m, [m, url] { commands::open(*m, url); }, Qt::QueuedConnection);
}

}  // namespace kinoro::views
