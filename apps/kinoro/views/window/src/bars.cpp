/*
 * Builds the window's top and bottom bars and the small widgets inside them. Clicks go out as
 * commands or direct calls on the shared app model; the bars change nothing of their own at that
 * moment. The model then emits its change signals, and these lead to refresh, which reads the
 * model again and updates the widgets. Language changes come in separately through followLanguage.
 * The widgets hold a reference or pointer to the model, so the model must outlive them.
 */
#include "kinoro/views/window/bars.h"

#include "kinoro/app/language.h"
#include "kinoro/app/theme.h"
#include "kinoro/views/controls.h"
#include "kinoro/views/window/commands.h"
#include "kinoro/views/window/window_rules.h"
#include "text_item.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace kinoro::views {
namespace {

const app::Palette& pal() { return app::Theme::current(); }

QString t(const char* ru, const char* en) { return QString::fromUtf8(app::L::text(ru, en)); }

// Undo and redo are drawn at 30 % and take no clicks while their stack is empty. The
// effect is on only while dimmed: even at full opacity it redirects painting, and a bar
// rendered to an image then misses the button.
void setDimmed(QWidget* w, bool dimmed) {
  // The effect is made on the first call and reused afterwards. The widget owns it once it is set.
  auto* effect = qobject_cast<QGraphicsOpacityEffect*>(w->graphicsEffect());
  if (!effect) {
    effect = new QGraphicsOpacityEffect(w);
    effect->setOpacity(0.3);
    w->setGraphicsEffect(effect);
  }
  effect->setEnabled(dimmed);
  // A disabled widget gets no mouse clicks, which is what blocks undo and redo while there is
  // nothing to do.
  w->setEnabled(!dimmed);
}

QFont statusFont(double tracking = 0) {
  return uiFont(10.5, QFont::Medium, tracking, Design::evenDigits);
}

// The bottom bar's round status light.
class StatusDot : public QWidget {
 public:
  StatusDot(const app::AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setFixedSize(6, 6);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // Both the state and the colour are read while painting, so the dot must be repainted when
    // either changes.
    p.setBrush(isBusy(model_) ? pal().accent : pal().green);
    p.drawEllipse(QRectF(0, 0, 6, 6));
  }

 private:
  const app::AppModel& model_;
};

// The capsule behind a seed number, bordered inside by a 1-pt line.
class SeedPill : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Moving the edge in by half a point keeps the 1-pt line, which is drawn centred on it, fully
    // inside the widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(pal().strokeSoft, 1));
    p.setBrush(pal().cardFill);
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
  }
};

// A bare symbol button (the shuffle).
class GlyphButton : public HoverButton {
 public:
  GlyphButton(QString name, double size, std::function<void()> action, QWidget* parent)
      : HoverButton(std::move(action), parent), name_(std::move(name)), size_(size) {
    setFixedSize(14, 14);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    drawGlyph(p, name_, QRectF(rect()), size_, pal().textSecondary);
  }

 private:
  QString name_;
  double size_;
};

}  // namespace

// ---- Zoom menu --------------------------------------------------------------------------

ZoomMenuButton::ZoomMenuButton(app::AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model) {
  // Fixed in both directions, so the layout gives the button exactly its sizeHint.
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setCursor(Qt::ArrowCursor);
}

QString ZoomMenuButton::text() const { return zoomPercentText(model_.zoom()); }

QSize ZoomMenuButton::sizeHint() const {
  const QFontMetricsF m(uiFont(12, QFont::Medium, 0, Design::evenDigits));
  // Wide enough for "1600%" so the bar does not shift as the zoom changes.
  const double w = std::max(m.horizontalAdvance(text()), m.horizontalAdvance("1600%")) + 5 + 8;
  return QSize(static_cast<int>(std::ceil(w)), 28);
}

void ZoomMenuButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Set before anything is drawn, so it fades the label and the chevron alike.
  if (!hasMedia(model_)) p.setOpacity(0.4);
  const QFont font = uiFont(12, QFont::Medium, 0, Design::evenDigits);
  const QFontMetricsF m(font);
  const QString label = text();
  const double tw = m.horizontalAdvance(label);
  // Uses the same gap of 5 and chevron width of 8 as sizeHint; change them together, or the
  // content no longer fits. The label is centred, so a short "50%" leaves equal space on both
  // sides.
  const double x = (width() - (tw + 5 + 8)) / 2;
  p.setFont(font);
  p.setPen(pal().textSecondary);
  p.drawText(QRectF(x, 0, tw + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, label);
  drawGlyph(p, "chevron.down", QRectF(x + tw + 5, 0, 8, height()), 8, pal().textSecondary);
}

