/*
 * Builds the panel's header: the title with its star, the master amount, the blend choice and, for
 * a video source, a time window and a list of moments. The constructor makes the permanent rows
 * and registers sync() in the shared SyncList. Controls write to the model, and sync() then
 * compares the model with the shown* copies and repaints or rebuilds what differs. When the source
 * changes it calls buildVideoBlock(), which replaces the whole video part; when the moments change
 * it calls buildMoments(), which replaces their rows.
 */
#include "kinoro/inspector/header_card.h"

#include "kinoro/app/theme.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kinoro::inspector {

namespace {

// Painting lambdas call this at paint time and so follow the current theme, whereas labels and
// segmented controls take their colour once, when they are made.
const app::Palette& pal() { return app::Theme::current(); }

QLabel* label(const QString& text, double size, QFont::Weight weight, double tracking,
              QColor colour, QWidget* parent, views::Design design = views::Design::standard) {
  auto* l = new QLabel(text, parent);
  l->setFont(views::uiFont(size, weight, tracking, design));
  // The palette is copied, changed in one role and set back, which leaves the label's other
  // colours as they were.
  QPalette p = l->palette();
  p.setColor(QPalette::WindowText, colour);
  l->setPalette(p);
  return l;
}

// The caption style of BLEND, RANGE and MOMENTS: 9.5 pt semibold, 78 wide.
QLabel* caption(Text2 text, QWidget* parent) {
  QLabel* l = label(qs(text), 9.5, QFont::DemiBold, 0.8, pal().textTertiary, parent);
  l->setFixedWidth(78);
  return l;
}

// A plain button drawn by a function.
class Painted : public QAbstractButton {
 public:
  using Paint = std::function<void(QPainter&, const QRectF&, bool enabled)>;
  Painted(Paint paint, std::function<void()> action, QWidget* parent)
      : QAbstractButton(parent), paint_(std::move(paint)) {
    // The action is owned by the connection, whose context is the button itself, so both end
    // together.
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The enabled state is read at each paint, and Qt repaints a widget when that state changes,
    // so a paint function can dim itself without further signalling.
    paint_(p, QRectF(rect()), isEnabled());
  }

 private:
  Paint paint_;
};

void fillRounded(QPainter& p, const QRectF& r, double radius, const QColor& c) {
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  const double k = views::cornerRadius(radius);
  p.drawRoundedRect(r, k, k);
  views::drawBevel(p, r, true);
}

QHBoxLayout* hbox(QWidget* w, int spacing) {
  auto* h = new QHBoxLayout(w);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(spacing);
  return h;
}

const Text2 kSeconds = {" с", " s"};

// After rows were shown, hidden or replaced below `from`: every layout up to `top` forgets
// its cached sizes, so the header asks for its new height.
void reflow(QWidget* from, QWidget* top) {
  // The walk goes outwards from the innermost widget, because a parent's size hint is computed
  // from its children's. It handles `top` itself before stopping, and a null `from` does nothing.
  for (QWidget* w = from; w; w = w->parentWidget()) {
    if (w->layout()) w->layout()->invalidate();
    w->updateGeometry();
    if (w == top) break;
  }
}

}  // namespace

