/*
 * Lays out the playback buttons, timecodes, scrubber, volume and rate readout in one row and keeps
 * them in step with the model. User input goes to the model through free functions such as
 * stepFrames() and setVolumeFromSlider(); the model's signals then call sync(), which copies the
 * state into the parts and repaints the scrubber. The scrubber holds no copy of the playhead or
 * the bands but reads them from the model at each paint. fitParts() runs after a sync with a video
 * and on every resize, and decides whether volume and rate still have room.
 */
#include "kinoro/views/panels/transport_bar.h"

#include "kinoro/app/app_model.h"
#include "kinoro/app/theme.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QSlider>
#include <QVBoxLayout>

namespace kinoro::views::panels {
namespace {

const app::Palette& pal() { return app::Theme::current(); }

QColor withOpacity(QColor c, double opacity) {
  c.setAlphaF(static_cast<float>(static_cast<double>(c.alphaF()) * opacity));
  return c;
}

QFont timecodeFont() { return uiFont(11, QFont::Medium, 0, Design::monospaced); }

}  // namespace

// ---- Scrubber ---------------------------------------------------------------------------

Scrubber::Scrubber(app::AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  setFixedHeight(28);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // fitParts() reserves this minimum for the scrubber when it works out what else fits in the row.
  setMinimumWidth(40);
}

double Scrubber::knobPosition() const {
  const auto& video = model_.videoSource();
  if (!video) return 0;
  return knobX(width(), model_.playhead(), video->frameCount());
}

// Returns the bands that paintEvent() draws, in the same order: the time window first, if one is
// set, then the moments. Without a video there is no duration to scale by, so the list is empty.
std::vector<Band> Scrubber::bands() const {
  std::vector<Band> out;
  const auto& video = model_.videoSource();
  if (!video) return out;
  const double duration = video->durationSeconds();
  if (model_.recipe().timeWindow) {
    out.push_back(windowBand(*model_.recipe().timeWindow, duration, width()));
  }
  for (const Band& b : momentBands(model_.moments(), duration, width())) out.push_back(b);
  return out;
}

// Layers go from back to front: empty track, played part, bands, knob shadow, knob. The knob
// therefore stays visible on top of a band.
void Scrubber::paintEvent(QPaintEvent*) {
  const auto& video = model_.videoSource();
  if (!video) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const app::Palette& c = pal();
  const double w = width(), cy = height() / 2.0;
  const double x = knobPosition();
  p.setPen(Qt::NoPen);
  p.setBrush(c.trackEmpty);
  p.drawRoundedRect(QRectF(0, cy - 2, w, 4), 2, 2);
  p.setBrush(withOpacity(c.accent, 0.75));
  // The max keeps the width from going negative if the knob position lies left of the track.
  p.drawRoundedRect(QRectF(0, cy - 2, std::max(x, 0.0), 4), 2, 2);
  const double duration = video->durationSeconds();
  auto band = [&](const Band& b, const QColor& colour) {
    const QRectF r(b.x, cy - 6, b.width, 12);
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(colour, 0.2));
    p.drawRoundedRect(r, 3, 3);
    p.setPen(QPen(withOpacity(colour, 0.6), 1));
    p.setBrush(Qt::NoBrush);
    // The half-point inset keeps the 1-pt outline inside the filled band; centred on the edge,
    // half of the stroke would spill outside.
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 2.5, 2.5);
  };
  if (model_.recipe().timeWindow) band(windowBand(*model_.recipe().timeWindow, duration, w), c.accent);
  for (const Band& b : momentBands(model_.moments(), duration, w)) band(b, c.green);
  const double h = knobHeight();
  const QRectF knob(x - 1.5, cy - h / 2, 3, h);
  p.setPen(Qt::NoPen);
  for (int i = 2; i >= 1; --i) {  // a soft shadow, radius 2
    // Each pass has an alpha of 1/6. The outer ring gets one pass and the ring next to the knob
    // gets both, about 0.31 together (1 - 5/6 * 5/6), which makes the shadow fade outwards.
    p.setBrush(withOpacity(Qt::black, 0.5 / 3));
    p.drawRoundedRect(knob.adjusted(-i, -i, i, i), 1.5 + i, 1.5 + i);
  }
  p.setBrush(Qt::white);
  p.drawRoundedRect(knob, 1.5, 1.5);
}

void Scrubber::scrubTo(double x) {
  scrubbing_ = true;
  // The qualified name is needed: the member of the same name hides the free function, and a plain
  // call would look up the member instead.
  panels::scrubTo(model_, x, width());
  update();
}

void Scrubber::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  scrubTo(e->position().x());
}

void Scrubber::mouseMoveEvent(QMouseEvent* e) {
  // Both conditions matter: the left button must still be down, and the drag must have begun with
  // a press handled here.
  if (!(e->buttons() & Qt::LeftButton) || !scrubbing_) return;
  scrubTo(e->position().x());
}