QMenu* ZoomMenuButton::buildMenu() {
  auto* menu = new QMenu(this);
  // The menu deletes itself on closing, so each opening builds a new one, with its texts in the
  // current language. A menu that is built but never shown lives until the button goes.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  app::AppModel* model = &model_;
  menu->addAction(t("Вписать", "Fit"), this, [model] { model->zoomToFit(); });
  menu->addSeparator();
  for (double step : kZoomSteps) {
    // The step is captured by value, because the loop variable is gone when the action fires.
    menu->addAction(zoomPercentText(step), this, [model, step] { chooseZoomStep(*model, step); });
  }
  return menu;
}

void ZoomMenuButton::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton || !hasMedia(model_)) return;
  // popup returns at once and does not wait for a choice, so the menu can't be a local object.
  buildMenu()->popup(mapToGlobal(QPoint(0, height())));
}

// ---- Language switch --------------------------------------------------------------------

LanguageSwitch::LanguageSwitch(app::AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model) {
  setFixedSize(sizeHint());
}

// Two buttons of 24 by 20 with gaps of 2 around and between them, 54 by 24 in all. It must match
// buttonRect.
QSize LanguageSwitch::sizeHint() const { return QSize(2 + 24 + 2 + 24 + 2, 2 + 20 + 2); }

// One button and one gap make 26, so the second button starts at 28 and ends at 52, leaving the
// last 2 free.
QRectF LanguageSwitch::buttonRect(int index) const { return QRectF(2 + index * 26, 2, 24, 20); }

void LanguageSwitch::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(pal().cardInset);
  p.drawRoundedRect(QRectF(rect()), 7, 7);
  p.setFont(uiFont(10, QFont::Bold, 0.5));
  for (std::size_t i = 0; i < app::allLanguages.size(); ++i) {
    const app::Language language = app::allLanguages[i];
    const bool current = language == model_.language();
    const QRectF r = buttonRect(static_cast<int>(i));
    if (current) {
      // The previous pass left its text pen set, which would draw an outline around the highlight.
      p.setPen(Qt::NoPen);
      p.setBrush(pal().accentSoft);
      p.drawRoundedRect(r, 5, 5);
    }
    p.setPen(current ? pal().accent : pal().textTertiary);
    p.drawText(r, Qt::AlignCenter, language == app::Language::ru ? "RU" : "EN");
  }
}

void LanguageSwitch::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  // Looks through the same rectangles that paintEvent draws; a click in a gap matches none and
  // does nothing.
  for (std::size_t i = 0; i < app::allLanguages.size(); ++i) {
    if (buttonRect(static_cast<int>(i)).contains(e->position())) {
      model_.setLanguage(app::allLanguages[i]);
      return;
    }
  }
}

// ---- Top bar ----------------------------------------------------------------------------

