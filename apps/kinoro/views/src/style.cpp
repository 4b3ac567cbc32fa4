// Fonts, corners, bevels, the native widgets' style and where the keyboard focus rests.

#include "kinoro/views/controls.h"

#include "paint.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QPolygonF>
#include <QStyleFactory>

#include <cmath>

namespace kinoro::views {

using namespace detail;

QFont uiFont(double size, QFont::Weight weight, double tracking, Design design) {
  const bool monospaced = design == Design::monospaced;
  QFont f(monospaced                        ? QStringLiteral("DejaVu Sans Mono")
          : design == Design::evenDigits ? QStringLiteral("Roboto")
                                            : QStringLiteral("Inter"));
  f.setPixelSize(std::max(1, static_cast<int>(std::lround(size))));
  f.setWeight(weight);
  if (tracking != 0) f.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
  if (monospaced) f.setStyleHint(QFont::Monospace);
  return f;
}

double cornerRadius(double r) { return pal().bevelled ? 0 : r; }

void drawBevel(QPainter& p, const QRectF& rect, bool raised) {
  const app::Palette& c = pal();
  if (!c.bevelled) return;
  p.save();
  p.setBrush(Qt::NoBrush);
  const double l = rect.left() + 0.5, t = rect.top() + 0.5;
  const double r = rect.right() - 0.5, b = rect.bottom() - 0.5;
  QPen pen(raised ? c.bevelLight : c.bevelDark, 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
  p.setPen(pen);
  p.drawPolyline(QPolygonF({{l, b}, {l, t}, {r, t}}));
  pen.setColor(raised ? c.bevelDark : c.bevelLight);
  p.setPen(pen);
  p.drawPolyline(QPolygonF({{r, t}, {r, b}, {l, b}}));
  p.restore();
}

void applyNativeStyle() {
  if (auto* fusion = QStyleFactory::create("Fusion")) QApplication::setStyle(fusion);
  const app::Palette& c = pal();
  QPalette p;
  p.setColor(QPalette::Window, c.panel);
  p.setColor(QPalette::Base, c.cardInset);
  p.setColor(QPalette::AlternateBase, c.cardFill);
  p.setColor(QPalette::Button, c.cardFill);
  p.setColor(QPalette::WindowText, c.textPrimary);
  p.setColor(QPalette::Text, c.textPrimary);
  p.setColor(QPalette::ButtonText, c.textPrimary);
  p.setColor(QPalette::PlaceholderText, c.textTertiary);
  p.setColor(QPalette::ToolTipBase, c.cardFill);
  p.setColor(QPalette::ToolTipText, c.textPrimary);
  p.setColor(QPalette::Highlight, c.accent);
  p.setColor(QPalette::HighlightedText, c.onFill);
  // Disabled text (a menu item that cannot act now, a disabled field) is the faint text
  // colour, etched with the light bevel edge in the bevelled palette as that era drew it;
  // the flat palette's edge is clear, so no etch.
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    p.setColor(QPalette::Disabled, role, c.textTertiary);
  }
  p.setColor(QPalette::Disabled, QPalette::Light, c.bevelLight);
  QApplication::setPalette(p);
}

void restFocusOnWindow(QWidget* widget) {
  if (QWidget* window = widget ? widget->window() : nullptr) window->setFocus(Qt::OtherFocusReason);
}

bool showsKeyboardFocus(const QWidget* widget) {
  return widget && widget->hasFocus() &&
         widget->window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

void drawFocusRing(QPainter& p, const QRectF& rect, double radius) {
  p.save();
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(pal().accent, 1.5));
  p.drawRoundedRect(rect.adjusted(0.75, 0.75, -0.75, -0.75), radius, radius);
  p.restore();
}

namespace {

// Room a sheet leaves between itself and its window's edges.
constexpr int kSheetMargin = 16;

// Lives as the sheet's child and watches the window's size.
class WindowBounds : public QObject {
 public:
  WindowBounds(QWidget* sheet, QWidget* window)
      : QObject(sheet), sheet_(sheet), window_(window), own_(sheet->maximumSize()) {
    window->installEventFilter(this);
    apply();
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == window_ && event->type() == QEvent::Resize) apply();
    return false;
  }

 private:
  void apply() {
    if (!window_) return;
    // The sheet gets a frame like its window's (the window system's title bar and edges),
    // outside its own size.
    const QSize frame = window_->frameGeometry().size() - window_->geometry().size();
    const QSize room =
        window_->size() - frame - QSize(2 * kSheetMargin, 2 * kSheetMargin);
    sheet_->setMaximumSize(own_.boundedTo(room).expandedTo(sheet_->minimumSize()));
  }

  QWidget* sheet_;
  QPointer<QWidget> window_;
  QSize own_;
};

}  // namespace

void keepInsideWindow(QWidget* sheet) {
  QWidget* owner = sheet && sheet->parentWidget() ? sheet->parentWidget()->window() : nullptr;
  if (!owner) return;
  new WindowBounds(sheet, owner);
}

}  // namespace kinoro::views
