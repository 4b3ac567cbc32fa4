#include "kinoro/views/window/key_monitor.h"

#include "kinoro/views/controls.h"
#include "kinoro/views/window/commands.h"
#include "kinoro/views/window/window_rules.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <algorithm>

namespace kinoro::views {
namespace {

// A widget that takes typed text.
bool isTextEditor(const QWidget* w) {
  if (!w) return false;
  if (qobject_cast<const QLineEdit*>(w) || qobject_cast<const QTextEdit*>(w) ||
      qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w)) {
    return true;
  }
  if (const auto* combo = qobject_cast<const QComboBox*>(w)) return combo->isEditable();
  return false;
}

// A sheet, an alert or a file panel is up: every one of them is a dialog. Its keys are its
// own, as in any dialog (Space presses the focused control, Return the default button), and
// the window's keys stay off until it closes, whichever window has the focus meanwhile (the
// export's progress sheet leaves the window free to be clicked).
bool dialogShown() {
  const QWidgetList windows = QApplication::topLevelWidgets();
  return std::any_of(windows.cbegin(), windows.cend(), [](const QWidget* w) {
    return w->isVisible() && qobject_cast<const QDialog*>(w) != nullptr;
  });
}

}  // namespace

bool keysBelongToFocus() {
  const QWidget* focus = QApplication::focusWidget();
  // A list or tree with the keyboard (the open and save dialogs' folder view) uses the
  // letters to find an entry and the arrows and Space to move and select.
  return dialogShown() || QApplication::activePopupWidget() != nullptr || isTextEditor(focus) ||
         qobject_cast<const QAbstractItemView*>(focus) != nullptr;
}

PreviewKeyMonitor::PreviewKeyMonitor(app::AppModel& model, QObject* parent)
    : QObject(parent), model_(model) {
  qApp->installEventFilter(this);
  // Leaving the application ends a hold: the release would go to another application.
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
    if (s != Qt::ApplicationActive && model_.holdingOriginal()) setComparing(false);
  });
}

PreviewKeyMonitor::~PreviewKeyMonitor() { qApp->removeEventFilter(this); }

void PreviewKeyMonitor::setComparing(bool comparing) {
  app::AppModel* model = &model_;
  QMetaObject::invokeMethod(
      model, [model, comparing] { model->setHoldingOriginal(comparing); }, Qt::QueuedConnection);
}

bool PreviewKeyMonitor::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type == QEvent::MouseButtonPress) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    QWidget* focus = QApplication::focusWidget();
    if (mouse->button() == Qt::LeftButton && watched->isWidgetType() && isTextEditor(focus)) {
      const QRectF field(QPointF(focus->mapToGlobal(QPoint(0, 0))), QSizeF(focus->size()));
      if (clickEndsEditing(field, mouse->globalPosition())) restFocusOnWindow(focus);
    }
    return false;  // the click goes on to its target either way
  }
  if (type != QEvent::KeyPress && type != QEvent::KeyRelease) return false;
  if (!watched->isWidgetType() && !watched->isWindowType()) return false;

  const auto* key = static_cast<QKeyEvent*>(event);
  const WindowKey which = windowKey(key->key());
  if (which == WindowKey::other) return false;
  const bool press = type == QEvent::KeyPress;
  if (keysBelongToFocus()) {
    // The key goes to the field or the dialog; only a B release still ends a hold, so the
    // original never stays on because the focus moved away while B was down.
    if (which == WindowKey::b && !press && !key->isAutoRepeat() && model_.holdingOriginal()) {
      setComparing(false);
    }
    return false;
  }
  const KeyDecision decision = decideKey(which, press, key->isAutoRepeat(),
                                         key->modifiers().testFlag(Qt::ControlModifier));
  switch (decision.action) {
    case KeyAction::zoomToFit:
      model_.zoomToFit();
      break;
    case KeyAction::compareOn:
      setComparing(true);
      break;
    case KeyAction::compareOff:
      setComparing(false);
      break;
    case KeyAction::togglePlayback:
      commands::togglePlayback(model_);
      break;
    case KeyAction::stepBack:
      commands::step(model_, -1);
      break;
    case KeyAction::stepForward:
      commands::step(model_, 1);
      break;
    case KeyAction::none:
      break;
  }
  return decision.swallow;
}

}  // namespace kinoro::views
