/*
 * Holds the window's decisions as small functions: where the first window goes, which file to
 * open, what a key does, how zoom and offset change and what the bars say. Most take plain values
 * and return a result, so they can be tested without showing a window. PreviewGestures applies the
 * zoom maths to the model, which owns zoom, fit zoom and offset, and keeps a drag anchor and a
 * zoom anchor itself. A begin call must set the matching anchor before dragTo or pinchTo uses it.
 */
#include "kinoro/views/window/window_rules.h"

#include "kinoro/app/language.h"
#include "kinoro/views/rules.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace kinoro::views {
namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// ---- Window -----------------------------------------------------------------------------

QRect firstWindowFrame(const QRect& available) {
  const int width = std::min(available.width() - 24, kDefaultWindowWidth);
  const int height = std::min(available.height() - 24, kDefaultWindowHeight);
  // The area's middle in doubles (QRect::center() rounds down on even sizes).
  const double midX = available.x() + available.width() / 2.0;
  const double midY = available.y() + available.height() / 2.0;
  // Floor rounds towards smaller coordinates on negative screens too, where a plain cast would
  // round towards zero. An area 1415 high has its middle at 707.5, and a window 860 high then
  // starts at 277.5, so at 277.
  return QRect(static_cast<int>(std::floor(midX - width / 2.0)),
               static_cast<int>(std::floor(midY - height / 2.0)), width, height);
}

std::optional<QString> commandLineFile(const QStringList& arguments,
                                       const QString& workingDirectory) {
  // Index 0 is the program name, so an empty or one-item list finds nothing.
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    if (argument.startsWith(QLatin1Char('-'))) continue;
    // An empty name would resolve to the working directory itself, which exists and would pass the
    // check below.
    if (argument.isEmpty()) return std::nullopt;
    const QString path = QDir(workingDirectory).absoluteFilePath(argument);
    if (!QFileInfo::exists(path)) return std::nullopt;
    return QDir::cleanPath(path);
  }
  return std::nullopt;
}

// ---- Keys ------------------------------------------------------------------------------

WindowKey windowKey(int qtKey) {
  switch (qtKey) {
    case Qt::Key_Z:
    case 0x042F:  // Я, the Z key of the Russian layout
      return WindowKey::z;
    case Qt::Key_B:
    case 0x0418:  // И, the B key of the Russian layout
      return WindowKey::b;
    case Qt::Key_Space:
      return WindowKey::space;
    case Qt::Key_Left:
      return WindowKey::left;
    case Qt::Key_Right:
      return WindowKey::right;
    default:
      return WindowKey::other;
  }
}

KeyDecision decideKey(WindowKey key, bool press, bool autoRepeat, bool control) {
  // True for the first press only, not for the repeats of a held key.
  const bool fresh = press && !autoRepeat;
  switch (key) {
    case WindowKey::z:
      // Not swallowed, so the key event can travel on to other handlers.
      if (control) return {KeyAction::none, false};
      return {fresh ? KeyAction::zoomToFit : KeyAction::none, true};
    case WindowKey::b:
      // Repeats are swallowed without acting; otherwise holding B would switch compare again and
      // again. The real release turns it off.
      if (autoRepeat) return {KeyAction::none, true};
      return {press ? KeyAction::compareOn : KeyAction::compareOff, true};
    case WindowKey::space:
      return {fresh ? KeyAction::togglePlayback : KeyAction::none, true};
    case WindowKey::left:
      return {press ? KeyAction::stepBack : KeyAction::none, true};
    case WindowKey::right:
      return {press ? KeyAction::stepForward : KeyAction::none, true};
    case WindowKey::other:
      break;
  }
  return {KeyAction::none, false};
}

bool clickEndsEditing(const QRectF& field, const QPointF& click) {
  const QRectF grown =
      field.adjusted(-kFieldClickMargin, -kFieldClickMargin, kFieldClickMargin, kFieldClickMargin);
  // Edges count as inside, like a point on the outline of the grown rectangle.
  const bool inside = click.x() >= grown.left() && click.x() <= grown.right() &&
                      click.y() >= grown.top() && click.y() <= grown.bottom();
  return !inside;
}

// ---- Preview ---------------------------------------------------------------------------

double limitZoom(double zoom) {
  if (zoom <= kMinZoom) zoom = kMinZoom;
  if (zoom > kMaxZoom) zoom = kMaxZoom;
  return zoom;
}

std::optional<double> fitZoomFor(QSizeF container, QSize image) {
  if (image.width() <= 0 || image.height() <= 0) return std::nullopt;
  // The negated form also turns away not-a-number sizes.
  if (!(container.width() > 1) || !(container.height() > 1)) return std::nullopt;
  double fit = std::min((container.width() - kFitMargin) / image.width(),
                        (container.height() - kFitMargin) / image.height());
  if (fit > kMaxFitZoom) fit = kMaxFitZoom;
  // A container smaller than the margin gives a negative fit, which is raised to the floor here.
  if (!(fit >= kMinZoom)) fit = kMinZoom;
  return fit;
}

