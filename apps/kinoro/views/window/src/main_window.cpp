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
    rebuildQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
          rebuildQueued_ = false;
          applyNativeStyle();
          buildContent();
        },
        Qt::QueuedConnection);
  });
  connect(&model_, &M::languageChanged, this, [this] { retranslate(); });
  for (auto signal : {&M::historyChanged, &M::sourceChanged, &M::videoSourceChanged,
                      &M::compareModeChanged}) {
    connect(&model_, signal, this, [this] { refreshCommands(); });
  }
  retranslate();
  refreshCommands();
}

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
  compare_ = new QActionGroup(this);
  for (app::CompareMode mode : app::allCompareModes) {
    QAction* a = compareMenu_->addAction(QString(), this, [m, mode] { m->setCompareMode(mode); });
    a->setCheckable(true);
    compare_->addAction(a);
  }
}

QList<QAction*> MainWindow::compareActions() const { return compare_->actions(); }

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

void MainWindow::refreshCommands() {
  export_->setEnabled(commands::canExportFromMenu(model_));
  undo_->setEnabled(model_.canUndo());
  redo_->setEnabled(model_.canRedo());
  const QList<QAction*> modes = compare_->actions();
  for (std::size_t i = 0; i < app::allCompareModes.size(); ++i) {
    modes[static_cast<qsizetype>(i)]->setChecked(app::allCompareModes[i] == model_.compareMode());
  }
}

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

std::optional<QUrl> MainWindow::firstDroppedFile(const QList<QUrl>& urls) {
  if (urls.isEmpty() || !urls.first().isLocalFile()) return std::nullopt;
  return urls.first();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* e) {
  if (e->mimeData()->hasUrls() && firstDroppedFile(e->mimeData()->urls())) e->acceptProposedAction();
}

void MainWindow::dragMoveEvent(QDragMoveEvent* e) {
  if (e->mimeData()->hasUrls() && firstDroppedFile(e->mimeData()->urls())) e->acceptProposedAction();
}

void MainWindow::closeEvent(QCloseEvent* e) {
  model_.setWindowGeometry(saveGeometry());
  QMainWindow::closeEvent(e);
}

void MainWindow::dropEvent(QDropEvent* e) {
  const std::optional<QUrl> file =
      e->mimeData()->hasUrls() ? firstDroppedFile(e->mimeData()->urls()) : std::nullopt;
  if (!file) return;
  e->acceptProposedAction();
  // Opened after the drop has been answered, so the dragging application is not held up.
  app::AppModel* m = &model_;
  const QUrl url = *file;
  QMetaObject::invokeMethod(m, [m, url] { commands::open(*m, url); }, Qt::QueuedConnection);
}

}  // namespace kinoro::views
