#include "kinoro/views/panels/export_sheets.h"

#include "kinoro/app/app_model.h"
#include "kinoro/app/language.h"
#include "kinoro/app/theme.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLocale>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QValidator>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kinoro::views::panels {
namespace {

QString say(const char* ru, const char* en) { return QString::fromUtf8(app::L::text(ru, en)); }
const app::Palette& pal() { return app::Theme::current(); }

ChoiceStyle targetStyle() {
  ChoiceStyle s;
  s.padding = 8;
  s.markSize = 12;
  s.stacked = true;
  return s;
}

ChoiceStyle codecStyle() {
  ChoiceStyle s = targetStyle();
  s.padding = 9;
  s.markSize = 13;
  return s;
}

QVBoxLayout* section(QVBoxLayout* parent, const QString& header, int spacing) {
  auto* box = new QVBoxLayout;
  box->setSpacing(spacing);
  box->setContentsMargins(0, 0, 0, 0);
  box->addWidget(sectionHeader(header));
  parent->addLayout(box);
  return box;
}

}  // namespace

// ---- NumberField --------------------------------------------------------------------------

namespace {
// The largest decimal the field takes, either sign.
constexpr double kMaxDecimal = 1e9;
}  // namespace

NumberField::NumberField(bool integer, std::function<double()> get,
                         std::function<void(double)> set, QWidget* parent)
    : QLineEdit(parent), integer_(integer), get_(std::move(get)), set_(std::move(set)) {
  setFixedWidth(90);
  setPlaceholderText(QString());
  setAlignment(Qt::AlignRight);
  // Typing follows the user's locale (the default locale, which is the system's unless the
  // application sets another); whatever number it reads is passed on unchecked. The
  // decimal field has no validator: one would drop or strip a separator it does not take
  // ("1,5" became "15"), so its text is read whole when it commits.
  if (integer_) {
    auto* validator = new QIntValidator(std::numeric_limits<int>::min(),
                                        std::numeric_limits<int>::max(), this);
    validator->setLocale(QLocale());
    setValidator(validator);
  }
  connect(this, &QLineEdit::editingFinished, this, [this] { commit(); });
  refresh();
}

QString NumberField::format(double value) const {
  QLocale locale;
  locale.setNumberOptions(QLocale::OmitGroupSeparator);
  if (integer_) return locale.toString(static_cast<qlonglong>(value));
  return locale.toString(value, 'f', QLocale::FloatingPointShortest);
}

void NumberField::refresh() {
  if (hasFocus() && isModified()) return;
  setText(format(get_()));
  setModified(false);
}

void NumberField::commit() {
  QLocale locale;
  bool ok = false;
  double value = 0;
  if (integer_) {
    const qlonglong n = locale.toLongLong(text().trimmed(), &ok);
    value = static_cast<double>(n);
  } else {
    // A decimal number is read without grouping: "1,5" is one and a half where the comma
    // is the decimal sign and otherwise no number at all, never fifteen (nor "0,25"
    // twenty-five) through a misplaced group separator. Such text goes back to the value.
    locale.setNumberOptions(QLocale::RejectGroupSeparator);
    value = locale.toDouble(text().trimmed(), &ok);
    ok = ok && std::abs(value) <= kMaxDecimal;
  }
  if (ok) set_(value);
  setModified(false);
  setText(format(get_()));
}

void NumberField::focusOutEvent(QFocusEvent* e) {
  QLineEdit::focusOutEvent(e);
  // Text that never committed goes back to the model's value.
  setModified(false);
  setText(format(get_()));
}

// ---- VideoExportSheet ---------------------------------------------------------------------

namespace {
constexpr int kSetupWidth = 400;
constexpr int kProgressWidth = 360;
}  // namespace

VideoExportSheet::VideoExportSheet(app::AppModel& model, QWidget* parent)
    : QDialog(parent), model_(model) {
  setFixedWidth(kSetupWidth);
  fillWithPanel(this);
  outer_ = new QVBoxLayout(this);
  outer_->setContentsMargins(0, 0, 0, 0);
  auto later = [this] { rebuild(); };
  connect(&model_, &app::AppModel::videoSourceChanged, this, later);
  connect(&model_, &app::AppModel::exportTargetChanged, this, later);
  connect(&model_, &app::AppModel::exportCodecChanged, this, later);
  connect(&model_, &app::AppModel::languageChanged, this, later);
  connect(&model_, &app::AppModel::exportLongSideChanged, this, [this] {
    if (longSide_) longSide_->refresh();
    if (summary_) summary_->setText(summaryLine(model_));
  });
  connect(&model_, &app::AppModel::exportMegabitsChanged, this, [this] {
    if (megabits_) megabits_->refresh();
  });
  rebuild();
}

