/*
 * Paints the current picture over a checkerboard, zoomed and panned, and turns mouse, wheel and
 * touchpad pinch input into changes of zoom, offset and split position. Handlers pass input to
 * gestures_, which works on the model, and the model's change signals bring the repaint. Painting
 * and hit testing share canvasRect() and splitHandleCentre(), so what is clicked matches what is
 * drawn. Left-button drags go through the states of drag_: a press only arms a drag, and movement
 * past a threshold starts it.
 */
#include "kinoro/views/window/preview_view.h"

#include "kinoro/app/language.h"
#include "kinoro/app/theme.h"
#include "kinoro/views/controls.h"

#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <cmath>

namespace kinoro::views {
namespace {

const app::Palette& pal() { return app::Theme::current(); }

QColor grey(int r, int g, int b, double opacity = 1) {
  QColor c(r, g, b);
  c.setAlphaF(static_cast<float>(opacity));
  return c;
}

QColor blackAt(double opacity) { return grey(0, 0, 0, opacity); }

}  // namespace

// Fills the visible part with the lighter grey, then paints only the darker squares over it.
// Squares are counted from the corner of rect, not of clip, so the pattern moves with the picture
// instead of sliding under it. The cell size must be above zero.
void drawCheckerboard(QPainter& p, const QRectF& rect, const QRectF& clip, double cell) {
  const QRectF area = rect.intersected(clip);
  if (area.isEmpty()) return;
  p.fillRect(area, grey(42, 42, 46));
  // These are last indices, not counts: a width of 100 with cells of 16 gives 6, and squares 0 to
  // 6 span 112, with the excess cut off by the clip below.
  const int cols = static_cast<int>(rect.width() / cell);
  const int rows = static_cast<int>(rect.height() / cell);
  // Only the squares that meet the visible area; the last partial row and column count.
  const int i0 = std::max(0, static_cast<int>(std::floor((area.top() - rect.top()) / cell)));
  const int i1 = std::min(rows, static_cast<int>(std::floor((area.bottom() - rect.top()) / cell)));
  const int j0 = std::max(0, static_cast<int>(std::floor((area.left() - rect.left()) / cell)));
  const int j1 = std::min(cols, static_cast<int>(std::floor((area.right() - rect.left()) / cell)));
  const QColor dark = grey(35, 35, 39);
  p.save();
  // Intersecting keeps a clip the caller has already set, such as the rounded outline in
  // paintCanvas().
  p.setClipRect(rect, Qt::IntersectClip);
  for (int i = i0; i <= i1; ++i) {
    // Dark squares are those where i + j is odd. With j0 = 4, row 2 has an even sum and starts at
    // column 5, while row 3 starts at column 4.
    for (int j = j0 + ((i + j0) % 2 == 0 ? 1 : 0); j <= j1; j += 2) {
      p.fillRect(QRectF(rect.left() + j * cell, rect.top() + i * cell, cell, cell), dark);
    }
  }
  p.restore();
}

PreviewView::PreviewView(app::AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model), gestures_(model) {
  // Tells Qt not to erase the background first, which holds only because paintEvent() fills the
  // whole widget before anything else.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_AcceptTouchEvents, false);
  setMinimumSize(1, 1);
  auto repaint = [this] { update(); };
  using M = app::AppModel;
  for (auto signal : {&M::originalChanged, &M::zoomChanged, &M::offsetChanged,
                      &M::compareModeChanged, &M::splitPositionChanged,
                      &M::holdingOriginalChanged, &M::languageChanged}) {
    connect(&model_, signal, this, repaint);
  }
  // A new processed picture may have another size, so the fit is measured again before the
  // repaint. The original needs no such step, as layoutRect() uses its size only while there is no
  // processed picture.
  connect(&model_, &M::processedChanged, this, [this] {
    gestures_.recomputeFit(QSizeF(size()));
    update();
  });
}

// Falls back to the processed picture while the original is wanted but absent. The result can
// still be null, and callers check for that.
const QImage& PreviewView::displayedImage() const {
  if (model_.showingOriginal() && !model_.original().isNull()) return model_.original();
  return model_.processed();
}

QRectF PreviewView::layoutRect() const {
  // The box follows the processed picture, on which the fit is measured, whichever image
  // shows in it: the original of the same frame may come at another size (playback renders
  // only the original while it shows, smaller), and the picture keeps its place and scale.
  const QImage& image = model_.processed().isNull() ? displayedImage() : model_.processed();
  const double w = model_.zoom() * image.width();
  const double h = model_.zoom() * image.height();
  // Centred in the view, without the pan offset: a 1000 x 500 picture at zoom 0.5 in an 800 x 600
  // view gives a 500 x 250 box at (150, 175).
  return QRectF(width() / 2.0 - w / 2, height() / 2.0 - h / 2, w, h);
}

QRectF PreviewView::canvasRect() const {
  const QSizeF o = model_.offset();
  return layoutRect().translated(o.width(), o.height());
}

// Split needs both pictures; with one missing, paintCanvas() draws a single picture even in split
// mode.
bool PreviewView::splitShown() const {
  return model_.compareMode() == app::CompareMode::split && !model_.processed().isNull() &&
         !model_.original().isNull();
}

std::optional<QPointF> PreviewView::splitHandleCentre() const {
  if (displayedImage().isNull() || !splitShown()) return std::nullopt;
  const QRectF c = canvasRect();
  // The split position is a fraction of the canvas width, so the handle follows zoom and pan: left
  // 150, width 500 and position 0.4 put it at x = 350. Its height is the middle of the canvas, not
  // of the view, so it can lie outside the widget.
  return QPointF(c.left() + c.width() * model_.splitPosition(), c.center().y());
}

void PreviewView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), pal().background);
  const QImage& image = displayedImage();
  if (image.isNull()) paintEmptyState(p);
  else paintCanvas(p, image);
}

