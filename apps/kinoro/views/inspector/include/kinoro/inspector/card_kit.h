#pragma once
// What a card file uses to build its rows.
//
// Each card is one file, src/card_<name>.cpp, defining that card's content function
// declared at the bottom (basicContent … finishContent). The panel owns the header of
// every card (title, switch, reset, dot: rules.h); the content function only builds the
// body, once each time the card is expanded:
//
//   // A data table, each row's fields named (rules.h: SliderRow).
//   const SliderRow<app::FilmMacros> kFilmRows[] = {
//       {.title = same("Halation"), .key = &app::FilmMacros::halation, .lo = 0, .hi = 1,
//        .defaultValue = 0, .decimals = 2, .percent = true, .help = {"…", "…"}},
//   };
//   QWidget* filmContent(CardKit& kit) {
//     QWidget* body = kit.body();
//     kit.sliders(body, kFilmRows);   // each row bound through Place<FilmMacros>
//     return body;
//   }
//
// Rows read the model when painted; after every change of the model the panel runs each
// row's sync, which repaints or shows/hides the row only when its value or state changed.
// A row with a binding of its own (pickers, segmented choices, special sliders) uses
// kit.slider(body, plan, binding) / kit.pickerRow(…) and, for anything else that follows
// the recipe, kit.onSync(widget, fn). Rows that come and go are built once and shown or
// hidden in a sync function; kit.relayout() lets the card take the new height.
// Card-specific rules (bindings, dots of rows, texts) belong in a Widgets-free file of
// rules/ with its own header, so they are tested without a display.

#include "kinoro/inspector/rules.h"
#include "kinoro/views/controls.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QComboBox;
class QLabel;

namespace kinoro::inspector {

QString qs(const std::string& text);
QString qs(const Text2& text);

// Turns a rules binding into a control's binding.
template <class T>
views::Binding<T> toBinding(Bind<T> b) {
  return {std::move(b.get), std::move(b.set)};
}

// Work to do after every change of the model, kept while its owner widget lives.
class SyncList {
 public:
  void add(QObject* owner, std::function<void()> fn);
  void run();
  void clear() {
    entries_.clear();
    pending_.clear();
  }
  std::size_t size() const { return entries_.size() + pending_.size(); }

 private:
  struct Entry {
    QPointer<QObject> owner;
    std::function<void()> fn;
  };
  std::vector<Entry> entries_;
  std::vector<Entry> pending_;
  bool running_ = false;
};

// A slider row's control set-up: texts in the current language, the value column sized
// for the unit of either language. The card tables' rows, the override rows and the time
// window's rows all come through here.
views::SliderSpec sliderSpec(Text2 title, double lo, double hi, double defaultValue, int decimals,
                             Text2 unit, bool percent, bool isSigned, Text2 help,
                             double labelWidth);
template <class P>
views::SliderSpec sliderSpec(const SliderRow<P>& row) {
  return sliderSpec(row.title, row.lo, row.hi, row.defaultValue, row.decimals, row.unit,
                    row.percent, row.isSigned, row.help, row.labelWidth);
}

class CardKit {
 public:
  CardKit(AppModel& model, Flags& flags, SyncList& syncs);

  AppModel& model() const { return model_; }
  Flags& flags() const { return flags_; }
  // The shared editing-ended handler.
  views::EditingChanged handler() const;

  // A new, empty card body: a vertical stack, spacing 7, no margins.
  QWidget* body() const;

  // A slider row appended to `body`, repainted when its value changes.
  views::ParamSlider* slider(QWidget* body, views::SliderSpec plan, Bind<double> value) const;
  template <class P>
  views::ParamSlider* slider(QWidget* body, const SliderRow<P>& row) const {
    return slider(body, sliderSpec(row), fieldBinding(model_, row.key));
  }
  template <class P, std::size_t N>
  void sliders(QWidget* body, const SliderRow<P> (&rows)[N]) const {
    for (const SliderRow<P>& row : rows) slider(body, row);
  }

  // A picker row: the title in a 92-wide column, then a small pop-up of the options. A
  // stored text matching no option shows no choice; only a user's choice writes.
  QComboBox* pickerRow(QWidget* body, Text2 title, Bind<std::string> selection,
                       std::vector<Option> options) const;

  // An override row: the checkbox, then the slider while the value is set or the title
  // and "auto" while it is absent (both built once, shown by the recipe).
  QWidget* overrideRow(QWidget* body, const OverrideRow& row, OverrideAccess access) const;

  // The ADVANCED button bound to `flag`, and below it the content `fill` adds to the
  // container it is given, built while the flag is on.
  QWidget* advancedDisclosure(QWidget* body, Flag flag,
                              std::function<void(QWidget* content)> fill) const;

  // A wrapped note in the card's small tertiary type (9 pt), 2 below.
  QLabel* note(QWidget* body, Text2 text) const;

  // Runs `fn` after every change of the model while `owner` lives.
  void onSync(QObject* owner, std::function<void()> fn) const { syncs_.add(owner, std::move(fn)); }
  // Repaints `w` when `probe` gives another value than at the last sync.
  void watch(QWidget* w, std::function<double()> probe) const;
  // Lets the card take its body's new height after rows were shown or hidden.
  void relayout() const;
  void setRelayout(std::function<void()> fn) { relayout_ = std::move(fn); }

 private:
  AppModel& model_;
  Flags& flags_;
  SyncList& syncs_;
  std::function<void()> relayout_;
};

// The content of each card, one file each (src/card_<name>.cpp).
QWidget* basicContent(CardKit& kit);
QWidget* colorContent(CardKit& kit);
QWidget* camcorderContent(CardKit& kit);
QWidget* filmContent(CardKit& kit);
QWidget* vhsContent(CardKit& kit);
QWidget* damageContent(CardKit& kit);
QWidget* grainContent(CardKit& kit);
QWidget* audioContent(CardKit& kit);
QWidget* glitchContent(CardKit& kit);
QWidget* finishContent(CardKit& kit);

}  // namespace kinoro::inspector
