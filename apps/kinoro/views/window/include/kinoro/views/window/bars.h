#pragma once
// The bars above and below the columns. The top bar: OPEN, undo, redo, A/B, split, the
// zoom menu, EXPORT, the language switch and settings. The bottom bar: what is open, its
// seed with the shuffle button, and the render state. Both read the model and send its
// operations; they keep no state and retranslate in place when the language changes.

#include "kinoro/app/app_model.h"

#include <QWidget>

class QMenu;

namespace kinoro::views {

class BarButton;
class IconButton;
class PrimaryButton;
class TextItem;

// The zoom percentage with a chevron; a click opens "Fit" and the zoom steps.
class ZoomMenuButton : public QWidget {
  Q_OBJECT
 public:
  explicit ZoomMenuButton(app::AppModel& model, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QString text() const;
  // The menu, built for the current language at each opening.
  QMenu* buildMenu();

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;

 private:
  app::AppModel& model_;
};

// "RU" and "EN"; the current one is marked.
class LanguageSwitch : public QWidget {
  Q_OBJECT
 public:
  explicit LanguageSwitch(app::AppModel& model, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QRectF buttonRect(int index) const;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;

 private:
  app::AppModel& model_;
};

class TopBar : public QWidget {
  Q_OBJECT

 public:
  explicit TopBar(app::AppModel& model, QWidget* parent = nullptr);

  BarButton* openButton() const { return open_; }
  IconButton* undoButton() const { return undo_; }
  IconButton* redoButton() const { return redo_; }
  BarButton* compareButton() const { return compare_; }
  IconButton* splitButton() const { return split_; }
  ZoomMenuButton* zoomMenu() const { return zoom_; }
  PrimaryButton* exportButton() const { return export_; }
  LanguageSwitch* languageSwitch() const { return language_; }
  IconButton* settingsButton() const { return settings_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void refresh();
  void retranslate();
  app::AppModel& model_;
  BarButton* open_ = nullptr;
  IconButton* undo_ = nullptr;
  IconButton* redo_ = nullptr;
  BarButton* compare_ = nullptr;
  IconButton* split_ = nullptr;
  ZoomMenuButton* zoom_ = nullptr;
  PrimaryButton* export_ = nullptr;
  LanguageSwitch* language_ = nullptr;
  IconButton* settings_ = nullptr;
};

class BottomBar : public QWidget {
  Q_OBJECT

 public:
  explicit BottomBar(app::AppModel& model, QWidget* parent = nullptr);

  // The texts shown, left to right, for tests: the media note's parts, the pill's seed
  // number, the render state and its time.
  QStringList mediaTexts() const;
  QString seedText() const;
  QString renderStateText() const;
  QString renderTimeText() const;
  QWidget* shuffleButton() const { return shuffle_; }
  QWidget* audioNote() const;
  QWidget* colourNote() const;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void refresh();
  app::AppModel& model_;
  TextItem* size_ = nullptr;
  TextItem* rate_ = nullptr;  // frame rate of a video, or "sRGB" of a still
  TextItem* audio_ = nullptr;
  QWidget* seedPill_ = nullptr;
  TextItem* seed_ = nullptr;
  TextItem* seedLabel_ = nullptr;
  QWidget* shuffle_ = nullptr;
  QWidget* dot_ = nullptr;
  TextItem* state_ = nullptr;
  TextItem* time_ = nullptr;
};

}  // namespace kinoro::views