// Paints from back to front: shadow, checkerboard, picture or split halves, edge line, split
// handle, badge. The rounded clip is lifted before the edge line, so the later items are not cut
// by it.
void PreviewView::paintCanvas(QPainter& p, const QImage& image) {
  const QRectF canvas = canvasRect();
  const QRectF visible = canvas.intersected(QRectF(rect()));
  p.setRenderHint(QPainter::Antialiasing);

  // Shadow: black at 50 %, 18 pt soft, 6 pt lower, built from widening faint outlines.
  if (!visible.isEmpty()) {
    const QRectF shadow = canvas.translated(0, 6);
    p.setPen(Qt::NoPen);
    const int steps = 9;
    // Nine layers grow the outline by 18 down to 2 units. They overlap near the canvas and thin
    // out with distance, which makes the soft edge.
    for (int k = steps; k >= 1; --k) {
      const double grow = 18.0 * k / steps;
      p.setBrush(blackAt(0.5 / steps));
      p.drawRoundedRect(shadow.adjusted(-grow, -grow, grow, grow), 6 + grow, 6 + grow);
    }
  }

  QPainterPath outline;
  outline.addRoundedRect(canvas, 6, 6);
  p.save();
  p.setClipPath(outline);
  drawCheckerboard(p, canvas, QRectF(rect()), kCheckerCell);
  auto drawPart = [&](const QImage& img, const QRectF& target, bool smooth) {
    const QRectF shown = target.intersected(QRectF(rect()));
    // This return also keeps a target of zero width or height away from the divisions below.
    if (shown.isEmpty() || img.isNull()) return;
    // The matching part of the image, so a deep zoom never scales the whole picture.
    const double sx = img.width() / target.width();
    const double sy = img.height() / target.height();
    // Maps the visible part back to image pixels. An image 1000 wide on a target 4000 wide has sx
    // = 0.25; with the target's left at -1000 and an 800-wide view, the source starts at 250 and
    // is 200 wide.
    const QRectF source((shown.left() - target.left()) * sx, (shown.top() - target.top()) * sy,
                        shown.width() * sx, shown.height() * sy);
    p.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    p.drawImage(shown, img, source);
  };
  if (splitShown()) {
    const double s = model_.splitPosition();
    const double x = canvas.left() + canvas.width() * s;
    // The processed picture is drawn whole and the original covers it to the right of the divider.
    // Both use the same target, so they line up even when their pixel sizes differ.
    drawPart(model_.processed(), canvas, true);
    p.save();
    p.setClipRect(QRectF(x, canvas.top(), canvas.right() - x, canvas.height()), Qt::IntersectClip);
    drawPart(model_.original(), canvas, true);
    p.restore();
    p.fillRect(QRectF(x - 0.75, canvas.top(), 1.5, canvas.height()), grey(255, 255, 255, 0.85));
  } else {
    drawPart(image, canvas, smoothAtZoom(model_.zoom()));
  }
  p.restore();
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(grey(255, 255, 255, 0.07), 1));
  // Half a unit inwards keeps the 1-unit line inside the canvas edge, and the radius shrinks from
  // 6 to 5.5 to match.
  p.drawRoundedRect(canvas.adjusted(0.5, 0.5, -0.5, -0.5), 5.5, 5.5);

  if (const auto handle = splitHandleCentre()) {
    p.setPen(Qt::NoPen);
    p.setBrush(blackAt(0.4 / 3));
    for (double grow : {4.0, 2.5, 1.0}) p.drawEllipse(*handle + QPointF(0, 1), 15 + grow, 15 + grow);
    p.setBrush(Qt::white);
    p.drawEllipse(*handle, 15, 15);
    const QColor chevron = grey(26, 26, 29);
    drawGlyph(p, "chevron.left", QRectF(handle->x() - 9.5, handle->y() - 4.5, 9, 9), 9, chevron);
    drawGlyph(p, "chevron.right", QRectF(handle->x() + 0.5, handle->y() - 4.5, 9, 9), 9, chevron);
  }

  if (model_.showingOriginal() && model_.compareMode() != app::CompareMode::split) {
    const QString text = QString::fromUtf8(app::L::text("ОРИГИНАЛ", "ORIGINAL"));
    const QFont font = uiFont(9.5, QFont::Bold, 1);
    const QFontMetricsF m(font);
    // Placed by layoutRect(), not canvasRect(), so the badge stays put while the picture is
    // panned.
    const QRectF box(layoutRect().topLeft() + QPointF(12, 12),
                     QSizeF(m.horizontalAdvance(text) + 18, m.height() + 10));
    p.setPen(Qt::NoPen);
    p.setBrush(blackAt(0.6));
    p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    p.setFont(font);
    p.setPen(pal().textPrimary);
    p.drawText(box, Qt::AlignCenter, text);
  }
}