TopBar::TopBar(app::AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  setFixedHeight(60);
  setAutoFillBackground(false);
  app::AppModel* m = &model_;
  // The widgets are made without a parent here. Adding them to the row below makes the bar their
  // parent, and so their owner.
  open_ = new BarButton("OPEN", QString("folder"), false, {}, [m] { commands::openDocument(*m); });
  undo_ = new IconButton("arrow.uturn.backward", false, {}, [m] { m->undo(); });
  redo_ = new IconButton("arrow.uturn.forward", false, {}, [m] { m->redo(); });
  compare_ = new BarButton("A/B", std::nullopt, false, {},
                           [m] { toggleCompare(*m, app::CompareMode::original); });
  split_ = new IconButton("rectangle.split.2x1", false, {},
                          [m] { toggleCompare(*m, app::CompareMode::split); });
  zoom_ = new ZoomMenuButton(model_);
  export_ = new PrimaryButton("EXPORT", "square.and.arrow.up", false,
                              [m] { commands::exportDocument(*m); });
  language_ = new LanguageSwitch(model_);
  settings_ = new IconButton("gearshape", false, {}, [m] { m->setSettingsVisible(true); });

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  row->addSpacing(78);
  row->addWidget(open_);
  row->addWidget(new BarSeparator);
  row->addWidget(undo_);
  row->addWidget(redo_);
  row->addWidget(new BarSeparator);
  row->addWidget(compare_);
  row->addWidget(split_);
  // This stretch and the one after the zoom button share the free space equally, which centres the
  // button between the two groups, not in the bar as a whole.
  row->addStretch(1);
  row->addWidget(zoom_);
  row->addStretch(1);
  row->addWidget(export_);
  row->addSpacing(10);
  row->addWidget(language_);
  row->addSpacing(6);
  row->addWidget(settings_);
  row->addSpacing(14);
  addScanlines(this, model_);

  using M = app::AppModel;
  // The braces need all the member pointers to have one type, so a signal with other parameters
  // needs its own connect call.
  for (auto signal : {&M::historyChanged, &M::compareModeChanged, &M::zoomChanged,
                      &M::sourceChanged, &M::videoSourceChanged, &M::settingsVisibleChanged}) {
    // With this as context, the connection ends when the bar is destroyed.
    connect(&model_, signal, this, [this] { refresh(); });
  }
  followLanguage(this, model_, [this] { retranslate(); });
  // Signals report later changes only, so the tooltips and the button states are filled in once
  // here.
  retranslate();
  refresh();
}

void TopBar::retranslate() {
  open_->setToolTip(t("Открыть изображение или видео (Ctrl+O)", "Open an image or video (Ctrl+O)"));
  undo_->setToolTip(t("Отменить (Ctrl+Z)", "Undo (Ctrl+Z)"));
  redo_->setToolTip(t("Вернуть (Ctrl+Shift+Z)", "Redo (Ctrl+Shift+Z)"));
  compare_->setToolTip(t("Показать оригинал. Клавиша B — пока держишь",
                         "Show the original. Hold B for a peek"));
  split_->setToolTip(t("Шторка: слева обработка, справа оригинал",
                       "Split: processed on the left, original on the right"));
  language_->setToolTip(t("Язык интерфейса", "Interface language"));
  settings_->setToolTip(t("Настройки", "Settings"));
  // The switch picks its highlight while painting, so a language change has to ask for a repaint.
  language_->update();
}

// Sets everything from the model whichever signal came in, so it may run at any time and
// repeatedly.
void TopBar::refresh() {
  setDimmed(undo_, !model_.canUndo());
  setDimmed(redo_, !model_.canRedo());
  compare_->setActive(model_.compareMode() == app::CompareMode::original);
  split_->setActive(model_.compareMode() == app::CompareMode::split);
  const bool media = hasMedia(model_);
  export_->setOn(media);
  zoom_->setEnabled(media);
  // The size hint depends on the zoom text, so the layout is told to ask again. The text itself is
  // read while painting, hence the update that follows.
  zoom_->updateGeometry();
  zoom_->update();
  settings_->setActive(model_.settingsVisible());
}

void TopBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), pal().panel);
}

// ---- Bottom bar -------------------------------------------------------------------------

BottomBar::BottomBar(app::AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  setFixedHeight(38);
  // Colours are passed as pointers to palette members, which name a role in the palette and not a
  // fixed colour. refresh changes the role of the size text when no file is open.
  size_ = new TextItem(statusFont(), &app::Palette::textSecondary);
  rate_ = new TextItem(statusFont(), &app::Palette::textTertiary, 14);
  audio_ = new TextItem(statusFont(), &app::Palette::textTertiary, 14);

  seedPill_ = new SeedPill;
  seedLabel_ = new TextItem(statusFont(0.8), &app::Palette::textTertiary);
  seed_ = new TextItem(statusFont(), &app::Palette::textSecondary);
  app::AppModel* m = &model_;
  shuffle_ = new GlyphButton("shuffle", 10, [m] { m->shuffleSeed(); }, nullptr);
  // The pill has a layout of its own, so its size comes from its texts and the shuffle button.
  auto* pill = new QHBoxLayout(seedPill_);
  pill->setContentsMargins(11, 5, 11, 5);
  pill->setSpacing(9);
  pill->addWidget(seedLabel_);
  pill->addWidget(seed_);
  pill->addWidget(shuffle_);
  seedLabel_->setText("SEED");

  dot_ = new StatusDot(model_, nullptr);
  state_ = new TextItem(statusFont(0.7), &app::Palette::textSecondary, 7);
  time_ = new TextItem(statusFont(), &app::Palette::textTertiary, 7);

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 0, 16, 0);
  row->setSpacing(0);
  row->addWidget(size_);
  row->addWidget(rate_);
  row->addWidget(audio_);
  // Together with the stretch after it, this keeps the pill between the media texts and the render
  // state, however long they get.
  row->addStretch(1);
  // The pill keeps its own height (its texts and 5 points above and below), centred in the
  // bar.
  row->addWidget(seedPill_, 0, Qt::AlignVCenter);
  row->addStretch(1);
  row->addWidget(dot_);
  row->addWidget(state_);
  row->addWidget(time_);
  addScanlines(this, model_);

  using M = app::AppModel;
  for (auto signal : {&M::sourceChanged, &M::videoSourceChanged, &M::recipeChanged,
                      &M::isRenderingChanged, &M::lastRenderMillisecondsChanged,
                      &M::isLoadingVideoChanged}) {
    connect(&model_, signal, this, [this] { refresh(); });
  }
  // The bar's texts are set in refresh, so a language change runs it too and needs no separate
  // method.
  followLanguage(this, model_, [this] { refresh(); });
  refresh();
}

