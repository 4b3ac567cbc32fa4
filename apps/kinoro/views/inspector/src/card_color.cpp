// COLOR: three colour wheels tinting shadows, midtones and highlights; the tints live in
// the finish module's parameters.
#include "kinoro/inspector/card_kit.h"
#include "kinoro/inspector/basic_color_finish.h"

#include <QHBoxLayout>

namespace kinoro::inspector {

QWidget* colorContent(CardKit& kit) {
  QWidget* body = kit.body();
  kit.note(body, kColorNote);
  auto* row = new QWidget(body);
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(0);
  h->addStretch(1);
  for (const Wheel& wheel : kWheels) {
    Bind<std::vector<double>> tint = wheelBind(kit.model(), wheel.key);
    auto* w = new views::ColorWheel(qs(wheel.title), toBinding(tint), kit.handler(), row);
    h->addWidget(w, 0, Qt::AlignVCenter);
    h->addStretch(1);
    // The handle follows undo, presets and the other wheels' resets.
    kit.onSync(w, [w, get = tint.get, shown = tint.get()]() mutable {
      std::vector<double> now = get();
      if (now != shown) {
        shown = std::move(now);
        w->update();
      }
    });
  }
  body->layout()->addWidget(row);
  return body;
}

}  // namespace kinoro::inspector
