#pragma once
// The picture in the middle of the window: the processed preview (or the original while
// comparing) on a checkerboard, scaled by the shared zoom and moved by the shared offset,
// with the split comparison, the "ORIGINAL" badge and a hint while nothing is open.
// Mouse: the wheel zooms about the centre, a middle-button drag pans, a left drag on the
// picture pans after 10 points, a pinch zooms, a double click toggles fit and 100 %.

#include "kinoro/app/app_model.h"
#include "kinoro/views/window/window_rules.h"

#include <QWidget>

namespace kinoro::views {

class PreviewView : public QWidget {
  Q_OBJECT

 public:
  explicit PreviewView(app::AppModel& model, QWidget* parent = nullptr);

  // The image shown: the original while comparing (the processed one if there is none).
  const QImage& displayedImage() const;
  // The picture's frame at the current zoom and offset, and the same frame unpanned.
  QRectF canvasRect() const;
  QRectF layoutRect() const;
  // The split handle's centre, or nothing outside split mode.
  std::optional<QPointF> splitHandleCentre() const;
  PreviewGestures& gestures() { return gestures_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void showEvent(QShowEvent*) override;
  void wheelEvent(QWheelEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void mouseDoubleClickEvent(QMouseEvent*) override;
  bool event(QEvent*) override;

 private:
  bool splitShown() const;
  void paintCanvas(QPainter& p, const QImage& image);
  void paintEmptyState(QPainter& p);

  app::AppModel& model_;
  PreviewGestures gestures_;
  enum class Drag { none, pending, panning, pendingSplit, splitting, middle };
  Drag drag_ = Drag::none;
  QPointF pressPos_;
  QPointF lastPos_;
  double pinch_ = 1.0;
  bool pinching_ = false;
  bool pinchMoved_ = false;
};

// Draws the checkerboard behind a picture in `rect`, only where `clip` needs it.
void drawCheckerboard(QPainter& p, const QRectF& rect, const QRectF& clip, double cell);

}  // namespace kinoro::views
