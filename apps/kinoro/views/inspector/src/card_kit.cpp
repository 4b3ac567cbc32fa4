/*
 * Builds the rows the inspector's cards are made of and keeps them in step with the model. An edit
 * travels from a widget through its binding into the model; changes from elsewhere, such as undo,
 * come back when the sync list runs and each row compares the model with what it last showed.
 * Repaints and layout work follow from a difference there. The kit holds the model, flags and sync
 * list by reference, and some callbacks hold the kit itself, so these must outlive the widgets
 * built here.
 */
#include "kinoro/inspector/card_kit.h"

#include "kinoro/app/theme.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>
#include <cstring>

namespace kinoro::inspector {

QString qs(const std::string& text) { return QString::fromStdString(text); }
// Picks the language at the time of the call, so a widget given the result keeps that text until
// it is set again.
QString qs(const Text2& text) { return QString::fromUtf8(app::L::text(text.ru, text.en)); }

views::SliderSpec sliderSpec(Text2 title, double lo, double hi, double defaultValue, int decimals,
                             Text2 unit, bool percent, bool isSigned, Text2 help,
                             double labelWidth) {
  views::SliderSpec s;
  s.title = qs(title);
  s.lo = lo;
  s.hi = hi;
  s.defaultValue = defaultValue;
  s.format.decimals = decimals;
  s.format.unit = unit.text();
  s.format.percent = percent;
  s.format.isSigned = isSigned;
  s.help = qs(help);
  s.labelWidth = labelWidth;
  s.units = {unit.ru, unit.en};
  return s;
}

// ---- SyncList -------------------------------------------------------------------------

void SyncList::add(QObject* owner, std::function<void()> fn) {
  (running_ ? pending_ : entries_).push_back({owner, std::move(fn)});
}

// Calls the entries whose owner is still there and closes the gaps in the same pass. With A, a
// dead B and C, C moves to slot 1 and the list is cut to two.
void SyncList::run() {
  // Sends additions to the pending list for now: growing the entries here could move the very
  // function that is being called.
  running_ = true;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    // Tested before the call because the functions hold bare widget pointers, valid just as long
    // as the owner.
    if (!entries_[i].owner) continue;
    entries_[i].fn();
    // The test avoids moving an entry onto itself.
    if (kept != i) entries_[kept] = std::move(entries_[i]);
    ++kept;
  }
  entries_.resize(kept);
  running_ = false;
  // Rows built during the run (a row shown by a sync) join for the next one.
  for (Entry& e : pending_) entries_.push_back(std::move(e));
  // The moved entries still occupy the list as empty shells; left there, they would be appended
  // again next time.
  pending_.clear();
}

// ---- Small widgets ----------------------------------------------------------------------

namespace {

// Looked up on each call, so paint code follows the current theme, whereas a label keeps the
// colour it was built with.
const app::Palette& pal() { return app::Theme::current(); }

QLabel* label(const QString& text, double size, QFont::Weight weight, double tracking,
              QColor colour, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setFont(views::uiFont(size, weight, tracking));
  QPalette p = l->palette();
  p.setColor(QPalette::WindowText, colour);
  l->setPalette(p);
  return l;
}

// The override row's checkbox.
class CheckBox : public QAbstractButton {
 public:
  // The mark comes from the given function and not from the button's own checked state, so a click
  // changes nothing visible until the state behind it does.
  CheckBox(std::function<bool()> isSet, QWidget* parent)
      : QAbstractButton(parent), isSet_(std::move(isSet)) {
    setFixedSize(16, 22);
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool on = isSet_();
    views::drawGlyph(p, on ? "checkmark.square.fill" : "square", QRectF(rect()), 11,
                     on ? pal().accent : pal().textTertiary);
  }

