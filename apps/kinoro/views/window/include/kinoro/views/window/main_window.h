#pragma once
// The application's one window: the content, the menus with their shortcuts, dropped
// files, and the rebuild of the content when the theme changes. Closing it quits, and so
// does "Quit" (Ctrl+Q), which closes it; it keeps its place and size for the next start.
// While an export runs, closing first asks whether to stop it; stopped, the export is
// cancelled and the window closes once it has ended.

#include "kinoro/app/app_model.h"
#include "kinoro/views/window/content_view.h"

#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

class QAction;
class QActionGroup;
class QMenu;

namespace kinoro::views {

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  MainWindow(app::AppModel& model, WindowAreas areas, QWidget* parent = nullptr);

  ContentView* content() const { return content_; }
  // Places the window where it was when it last closed; the first time, or when that
  // place is on no screen now, at its first size centred in its screen's available area.
  void placeFirstTime();
  // After an open-file request: shown again when minimised, raised and made active.
  void bringToFront();

  QAction* openAction() const { return open_; }
  QAction* exportAction() const { return export_; }
  QAction* quitAction() const { return quit_; }
  QAction* undoAction() const { return undo_; }
  QAction* redoAction() const { return redo_; }
  QAction* shuffleAction() const { return shuffle_; }
  QAction* resetAction() const { return reset_; }
  QList<QAction*> compareActions() const;

  // The question a close during an export asks, while it is up; null otherwise.
  QMessageBox* quitQuestion() const { return quitQuestion_; }
  // Its two answers.
  QPushButton* stopAndQuitButton() const { return stopAndQuit_; }
  QPushButton* keepExportingButton() const { return keepExporting_; }

  // Opens the first file URL of a drop (the others are ignored).
  static std::optional<QUrl> firstDroppedFile(const QList<QUrl>& urls);

 protected:
  void dragEnterEvent(QDragEnterEvent*) override;
  void dragMoveEvent(QDragMoveEvent*) override;
  void dropEvent(QDropEvent*) override;
  // Keeps the window's place and size for the next start.
  void closeEvent(QCloseEvent*) override;

 private:
  void buildContent();
  void buildMenus();
  void retranslate();
  void refreshCommands();
  // A close during an export: asks whether to stop it and quit.
  void askToStopExport();
  // Closes once the export that was asked to stop has ended.
  void closeWhenExportEnded();

  app::AppModel& model_;
  WindowAreas areas_;
  ContentView* content_ = nullptr;
  bool rebuildQueued_ = false;
  QMenu* fileMenu_ = nullptr;
  QMenu* editMenu_ = nullptr;
  QMenu* effectMenu_ = nullptr;
  QMenu* compareMenu_ = nullptr;
  QAction* open_ = nullptr;
  QAction* export_ = nullptr;
  QAction* quit_ = nullptr;
  QAction* undo_ = nullptr;
  QAction* redo_ = nullptr;
  QAction* shuffle_ = nullptr;
  QAction* reset_ = nullptr;
  QActionGroup* compare_ = nullptr;
  QPointer<QMessageBox> quitQuestion_;
  QPushButton* stopAndQuit_ = nullptr;
  QPushButton* keepExporting_ = nullptr;
  // The user chose to stop the export and quit.
  bool quitting_ = false;
};

}  // namespace kinoro::views