void Scrubber::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  scrubbing_ = false;
  update();
}

// ---- Buttons and readout ------------------------------------------------------------------

PlayButton::PlayButton(std::function<void()> action, QWidget* parent)
    : HoverButton(std::move(action), parent) {
  setFixedSize(34, 30);
}

// Changes the picture and nothing else; playback is switched by the action handed to the
// constructor.
void PlayButton::setPlaying(bool playing) {
  playing_ = playing;
  update();
}

void PlayButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(pal().plate);
  p.drawRoundedRect(QRectF(rect()), 8, 8);
  drawGlyph(p, playing_ ? "pause.fill" : "play.fill", rect(), 13, pal().onFill);
}

MuteButton::MuteButton(std::function<void()> action, QWidget* parent)
    : HoverButton(std::move(action), parent) {
  setFixedSize(18, 20);
}

void MuteButton::setVolume(double volume) {
  volume_ = volume;
  update();
}

void MuteButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  drawGlyph(p, muteSymbol(volume_), rect(), 11,
            muteAudible(volume_) ? pal().textSecondary : pal().textTertiary);
}

RateReadout::RateReadout(QWidget* parent) : QWidget(parent) { setFixedSize(74, 20); }

void RateReadout::setRate(bool playing, QString text) {
  playing_ = playing;
  text_ = std::move(text);
  update();
}

void RateReadout::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QFont font = uiFont(10.5, QFont::Medium, 0, Design::monospaced);
  const double textWidth = QFontMetricsF(font).horizontalAdvance(text_);
  p.setFont(font);
  p.setPen(playing_ ? pal().textSecondary : pal().textTertiary);
  p.drawText(QRectF(0, 0, width(), height()), Qt::AlignRight | Qt::AlignVCenter, text_);
  if (playing_) {
    p.setPen(Qt::NoPen);
    p.setBrush(pal().green);
    // The text is right-aligned, so its left edge is at width() - textWidth. The 5-pt dot sits 6
    // pt before that: a 40-pt text in the 74-pt readout starts at 34 and the dot spans 23 to 28.
    p.drawEllipse(QRectF(width() - textWidth - 6 - 5, height() / 2.0 - 2.5, 5, 5));
  }
}

// ---- TransportBar -------------------------------------------------------------------------

TransportBar::TransportBar(app::AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 1, 0, 0);  // the divider is painted in the top point
  column->setSpacing(0);
  auto* rowWidget = new QWidget(this);
  rowWidget->setFixedHeight(52);
  fillWithPanel(rowWidget);
  auto* row = row_ = new QHBoxLayout(rowWidget);
  row->setContentsMargins(16, 0, 16, 0);
  row->setSpacing(14);

  auto* controls = controls_ = new QHBoxLayout;
  controls->setSpacing(2);
  back_ = new IconButton("backward.frame.fill", false, QString(),
                         [this] { stepFrames(model_, -1); });
  play_ = new PlayButton([this] { togglePlayback(model_); });
  forward_ = new IconButton("forward.frame.fill", false, QString(),
                            [this] { stepFrames(model_, 1); });
  controls->addWidget(back_);
  controls->addWidget(play_);
  controls->addWidget(forward_);
  row->addLayout(controls);

  auto* times = times_ = new QHBoxLayout;
  times->setSpacing(5);
  timecode_ = makeLabel(QString(), timecodeFont(), pal().textPrimary);
  auto* slash = makeLabel(QStringLiteral("/"), timecodeFont(), pal().textTertiary);
  last_ = makeLabel(QString(), timecodeFont(), pal().textTertiary);
  for (QLabel* l : {timecode_, slash, last_}) {
    l->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    times->addWidget(l);
  }
  row->addLayout(times);

  scrubber_ = new Scrubber(model_);
  row->addWidget(scrubber_, 1);

  volumeGroup_ = new QWidget;
  auto* volume = new QHBoxLayout(volumeGroup_);
  volume->setContentsMargins(0, 0, 0, 0);
  volume->setSpacing(6);
  mute_ = new MuteButton([this] { toggleMute(model_); });
  volume_ = new QSlider(Qt::Horizontal);
  volume_->setRange(0, volumeSteps);
  volume_->setFixedWidth(64);
  volume_->setAttribute(Qt::WA_MacMiniSize);
  volume_->setFixedHeight(14);
  // Only the user's moves reach the model: syncing from the model blocks the signal.
  connect(volume_, &QSlider::valueChanged, this,
          [this](int position) { setVolumeFromSlider(model_, position); });
  volume->addWidget(mute_);
  volume->addWidget(volume_);
  // One effect on the group dims the button and the slider together; sync() sets its strength and
  // switches it.
  volumeFade_ = new QGraphicsOpacityEffect(volumeGroup_);
  volumeGroup_->setGraphicsEffect(volumeFade_);
  row->addWidget(volumeGroup_);

  rate_ = new RateReadout;
  row->addWidget(rate_);
  column->addWidget(rowWidget);

  auto resync = [this] { sync(); };
  connect(&model_, &app::AppModel::videoSourceChanged, this, resync);
  connect(&model_, &app::AppModel::playheadChanged, this, resync);
  connect(&model_, &app::AppModel::playbackSessionChanged, this, resync);
  connect(&model_, &app::AppModel::playbackFpsChanged, this, resync);
  connect(&model_, &app::AppModel::previewVolumeChanged, this, resync);
  connect(&model_, &app::AppModel::audioPreviewAvailableChanged, this, resync);
  connect(&model_, &app::AppModel::recipeChanged, this, resync);
  connect(&model_, &app::AppModel::momentsChanged, this, resync);
  // retranslate() covers the tooltips that depend on the language alone; sync() then renews the
  // play button's, which also depends on whether playback runs.
  connect(&model_, &app::AppModel::languageChanged, this, [this] {
    retranslate();
    sync();
  });
  // No signal announces the state the model already has, so the first fill is done by hand.
  retranslate();
  sync();
}