VideoExportSheet::~VideoExportSheet() {
  // A field that has the keyboard commits as it loses it, and that reaches this sheet
  // (the model announces the value to it): it loses it here, not once only the dialog
  // part is left.
  if (QWidget* focus = focusWidget()) focus->clearFocus();
}

QScrollArea* VideoExportSheet::scrollArea() const { return body_->scrollArea(); }

QString VideoExportSheet::summaryText() const { return summary_ ? summary_->text() : QString(); }
QString VideoExportSheet::estimateLine() const { return estimate_ ? estimate_->text() : QString(); }

void VideoExportSheet::rebuild() {
  // A choice rebuilds the content under the user's hand: the new content keeps the old
  // one's scroll position and gives the keyboard back to the same control (by its name).
  int scrolled = 0;
  QString focused;
  if (body_) {
    scrolled = body_->scrollArea()->verticalScrollBar()->value();
    QWidget* focus = focusWidget();
    if (focus && body_->isAncestorOf(focus)) focused = focus->objectName();
  }
  // The old content may hold the row whose click led here; it goes once the event ends.
  if (body_) {
    body_->hide();
    body_->deleteLater();
  }
  targetRows_.clear();
  codecRows_.clear();
  longSide_ = nullptr;
  megabits_ = nullptr;
  summary_ = nullptr;
  estimate_ = nullptr;
  fillWithPanel(this);
  body_ = new SheetFrame(sheetTitle(say("Экспорт видео", "Export video")), kSetupWidth, 16, this);
  QVBoxLayout* column = body_->content();
  const std::shared_ptr<app::VideoMedia>& video = model_.videoSource();
  if (video) {
    summary_ = makeLabel(summaryLine(model_), uiFont(10, QFont::Normal), pal().textSecondary);
    column->addWidget(summary_);
  }

  QVBoxLayout* targets = section(column, say("КУДА", "TARGET"), 6);
  for (app::ExportTarget target : app::allExportTargets) {
    auto* row = new ChoiceRow(targetTitle(target), targetDetail(target),
                              model_.exportTarget() == target, targetStyle(),
                              [this, target] { model_.setExportTarget(target); });
    row->setObjectName(QStringLiteral("target-") +
                       QString::fromUtf8(app::rawValue(target).data()));
    targetRows_.push_back(row);
    targets->addWidget(row);
  }

  if (model_.exportTarget() == app::ExportTarget::custom) {
    auto* fields = new QVBoxLayout;
    fields->setSpacing(8);
    auto fieldRow = [&](const QString& label, NumberField* field, const QString& unit) {
      auto* row = new QHBoxLayout;
      row->setSpacing(10);
      QLabel* name = makeLabel(label, uiFont(12, QFont::Normal), pal().textSecondary);
      name->setFixedWidth(130);
      row->addWidget(name);
      row->addWidget(field);
      // A long unit text wraps rather than squeezing the field.
      row->addWidget(makeLabel(unit, uiFont(10, QFont::Normal), pal().textTertiary, true), 1);
      fields->addLayout(row);
    };
    longSide_ = new NumberField(
        true, [this] { return static_cast<double>(model_.exportLongSide()); },
        [this](double v) { model_.setExportLongSide(static_cast<std::int64_t>(v)); });
    longSide_->setObjectName(QStringLiteral("long-side"));
    megabits_ = new NumberField(
        false, [this] { return model_.exportMegabits(); },
        [this](double v) { model_.setExportMegabits(v); });
    megabits_->setObjectName(QStringLiteral("megabits"));
    fieldRow(say("Длинная сторона", "Long side"), longSide_, QStringLiteral("px"));
    fieldRow(say("Битрейт", "Bitrate"), megabits_,
             say("Мбит/с, 0 — автоматически", "Mbps, 0 for automatic"));
    column->addLayout(fields);
  }

  QVBoxLayout* codecs = section(column, say("КОДЕК", "CODEC"), 8);
  for (app::ExportCodec codec : app::allExportCodecs) {
    auto* row = new ChoiceRow(codecName(codec), codecDetail(codec), model_.exportCodec() == codec,
                              codecStyle(), [this, codec] { model_.setExportCodec(codec); });
    row->setObjectName(QStringLiteral("codec-") + QString::fromUtf8(app::rawValue(codec).data()));
    codecRows_.push_back(row);
    codecs->addWidget(row);
  }

  if (video) {
    estimate_ = makeLabel(estimateText(*video), uiFont(10, QFont::Normal), pal().textTertiary,
                          true);
    column->addWidget(estimate_);
  }

  cancel_ = pushButton(say("Отмена", "Cancel"), false, [this] { cancelExportSetup(model_); });
  cancel_->setObjectName(QStringLiteral("cancel"));
  choose_ = pushButton(say("Выбрать файл…", "Choose a file…"), true,
                       [this] { chooseExportFile(model_); });
  choose_->setObjectName(QStringLiteral("choose"));
  body_->setButtons(buttonRow({cancel_, choose_}));
  outer_->addWidget(body_);
  body_->show();
  adjustSize();
  // The scroll range is known once the new content is laid out at the sheet's size.
  QScrollArea* scroll = body_->scrollArea();
  scroll->widget()->adjustSize();
  QCoreApplication::sendPostedEvents(scroll->widget(), QEvent::LayoutRequest);
  QCoreApplication::sendPostedEvents(scroll, QEvent::LayoutRequest);
  scroll->verticalScrollBar()->setValue(scrolled);
  if (!focused.isEmpty()) {
    if (auto* again = body_->findChild<QWidget*>(focused)) again->setFocus(Qt::OtherFocusReason);
  }
}

