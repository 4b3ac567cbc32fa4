#pragma once
// What the main window decides, free of Qt Widgets so it is tested without a display:
// the first window frame, the file named on the command line, the window's key table,
// the preview's fit, zoom and pan, and the texts of the bars.

#include "kinoro/app/app_model.h"

#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace kinoro::views {

// ---- Window -----------------------------------------------------------------------------
inline constexpr int kDefaultWindowWidth = 1320;
inline constexpr int kDefaultWindowHeight = 860;
// The three columns need 288 + 400 + 358 points and two dividers.
inline constexpr int kMinContentWidth = 1048;
inline constexpr int kMinContentHeight = 660;

// The first window frame in a screen's available area: min(area − 24, 1320 × 860),
// centred in the area.
QRect firstWindowFrame(const QRect& available);

// The file the command line names: the first argument after the program that does not
// start with "-", made absolute against `workingDirectory`, when something exists there.
// Only that one argument counts: when it names nothing, nothing is opened.
std::optional<QString> commandLineFile(const QStringList& arguments,
                                       const QString& workingDirectory);

// ---- Keys ------------------------------------------------------------------------------
// The keys the window acts on, by their place on the keyboard: under a Russian layout the
// Z key types "Я" and the B key "И", and they act as Z and B.
enum class WindowKey { other, z, b, space, left, right };
WindowKey windowKey(int qtKey);

enum class KeyAction { none, zoomToFit, compareOn, compareOff, togglePlayback, stepBack,
                       stepForward };
struct KeyDecision {
  KeyAction action = KeyAction::none;
  bool swallow = false;  // false: the event goes on to the widgets and menus
};
// The window's key table. `press` is key down (false: key up); `control` is the command
// modifier, which only Z looks at (so Ctrl+Z reaches the Undo command).
KeyDecision decideKey(WindowKey key, bool press, bool autoRepeat, bool control);

// A click outside a text field being edited, by more than 8 points, ends the editing.
inline constexpr double kFieldClickMargin = 8;
bool clickEndsEditing(const QRectF& field, const QPointF& click);

// ---- Preview ---------------------------------------------------------------------------
inline constexpr double kMinZoom = 0.02;
inline constexpr double kMaxZoom = 16;
inline constexpr double kFitMargin = 56;
inline constexpr double kMaxFitZoom = 4;
inline constexpr double kAtFitTolerance = 0.005;
inline constexpr double kCheckerCell = 8;
// Left drags and the split handle start after this much movement.
inline constexpr double kDragThreshold = 10;

// ≤ 0.02 gives 0.02, then above 16 gives 16 (not-a-number stays as it is).
double limitZoom(double zoom);
// The zoom at which an image fits a container with 28-pt margins, 0.02…4; nothing when
// either side of the container is 1 pt or less or the image is empty.
std::optional<double> fitZoomFor(QSizeF container, QSize image);
bool isAtFit(double zoom, double fitZoom);
// The wheel's zoom factor: exp(delta × 0.004) for pixel deltas (trackpads, smooth mice),
// exp(lines × 0.06) for line steps.
double wheelFactor(double delta, bool precise);
// The split position for a pointer at `x` from the image's left edge, 0…1.
double splitFraction(double x, double width);
// Images are smoothed up to zoom 2 and drawn with hard pixels above it.
bool smoothAtZoom(double zoom);

// The preview's zoom and pan gestures on the shared zoom, fit and offset of the model.
// Only the anchors a drag or pinch counts from are kept here; they are taken from the
// current offset and zoom when the gesture starts, so a gesture continues from whatever
// the keyboard, the wheel or the zoom menu did before it.
class PreviewGestures {
 public:
  explicit PreviewGestures(app::AppModel& model) : model_(model) {}

  // Makes the fit follow a new container size or picture; the zoom follows it only while
  // the view is at fit. The offset is never touched.
  void recomputeFit(QSizeF container);
  // Zooms by `factor` keeping the picture point at `at` (from the view's centre) fixed.
  void zoomAtCursor(double factor, QSizeF at);
  void panBy(QSizeF delta);
  void beginDrag();
  void dragTo(QSizeF translation);
  void endDrag();
  void beginPinch();
  // `magnification` counts from the start of the pinch (1 = unchanged).
  void pinchTo(double magnification);
  void endPinch();
  // Double click: 100 % from fit, fit from anywhere else; the offset goes back to zero.
  void toggleZoom();
  // The split handle dragged to `x` from the left edge of an image `width` wide.
  void dragSplit(double x, double width);

 private:
  app::AppModel& model_;
  QSizeF dragAnchor_{0, 0};
  double zoomAnchor_ = 1.0;
};

// ---- Bars ------------------------------------------------------------------------------
inline constexpr std::array<double, 5> kZoomSteps = {0.25, 0.5, 1, 2, 4};
// round(zoom × 100) with halves away from zero, then "%": 0.125 → "13%".
QString zoomPercentText(double zoom);
// The zoom menu's choice of a step: zoom limited to 0.02…16, the picture centred.
void chooseZoomStep(app::AppModel& model, double step);
// "%.2f fps" / "%.2f к/с".
QString frameRateText(double fps);
// Whether the bottom bar shows the busy state: a preview render or an opening (a video's
// or a picture's) is under way.
bool isBusy(const app::AppModel& model);
// "· 12 ms" for 12.9 ms; empty while rendering or before the first render.
QString renderTimeText(bool rendering, double milliseconds);
// "1920 × 1080" of whole pixels.
QString sizeText(double width, double height);
// A/B and split: the mode becomes `mode` unless it already is, then it becomes off.
void toggleCompare(app::AppModel& model, app::CompareMode mode);
// Whether a still or a video is open (EXPORT, the zoom menu).
bool hasMedia(const app::AppModel& model);

}  // namespace kinoro::views