 private:
  std::function<bool()> isSet_;
};

// The ADVANCED button: chevron, caption and the rest of the row, all clickable. The chevron
// turns, and `onStep` unrolls the block, along the disclosure's transition.
class DisclosureButton : public QAbstractButton {
 public:
  // The transition starts at its end value, so a block that is already open appears without
  // unrolling.
  DisclosureButton(bool open, QWidget* parent)
      : QAbstractButton(parent),
        turn_(
            this, views::Motion::disclosureMs, open ? 1 : 0,
            [this](double t) {
              update();
              // The callbacks are assigned after construction and may still be empty.
              if (onStep) onStep(t);
            },
            [this] {
              if (onDone) onDone();
            }) {
    setFixedHeight(16);
    setText(qs(kAdvancedTitle));
  }
  views::Tween& turn() { return turn_; }
  std::function<void(double)> onStep;
  std::function<void()> onDone;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor c = pal().textTertiary;
    p.save();
    // Moves the origin to the middle of the glyph so that it turns in place.
    p.translate(4, height() / 2.0);
    // Open (1) gives 0 degrees and points down; closed (0) gives -90 degrees and points right.
    p.rotate(-90 * (1 - turn_.value()));
    views::drawGlyph(p, "chevron.down", QRectF(-4, -4, 8, 8), 8, c);
    p.restore();
    p.setFont(views::uiFont(9.5, QFont::DemiBold, 0.8));
    p.setPen(c);
    p.drawText(QRectF(13, 0, width() - 13, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
  }

 private:
  views::Tween turn_;  // 0 closed, 1 open
};

// A pop-up picker that leaves the wheel to the panel: turning the wheel over a closed
// picker scrolls the cards instead of changing the choice (and the recipe) unseen.
class Picker : public QComboBox {
 public:
  // Strong focus covers tab and click but not the wheel, so scrolling past does not take the focus
  // either.
  explicit Picker(QWidget* parent) : QComboBox(parent) { setFocusPolicy(Qt::StrongFocus); }

