#pragma once
// A line of painted text in a palette colour read at each paint, with an optional gap
// before it; hidden while empty.

#include "kinoro/app/theme.h"

#include <QFont>
#include <QWidget>

namespace kinoro::views {

class TextItem : public QWidget {
 public:
  TextItem(QFont font, QColor app::Palette::*colour, double leading = 0, QWidget* parent = nullptr);
  void setText(const QString& text);
  const QString& text() const { return text_; }
  void setColour(QColor app::Palette::*colour);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QFont font_;
  QColor app::Palette::*colour_;
  double leading_;
  QString text_;
};

// A 1 × 22 rule in the stroke colour with 10 points either side.
class BarSeparator : public QWidget {
 public:
  explicit BarSeparator(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;
};

}  // namespace kinoro::views
