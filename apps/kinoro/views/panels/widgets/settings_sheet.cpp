/*
 * Builds the settings dialog as a fixed shell around a replaceable body: the constructor makes the
 * outer layout once, and rebuild() fills it anew from the current model state. Controls write
 * straight to the model, and the model's change signals lead back to rebuild(), so marks and texts
 * follow the model rather than the click. The member pointers to rows, switches and labels refer
 * to the latest body and are renewed along with it.
 */
#include "kinoro/views/panels/settings_sheet.h"

#include "kinoro/app/app_model.h"
#include "kinoro/app/language.h"
#include "kinoro/app/theme.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace kinoro::views::panels {
namespace {

QString say(const char* ru, const char* en) { return QString::fromUtf8(app::L::text(ru, en)); }
const app::Palette& pal() { return app::Theme::current(); }

// The new layout is nested in parent, which takes ownership; the returned pointer is for adding
// rows below the header.
QVBoxLayout* section(QVBoxLayout* parent, const QString& header) {
  auto* box = new QVBoxLayout;
  box->setSpacing(8);
  box->setContentsMargins(0, 0, 0, 0);
  box->addWidget(sectionHeader(header));
  parent->addLayout(box);
  return box;
}

ChoiceStyle radioStyle() {
  ChoiceStyle s;
  s.padding = 5;
  s.horizontalPadding = 8;
  s.markSize = 12;
  s.titleWidth = 68;
  return s;
}

constexpr int kSheetWidth = 430;

QLabel* note(const QString& text) {
  return makeLabel(text, uiFont(10, QFont::Normal), pal().textTertiary, true);
}

}  // namespace

SettingsSheet::SettingsSheet(app::AppModel& model, QWidget* parent)
    : QDialog(parent), model_(model), qualities_(previewQualities()) {
  setFixedWidth(kSheetWidth);
  fillWithPanel(this);
  outer_ = new QVBoxLayout(this);
  outer_->setContentsMargins(0, 0, 0, 0);
  // Texts, colours and marks are fixed when the widgets are made, so each of these changes leads
  // to the same full rebuild instead of a partial update.
  auto later = [this] { rebuild(); };
  connect(&model_, &app::AppModel::previewQualityChanged, this, later);
  connect(&model_, &app::AppModel::useGPUChanged, this, later);
  // The model switches the palette after announcing the style.
  connect(&model_, &app::AppModel::themeStyleChanged, this, later, Qt::QueuedConnection);
  connect(&model_, &app::AppModel::uiScanlinesChanged, this, later);
  connect(&model_, &app::AppModel::languageChanged, this, later);
  rebuild();
}

QString SettingsSheet::deviceLine() const { return device_ ? device_->text() : QString(); }
QString SettingsSheet::engineText() const { return engine_ ? engine_->text() : QString(); }

// rebuild() runs only at construction and on model signals, so the device text and whether the
// switch can be used are asked for afresh whenever the sheet is shown.
void SettingsSheet::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (device_) device_->setText(gpuDeviceLine());
  if (gpuSwitch_) gpuSwitch_->setEnabled(gpuSwitchState(model_.useGPU()).enabled);
}