HeaderCard::HeaderCard(AppModel& model, SyncList& syncs, QWidget* parent)
    : QWidget(parent), model_(model) {
  layout_ = new QVBoxLayout(this);
  // One pixel stays free at the bottom for the line that paintEvent() draws, which the child
  // widgets would otherwise cover.
  layout_->setContentsMargins(0, 0, 0, 1);
  layout_->setSpacing(0);

  // Title row: name, MASTER AMOUNT and the explanation; the star in an 84-wide column.
  auto* titleRow = new QWidget(this);
  auto* tr = new QHBoxLayout(titleRow);
  tr->setContentsMargins(14, 16, 14, 10);
  tr->setSpacing(10);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(8);
  // At most two lines, the second elided, always at their full height.
  name_ = new views::LinesLabel(views::uiFont(13, QFont::Bold, 0.9), pal().textPrimary, 2,
                                titleRow);
  texts->addWidget(name_);
  texts->addWidget(label("MASTER AMOUNT", 10.5, QFont::DemiBold, 1.1, pal().textSecondary, titleRow));
  QLabel* explain = label(qs(Text2{"Смешивание с оригиналом.\nНа нуле — исходник без изменений.",
                                   "Blend with the original.\nAt zero the source is untouched."}),
                          10, QFont::Normal, 0, pal().textTertiary, titleRow);
  explain->setWordWrap(true);
  texts->addWidget(explain);
  tr->addLayout(texts, 1);
  auto* starColumn = new QWidget(titleRow);
  starColumn->setFixedWidth(84);
  auto* sc = new QVBoxLayout(starColumn);
  sc->setContentsMargins(0, 0, 0, 0);
  star_ = new Painted(
      [this](QPainter& p, const QRectF& r, bool) {
        // The favourite state is looked up while painting, so sync() has only to call update() on
        // the star.
        const bool fav = model_.favorites().contains(QString::fromStdString(model_.recipe().id));
        views::drawGlyph(p, fav ? "star.fill" : "star", QRectF(r.right() - 14, r.top(), 14, r.height()),
                         12, fav ? pal().accent : pal().textTertiary);
      },
      [this] { model_.toggleFavorite(QString::fromStdString(model_.recipe().id)); },
      starColumn);
  star_->setFixedHeight(18);
  sc->addWidget(star_);
  sc->addStretch(1);
  tr->addWidget(starColumn, 0, Qt::AlignTop);
  layout_->addWidget(titleRow);

  // The master amount.
  auto* masterBox = new QWidget(this);
  auto* mb = hbox(masterBox, 0);
  mb->setContentsMargins(14, 0, 14, 10);
  master_ = new views::MasterSlider(toBinding(bind(model_, &Recipe::masterMix)),
                                    editingHandler(model_), {0, 0.25, 0.5, 0.75, 1}, masterBox);
  mb->addWidget(master_);
  layout_->addWidget(masterBox);

  // BLEND.
  blendRow_ = new QWidget(this);
  auto* br = hbox(blendRow_, 10);
  br->addWidget(caption({"НАЛОЖЕНИЕ", "BLEND"}, blendRow_));
  // Titles are filled in the order of kBlendOptions, and both lambdas below index the same table,
  // so a segment's position stands for its value.
  QStringList blendTitles;
  for (const Option& o : kBlendOptions) blendTitles << qs(o.title);
  blend_ = new views::Segmented(
      {[this] { return optionIndex(kBlendOptions, blendSelection(model_.recipe())); },
       [this](int i) { chooseBlend(model_, kBlendOptions[static_cast<std::size_t>(i)].value); }},
      blendTitles, pal().accent, blendRow_);
  blend_->setToolTip(qs(Text2{
      "Как результат ложится на оригинал: SCREEN — светлое проступает (шумы, засветки), MULT — "
      "тёмное, LIGHT — побеждает яркий.",
      "How the result sits on the original: SCREEN lets bright through (noise, flares), MULT lets "
      "dark through, LIGHT keeps the brighter pixel."}));
  br->addWidget(blend_, 1);
  layout_->addWidget(blendRow_);

  syncs.add(this, [this] { sync(); });
  // Run once here, after the rows it touches exist, to fill in the name and build the video block
  // without waiting for a model change.
  sync();
}