 protected:
  // An ignored wheel event goes on to the parent widget.
  void wheelEvent(QWheelEvent* e) override { e->ignore(); }
};

}  // namespace

// ---- CardKit ----------------------------------------------------------------------------

CardKit::CardKit(AppModel& model, Flags& flags, SyncList& syncs)
    : model_(model), flags_(flags), syncs_(syncs) {}

views::EditingChanged CardKit::handler() const { return editingHandler(model_); }

// Returned without a parent; the caller has to place it in one.
QWidget* CardKit::body() const {
  auto* w = new QWidget;
  auto* layout = new QVBoxLayout(w);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(7);
  return w;
}

// Repaints the widget when its value changes behind its back. The last value shown lives inside
// the callback, hence the mutable lambda.
void CardKit::watch(QWidget* w, std::function<double()> probe) const {
  double shown = probe();
  onSync(w, [w, probe = std::move(probe), shown]() mutable {
    const double v = probe();
    // Bitwise change test: NaN to NaN is no change, +0 to -0 is.
    if (std::memcmp(&v, &shown, sizeof v) != 0) {
      shown = v;
      w->update();
    }
  });
}

void CardKit::relayout() const {
  if (relayout_) relayout_();
}

views::ParamSlider* CardKit::slider(QWidget* body, views::SliderSpec plan, Bind<double> value) const {
  // Copied first, because the binding is moved away on the next line.
  auto probe = value.get;
  auto* s = new views::ParamSlider(std::move(plan), toBinding(std::move(value)), handler(), body);
  body->layout()->addWidget(s);
  watch(s, std::move(probe));
  return s;
}

QComboBox* CardKit::pickerRow(QWidget* body, Text2 title, Bind<std::string> selection,
                              std::vector<Option> options) const {
  auto* row = new QWidget(body);
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(10);
  QLabel* caption = label(qs(title), 12, QFont::Normal, 0, pal().textSecondary, row);
  caption->setFixedWidth(92);
  h->addWidget(caption);
  auto* combo = new Picker(row);
  combo->setFont(views::uiFont(11, QFont::Normal));
  for (const Option& o : options) combo->addItem(qs(o.title), qs(o.value));
  h->addWidget(combo, 1);
  body->layout()->addWidget(row);
  auto show = [combo, get = selection.get, options] {
    // A text outside the options gives -1, which leaves the picker with no choice shown instead of
    // a wrong one.
    const int index = optionIndex(options, get());
    if (combo->currentIndex() != index) {
      // Keeps listeners from taking this update for a change made by the user.
      const QSignalBlocker quiet(combo);
      combo->setCurrentIndex(index);
    }
  };
  // Needed at once: a combo box selects its first item as soon as one is added, whatever the
  // recipe says.
  show();
  onSync(combo, show);
  // This signal comes from the user's choice, not from setCurrentIndex, so a sync never writes
  // back to the recipe.
  QObject::connect(combo, &QComboBox::activated, combo,
                   [set = selection.set, options](int i) {
                     if (i >= 0 && i < static_cast<int>(options.size()))
                       set(options[static_cast<std::size_t>(i)].value);
                   });
  return combo;
}

// Holds two versions of the row, the slider for a set value and a plain title with the automatic
// caption, and shows one of them. A click writes to the model; the sync then swaps the two.
QWidget* CardKit::overrideRow(QWidget* body, const OverrideRow& row, OverrideAccess access) const {
  auto* w = new QWidget(body);
  auto* h = new QHBoxLayout(w);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(7);
  // Whether the value was set at the last sync: what the row shows and what a tick acts on.
  auto shownSet = std::make_shared<bool>(access.read(model_.recipe()).has_value());
  auto* box = new CheckBox([shownSet] { return *shownSet; }, w);
  box->setToolTip(qs(kOverrideHelp));
  h->addWidget(box);

  const views::SliderSpec plan = sliderSpec(row.title, row.lo, row.hi, row.defaultValue,
                                            row.decimals, row.unit, false, false, row.help, 85);
  Bind<double> value = overrideBinding(model_, access, row.defaultValue);
  auto probe = value.get;
  auto* slider = new views::ParamSlider(plan, toBinding(std::move(value)), handler(), w);
  h->addWidget(slider, 1);

  auto* automatic = new QWidget(w);
  automatic->setFixedHeight(22);
  automatic->setToolTip(qs(row.help));
  auto* a = new QHBoxLayout(automatic);
  a->setContentsMargins(0, 0, 0, 0);
  // One line, elided like the slider's title when it is longer than its column.
  auto* title = new views::LinesLabel(views::uiFont(12, QFont::Normal), pal().textTertiary, 1,
                                      automatic);
  title->setText(qs(row.title));
  title->setFixedWidth(85);
  a->addWidget(title);
  a->addStretch(1);
  a->addWidget(label(qs(kAuto), 10, QFont::Normal, 0, pal().textTertiary, automatic));
  h->addWidget(automatic, 1);

  slider->setVisible(*shownSet);
  automatic->setVisible(!*shownSet);
  body->layout()->addWidget(w);

  AppModel* model = &model_;
  const double def = row.defaultValue;
  // Asks for the opposite of what the row shows, with the default as the value to start from. The
  // row itself is left for the sync to change.
  QObject::connect(box, &QAbstractButton::clicked, box, [model, access, shownSet, def] {
    toggleOverride(*model, access, !*shownSet, def);
  });
  watch(slider, std::move(probe));
  onSync(w, [this, model, access, shownSet, box, slider, automatic] {
    const bool set = access.read(model->recipe()).has_value();
    // Most syncs end here, which spares the panel a new layout for each of them.
    if (set == *shownSet) return;
    *shownSet = set;
    slider->setVisible(set);
    automatic->setVisible(!set);
    // The checkbox reads the shared state as it paints, so that state has to be updated before
    // this.
    box->update();
    relayout();
  });
  return w;
}

// Adds the button and a holder that unrolls below it. The flag is the truth, the transition
// follows it, and the content exists from opening until the roll-up has finished.
QWidget* CardKit::advancedDisclosure(QWidget* body, Flag flag,
                                     std::function<void(QWidget*)> fill) const {
  Flags* flags = &flags_;
  auto* button = new DisclosureButton((*flags)[flag], body);
  body->layout()->addWidget(button);
  auto* holder = new views::Unroll(body);
  body->layout()->addWidget(holder);
  // The content is built as soon as the flag is on; once it is off the block rolls up and
  // the content is deleted at the end.
  auto place = [this, flags, flag, holder, fill] {
    // Reopening during the roll-up finds the old content still there and keeps it instead of
    // building a second one.
    if ((*flags)[flag] && !holder->content()) {
      // The explicit this picks the method; the plain name is the parameter.
      QWidget* fresh = this->body();
      fresh->setParent(holder);
      fill(fresh);
      holder->setContent(fresh);
    }
    holder->setVisible(holder->content() != nullptr);
  };
  place();
  button->onStep = [this, holder](double t) {
    // At t = 0.5 a block 120 high is held at 60.
    holder->setFixedHeight(static_cast<int>(std::lround(t * holder->fullHeight())));
    relayout();
  };
  button->onDone = [this, flags, flag, holder] {
    // Goes by the flag, so the content is deleted just when the block is meant to be closed.
    if (!(*flags)[flag]) {
      holder->setContent(nullptr);
      holder->hide();
    }
    // Back to the height the layout gives the block.
    holder->setMinimumHeight(0);
    // A fixed height sets both the minimum and the maximum, so both must be released or the block
    // could not grow later.
    holder->setMaximumHeight(QWIDGETSIZE_MAX);
    relayout();
  };
  QObject::connect(button, &QAbstractButton::clicked, button, [flags, flag, button, place] {
    (*flags)[flag] = !(*flags)[flag];
    // Runs before the transition starts, as the content must exist for its full height to be
    // measured. On closing it builds nothing and leaves the block visible while it rolls up.
    place();
    button->turn().to((*flags)[flag] ? 1 : 0);
  });
  return button;
}

QLabel* CardKit::note(QWidget* body, Text2 text) const {
  QLabel* l = label(qs(text), 9, QFont::Normal, 0, pal().textTertiary, body);
  l->setWordWrap(true);
  l->setContentsMargins(0, 0, 0, 2);
  body->layout()->addWidget(l);
  return l;
}

}  // namespace kinoro::inspector
