// The parameter slider: title, track with knob, value text and its typed entry.

#include "kinoro/views/controls.h"

#include "kinoro/app/language.h"
#include "paint.h"

#include <QEnterEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleHints>
#include <QTimer>

#include <cmath>

namespace kinoro::views {

using namespace detail;

// valueWidth_ is computed from spec_, not from the moved-from setup, so spec_ has to be declared
// before it in the class.
ParamSlider::ParamSlider(SliderSpec setup, Binding<double> value, EditingChanged onEditingChanged,
                         QWidget* parent)
    : QWidget(parent),
      spec_(std::move(setup)),
      valueWidth_(valueColumnWidth(spec_)),
      value_(std::move(value)),
      onEditingChanged_(std::move(onEditingChanged)),
      fine_(altHeld) {
  setFixedHeight(22);
  setMouseTracking(true);
  setAccessibleName(spec_.title);
  singleClick_ = new QTimer(this);
  singleClick_->setSingleShot(true);
  QObject::connect(singleClick_, &QTimer::timeout, this, [this] { startEditing(); });
  retranslate();
}

// Both timers are replaced, which also forgets a first click still waiting for its second.
void ParamSlider::setClock(ClickTimer::Clock clock) {
  trackClicks_ = ClickTimer(clock);
  textClicks_ = ClickTimer(std::move(clock));
}

void ParamSlider::retranslate() {
  setToolTip(spec_.help.isEmpty() ? qs(tr2("Двойной клик — сброс", "Double-click to reset"))
                                  : spec_.help);
}

QString ParamSlider::displayedText() const { return qs(displayText(value_.get(), spec_.format)); }

QFont ParamSlider::valueFont() { return uiFont(12, QFont::Medium, 0, Design::evenDigits); }

// Measures the low end, high end and default with each possible unit, so the column keeps its
// width when the unit changes. With no list of units, the format's own unit is used. The result is
// never below 46.
double valueColumnWidth(const SliderSpec& row) {
  const QFontMetricsF metrics(ParamSlider::valueFont());
  const std::vector<std::string> units =
      row.units.empty() ? std::vector<std::string>{row.format.unit} : row.units;
  double widest = 0;
  SliderFormat format = row.format;
  for (const std::string& unit : units) {
    format.unit = unit;
    // No value between the ends has more digits than the wider end, and digits share one
    // width.
    for (double v : {row.lo, row.hi, row.defaultValue}) {
      widest = std::max(widest, metrics.horizontalAdvance(qs(displayText(v, format))));
    }
  }
  return std::max(46.0, std::ceil(widest));
}

QRectF ParamSlider::titleRect() const { return QRectF(0, 0, spec_.labelWidth, 22); }
QRectF ParamSlider::valueRect() const { return QRectF(width() - valueWidth_, 0, valueWidth_, 22); }
// The track takes what the title and value columns leave, with a gap of 10 on each side. At width
// 300, label 80 and value 46 it starts at 90 and is 154 wide. A narrow widget gives width 0, not a
// negative one.
QRectF ParamSlider::trackRect() const {
  const double x = spec_.labelWidth + 10;
  return QRectF(x, 0, std::max(0.0, width() - valueWidth_ - 10 - x), 22);
}

void ParamSlider::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const app::Palette& c = pal();
  const double v = value_.get();
  const bool modified = isModified(v, spec_.defaultValue);
  p.setFont(uiFont(12, QFont::Normal));
  p.setPen(modified ? c.textPrimary : c.textSecondary);
  p.drawText(titleRect(), Qt::AlignLeft | Qt::AlignVCenter,
             p.fontMetrics().elidedText(spec_.title, Qt::ElideRight,
                                        static_cast<int>(spec_.labelWidth)));
  const QRectF t = trackRect();
  const double f = fraction(v, spec_.lo, spec_.hi);
  const double cy = t.center().y();
  fillRounded(p, QRectF(t.left(), cy - 1.5, t.width(), 3), 1.5, c.trackEmpty);
  fillRounded(p, QRectF(t.left(), cy - 1.5, std::max(t.width() * f, 0.0), 3), 1.5,
              isDragging_ ? c.data : c.trackFill);
  const double d = isDragging_ ? 12 : 10;
  const QRectF knob(t.left() + t.width() * f - d / 2, cy - d / 2, d, d);
  // The ellipses have no outline because fillRounded() above left the painter without a pen.
  p.setBrush(withOpacity(Qt::black, 0.4));
  p.drawEllipse(knob.translated(0, 1));
  p.setBrush(isDragging_ ? c.accent : (hovering_ ? QColor(Qt::white) : c.knob));
  p.drawEllipse(knob);
  // The entry field has a transparent base, so text painted here would show through it while it is
  // open.
  if (!field_) {
    p.setFont(valueFont());
    p.setPen(modified ? c.textPrimary : c.textSecondary);
    // A value set elsewhere beyond the range may still be wider: it shows elided.
    p.drawText(valueRect(), Qt::AlignRight | Qt::AlignVCenter,
               QFontMetricsF(p.font()).elidedText(displayedText(), Qt::ElideRight, valueWidth_));
  }
}

void ParamSlider::resizeEvent(QResizeEvent*) {
  if (field_) field_->setGeometry(valueRect().toRect());
}

void ParamSlider::enterEvent(QEnterEvent*) {
  hovering_ = true;
  update();
}