// Called by sync() on its first run and whenever the source object changes. It takes down the old
// block, forgets the pointers into it and resets shownWindow_ and shownMomentsSet_, so that the
// rest of the same sync() finds a difference and fills the new widgets. Without a video source it
// leaves video_ null, and sync() then stops before touching any of them.
void HeaderCard::buildVideoBlock() {
  if (video_) {
    layout_->removeWidget(video_);
    // deleteLater() keeps the old block alive until the event loop runs, so it is hidden now to
    // keep it from showing beside the new one.
    video_->hide();
    video_->deleteLater();
    video_ = nullptr;
  }
  range_ = nullptr;
  windowRows_ = nullptr;
  start_ = end_ = fade_ = nullptr;
  startButton_ = endButton_ = pin_ = nullptr;
  momentList_ = nullptr;
  // The buttons are descendants of the old video_ and go with it. Clearing the lists keeps
  // buildMoments() from removing old rows through the new list's layout.
  momentEdit_.clear();
  momentRemove_.clear();
  shownMomentsSet_ = false;
  // sync() computes 0 or 1 here, so -1 differs from both and forces the visibility of the window
  // rows to be set.
  shownWindow_ = -1;
  if (!model_.videoSource()) return;

  video_ = new QWidget(this);
  auto* v = new QVBoxLayout(video_);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);

  // The time window.
  auto* window = new QWidget(video_);
  auto* wl = new QVBoxLayout(window);
  wl->setContentsMargins(14, 0, 14, 10);
  wl->setSpacing(6);
  auto* rangeRow = new QWidget(window);
  auto* rr = hbox(rangeRow, 10);
  rr->addWidget(caption({"ОТРЕЗОК", "RANGE"}, rangeRow));
  // Both lambdas below hold their own copy, since they are called long after this function has
  // returned.
  const std::vector<Option> ranges = rangeOptions();
  range_ = new views::Segmented(
      {[this, ranges] { return optionIndex(ranges, rangeSelection(model_.recipe())); },
       [this, ranges](int i) { chooseRange(model_, ranges[static_cast<std::size_t>(i)].value); }},
      {qs(ranges[0].title), qs(ranges[1].title)}, pal().accent, rangeRow);
  range_->setToolTip(qs(Text2{
      "Эффект действует только на выбранном отрезке клипа — переход без таймлайна. Вне отрезка кадр "
      "нетронут.",
      "The effect only runs inside the chosen span of the clip — a transition without a timeline. "
      "Outside it the frame is untouched."}));
  rr->addWidget(range_, 1);
  wl->addWidget(rangeRow);

  windowRows_ = new QWidget(window);
  auto* rows = new QVBoxLayout(windowRows_);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(6);
  // The length is taken once, so the ranges of Start and End stay as they are until the block is
  // built again.
  const double d = sliderLength(model_);
  auto plan = [](Text2 title, double hi, double def, Text2 help) {
    return sliderSpec(title, 0, hi, def, 2, kSeconds, false, false, help, 78);
  };
  // `key` points to a member of TimeWindow, which lets one lambda make the button for either end
  // of the window.
  auto playheadButton = [this](Text2 help, double app::TimeWindow::*key, QWidget* parent) {
    auto* b = new Painted(
        [](QPainter& p, const QRectF& r, bool) {
          fillRounded(p, r, 5, pal().cardInset);
          views::drawGlyph(p, "arrow.down.to.line.compact", r, 10, pal().textSecondary);
        },
        [this, key] { setWindowAtPlayhead(model_, key); }, parent);
    b->setFixedSize(20, 18);
    b->setToolTip(qs(help));
    return b;
  };
  // The slider and button parameters are references to the class's own pointers, so each call
  // fills in one pair of members. Capturing the locals by reference holds because the lambda is
  // called only within this function.
  auto withButton = [&](views::ParamSlider*& slider, Text2 title, double def,
                        double app::TimeWindow::*key, QAbstractButton*& button, Text2 help) {
    auto* row = new QWidget(windowRows_);
    auto* h = hbox(row, 6);
    slider = new views::ParamSlider(plan(title, d, def, {}), toBinding(windowBind(model_, key)),
                                    editingHandler(model_), row);
    h->addWidget(slider, 1);
    button = playheadButton(help, key, row);
    h->addWidget(button);
    rows->addWidget(row);
  };
  withButton(start_, {"Начало", "Start"}, 0, &app::TimeWindow::start, startButton_,
             {"Начало — сюда (по плейхеду)", "Start here (at the playhead)"});
  // The default end is 1, or the whole length if that is shorter: with d at 0.4 it becomes 0.4,
  // with d at 12 it stays 1.
  withButton(end_, {"Конец", "End"}, std::min(d, 1.0), &app::TimeWindow::end, endButton_,
             {"Конец — сюда (по плейхеду)", "End here (at the playhead)"});
  fade_ = new views::ParamSlider(
      plan({"Край", "Fade"}, 2, 0.15,
           {"Мягкость входа и выхода. 0 — жёсткий срез.",
            "Softness of the ramp in and out. 0 is a hard cut."}),
      toBinding(fadeBinding(model_)), editingHandler(model_), windowRows_);
  rows->addWidget(fade_);
  wl->addWidget(windowRows_);
  v->addWidget(window);

  // The moments.
  auto* moments = new QWidget(video_);
  auto* ml = new QVBoxLayout(moments);
  ml->setContentsMargins(14, 0, 14, 14);
  ml->setSpacing(6);
  auto* pinRow = new QWidget(moments);
  auto* pr = hbox(pinRow, 10);
  pr->addWidget(caption({"МОМЕНТЫ", "MOMENTS"}, pinRow));
  const QString pinText = qs(Text2{"\uFF0B ЗАКРЕПИТЬ ЭФФЕКТ", "\uFF0B PIN EFFECT"});
  pin_ = new Painted(
      [pinText](QPainter& p, const QRectF& r, bool enabled) {
        fillRounded(p, r, 6, pal().cardInset);
        const QColor ink = enabled ? pal().accent : pal().textTertiary;
        const QFont font = views::uiFont(9.5, QFont::DemiBold, 0.6);
        p.setFont(font);
        p.setPen(ink);
        const QFontMetricsF m(font);
        if (m.inFontUcs4(0xFF0B)) {
          p.drawText(r, Qt::AlignCenter, pinText);
          return;
        }
        // Without a font holding the full-width plus, the sign is drawn as two bars.
        const QString rest = pinText.mid(1);
        const double sign = m.height() * 0.8;
        // Sign and words are centred as one group: a sign of 10 and words 90 wide start 50 left of
        // the centre, and the words begin 10 further on.
        const double left = r.center().x() - (sign + m.horizontalAdvance(rest)) / 2;
        const QPointF c(left + sign / 2, r.center().y());
        p.setPen(QPen(ink, 1.3));
        p.drawLine(QPointF(c.x() - sign * 0.32, c.y()), QPointF(c.x() + sign * 0.32, c.y()));
        p.drawLine(QPointF(c.x(), c.y() - sign * 0.32), QPointF(c.x(), c.y() + sign * 0.32));
        p.setPen(ink);
        p.drawText(QRectF(left + sign, r.top(), r.width(), r.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   rest);
      },
      [this] { pinMoment(model_); }, pinRow);
  // Painted never draws its text(); the lambda above draws its own copy. Setting it gives the
  // button a name for accessibility tools.
  pin_->setText(pinText);
  {
    // The width is measured with the same font and the same two cases as the painting above, and
    // the two must stay in step or the text will not fit. Where the plus is missing from the font,
    // its place is 0.8 of the font height. The sum is rounded up and gets 20 more: 100.2 becomes
    // 101, then 121.
    const QFontMetricsF m(views::uiFont(9.5, QFont::DemiBold, 0.6));
    const double sign = m.inFontUcs4(0xFF0B) ? 0 : m.height() * 0.8;
    pin_->setFixedSize(static_cast<int>(std::ceil(m.horizontalAdvance(pinText.mid(sign > 0 ? 1 : 0)) + sign)) + 18 + 2, 20);
  }
  pin_->setToolTip(qs(Text2{
      "Текущий эффект с его отрезком уходит в список и продолжает работать, а ты свободно выбираешь "
      "следующий. Без отрезка закрепится секунда от плейхеда.",
      "The current effect and its range go to the list and keep working while you pick the next "
      "one. Without a range, one second from the playhead is pinned."}));
  pr->addWidget(pin_);
  pr->addStretch(1);
  ml->addWidget(pinRow);
  momentList_ = new QWidget(moments);
  auto* list = new QVBoxLayout(momentList_);
  list->setContentsMargins(0, 0, 0, 0);
  list->setSpacing(6);
  ml->addWidget(momentList_);
  v->addWidget(moments);

  // The title, master and blend rows hold indices 0 to 2, so 3 puts the block below them. Adding a
  // permanent row to the layout means changing this number.
  layout_->insertWidget(3, video_);
  video_->show();
}