void TransportBar::retranslate() {
  back_->setToolTip(stepBackHelp());
  forward_->setToolTip(stepForwardHelp());
  mute_->setToolTip(muteHelp());
  volume_->setToolTip(volumeHelp());
  rate_->setToolTip(rateHelp());
}

// The effect keeps its 0.35 even while switched off, so its opacity counts only when it is
// enabled.
double TransportBar::volumeOpacity() const {
  return volumeFade_->isEnabled() ? volumeFade_->opacity() : 1.0;
}
QString TransportBar::playheadTimecode() const { return timecode_->text(); }
QString TransportBar::lastTimecode() const { return last_->text(); }

// Brings every part up to date in one pass, whichever signal arrived. Without a video the bar is
// hidden and the parts keep their old contents until the next sync that finds one.
void TransportBar::sync() {
  const auto& video = model_.videoSource();
  setVisible(video != nullptr);
  if (!video) return;
  const bool playing = model_.playbackSession() != nullptr;
  play_->setPlaying(playing);
  play_->setToolTip(playHelp(playing));
  timecode_->setText(model_.timecode(model_.playhead()));
  // Frames count from 0, so a video of 100 frames ends at the timecode of frame 99.
  last_->setText(model_.timecode(video->frameCount() - 1));
  const double v = model_.previewVolume();
  mute_->setVolume(v);
  {
    // Unblocked, setValue() would send the slider's whole-number position back to the model as the
    // volume and could replace a finer value. The inner scope lifts the block right afterwards, so
    // the user's moves are heard again.
    const QSignalBlocker quiet(volume_);
    volume_->setValue(volumeToSlider(v));
  }
  const bool sound = model_.audioPreviewAvailable();
  // The fade is only switched on while dimmed, so the full-strength group draws directly.
  volumeFade_->setOpacity(0.35);
  volumeFade_->setEnabled(!sound);
  volumeGroup_->setEnabled(sound);
  rate_->setRate(playing, rateText(playing, model_.playbackFps(), video->fps()));
  // The scrubber has no connections of its own, so playhead, recipe and moment changes reach the
  // screen through this repaint.
  scrubber_->update();
  fitParts();
}

void TransportBar::fitParts() {
  // The timecodes are as wide as their texts (an hour-long video needs more room), and a
  // layout keeps the size it measured until it is laid out again: both are measured anew.
  controls_->invalidate();
  times_->invalidate();
  const int spacing = row_->spacing();
  const QMargins margins = row_->contentsMargins();
  // The width the row cannot do without: margins of 16 + 16, two gaps of 14 and the scrubber's
  // minimum of 40 make 100, plus the measured widths of the buttons and the timecodes.
  const int essentials = margins.left() + margins.right() + controls_->sizeHint().width() +
                         spacing + times_->sizeHint().width() + spacing +
                         scrubber_->minimumWidth();
  // Each optional part is charged with the gap before it, so the rate readout costs 14 + 74 = 88.
  // The costs come from size hints and fixed widths, not from the current geometry, so a part that
  // is already hidden can still be measured and return when the bar widens.
  const TransportParts parts =
      transportParts(width(), essentials, spacing + volumeGroup_->sizeHint().width(),
                     spacing + rate_->minimumWidth());
  volumeGroup_->setVisible(parts.volume);
  rate_->setVisible(parts.rate);
}

void TransportBar::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  fitParts();
}

void TransportBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(QRectF(0, 0, width(), 1), pal().stroke);
}

}  // namespace kinoro::views::panels