void ParamSlider::leaveEvent(QEvent*) {
  hovering_ = false;
  update();
}

// The first call of a drag stores the starting value and press position and reports true once.
// Fine mode measures from that start, and Alt is read again on each call. Switching mode during a
// drag therefore recalculates from the press, not from the value just shown.
void ParamSlider::dragTo(QPointF pos) {
  const QRectF t = trackRect();
  const double x = pos.x() - t.left();
  if (!isDragging_) {
    isDragging_ = true;
    dragStartValue_ = value_.get();
    dragStartX_ = pressPos_.x() - t.left();
    if (onEditingChanged_) onEditingChanged_(true);
  }
  value_.set(dragValue(x, t.width(), spec_.lo, spec_.hi, fine_ && fine_(), dragStartValue_,
                       dragStartX_));
  update();
}

void ParamSlider::reset() {
  if (onEditingChanged_) onEditingChanged_(true);
  value_.set(spec_.defaultValue);
  if (onEditingChanged_) onEditingChanged_(false);
  update();
}

// Also receives the second press of a double click through mouseDoubleClickEvent(), so pressPos_
// is fresh for each release. A press on the track sets the value at once, without waiting for a
// move.
void ParamSlider::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  const QPointF pos = e->position();
  pressPos_ = pos;
  const QRectF band = trackRect().adjusted(0, -6, 0, 6);
  if (band.contains(pos) && !(field_ && valueRect().contains(pos))) {
    pressedTrack_ = true;
    dragTo(pos);
  }
}

void ParamSlider::mouseMoveEvent(QMouseEvent* e) {
  if (pressedTrack_ && (e->buttons() & Qt::LeftButton)) dragTo(e->position());
}

void ParamSlider::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  const QPointF pos = e->position();
  // Distance is the sum of both axes: 2 across and 1 down is 3, which already counts as a drag.
  const double moved = std::abs(pos.x() - pressPos_.x()) + std::abs(pos.y() - pressPos_.y());
  if (pressedTrack_) {
    pressedTrack_ = false;
    if (isDragging_) {
      isDragging_ = false;
      if (onEditingChanged_) onEditingChanged_(false);
    }
    // The drag has reported false by now, so the true and false pair sent by reset() follows it
    // and is not nested inside it.
    if (trackClicks_.release(moved)) reset();
    update();
    return;
  }
  if (moved >= 3) return;
  // Title and value text: a double click resets; a single click on the value text opens
  // the field once the double-click interval has passed without a second click.
  const bool onTitle = titleRect().contains(pos);
  const bool onValue = !field_ && valueRect().contains(pos);
  if (!onTitle && !onValue) return;
  if (textClicks_.release(moved)) {
    // The first click on the value left this timer running; without the stop, the field would open
    // after the reset.
    singleClick_->stop();
    reset();
  } else if (onValue) {
    singleClick_->start(QGuiApplication::styleHints()->mouseDoubleClickInterval());
  }
}

// Qt's own double-click event is replaced by the clock rule above.
void ParamSlider::mouseDoubleClickEvent(QMouseEvent* e) { mousePressEvent(e); }

namespace {
// Commits the field's text when it loses focus or Return is pressed.
class EntryFilter : public QObject {
 public:
  EntryFilter(ParamSlider* owner) : QObject(owner), owner_(owner) {}
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::FocusOut) {
      // Waits for the next turn of the event loop, because commitText() hides and discards the
      // field that is still handling this event. With the slider as context, the call is dropped
      // if the slider goes first.
      QTimer::singleShot(0, owner_, [o = owner_] { o->commitText(); });
    }
    return false;
  }
  ParamSlider* owner_;
};
}  // namespace

void ParamSlider::startEditing() {
  if (field_) return;
  field_ = new QLineEdit(this);
  field_->setFrame(false);
  field_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  field_->setFont(valueFont());
  QPalette fp = field_->palette();
  fp.setColor(QPalette::Text, pal().textPrimary);
  fp.setColor(QPalette::Base, Qt::transparent);
  field_->setPalette(fp);
  // The field gets the bare number, without unit or percent sign, which typedValue() can read
  // back.
  field_->setText(qs(editingText(value_.get(), spec_.format)));
  field_->setGeometry(valueRect().toRect());
  field_->installEventFilter(new EntryFilter(this));
  QObject::connect(field_, &QLineEdit::returnPressed, this, [this] { commitText(); });
  field_->show();
  // Focus is set once the current event is finished. The lambda keeps its own pointer since field_
  // may be null by then, and using the field as context cancels the call if it is deleted.
  QTimer::singleShot(0, field_, [f = field_] { f->setFocus(Qt::OtherFocusReason); });
  update();
}

// Return and loss of focus can both lead here for one entry. field_ is cleared before anything
// else, so a later call finds null and returns, and the value is committed once.
void ParamSlider::commitText() {
  if (!field_) return;
  QLineEdit* f = field_;
  field_ = nullptr;
  const std::string text = f->text().toStdString();
  f->hide();
  // Deletion is deferred because this may run inside the field's own returnPressed signal.
  f->deleteLater();
  // Text that is not a number leaves the value alone and sends no editing signals.
  if (const auto v = typedValue(text, spec_.format.percent, spec_.lo, spec_.hi)) {
    if (onEditingChanged_) onEditingChanged_(true);
    value_.set(*v);
    if (onEditingChanged_) onEditingChanged_(false);
  }
  update();
}

}  // namespace kinoro::views
