#pragma once
// The Inspector's header card: the recipe's name with its favourite star, the master
// amount, BLEND and, while a video is open, the time window and the pinned moments.

#include "kinoro/inspector/card_kit.h"
#include "kinoro/inspector/header_rules.h"

#include <QWidget>

#include <vector>

class QLabel;
class QAbstractButton;
class QVBoxLayout;

namespace kinoro::inspector {

class HeaderCard : public QWidget {
 public:
  HeaderCard(AppModel& model, SyncList& syncs, QWidget* parent = nullptr);

  // Parts, for tests and pictures.
  views::LinesLabel* nameLabel() const { return name_; }
  QAbstractButton* star() const { return star_; }
  views::MasterSlider* master() const { return master_; }
  views::Segmented* blend() const { return blend_; }
  // Present while a video is open.
  QWidget* videoBlock() const { return video_; }
  views::Segmented* range() const { return range_; }
  views::ParamSlider* startSlider() const { return start_; }
  views::ParamSlider* endSlider() const { return end_; }
  views::ParamSlider* fadeSlider() const { return fade_; }
  QAbstractButton* startButton() const { return startButton_; }
  QAbstractButton* endButton() const { return endButton_; }
  QAbstractButton* pinButton() const { return pin_; }
  // One edit and one remove button per moment, in list order.
  const std::vector<QAbstractButton*>& momentEditButtons() const { return momentEdit_; }
  const std::vector<QAbstractButton*>& momentRemoveButtons() const { return momentRemove_; }

  void sync();

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void buildVideoBlock();
  void buildMoments();

  AppModel& model_;
  QVBoxLayout* layout_ = nullptr;
  views::LinesLabel* name_ = nullptr;
  QAbstractButton* star_ = nullptr;
  views::MasterSlider* master_ = nullptr;
  views::Segmented* blend_ = nullptr;
  QWidget* blendRow_ = nullptr;
  QWidget* video_ = nullptr;
  views::Segmented* range_ = nullptr;
  QWidget* windowRows_ = nullptr;
  views::ParamSlider* start_ = nullptr;
  views::ParamSlider* end_ = nullptr;
  views::ParamSlider* fade_ = nullptr;
  QAbstractButton* startButton_ = nullptr;
  QAbstractButton* endButton_ = nullptr;
  QAbstractButton* pin_ = nullptr;
  QWidget* momentList_ = nullptr;
  std::vector<QAbstractButton*> momentEdit_;
  std::vector<QAbstractButton*> momentRemove_;
  // What the last sync showed.
  std::string shownName_;
  int shownStar_ = -1;
  double shownMaster_ = -1;
  std::string shownBlend_;
  bool videoShown_ = false;
  const void* shownVideo_ = nullptr;
  int shownWindow_ = -1;
  app::TimeWindow shownTimes_;
  bool shownPin_ = false;
  std::vector<app::Recipe> shownMoments_;
  bool shownMomentsSet_ = false;
};

}  // namespace kinoro::inspector
