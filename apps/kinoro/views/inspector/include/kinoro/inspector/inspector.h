#pragma once
// The Inspector: the window's right-hand panel editing the current recipe. The header
// card stays on top; below it a scroll view stacks the ten cards. The panel is built once
// (and again on a language change, keeping its expansion flags); after every change of
// the model its rows sync in place, so a gesture or a typed entry is never interrupted.

#include "kinoro/inspector/card_kit.h"
#include "kinoro/inspector/rules.h"

#include <QWidget>

#include <array>
#include <functional>
#include <memory>

class QScrollArea;
class QVBoxLayout;

namespace kinoro::views {
class ScanlineOverlay;
class SectionCard;
}  // namespace kinoro::views

namespace kinoro::inspector {

class HeaderCard;

class Inspector : public QWidget {
 public:
  static constexpr int kWidth = 358;

  explicit Inspector(AppModel& model, QWidget* parent = nullptr);
  ~Inspector() override;

  AppModel& model() const { return model_; }
  const Flags& flags() const { return flags_; }
  bool flag(Flag f) const { return flags_[f]; }
  views::SectionCard* card(Card c) const { return cards_[static_cast<std::size_t>(c)]; }
  HeaderCard* headerCard() const { return header_; }
  QScrollArea* scrollArea() const { return scroll_; }
  views::ScanlineOverlay* scanlines() const { return scanlines_; }

  // Brings every card, row and header in line with the model; touches only what changed.
  void sync();
  // Rebuilds the panel's texts in the current language, keeping the flags.
  void retranslate();

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  void build();
  void syncCards();

  AppModel& model_;
  Flags flags_;
  SyncList syncs_;
  QVBoxLayout* outer_ = nullptr;
  QWidget* content_ = nullptr;
  HeaderCard* header_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  views::ScanlineOverlay* scanlines_ = nullptr;
  std::array<views::SectionCard*, 10> cards_{};
  std::array<std::unique_ptr<CardKit>, 10> kits_{};
  std::array<bool, 10> shownSwitch_{};
};

}  // namespace kinoro::inspector
