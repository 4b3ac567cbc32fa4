#pragma once
// Pieces the panels share: the painted choice row of the sheets, and the sheets' labels
// and frame.

#include "kinoro/views/controls.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>

#include <functional>
#include <optional>

class QBoxLayout;
class QScrollArea;
class QVBoxLayout;

namespace kinoro::views::panels {

// A radio choice of a sheet: the mark, the title and a note, over a rounded card that is
// tinted while the choice is on. Either in one line (title in a fixed frame, note after
// it) or stacked (note under the title); the note wraps onto as many lines as it needs.
struct ChoiceStyle {
  double padding = 8;            // all sides; vertical padding when `horizontalPadding` is set
  std::optional<double> horizontalPadding;
  double markSize = 12;
  std::optional<double> titleWidth;  // one-line rows: the title's frame
  bool stacked = false;
};

class ChoiceRow : public QAbstractButton {
 public:
  ChoiceRow(QString title, QString note, bool on, ChoiceStyle style, std::function<void()> action,
            QWidget* parent = nullptr);
  bool isOn() const { return on_; }
  const QString& title() const { return title_; }
  const QString& note() const { return note_; }
  // The note's lines as drawn at the row's present width.
  QStringList noteLines() const { return noteLines(width()); }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  double padH() const;
  double textLeft() const;
  // Where the note starts and how wide it is in a row `width` wide.
  double noteLeft() const;
  double noteWidth(double width) const;
  QStringList noteLines(double width) const;
  // The height of the note's lines, one under the other.
  double noteHeight(double width) const;
  QString title_;
  QString note_;
  bool on_;
  ChoiceStyle style_;
};

// A label in the interface font and a palette colour.
QLabel* makeLabel(const QString& text, const QFont& font, const QColor& colour,
                  bool wrap = false, QWidget* parent = nullptr);
// Sheet title: 15 pt semibold, primary text.
QLabel* sheetTitle(const QString& text);
// Section header: 10.5 pt semibold, tracking 0.9, tertiary text.
QLabel* sectionHeader(const QString& text);
// A push button; the default one answers Return.
QPushButton* pushButton(const QString& text, bool isDefault, std::function<void()> action);
// A row of a flexible space and the given buttons.
QBoxLayout* buttonRow(std::initializer_list<QPushButton*> buttons);
// A widget filled with the panel colour.
void fillWithPanel(QWidget* widget);

// The frame every sheet shares: a column padded 20 on every side, its title at the top and
// its closing row of buttons at the bottom always in view, and between them the content,
// which scrolls when the sheet is kept shorter than it (keepInsideWindow, a small window).
// With room enough the sheet shows everything and nothing scrolls. `width` is the sheet's
// width; `spacing` stands between the title, each item of the content and the buttons.
class SheetFrame : public QWidget {
  Q_OBJECT

 public:
  SheetFrame(QLabel* title, int width, int spacing, QWidget* parent = nullptr);
  QLabel* title() const { return title_; }
  // The content's column, left-aligned.
  QVBoxLayout* content() const { return content_; }
  // The closing row (buttonRow), below the content.
  void setButtons(QBoxLayout* row);
  QScrollArea* scrollArea() const { return scroll_; }

 private:
  QLabel* title_ = nullptr;
  QVBoxLayout* column_ = nullptr;
  QVBoxLayout* content_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  int spacing_ = 0;
};

}  // namespace kinoro::views::panels