void PreviewView::paintEmptyState(QPainter& p) {
  const QString drop =
      QString::fromUtf8(app::L::text("Перетащи сюда JPEG или PNG", "Drop a JPEG, PNG or video here"));
  const QString hint = QString::fromUtf8(app::L::text("или нажми OPEN в верхней панели · Ctrl+O",
                                                      "or press OPEN in the top bar · Ctrl+O"));
  const QFont big = uiFont(13, QFont::Medium);
  const QFont small = uiFont(10, QFont::Normal);
  const double h1 = QFontMetricsF(big).height();
  const double h2 = QFontMetricsF(small).height();
  // The terms must match the steps of y below, or the block is off centre. With text heights of 18
  // and 14 the total is 97, so in a view 497 high the icon starts at 200, the headline at 260 and
  // the hint at 283.
  const double total = 44 + 16 + h1 + 5 + h2;
  double y = (height() - total) / 2;
  p.setRenderHint(QPainter::Antialiasing);
  drawGlyph(p, "photo.on.rectangle.angled", QRectF(0, y, width(), 44), 44, pal().textTertiary);
  y += 44 + 16;
  p.setFont(big);
  p.setPen(pal().textSecondary);
  p.drawText(QRectF(0, y, width(), h1), Qt::AlignHCenter | Qt::AlignVCenter, drop);
  y += h1 + 5;
  p.setFont(small);
  p.setPen(pal().textTertiary);
  p.drawText(QRectF(0, y, width(), h2), Qt::AlignHCenter | Qt::AlignVCenter, hint);
}

void PreviewView::resizeEvent(QResizeEvent*) { gestures_.recomputeFit(QSizeF(size())); }

void PreviewView::showEvent(QShowEvent*) { gestures_.recomputeFit(QSizeF(size())); }

void PreviewView::wheelEvent(QWheelEvent* e) {
  const bool precise = !e->pixelDelta().isNull();
  // Touchpads that report pixels use them directly; otherwise the angle is turned into wheel
  // notches of 120, so 60 counts as half a notch. wheelFactor() is told which unit it gets.
  const double delta = precise ? e->pixelDelta().y() : e->angleDelta().y() / 120.0;
  if (delta != 0) gestures_.zoomAtCursor(wheelFactor(delta, precise), QSizeF(0, 0));
  e->accept();
}

