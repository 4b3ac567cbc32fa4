#pragma once
// The strip under the preview that drives an open video: frame steps, play and pause, the
// timecodes, the scrubber with the time-window and moment bands, the preview volume with
// its mute button, and the playback rate. Hidden while no video is open. Every value is
// read from the model on each change; every action calls the model.

#include "kinoro/views/panels/panel_widgets.h"
#include "kinoro/views/panels/transport_rules.h"

#include <QWidget>

class QHBoxLayout;
class QLabel;
class QSlider;
class QGraphicsOpacityEffect;

namespace kinoro::app {
class AppModel;
}

namespace kinoro::views::panels {

// The scrubber: track, played part, bands and knob. A press already seeks.
class Scrubber : public QWidget {
 public:
  explicit Scrubber(app::AppModel& model, QWidget* parent = nullptr);
  bool scrubbing() const { return scrubbing_; }
  double knobHeight() const { return scrubbing_ ? 22 : 16; }
  double knobPosition() const;
  // The bands as drawn: the recipe's window first (when set), then the moments'.
  std::vector<Band> bands() const;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;

 private:
  void scrubTo(double x);
  app::AppModel& model_;
  bool scrubbing_ = false;
};

// The play and pause button on its plate.
class PlayButton : public HoverButton {
 public:
  PlayButton(std::function<void()> action, QWidget* parent = nullptr);
  void setPlaying(bool playing);
  bool playing() const { return playing_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  bool playing_ = false;
};

// The speaker button that mutes and unmutes.
class MuteButton : public HoverButton {
 public:
  MuteButton(std::function<void()> action, QWidget* parent = nullptr);
  void setVolume(double volume);
  QString systemName() const { return muteSymbol(volume_); }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  double volume_ = 1;
};

// The measured or nominal rate, right-aligned in 74 pt, with a green dot while playing.
class RateReadout : public QWidget {
 public:
  explicit RateReadout(QWidget* parent = nullptr);
  void setRate(bool playing, QString text);
  const QString& text() const { return text_; }
  bool playing() const { return playing_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  bool playing_ = false;
  QString text_;
};

class TransportBar : public QWidget {
  Q_OBJECT

 public:
  explicit TransportBar(app::AppModel& model, QWidget* parent = nullptr);

  IconButton* stepBackButton() const { return back_; }
  IconButton* stepForwardButton() const { return forward_; }
  PlayButton* playButton() const { return play_; }
  Scrubber* scrubber() const { return scrubber_; }
  MuteButton* muteButton() const { return mute_; }
  QSlider* volumeSlider() const { return volume_; }
  QWidget* volumeGroup() const { return volumeGroup_; }
  double volumeOpacity() const;
  RateReadout* rate() const { return rate_; }
  QString playheadTimecode() const;
  QString lastTimecode() const;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  void sync();
  void retranslate();
  // Shows the optional parts that fit the bar's width (transportParts).
  void fitParts();
  app::AppModel& model_;
  QHBoxLayout* row_ = nullptr;
  QHBoxLayout* controls_ = nullptr;
  QHBoxLayout* times_ = nullptr;
  IconButton* back_ = nullptr;
  PlayButton* play_ = nullptr;
  IconButton* forward_ = nullptr;
  QLabel* timecode_ = nullptr;
  QLabel* last_ = nullptr;
  Scrubber* scrubber_ = nullptr;
  QWidget* volumeGroup_ = nullptr;
  QGraphicsOpacityEffect* volumeFade_ = nullptr;
  MuteButton* mute_ = nullptr;
  QSlider* volume_ = nullptr;
  RateReadout* rate_ = nullptr;
};

}  // namespace kinoro::views::panels
