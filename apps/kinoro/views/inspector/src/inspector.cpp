/*
 * Assembles the panel: a header above a scroll area of cards, whose bodies come from one table of
 * functions. Model signals lead to sync(), which updates the cards and then runs the functions
 * that the header and the rows registered in syncs_. A language change instead clears that list,
 * deletes the whole content and builds it again. The flags in flags_ live outside the widgets and
 * so outlast such a rebuild.
 */
#include "kinoro/inspector/inspector.h"

#include "kinoro/inspector/header_card.h"

#include "kinoro/app/theme.h"
#include "kinoro/views/controls.h"

#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace kinoro::inspector {

namespace {

using Content = QWidget* (*)(CardKit&);

// The body of each card, in the order of Card.
constexpr std::array<Content, 10> kContents = {
    basicContent, colorContent, camcorderContent, filmContent, vhsContent,
    damageContent, grainContent, audioContent, glitchContent, finishContent};

// The panel's background.
class Backdrop : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), app::Theme::current().panel);
  }
};

}  // namespace

Inspector::Inspector(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  setFixedWidth(kWidth);
  outer_ = new QVBoxLayout(this);
  outer_->setContentsMargins(0, 0, 0, 0);
  outer_->setSpacing(0);
  build();
  // The overlay is a child of the panel, not of content_, so it survives a rebuild. New content is
  // stacked above it, which is why retranslate() has to raise it again.
  scanlines_ = new views::ScanlineOverlay(0.045, this, [&model] { return model.uiScanlines(); });
  scanlines_->raise();

  auto resync = [this] { sync(); };
  connect(&model_, &AppModel::recipeChanged, this, resync);
  connect(&model_, &AppModel::basicBypassedChanged, this, resync);
  connect(&model_, &AppModel::damageBypassedChanged, this, resync);
  connect(&model_, &AppModel::videoSourceChanged, this, resync);
  connect(&model_, &AppModel::momentsChanged, this, resync);
  connect(&model_, &AppModel::favoritesChanged, this, resync);
  connect(&model_, &AppModel::uiScanlinesChanged, this, [this] { scanlines_->refresh(); });
  connect(&model_, &AppModel::languageChanged, this, [this] { retranslate(); });
}

Inspector::~Inspector() {
  // Rows' sync functions may refer to the kits; drop them before the widgets go.
  syncs_.clear();
}

void Inspector::build() {
  content_ = new Backdrop(this);
  auto* stack = new QVBoxLayout(content_);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(0);

  header_ = new HeaderCard(model_, syncs_, content_);
  // The header takes the height it asks for; the scroll view gets the rest.
  header_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  stack->addWidget(header_);

  scroll_ = new QScrollArea(content_);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  auto* column = new Backdrop;
  auto* cards = new QVBoxLayout(column);
  cards->setContentsMargins(12, 12, 12, 12);
  cards->setSpacing(9);
  for (Card c : allCards) {
    const auto i = static_cast<std::size_t>(c);
    // The kit lives on the heap because the content lambda keeps its raw pointer. On a rebuild
    // this assignment destroys the previous kit.
    kits_[i] = std::make_unique<CardKit>(model_, flags_, syncs_);
    CardKit* kit = kits_[i].get();
    const Flag f = flagOf(c);
    std::optional<views::Binding<bool>> onOff;
    // A card without a switch passes an empty optional.
    if (hasSwitch(c)) {
      onOff = views::Binding<bool>{[this, c] { return cardSwitchOn(c, model_); },
                                   [this, c](bool on) { setCardSwitch(c, model_, on); }};
    }
    auto* card = new views::SectionCard(
        qs(cardTitle(c)), {[this, f] { return flags_[f]; }, [this, f](bool on) { flags_[f] = on; }},
        onOff, [this, c] { resetCard(c, model_); }, cardModified(c, model_.recipe()),
        [kit, i] { return kContents[i](*kit); }, column);
    card->setAccessibleName(qs(cardTitle(c)));
    kit->setRelayout([card] { card->rebuild(); });
    cards_[i] = card;
    // Recorded now so that the next syncCards() does not rebuild a card that has just been made.
    shownSwitch_[i] = cardSwitchOn(c, model_);
    cards->addWidget(card);
  }
  cards->addStretch(1);
  scroll_->setWidget(column);
  stack->addWidget(scroll_, 1);
  outer_->addWidget(content_);
}

void Inspector::retranslate() {
  // The registered functions refer to the old widgets, so they go first. The content is then
  // deleted at once, not later, so that no old widget is left when build() replaces the kits.
  syncs_.clear();
  outer_->removeWidget(content_);
  delete content_;
  content_ = nullptr;
  build();
  content_->show();
  if (scanlines_) scanlines_->raise();
}

void Inspector::syncCards() {
  for (Card c : allCards) {
    const auto i = static_cast<std::size_t>(c);
    cards_[i]->setModified(cardModified(c, model_.recipe()));
    const bool on = cardSwitchOn(c, model_);
    if (on != shownSwitch_[i]) {
      shownSwitch_[i] = on;
      // Re-dims or wakes the body and repaints the switch.
      cards_[i]->rebuild();
    }
  }
}

void Inspector::sync() {
  // A changed switch rebuilds its card here, so the row functions that follow run against the
  // bodies it leaves.
  syncCards();
  syncs_.run();
}

void Inspector::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  // The overlay is in no layout, so its size has to follow the panel's here.
  if (scanlines_) scanlines_->setGeometry(rect());
}

}  // namespace kinoro::inspector
