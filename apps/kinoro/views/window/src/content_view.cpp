#include "kinoro/views/window/content_view.h"

#include "kinoro/app/language.h"
#include "kinoro/app/theme.h"
#include "kinoro/views/window/bars.h"
#include "kinoro/views/controls.h"
#include "kinoro/views/window/commands.h"
#include "kinoro/views/window/key_monitor.h"
#include "kinoro/views/window/preview_view.h"
#include "kinoro/views/window/window_rules.h"

#include <QBoxLayout>
#include <QDialog>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>

namespace kinoro::views {
namespace {

// A painted area in one palette colour: the dividers and the empty panels.
class PaletteFill : public QWidget {
 public:
  PaletteFill(QColor app::Palette::*colour, QWidget* parent = nullptr)
      : QWidget(parent), colour_(colour) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), app::Theme::current().*colour_);
  }

 private:
  QColor app::Palette::*colour_;
};

QWidget* divider(Qt::Orientation orientation) {
  auto* line = new PaletteFill(&app::Palette::stroke);
  if (orientation == Qt::Horizontal) line->setFixedHeight(1);
  else line->setFixedWidth(1);
  return line;
}

// An empty sheet of the width the real sheet will have.
QDialog* emptySheet(QWidget* parent, int width) {
  auto* sheet = new QDialog(parent);
  sheet->setFixedSize(width, 160);
  return sheet;
}

}  // namespace

ContentView::ContentView(app::AppModel& model, const WindowAreas& areas, QWidget* parent)
    : QWidget(parent), model_(model), areas_(areas) {
  setMinimumSize(kMinContentWidth, kMinContentHeight);
  setAutoFillBackground(true);
  QPalette background = palette();
  background.setColor(QPalette::Window, app::Theme::current().background);
  setPalette(background);

  topBar_ = new TopBar(model_);
  bottomBar_ = new BottomBar(model_);
  preview_ = new PreviewView(model_);
  browser_ = areas_.browser ? areas_.browser(model_, this) : new PaletteFill(&app::Palette::panel);
  transport_ = areas_.transport ? areas_.transport(model_, this) : new QWidget;
  inspector_ =
      areas_.inspector ? areas_.inspector(model_, this) : new PaletteFill(&app::Palette::panel);
  if (!areas_.transport) transport_->setFixedHeight(0);
  browser_->setFixedWidth(288);
  inspector_->setFixedWidth(358);

  auto* middle = new QVBoxLayout;
  middle->setContentsMargins(0, 0, 0, 0);
  middle->setSpacing(0);
  middle->addWidget(preview_, 1);
  middle->addWidget(transport_, 0);
  auto* middleArea = new QWidget;
  middleArea->setLayout(middle);
  middleArea->setMinimumWidth(400);

  auto* columns = new QHBoxLayout;
  columns->setContentsMargins(0, 0, 0, 0);
  columns->setSpacing(0);
  columns->addWidget(browser_);
  columns->addWidget(divider(Qt::Vertical));
  columns->addWidget(middleArea, 1);
  columns->addWidget(divider(Qt::Vertical));
  columns->addWidget(inspector_);

  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(0);
  stack->addWidget(topBar_);
  stack->addWidget(divider(Qt::Horizontal));
  stack->addLayout(columns, 1);
  stack->addWidget(divider(Qt::Horizontal));
  stack->addWidget(bottomBar_);

  keys_ = new PreviewKeyMonitor(model_, this);

  using M = app::AppModel;
  connect(&model_, &M::exportSheetVisibleChanged, this, [this] { syncSheet(SheetKind::exportSetup); });
  connect(&model_, &M::settingsVisibleChanged, this, [this] { syncSheet(SheetKind::settings); });
  connect(&model_, &M::exportProgressChanged, this, [this] { syncSheet(SheetKind::progress); });
  connect(&model_, &M::errorMessageChanged, this, [this] { syncAlert(); });
  // What was showing when the content was built (a rebuild keeps open sheets open) is
  // shown once the content is in its window.
  QMetaObject::invokeMethod(
      this,
      [this] {
        syncSheet(SheetKind::exportSetup);
        syncSheet(SheetKind::settings);
        syncSheet(SheetKind::progress);
        syncAlert();
      },
      Qt::QueuedConnection);
}