void SettingsSheet::rebuild() {
  // The old content may hold the button whose click led here; it goes once the event ends.
  if (body_) {
    // Deletion is deferred, so without hiding it the old body would still take up room in the
    // layout beside the new one.
    body_->hide();
    body_->deleteLater();
  }
  fillWithPanel(this);
  // These pointers refer to rows of the old body and would dangle once it is deleted.
  qualityRows_.clear();
  themeRows_.clear();
  body_ = new SheetFrame(sheetTitle(say("Настройки", "Settings")), kSheetWidth, 18, this);
  QVBoxLayout* column = body_->content();

  // Preview quality.
  QVBoxLayout* preview = section(column, say("КАЧЕСТВО ПРЕВЬЮ", "PREVIEW QUALITY"));
  auto* rows = new QVBoxLayout;
  rows->setSpacing(6);
  for (const PreviewQuality& q : qualities_) {
    // The callback keeps its own copy of longSide. A click sets the model, whose change signal
    // then replaces this row with a freshly marked one.
    auto* row = new ChoiceRow(q.title, q.note, model_.previewQuality() == q.longSide, radioStyle(),
                              [this, side = q.longSide] { model_.setPreviewQuality(side); });
    row->setObjectName(QStringLiteral("quality-%1").arg(q.longSide));
    qualityRows_.push_back(row);
    rows->addWidget(row);
  }
  preview->addLayout(rows);
  preview->addWidget(note(say(
      "Экспорт всегда идёт в полном разрешении — это только про то, что видно на экране.",
      "Export is always full resolution — this only affects what you see on screen.")));

  // Compute.
  QVBoxLayout* compute = section(column, say("СЧЁТ", "COMPUTE"));
  auto* gpuRow = new QHBoxLayout;
  gpuRow->setSpacing(10);
  // The switch shows the state that gpuSwitchState() derives from the setting, while a click
  // writes the setting itself.
  gpuSwitch_ = new SectionToggle({[this] { return gpuSwitchState(model_.useGPU()).on; },
                                  [this](bool on) { model_.setUseGPU(on); }},
                                 QString());
  gpuSwitch_->setEnabled(gpuSwitchState(model_.useGPU()).enabled);
  gpuRow->addWidget(gpuSwitch_);
  auto* gpuText = new QVBoxLayout;
  gpuText->setSpacing(1);
  gpuText->addWidget(makeLabel(say("Считать на видеокарте", "Render on the GPU"),
                               uiFont(12, QFont::Medium), pal().textPrimary));
  // Kept in a member so that showEvent() can refresh the text without a rebuild.
  device_ = makeLabel(gpuDeviceLine(), uiFont(10, QFont::Normal), pal().textTertiary);
  gpuText->addWidget(device_);
  gpuRow->addLayout(gpuText);
  gpuRow->addStretch(1);
  compute->addLayout(gpuRow);
  compute->addWidget(note(
      say("Процессорный путь остаётся эталоном: если картинка вызывает сомнения, выключи и сравни.",
         "The CPU path stays the reference: if the picture looks off, switch this off and "
         "compare.")));

  // Appearance.
  QVBoxLayout* appearance = section(column, say("ВИД", "APPEARANCE"));
  auto* themes = new QVBoxLayout;
  themes->setSpacing(6);
  for (app::ThemeStyle style : app::allThemeStyles) {
    auto* row = new ChoiceRow(app::title(style), app::note(style), model_.themeStyle() == style,
                              radioStyle(), [this, style] { model_.setThemeStyle(style); });
    row->setObjectName(QStringLiteral("theme-") + QString::fromUtf8(app::rawValue(style).data()));
    themeRows_.push_back(row);
    themes->addWidget(row);
  }
  appearance->addLayout(themes);
  auto* lines = new QHBoxLayout;
  lines->setSpacing(10);
  scanlineSwitch_ = new SectionToggle({[this] { return model_.uiScanlines(); },
                                       [this](bool on) { model_.setUiScanlines(on); }},
                                      QString());
  lines->addWidget(scanlineSwitch_);
  lines->addWidget(makeLabel(say("Строки развёртки на панелях", "Scan lines on panels"),
                             uiFont(12, QFont::Medium), pal().textPrimary));
  lines->addStretch(1);
  appearance->addLayout(lines);

  // Engine.
  QVBoxLayout* about = section(column, say("ДВИЖОК", "ENGINE"));
  engine_ = makeLabel(engineLine(), uiFont(10.5, QFont::Normal, 0, Design::monospaced),
                      pal().textTertiary);
  about->addWidget(engine_);

  // Done does not close the dialog itself; it only tells the model that the settings are no longer
  // visible.
  done_ = pushButton(say("Готово", "Done"), true, [this] { model_.setSettingsVisible(false); });
  body_->setButtons(buttonRow({done_}));
  outer_->addWidget(body_);
  // A child made after its parent is on screen starts hidden, so rebuilding an open sheet has to
  // show the new body explicitly, before the size is taken.
  body_->show();
  // The width is fixed, so only the height adapts to the new content.
  adjustSize();
}

}  // namespace kinoro::views::panels
