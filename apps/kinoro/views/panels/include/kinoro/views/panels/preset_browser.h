#pragma once
// The window's left column: the brand header, the preset search with its favourites-only
// switch, the category pills, the list of presets with their thumbnails and stars, and the
// footer that saves the current recipe as a user preset through a naming sheet. The
// browser keeps only its own choices (category, favourites-only); presets, favourites,
// thumbnails, the search text and every action belong to the model.

#include "kinoro/views/panels/browser_rules.h"
#include "kinoro/views/panels/panel_widgets.h"

#include <QDialog>
#include <QWidget>

#include <vector>

class QLabel;
class QLineEdit;
class QScrollArea;
class QTimer;
class QVBoxLayout;

namespace kinoro::app {
class AppModel;
}

namespace kinoro::views::panels {

// One entry of the list: thumbnail, name, description and star; a click applies the
// preset, the context menu deletes a user preset.
class PresetRow : public QWidget {
  Q_OBJECT

 public:
  PresetRow(app::AppModel& model, app::Recipe preset, QWidget* parent = nullptr);
  const app::Recipe& preset() const { return preset_; }
  bool hovering() const { return hovering_; }
  bool selected() const;
  bool starShown() const;
  HoverButton* starButton() const { return star_; }
  // Whether the thumbnail cell shows the picture, the spinner or the placeholder symbol.
  enum class Thumb { image, spinner, placeholder };
  Thumb thumbState() const;
  // The entries the context menu would hold.
  QStringList menuEntries() const;
  QString descriptionText() const { return rowDescription(preset_); }
  // Brings selection, star and thumbnail up to date with the model.
  void sync();
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void contextMenuEvent(QContextMenuEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  void paintThumbnail(QPainter& p, const QRectF& cell);
  app::AppModel& model_;
  app::Recipe preset_;
  bool hovering_ = false;
  bool pressed_ = false;
  HoverButton* star_ = nullptr;
  QTimer* spin_ = nullptr;
  int spinStep_ = 0;
};

// The sheet that names a new user preset.
class NamingSheet : public QDialog {
  Q_OBJECT

 public:
  NamingSheet(app::AppModel& model, const QString& prefill, QWidget* parent = nullptr);
  QLineEdit* field() const { return field_; }
  QPushButton* saveButton() const { return save_; }
  QPushButton* cancelButton() const { return cancel_; }
  QLabel* note() const { return note_; }

 private:
  app::AppModel& model_;
  QLabel* note_ = nullptr;
  QLineEdit* field_ = nullptr;
  QPushButton* save_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

class PresetBrowser : public QWidget {
  Q_OBJECT

 public:
  explicit PresetBrowser(app::AppModel& model, QWidget* parent = nullptr);

  const BrowserState& state() const { return state_; }
  // The rows in list order ("Original" first when shown).
  const std::vector<PresetRow*>& rows() const { return rows_; }
  PresetRow* row(const QString& id) const;
  bool nothingFoundShown() const;
  QString nothingFoundText() const;
  QLineEdit* searchField() const { return search_; }
  HoverButton* clearSearchButton() const { return clear_; }
  HoverButton* favoritesSwitch() const { return favorites_; }
  HoverButton* pill(const QString& category) const;
  HoverButton* saveButton() const { return saveButton_; }
  // The naming sheet while it is open, else null.
  NamingSheet* namingSheet() const { return naming_; }
  QWidget* scanlines() const { return scanlines_; }

  void chooseCategory(const QString& category);
  void setFavoritesOnly(bool on);
  void openNamingSheet();

 private:
  void buildAll();
  void refreshList();
  void syncRows();
  app::AppModel& model_;
  BrowserState state_;
  QVBoxLayout* outer_ = nullptr;
  QWidget* content_ = nullptr;
  QLineEdit* search_ = nullptr;
  HoverButton* clear_ = nullptr;
  HoverButton* favorites_ = nullptr;
  std::vector<std::pair<QString, HoverButton*>> pills_;
  QScrollArea* scroll_ = nullptr;
  QWidget* listWidget_ = nullptr;
  QVBoxLayout* list_ = nullptr;
  QLabel* nothing_ = nullptr;
  std::vector<PresetRow*> rows_;
  std::vector<std::string> listedIds_;
  HoverButton* saveButton_ = nullptr;
  NamingSheet* naming_ = nullptr;
  ScanlineOverlay* scanlines_ = nullptr;
};

}  // namespace kinoro::views::panels
