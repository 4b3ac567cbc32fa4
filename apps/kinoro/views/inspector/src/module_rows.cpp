/*
 * Makes rows that cards share: a labelled segmented choice, the luminance strip, a padded note and
 * a wrapper that shows a widget only under a condition. Controls read and write the model through
 * bindings. The strip and the conditional widgets also keep what was last shown, and on a sync
 * they act only when it differs.
 */
#include "module_rows.h"

#include "kinoro/app/theme.h"
#include "kinoro/views/controls.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <memory>
#include <vector>

namespace kinoro::inspector {

namespace {

// A small label: 9.5 pt semibold, tracking 0.8, textTertiary.
QLabel* smallLabel(const char* text, QWidget* parent) {
  auto* l = new QLabel(QString::fromUtf8(text), parent);
  l->setFont(views::uiFont(9.5, QFont::DemiBold, 0.8));
  QPalette p = l->palette();
  p.setColor(QPalette::WindowText, app::Theme::current().textTertiary);
  l->setPalette(p);
  return l;
}

}  // namespace

QWidget* segmentedRow(CardKit& kit, QWidget* body, const char* label,
                      std::span<const Choice> choices, Bind<std::string> selection, QColor tint,
                      Text2 help, int paddingAbove) {
  auto* row = new QWidget(body);
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(0, paddingAbove, 0, 0);
  h->setSpacing(10);
  // With an empty label no caption is made, and the segments take the full width.
  if (*label != '\0') {
    QLabel* caption = smallLabel(label, row);
    caption->setFixedWidth(92);
    h->addWidget(caption);
  }
  QStringList titles;
  for (const Choice& c : choices) titles << qs(c.title);
  // A span does not own its elements, so the lambdas keep this copy, which outlives the call.
  const std::vector<Choice> list(choices.begin(), choices.end());
  auto index = [get = selection.get, list] {
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (get() == list[i].value) return static_cast<int>(i);
    }
    // No choice has the stored value. The setter below ignores an index outside the list, so -1 is
    // never written back.
    return -1;
  };
  views::Binding<int> chosen{index, [set = selection.set, list](int i) {
                               if (i >= 0 && i < static_cast<int>(list.size()))
                                 set(list[static_cast<std::size_t>(i)].value);
                             }};
  auto* segmented = new views::Segmented(chosen, titles, tint, row);
  h->addWidget(segmented, 1);
  if (!help.empty()) row->setToolTip(qs(help));
  body->layout()->addWidget(row);
  kit.watch(segmented, [index] { return static_cast<double>(index()); });
  return row;
}

QWidget* luminanceStrip(CardKit& kit, QWidget* body) {
  auto* box = new QWidget(body);
  auto* v = new QVBoxLayout(box);
  v->setContentsMargins(0, 4, 0, 0);
  v->setSpacing(0);
  v->addWidget(smallLabel(kLuminanceLabel, box));
  AppModel* model = &kit.model();
  const Bind<double> position = placementBinding(*model);
  auto* strip = new views::LuminanceStrip(
      toBinding(position), [model](double l) { return model->grainMaskWeight(l); },
      kit.handler(), box);
  v->addWidget(strip);
  body->layout()->addWidget(box);
  // The strip repaints when its marker or any drawn column would change.
  auto drawn = [model, get = position.get] {
    // The marker's position comes first, then one weight for each column, so a change in a single
    // column makes the vectors differ.
    std::vector<double> values{get()};
    for (int i = 0; i < views::stripColumns; ++i)
      values.push_back(model->grainMaskWeight(views::columnLuminance(i)));
    return values;
  };
  kit.onSync(strip, [strip, drawn, shown = drawn()]() mutable {
    std::vector<double> now = drawn();
    if (now != shown) {
      shown = std::move(now);
      strip->update();
    }
  });
  return box;
}

QLabel* paddedNote(CardKit& kit, QWidget* body, Text2 text, int above, int below) {
  QLabel* l = kit.note(body, text);
  l->setContentsMargins(0, above, 0, below);
  return l;
}

void showWhile(CardKit& kit, QWidget* w, std::function<bool()> visible) {
  const bool now = visible();
  w->setVisible(now);
  kit.onSync(w, [&kit, w, visible = std::move(visible), shown = now]() mutable {
    const bool v = visible();
    if (v == shown) return;
    // The new state is stored before relayout(), which in the Inspector rebuilds the card, so
    // nothing of this row is touched afterwards.
    shown = v;
    w->setVisible(v);
    kit.relayout();
  });
}

}  // namespace kinoro::inspector
