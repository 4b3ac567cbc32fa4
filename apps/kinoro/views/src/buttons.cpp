// The buttons: hover base, icon, bar and primary buttons, the section switch, the reset
// button and the segmented picker.

#include "kinoro/views/controls.h"

#include "paint.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>
#include <vector>

namespace kinoro::views {

using namespace detail;

// The action moves into the connection and lives as long as the button. An empty one is allowed:
// the click then does nothing here, which lets a caller pass {}.
HoverButton::HoverButton(std::function<void()> action, QWidget* parent) : QAbstractButton(parent) {
  setAttribute(Qt::WA_Hover);
  setCursor(Qt::ArrowCursor);
  QObject::connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
    if (action) action();
  });
}

// Only the flag and a repaint are handled here; the subclasses read hovering_ when they choose
// their colours.
void HoverButton::enterEvent(QEnterEvent*) {
  hovering_ = true;
  update();
}

void HoverButton::leaveEvent(QEvent*) {
  hovering_ = false;
  update();
}

IconButton::IconButton(QString systemName, bool active, QString help,
                       std::function<void()> action, QWidget* parent)
    : HoverButton(std::move(action), parent), name_(std::move(systemName)), active_(active) {
  setToolTip(help);
  setFixedSize(30, 28);
}

void IconButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r = rect();
  fillRounded(p, r, cornerRadius(7), app::Theme::buttonFill(active_, hovering_));
  drawGlyph(p, name_, r, 13, active_ ? pal().accent : pal().textSecondary);
  drawBevel(p, r, !active_);
}

BarButton::BarButton(QString title, std::optional<QString> systemName, bool active, QString help,
                     std::function<void()> action, QWidget* parent)
    : HoverButton(std::move(action), parent),
      title_(std::move(title)),
      name_(std::move(systemName)),
      active_(active) {
  setToolTip(help);
  setFixedHeight(28);
  // Measured once, after the title and glyph name are stored, since sizeHint reads both.
  setFixedWidth(sizeHint().width());
}

// Mirrors the layout in paintEvent: 10 of padding on each side, plus 12 for the glyph and 6 for
// the gap when there is one. A title 50.3 wide with a glyph gives 88.3, rounded up to 89 so the
// text is not cut. The font must stay the same in both places.
QSize BarButton::sizeHint() const {
  const QFontMetricsF m(uiFont(11.5, QFont::DemiBold, 0.6));
  double w = 20 + m.horizontalAdvance(title_);
  if (name_) w += 12 + 6;
  return QSize(static_cast<int>(std::ceil(w)), 28);
}

void BarButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r = rect();
  fillRounded(p, r, cornerRadius(7), app::Theme::buttonFill(active_, hovering_));
  const QColor c = active_ ? pal().accent : pal().textSecondary;
  double x = 10;
  if (name_) {
    drawGlyph(p, *name_, QRectF(x, 0, 12, 28), 12, c);
    x += 18;
  }
  p.setFont(uiFont(11.5, QFont::DemiBold, 0.6));
  p.setPen(c);
  p.drawText(QRectF(x, 0, width() - x, 28), Qt::AlignLeft | Qt::AlignVCenter, title_);
  drawBevel(p, r, !active_);
}

PrimaryButton::PrimaryButton(QString title, QString systemName, bool enabled,
                             std::function<void()> action, QWidget* parent)
    : HoverButton(std::move(action), parent),
      title_(std::move(title)),
      name_(std::move(systemName)),
      enabled_(enabled) {
  setFixedHeight(34);
  setFixedWidth(sizeHint().width());
}

// Changes the button's own flag, not QWidget's enabled state, so isEnabled() does not follow it.
// The width does not depend on the flag.
void PrimaryButton::setOn(bool enabled) {
  enabled_ = enabled;
  update();
}

// 16 of padding on each side, a 12 wide glyph and a gap of 7, which puts the title at x = 35 as
// paintEvent draws it. A title 60.2 wide gives 111.2, so 112.
QSize PrimaryButton::sizeHint() const {
  const QFontMetricsF m(uiFont(12, QFont::Bold, 0.8));
  return QSize(static_cast<int>(std::ceil(32 + 12 + 7 + m.horizontalAdvance(title_))), 34);
}

// A switched-off button takes no clicks but stays a normal widget, so it is never drawn
// with the platform's disabled colours.
void PrimaryButton::mousePressEvent(QMouseEvent* e) {
  // When off, the base class never sees the press and so starts no click; accepting the event
  // keeps it from passing on to the parent widget.
  if (enabled_) HoverButton::mousePressEvent(e);
  else e->accept();
}

void PrimaryButton::mouseReleaseEvent(QMouseEvent* e) {
  if (enabled_) HoverButton::mouseReleaseEvent(e);
  else e->accept();
}

void PrimaryButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Applies to all the drawing that follows, so plate, glyph, title and bevel fade together.
  p.setOpacity(enabled_ ? 1 : 0.35);
  const QRectF r = rect();
  fillRounded(p, r, cornerRadius(9), withOpacity(pal().plate, hovering_ ? 1 : 0.9));
  drawGlyph(p, name_, QRectF(16, 0, 12, 34), 12, pal().onFill);
  p.setFont(uiFont(12, QFont::Bold, 0.8));
  p.setPen(pal().onFill);
  p.drawText(QRectF(35, 0, width() - 35, 34), Qt::AlignLeft | Qt::AlignVCenter, title_);
  drawBevel(p, r, true);
}

