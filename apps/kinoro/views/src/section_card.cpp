// The section card: a titled card that opens and closes, with its switch and reset.

#include "kinoro/views/controls.h"

#include "paint.h"

#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace kinoro::views {

using namespace detail;

SectionCard::SectionCard(QString title, Binding<bool> expanded,
                         std::optional<Binding<bool>> enabled, std::function<void()> onReset,
                         bool modified, std::function<QWidget*()> content, QWidget* parent)
    : QWidget(parent),
      title_(std::move(title)),
      expanded_(std::move(expanded)),
      enabled_(std::move(enabled)),
      onReset_(std::move(onReset)),
      modified_(modified),
      content_(std::move(content)),
      reveal_(
          this, Motion::cardMs, expanded_.get() ? 1 : 0,
          [this](double) {
            fitHeight();
            update();
          },
          [this] {
            if (!body_) sheet_->setContent(nullptr);
            fitHeight();
          }) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(13, 39, 13, 12);
  layout->setSpacing(0);
  sheet_ = new Unroll(this);
  layout->addWidget(sheet_);
  if (enabled_) {
    toggle_ = new SectionToggle(
        {enabled_->get, [this](bool on) {
           enabled_->set(on);
           rebuild();
         }},
        QString(), this);
  }
  if (onReset_) reset_ = new ResetButton(QString(), onReset_, this);
  rebuild();
}

void SectionCard::setModified(bool modified) {
  if (modified == modified_) return;
  modified_ = modified;
  update();
}

QRectF SectionCard::disclosureRect() const {
  const QFontMetricsF m(uiFont(10.5, QFont::DemiBold, 0.9));
  double w = 9 + 7 + m.horizontalAdvance(title_);
  if (modified_) w += 7 + 4;
  return QRectF(12, 11, w, 17);
}

void SectionCard::rebuild() {
  const bool open = expanded_.get();
  if (toggle_) {
    toggle_->setToolTip(qs(tr2("Включить секцию", "Enable section")));
    toggle_->move(width() - 12 - 30 - (reset_ ? 28 : 0), 11);
  }
  if (reset_) {
    reset_->setToolTip(qs(tr2("Сбросить", "Reset")));
    reset_->move(width() - 12 - 20, 9);
  }
  if (toggle_) toggle_->follow();
  if (open && !body_ && content_) {
    body_ = content_();
    sheet_->setContent(body_);  // a body still rolling up goes at once
  } else if (!open && body_) {
    // Collapsing discards the rows and their local state; they take no input while they
    // roll up and are deleted when the card is closed.
    QWidget* leaving = body_;
    body_ = nullptr;
    leaving->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    for (QWidget* w : leaving->findChildren<QWidget*>())
      w->setAttribute(Qt::WA_TransparentForMouseEvents, true);
  }
  if (body_) {
    const bool live = !enabled_ || enabled_->get();
    body_->setAttribute(Qt::WA_TransparentForMouseEvents, !live);
    for (QWidget* w : body_->findChildren<QWidget*>())
      w->setAttribute(Qt::WA_TransparentForMouseEvents, !live);
    // An opaque body carries no effect: an effect repaints the body through an offscreen
    // pixmap at every change and misplaces children when the card is rendered to an image.
    if (live) {
      body_->setGraphicsEffect(nullptr);
    } else {
      auto* effect = new QGraphicsOpacityEffect(body_);
      effect->setOpacity(0.4);
      body_->setGraphicsEffect(effect);
    }
    body_->show();
  }
  layout()->setContentsMargins(13, 39, 13, body_ ? 12 : 0);
  reveal_.to(open ? 1 : 0);
  fitHeight();
  update();
}

// The card's height: the header plus the shown part of the body while it unrolls or rolls
// up; the header and the whole body at rest.
void SectionCard::fitHeight() {
  sheet_->setVisible(sheet_->content() != nullptr);
  const int open = sheet_->content() ? 39 + sheet_->sizeHint().height() + 12 : 39;
  if (reveal_.running()) {
    const int h = static_cast<int>(std::lround(39 + reveal_.value() * (open - 39)));
    setMinimumHeight(h);
    setMaximumHeight(h);
  } else {
    setMinimumHeight(body_ ? open : 39);
    setMaximumHeight(body_ ? QWIDGETSIZE_MAX : 39);
  }
}

void SectionCard::resizeEvent(QResizeEvent*) {
  // The switch and the reset button sit at the right edge.
  if (toggle_) toggle_->move(width() - 12 - 30 - (reset_ ? 28 : 0), 11);
  if (reset_) reset_->move(width() - 12 - 20, 9);
}

bool SectionCard::eventFilter(QObject*, QEvent*) { return false; }

void SectionCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const app::Palette& c = pal();
  const double r = cornerRadius(12);
  fillRounded(p, rect(), r, c.cardFill);
  const QRectF d = disclosureRect();
  p.save();
  p.translate(d.left() + 4.5, d.center().y());
  p.rotate(-90 * (1 - reveal_.value()));
  drawGlyph(p, "chevron.down", QRectF(-4.5, -4.5, 9, 9), 9, c.textTertiary);
  p.restore();
  p.setFont(uiFont(10.5, QFont::DemiBold, 0.9));
  p.setPen(c.textPrimary);
  const QFontMetricsF m(p.font());
  p.drawText(QRectF(d.left() + 16, d.top(), m.horizontalAdvance(title_) + 2, d.height()),
             Qt::AlignLeft | Qt::AlignVCenter, title_);
  if (modified_) {
    p.setPen(Qt::NoPen);
    p.setBrush(c.mark);
    p.drawEllipse(QRectF(d.right() - 4, d.center().y() - 2, 4, 4));
  }
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(c.strokeSoft, 1));
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), r, r);
}

void SectionCard::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && disclosureRect().contains(e->position())) {
    expanded_.set(!expanded_.get());
    rebuild();
  }
}

}  // namespace kinoro::views
