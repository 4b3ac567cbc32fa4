/*
 * Draws one line of text and a thin vertical rule. The text widget takes its fixed size from its
 * font's metrics, so new text triggers both a layout pass and a repaint, while a colour change
 * only repaints.
 */
#include "text_item.h"

#include <QPainter>

#include <cmath>

namespace kinoro::views {

TextItem::TextItem(QFont font, QColor app::Palette::*colour, double leading, QWidget* parent)
    : QWidget(parent), font_(std::move(font)), colour_(colour), leading_(leading) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // The text starts empty and setText ignores equal text, so nothing else would hide a new item.
  hide();
}

void TextItem::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  setVisible(!text_.isEmpty());
  updateGeometry();
  update();
}

void TextItem::setColour(QColor app::Palette::*colour) {
  colour_ = colour;
  update();
}

QSize TextItem::sizeHint() const {
  const QFontMetricsF m(font_);
  // Rounds up, so a 40.2 wide line gets 41 pixels and isn't clipped.
  return QSize(static_cast<int>(std::ceil(leading_ + m.horizontalAdvance(text_))),
               static_cast<int>(std::ceil(m.height())));
}

void TextItem::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.setFont(font_);
  p.setPen(app::Theme::current().*colour_);
  p.drawText(QRectF(leading_, 0, width() - leading_, height()), Qt::AlignLeft | Qt::AlignVCenter,
             text_);
}

BarSeparator::BarSeparator(QWidget* parent) : QWidget(parent) { setFixedSize(21, 22); }

void BarSeparator::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(QRectF(10, 0, 1, 22), app::Theme::current().stroke);
}

}  // namespace kinoro::views