// Replaces all the rows at once. Each row's buttons keep the moment's index, not the moment, so
// after an insertion or removal the remaining rows would act on the wrong entries if they were
// kept.
void HeaderCard::buildMoments() {
  // A row may be the sender of the click that changed the list: it goes once idle.
  for (QAbstractButton* b : momentEdit_) {
    // Visiting the edit buttons is enough: their parent is the row, which also owns the remove
    // button.
    QWidget* row = b->parentWidget();
    momentList_->layout()->removeWidget(row);
    row->hide();
    row->deleteLater();
  }
  momentEdit_.clear();
  momentRemove_.clear();
  // buildVideoBlock() empties momentEdit_ whenever it clears momentList_, so with a null list the
  // loop above has had no turns.
  if (!momentList_) return;
  const std::vector<Recipe>& moments = model_.moments();
  for (std::size_t i = 0; i < moments.size(); ++i) {
    const Recipe& m = moments[i];
    // The row is a Painted for its background only. Its own click does nothing; the two buttons
    // inside it do the work.
    auto* row = new Painted(
        [](QPainter& p, const QRectF& r, bool) {
          p.setPen(Qt::NoPen);
          p.setBrush(pal().cardFill);
          const double k = views::cornerRadius(6);
          p.drawRoundedRect(r, k, k);
        },
        [] {}, momentList_);
    row->setFixedHeight(24);
    row->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    auto* h = hbox(row, 8);
    h->setContentsMargins(8, 0, 8, 0);
    // The strings are copied out because `m` refers into the model's list, which can change while
    // the row still exists.
    const QString name = QString::fromStdString(m.name);
    const QString span = qs(momentSpan(m));
    auto* edit = new Painted(
        [name, span](QPainter& p, const QRectF& r, bool) {
          views::drawGlyph(p, "pencil", QRectF(r.left(), r.top(), 9, r.height()), 8.5,
                           pal().textTertiary);
          const QFont spanFont = views::uiFont(10, QFont::Normal, 0, views::Design::monospaced);
          const double spanWidth = QFontMetricsF(spanFont).horizontalAdvance(span) + 2;
          p.setFont(spanFont);
          p.setPen(pal().textSecondary);
          p.drawText(QRectF(r.right() - spanWidth, r.top(), spanWidth, r.height()),
                     Qt::AlignRight | Qt::AlignVCenter, span);
          const QFont nameFont = views::uiFont(10.5, QFont::Medium);
          p.setFont(nameFont);
          p.setPen(pal().textPrimary);
          // The span keeps its natural width and the name gets the rest, elided: at width 200 with
          // a spanWidth of 62, 200 - 17 - 4 - 62 - 8 leaves 109. In a very narrow row the width
          // stops at 0 instead of turning negative.
          const QRectF nameBox(r.left() + 17, r.top(), std::max(0.0, r.width() - 17 - 4 - spanWidth - 8),
                               r.height());
          p.drawText(nameBox, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetricsF(nameFont).elidedText(name, Qt::ElideRight, nameBox.width()));
        },
        [this, i] { model_.editMoment(static_cast<std::int64_t>(i)); }, row);
    edit->setText(name + " " + span);
    edit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    edit->setFixedHeight(24);
    edit->setToolTip(qs(Text2{
        "Вернуть момент в редактирование: он уйдёт из списка, станет текущим эффектом со своим "
        "отрезком — поправь и закрепи снова.",
        "Bring the moment back for editing: it leaves the list and becomes the current effect "
        "with its range — tweak and pin it again."}));
    h->addWidget(edit, 1);
    auto* remove = new Painted(
        [](QPainter& p, const QRectF& r, bool) {
          fillRounded(p, r, 4, pal().cardInset);
          views::drawGlyph(p, "xmark", r, 8.5, pal().textTertiary);
        },
        [this, i] { removeMoment(model_, i); }, row);
    remove->setFixedSize(16, 16);
    remove->setToolTip(qs(Text2{"Убрать момент", "Remove the moment"}));
    h->addWidget(remove);
    momentList_->layout()->addWidget(row);
    momentEdit_.push_back(edit);
    momentRemove_.push_back(remove);
  }
}