// The handle is tested before the canvas because it lies on top of it; the other way round,
// grabbing it would pan. The limit of 15 is the radius at which paintCanvas() draws it. The middle
// button pans at once, with no threshold.
void PreviewView::mousePressEvent(QMouseEvent* e) {
  pressPos_ = lastPos_ = e->position();
  drag_ = Drag::none;
  if (e->button() == Qt::MiddleButton) {
    drag_ = Drag::middle;
  } else if (e->button() == Qt::LeftButton && !displayedImage().isNull()) {
    const auto handle = splitHandleCentre();
    if (handle && QLineF(*handle, e->position()).length() <= 15) drag_ = Drag::pendingSplit;
    else if (canvasRect().contains(e->position())) drag_ = Drag::pending;
  }
  e->accept();
}

// Middle-button panning passes the step since the last event, while a left drag passes the whole
// distance from the press. The threshold matters only until a drag has started: moving back near
// the press point does not end it.
void PreviewView::mouseMoveEvent(QMouseEvent* e) {
  const QPointF pos = e->position();
  const QPointF moved = pos - pressPos_;
  const bool far = std::hypot(moved.x(), moved.y()) >= kDragThreshold;
  switch (drag_) {
    case Drag::middle:
      gestures_.panBy(QSizeF(pos.x() - lastPos_.x(), pos.y() - lastPos_.y()));
      break;
    case Drag::pending:
      if (!far) break;
      gestures_.beginDrag();
      drag_ = Drag::panning;
      // The event that crosses the threshold already moves the picture, by the full distance from
      // the press.
      [[fallthrough]];
    case Drag::panning:
      gestures_.dragTo(QSizeF(moved.x(), moved.y()));
      break;
    case Drag::pendingSplit:
      if (!far) break;
      drag_ = Drag::splitting;
      [[fallthrough]];
    case Drag::splitting: {
      const QRectF c = canvasRect();
      // Position and width are both in canvas terms: a pointer at 400 on a canvas with left 150
      // and width 500 passes 250 of 500. The position is negative or exceeds the width when the
      // pointer leaves the canvas.
      gestures_.dragSplit(pos.x() - c.left(), c.width());
      break;
    }
    case Drag::none:
      break;
  }
  lastPos_ = pos;
  e->accept();
}

void PreviewView::mouseReleaseEvent(QMouseEvent* e) {
  // Only a drag that passed the threshold has called beginDrag(), so only that one is ended.
  if (drag_ == Drag::panning) gestures_.endDrag();
  drag_ = Drag::none;
  e->accept();
}

void PreviewView::mouseDoubleClickEvent(QMouseEvent* e) {
  // A double click on the picture, not on the split handle, toggles fit and 100 %.
  const auto handle = splitHandleCentre();
  const bool onHandle = handle && QLineF(*handle, e->position()).length() <= 15;
  if (e->button() == Qt::LeftButton && !displayedImage().isNull() && !onHandle &&
      canvasRect().contains(e->position())) {
    gestures_.toggleZoom();
  }
  // Qt sends this event in place of the second press, so the press state is reset here. With drag_
  // at none, moving on with the button held does not pan.
  pressPos_ = lastPos_ = e->position();
  drag_ = Drag::none;
  e->accept();
}

bool PreviewView::event(QEvent* e) {
  if (e->type() == QEvent::NativeGesture) {
    auto* g = static_cast<QNativeGestureEvent*>(e);
    switch (g->gestureType()) {
      case Qt::BeginNativeGesture:
        // A pinch counts only if it begins over the picture; otherwise the zoom events that follow
        // have no effect.
        pinching_ = !displayedImage().isNull() && canvasRect().contains(g->position());
        pinch_ = 1.0;
        pinchMoved_ = false;
        if (pinching_) gestures_.beginPinch();
        break;
      case Qt::ZoomNativeGesture:
        // Each event carries the change since the previous one.
        // The pinch takes over once the scale has changed by 1 %.
        pinch_ *= 1.0 + g->value();
        // Stays set until the gesture ends. Two changes of 0.005 give 1.010025 and pass the limit;
        // pinching back to 1.0 afterwards still reaches pinchTo(), which gets the scale since the
        // start, not the last step.
        if (pinching_ && std::abs(pinch_ - 1.0) >= 0.01) pinchMoved_ = true;
        if (pinchMoved_) gestures_.pinchTo(pinch_);
        break;
      case Qt::EndNativeGesture:
        // Pairs with beginPinch(), even when the pinch never passed the limit.
        if (pinching_) gestures_.endPinch();
        pinching_ = pinchMoved_ = false;
        break;
      default:
        break;
    }
    e->accept();
    return true;
  }
  return QWidget::event(e);
}

}  // namespace kinoro::views