bool isAtFit(double zoom, double fitZoom) { return std::abs(zoom - fitZoom) < kAtFitTolerance; }

// The exponential makes notches multiply: one notch in and one notch out give factors whose
// product is 1, so the zoom returns to where it was.
double wheelFactor(double delta, bool precise) {
  return std::exp(delta * (precise ? 0.004 : 0.06));
}

double splitFraction(double x, double width) {
  if (!(width > 0)) return 0;
  const double f = x / width;
  if (!(f > 0)) return 0;  // not-a-number included
  return f < 1 ? f : 1;
}

bool smoothAtZoom(double zoom) { return !(zoom > 2); }

void PreviewGestures::recomputeFit(QSizeF container) {
  const QImage& processed = model_.processed();
  if (processed.isNull()) return;
  const std::optional<double> fit = fitZoomFor(container, processed.size());
  if (!fit) return;
  // Must be read before setFitZoom, since it asks whether the picture sat at the old fit. Only
  // then does the zoom follow the new one; a zoom chosen by hand is kept.
  const bool wasAtFit = isAtFit(model_.zoom(), model_.fitZoom());
  model_.setFitZoom(*fit);
  if (wasAtFit) {
    model_.setZoom(*fit);
    zoomAnchor_ = *fit;
  }
}

void PreviewGestures::zoomAtCursor(double factor, QSizeF at) {
  const double old = model_.zoom();
  const double next = limitZoom(old * factor);
  // At a limit next equals old, and leaving here keeps the offset from drifting while the zoom
  // stands still.
  if (!(std::abs(next - old) > 0.000001)) return;
  // Moves the offset so that the picture point under the cursor stays there. From zoom 1 to 3, r
  // is 2; with offset 10 and cursor 50 the new offset is 10 - 2 * 40 = -70, so the distance to the
  // cursor grows from 40 to 120, three times as much.
  const double r = next / old - 1;
  const QSizeF o = model_.offset();
  model_.setOffset(QSizeF(o.width() - r * (at.width() - o.width()),
                          o.height() - r * (at.height() - o.height())));
  model_.setZoom(next);
}

void PreviewGestures::panBy(QSizeF delta) { model_.setOffset(model_.offset() + delta); }

void PreviewGestures::beginDrag() { dragAnchor_ = model_.offset(); }

// The translation is the whole way since beginDrag, not the step since the last call, so it is
// added to the anchor and not to the current offset.
void PreviewGestures::dragTo(QSizeF translation) { model_.setOffset(dragAnchor_ + translation); }

void PreviewGestures::endDrag() { dragAnchor_ = model_.offset(); }

void PreviewGestures::beginPinch() { zoomAnchor_ = model_.zoom(); }

void PreviewGestures::pinchTo(double magnification) {
  // Magnification likewise counts from the start of the pinch. Clamping the result but not the
  // anchor lets the zoom come back from a limit as soon as the fingers do.
  model_.setZoom(limitZoom(zoomAnchor_ * magnification));
}

void PreviewGestures::endPinch() { zoomAnchor_ = model_.zoom(); }

void PreviewGestures::toggleZoom() {
  if (isAtFit(model_.zoom(), model_.fitZoom())) {
    model_.setZoom(1);
    model_.setOffset(QSizeF(0, 0));
  } else {
    model_.zoomToFit();
  }
  dragAnchor_ = QSizeF(0, 0);
  zoomAnchor_ = model_.zoom();
}

void PreviewGestures::dragSplit(double x, double width) {
  model_.setSplitPosition(splitFraction(x, width));
}

// ---- Bars ------------------------------------------------------------------------------

QString zoomPercentText(double zoom) { return qs(roundedText(zoom * 100)) + QLatin1Char('%'); }

void chooseZoomStep(app::AppModel& model, double step) {
  model.setZoom(limitZoom(step));
  model.setOffset(QSizeF(0, 0));
}

QString frameRateText(double fps) {
  return qs(formatFixed(fps, 2)) + QString::fromUtf8(app::L::text(" к/с", " fps"));
}

bool isBusy(const app::AppModel& model) { return model.isRendering() || model.isLoadingVideo(); }

QString renderTimeText(bool rendering, double milliseconds) {
  // Empty while busy, and for zero, negative or not-a-number times.
  if (rendering || !(milliseconds > 0)) return {};
  return QString::fromUtf8("· ") + qs(formatFixed(std::trunc(milliseconds), 0)) +
         QString::fromUtf8(app::L::text(" мс", " ms"));
}

QString sizeText(double width, double height) {
  return qs(formatFixed(std::trunc(width), 0)) + QString::fromUtf8(" × ") +
         qs(formatFixed(std::trunc(height), 0));
}

void toggleCompare(app::AppModel& model, app::CompareMode mode) {
  // Choosing the active mode again turns comparing off; choosing another one switches straight to
  // it.
  model.setCompareMode(model.compareMode() == mode ? app::CompareMode::off : mode);
}

bool hasMedia(const app::AppModel& model) {
  return model.source() != nullptr || model.videoSource() != nullptr;
}

}  // namespace kinoro::views