// Each step compares one part of the model with its shown copy, so running it when nothing has
// changed is cheap. The order matters: the video block is settled before the window and the
// moments, because building it creates the widgets they use and resets their shown state.
void HeaderCard::sync() {
  const Recipe& r = model_.recipe();
  if (r.name != shownName_ || name_->text().isEmpty()) {
    shownName_ = r.name;
    name_->setText(QString::fromStdString(r.name).toUpper());
  }
  const bool original = r.id == "original";
  // 2 stands for the original, which has no star, 1 for a favourite and 0 for the rest. Keeping
  // them in one number lets a single comparison cover both visibility and fill.
  const int starState =
      original ? 2 : (model_.favorites().contains(QString::fromStdString(r.id)) ? 1 : 0);
  if (starState != shownStar_) {
    shownStar_ = starState;
    star_->setVisible(!original);
    star_->update();
  }
  // The comparison is by bytes, so a NaN equals itself; with != it would count as changed on every
  // sync.
  if (std::memcmp(&r.masterMix, &shownMaster_, sizeof(double)) != 0) {
    shownMaster_ = r.masterMix;
    master_->update();
  }
  const std::string blend = blendSelection(r);
  if (blend != shownBlend_) {
    shownBlend_ = blend;
    blend_->update();
  }
  // videoShown_ makes the first run build whatever shownVideo_ holds. After that the source is
  // compared by address, so a change inside the same object does not rebuild the block.
  if (!videoShown_ || model_.videoSource().get() != shownVideo_) {
    videoShown_ = true;
    shownVideo_ = model_.videoSource().get();
    buildVideoBlock();
    // With a video block underneath, the blend row leaves 8 below it; without one it is the last
    // row and leaves 14.
    blendRow_->layout()->setContentsMargins(14, 0, 14, video_ ? 8 : 14);
    reflow(video_ ? video_ : blendRow_, this);
  }
  if (!video_) return;
  const int window = r.timeWindow ? 1 : 0;
  if (window != shownWindow_) {
    shownWindow_ = window;
    windowRows_->setVisible(window == 1);
    range_->update();
    reflow(windowRows_, this);
  }
  // With no window there is nothing to compare, and shownTimes_ keeps its last value until a
  // window returns.
  if (r.timeWindow && !(*r.timeWindow == shownTimes_)) {
    shownTimes_ = *r.timeWindow;
    start_->update();
    end_->update();
    fade_->update();
  }
  const bool canPinNow = canPin(r);
  if (canPinNow != pin_->isEnabled() || !shownMomentsSet_) pin_->setEnabled(canPinNow);
  // The whole list is compared and copied. After the block has been rebuilt shownMomentsSet_ is
  // false, so an unchanged list is still laid out again in the new momentList_.
  if (!shownMomentsSet_ || model_.moments() != shownMoments_) {
    shownMoments_ = model_.moments();
    shownMomentsSet_ = true;
    buildMoments();
    reflow(momentList_, this);
  }
}

void HeaderCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(QRectF(0, height() - 1, width(), 1), pal().stroke);
}

}  // namespace kinoro::inspector