void BottomBar::refresh() {
  // A video is asked for first, so it wins if the model also has a still picture.
  if (const auto& video = model_.videoSource()) {
    size_->setText(sizeText(video->size().width(), video->size().height()));
    size_->setColour(&app::Palette::textSecondary);
    rate_->setText(frameRateText(video->fps()));
    // The same item shows the colour space for a still picture, with a tooltip that doesn't fit a
    // frame rate.
    rate_->setToolTip({});
    audio_->setText(video->hasAudio() ? t("со звуком", "with audio") : t("без звука", "no audio"));
    audio_->setToolTip(t("Звук обрабатывается и слышен в превью, и запекается в экспорт.",
                         "Audio is processed, audible in the preview and baked into the export."));
  } else if (const auto& still = model_.source()) {
    size_->setText(sizeText(static_cast<double>(still->width()), static_cast<double>(still->height())));
    size_->setColour(&app::Palette::textSecondary);
    rate_->setText("sRGB");
    rate_->setToolTip(t("В MVP поддержан только sRGB. ICC, TIFF, HEIC и RAW — следующий этап.",
                        "Only sRGB is supported for now. ICC, TIFF, HEIC and RAW come later."));
    // A picture has no sound; the empty text also keeps this item out of mediaTexts.
    audio_->setText({});
  } else {
    size_->setText(t("Файл не открыт", "No file open"));
    size_->setColour(&app::Palette::textTertiary);
    rate_->setText({});
    audio_->setText({});
  }
  seed_->setText(QString::number(model_.recipe().seed));
  shuffle_->setToolTip(t("Другой рисунок шума, выпадений и снега (Ctrl+R)",
                         "A different pattern of noise, dropouts and snow (Ctrl+R)"));
  // Loading a video counts as rendering here, so the text, the time and the dot agree with each
  // other.
  const bool rendering = isBusy(model_);
  state_->setText(rendering ? t("СЧИТАЮ", "RENDERING") : t("ПРЕВЬЮ ГОТОВО", "PREVIEW READY"));
  // The views:: prefix is needed, because inside the class the plain name finds the member
  // renderTimeText, which takes no arguments.
  time_->setText(views::renderTimeText(rendering, model_.lastRenderMilliseconds()));
  dot_->update();
}

// Gives the shown texts in order from the left, without empty ones: three for a video, two for a
// still picture and one when no file is open.
QStringList BottomBar::mediaTexts() const {
  QStringList texts;
  for (const TextItem* item : {size_, rate_, audio_}) {
    if (!item->text().isEmpty()) texts << item->text();
  }
  return texts;
}

QString BottomBar::seedText() const { return seed_->text(); }
QString BottomBar::renderStateText() const { return state_->text(); }
QString BottomBar::renderTimeText() const { return time_->text(); }
QWidget* BottomBar::audioNote() const { return audio_; }
// The colour note is the frame rate item, which reads "sRGB" while a still picture is open. With a
// video the same widget shows the rate.
QWidget* BottomBar::colourNote() const { return rate_; }

void BottomBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), pal().panel);
}

}  // namespace kinoro::views