ContentView::~ContentView() {
  // Sheets closed because the content goes away (a theme change) are not dismissals.
  for (QPointer<QDialog>* slot : {&exportSheet_, &settingsSheet_, &progressSheet_}) {
    if (*slot) {
      (*slot)->disconnect(this);
      delete slot->data();
    }
  }
  if (alert_) {
    alert_->disconnect(this);
    delete alert_.data();
  }
}

QPointer<QDialog>& ContentView::sheetSlot(SheetKind kind) {
  switch (kind) {
    case SheetKind::exportSetup:
      return exportSheet_;
    case SheetKind::settings:
      return settingsSheet_;
    case SheetKind::progress:
      break;
  }
  return progressSheet_;
}

void ContentView::syncSheet(SheetKind kind) {
  bool wanted = false;
  WindowAreas::Sheet build = nullptr;
  int width = 0;
  switch (kind) {
    case SheetKind::exportSetup:
      wanted = model_.exportSheetVisible();
      build = areas_.exportSheet;
      width = 400;
      break;
    case SheetKind::settings:
      wanted = model_.settingsVisible();
      build = areas_.settingsSheet;
      width = 430;
      break;
    case SheetKind::progress:
      wanted = model_.exportProgress().has_value();
      build = areas_.progressSheet;
      width = 360;
      break;
  }
  // The content takes no input while an export runs (the progress sheet is up).
  if (kind == SheetKind::progress) setEnabled(!wanted);
  QPointer<QDialog>& slot = sheetSlot(kind);
  if (wanted == (slot != nullptr)) return;
  if (!wanted) {
    // The flag went off by itself (the sheet's own action, the export ending).
    QDialog* sheet = slot.data();
    slot = nullptr;
    sheet->disconnect(this);
    sheet->close();
    sheet->deleteLater();
    restFocusOnWindow(this);
    return;
  }
  QWidget* owner = window();
  QDialog* sheet = build ? build(model_, owner) : emptySheet(owner, width);
  // The progress sheet blocks the content by disabling it rather than by modality: a
  // window blocked by a modal sheet never hears of its own close button, and closing the
  // window during an export has to ask whether to stop it.
  const bool modal = kind != SheetKind::progress;
  sheet->setWindowModality(modal ? Qt::WindowModal : Qt::NonModal);
  keepInsideWindow(sheet);
  slot = sheet;
  connect(sheet, &QDialog::finished, this, [this, kind, sheet] {
    QPointer<QDialog>& current = sheetSlot(kind);
    if (current != sheet) return;
    current = nullptr;
    sheet->deleteLater();
    restFocusOnWindow(this);
    // Any dismissal writes the flag back.
    switch (kind) {
      case SheetKind::exportSetup:
        model_.setExportSheetVisible(false);
        break;
      case SheetKind::settings:
        model_.setSettingsVisible(false);
        break;
      case SheetKind::progress:
        // The export ends as cancelled and clears its progress itself.
        commands::cancelExport(model_);
        break;
    }
  });
  if (modal) {
    sheet->open();
  } else {
    sheet->show();
  }
}

void ContentView::syncAlert() {
  const std::optional<QString>& message = model_.errorMessage();
  if (!message) {
    if (alert_) {
      QMessageBox* box = alert_.data();
      alert_ = nullptr;
      box->disconnect(this);
      box->close();
      box->deleteLater();
      restFocusOnWindow(this);
    }
    return;
  }
  if (alert_) {
    alert_->setInformativeText(*message);  // a new error replaces the shown one
    return;
  }
  auto* box = new QMessageBox(window());
  box->setIcon(QMessageBox::Warning);
  box->setText(QString::fromUtf8(app::L::text("Не получилось", "Something went wrong")));
  box->setInformativeText(*message);
  box->addButton(QString::fromUtf8(app::L::text("Понятно", "Got it")), QMessageBox::AcceptRole);
  box->setWindowModality(Qt::WindowModal);
  alert_ = box;
  connect(box, &QDialog::finished, this, [this, box] {
    if (alert_ != box) return;
    alert_ = nullptr;
    box->deleteLater();
    restFocusOnWindow(this);
    model_.setErrorMessage(std::nullopt);
  });
  box->open();
}

}  // namespace kinoro::views