// ---- VideoExportProgressSheet -------------------------------------------------------------

VideoExportProgressSheet::VideoExportProgressSheet(app::AppModel& model, QWidget* parent)
    : QDialog(parent), model_(model) {
  setFixedWidth(kProgressWidth);
  fillWithPanel(this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* frame =
      new SheetFrame(sheetTitle(say("Рендер видео", "Rendering video")), kProgressWidth, 14);
  outer->addWidget(frame);
  QVBoxLayout* column = frame->content();

  details_ = new QWidget;
  auto* details = new QVBoxLayout(details_);
  details->setContentsMargins(0, 0, 0, 0);
  details->setSpacing(14);
  bar_ = new QProgressBar;
  bar_->setRange(0, 1000);
  bar_->setTextVisible(false);
  QPalette tint = bar_->palette();
  tint.setColor(QPalette::Highlight, pal().accent);
  bar_->setPalette(tint);
  details->addWidget(bar_);
  auto* counts = new QHBoxLayout;
  const QFont mono = uiFont(11, QFont::Normal, 0, Design::monospaced);
  frames_ = makeLabel(QString(), mono, pal().textSecondary);
  rate_ = makeLabel(QString(), mono, pal().textSecondary);
  counts->addWidget(frames_);
  counts->addStretch(1);
  counts->addWidget(rate_);
  details->addLayout(counts);
  left_ = makeLabel(QString(), uiFont(10, QFont::Normal), pal().textTertiary);
  // The line has its room while no time is estimated yet, so the sheet is laid out for it
  // from the start and the line never shows cut.
  QSizePolicy keepRoom = left_->sizePolicy();
  keepRoom.setRetainSizeWhenHidden(true);
  left_->setSizePolicy(keepRoom);
  left_->setText(timeLeftText(app::ExportProgress{0, 0, 1, 1}).value_or(QString()));
  left_->setMinimumHeight(left_->sizeHint().height());
  left_->setText(QString());
  details->addWidget(left_);
  column->addWidget(details_);

  // The button only raises the flag: the sheet stays until the export reacts.
  cancel_ = pushButton(say("Отменить", "Cancel"), false, [this] { cancelRunningExport(model_); });
  cancel_->setAutoDefault(false);
  frame->setButtons(buttonRow({cancel_}));

  connect(&model_, &app::AppModel::exportProgressChanged, this, [this] { sync(); });
  sync();
}

QString VideoExportProgressSheet::framesText() const { return frames_->text(); }
QString VideoExportProgressSheet::rateText() const { return rate_->text(); }
QString VideoExportProgressSheet::timeLeft() const { return left_->text(); }
bool VideoExportProgressSheet::timeLeftShown() const { return !left_->isHidden(); }

void VideoExportProgressSheet::sync() {
  const std::optional<app::ExportProgress>& progress = model_.exportProgress();
  if (details_->isHidden() == progress.has_value()) {
    details_->setVisible(progress.has_value());
    adjustSize();
  }
  if (!progress) return;
  const double f = std::clamp(progress->fraction, 0.0, 1.0);
  bar_->setValue(static_cast<int>(std::lround(std::isfinite(f) ? f * 1000 : 0)));
  frames_->setText(progressFramesText(*progress));
  rate_->setText(progressRateText(*progress));
  const std::optional<QString> left = timeLeftText(*progress);
  left_->setText(left.value_or(QString()));
  left_->setVisible(left.has_value());
}

}  // namespace kinoro::views::panels