// The knob starts at the binding's current value, so a switch that is already on appears on
// without sliding there. Each animation step asks for a repaint.
SectionToggle::SectionToggle(Binding<bool> isOn, QString help, QWidget* parent)
    : QAbstractButton(parent),
      isOn_(std::move(isOn)),
      knob_(this, Motion::switchMs, isOn_.get() ? 1 : 0, [this](double) { update(); }) {
  setToolTip(help);
  setFixedSize(30, 17);
  QObject::connect(this, &QAbstractButton::clicked, this, [this] {
    // The value is written first and then read back by follow, so the knob goes where the binding
    // ends up, even if the setter kept the old value.
    isOn_.set(!isOn_.get());
    follow();
  });
}

// Sets the knob's target rather than its position. It runs on every paint, so it is often called
// with an unchanged target, also in the middle of a slide.
void SectionToggle::follow() { knob_.to(isOn_.get() ? 1 : 0); }

void SectionToggle::paintEvent(QPaintEvent*) {
  // A flag changed elsewhere (undo, another view) animates as a click does.
  follow();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // A switch that cannot be flipped is drawn faded.
  if (!isEnabled()) p.setOpacity(0.4);
  const double t = knob_.value();
  fillRounded(p, QRectF(0, 0, 30, 17), 8.5, mix(pal().trackEmpty, pal().green, t));
  // At t = 0 the knob starts at x = 2, at t = 1 at 15, which leaves a margin of 2 at either end of
  // the 30 wide track.
  const QRectF knob(2 + 13 * t, 2, 13, 13);
  p.setBrush(withOpacity(Qt::black, 0.3));
  p.drawEllipse(knob.translated(0, 0.5));
  p.setBrush(Qt::white);
  p.drawEllipse(knob);
  if (showsKeyboardFocus(this)) drawFocusRing(p, QRectF(0, 0, 30, 17), 8.5);
}

ResetButton::ResetButton(QString help, std::function<void()> action, QWidget* parent)
    : HoverButton(std::move(action), parent) {
  setToolTip(help);
  setFixedSize(20, 20);
}

// Has no plate or bevel; hovering shows only in the glyph's colour.
void ResetButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  drawGlyph(p, "arrow.counterclockwise", rect(), 10,
            hovering_ ? pal().textPrimary : pal().textTertiary);
}

Segmented::Segmented(Binding<int> selection, QStringList titles, QColor tint, QWidget* parent)
    : QWidget(parent), selection_(std::move(selection)), titles_(std::move(titles)), tint_(tint) {
  setFixedHeight(30);
}

// Shared by measuring and painting, so the widths worked out in segment fit the titles as drawn.
QFont Segmented::titleFont() { return uiFont(11, QFont::DemiBold, 0.5); }

// Painting and hit testing both take their rectangles from here, so a press lands on the segment
// seen. The index must be within titles_, as it is not checked. At width 240 with three short
// titles the shares are 76, and segment 1 starts at 3 + 76 + 3 = 82.
QRectF Segmented::segment(int i) const {
  // Equal segments, unless a title needs more than an equal share (segmentWidths).
  const QFontMetricsF metrics(titleFont());
  std::vector<double> needs;
  for (const QString& title : titles_) needs.push_back(metrics.horizontalAdvance(title) + 8);
  // Signed, so that n - 1 for an empty list is -1 and is raised to 0 instead of wrapping round.
  const qsizetype n = titles_.size();
  const std::vector<double> widths =
      segmentWidths(needs, width() - 6 - 3.0 * static_cast<double>(std::max<qsizetype>(n - 1, 0)));
  double x = 3;
  for (int k = 0; k < i; ++k) x += widths[static_cast<std::size_t>(k)] + 3;
  return QRectF(x, 3, widths[static_cast<std::size_t>(i)], 24);
}

void Segmented::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  fillRounded(p, rect(), cornerRadius(8), pal().cardInset);
  drawBevel(p, rect(), false);
  p.setFont(titleFont());
  for (int i = 0; i < titles_.size(); ++i) {
    const QRectF r = segment(i);
    // Read from the binding at each paint, so a selection outside the list simply highlights
    // nothing.
    const bool selected = selection_.get() == i;
    if (selected) fillRounded(p, r, cornerRadius(6), withOpacity(tint_, 0.13));
    else if (pal().bevelled) fillRounded(p, r, 0, pal().cardFill);
    if (selected) {
      p.setPen(QPen(withOpacity(tint_, 0.55), 1));
      p.setBrush(Qt::NoBrush);
      // Moved in by half a pixel so that the outline, 1 wide, stays within the segment instead of
      // straddling its edge.
      p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    }
    p.setPen(selected ? tint_ : pal().textSecondary);
    p.drawText(r, Qt::AlignCenter, titles_[i]);
    drawBevel(p, r, !selected);
  }
}

// A press in the border or in a gap between segments changes nothing. Pressing the segment already
// selected still calls the setter.
void Segmented::mousePressEvent(QMouseEvent* e) {
  for (int i = 0; i < titles_.size(); ++i) {
    if (segment(i).contains(e->position())) {
      selection_.set(i);
      update();
      return;
    }
  }
}

}  // namespace kinoro::views
