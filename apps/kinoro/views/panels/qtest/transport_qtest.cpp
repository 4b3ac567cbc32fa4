// The transport bar on the real model under real mouse and key events, offscreen.
#include "qtest_support.h"

#include <QVBoxLayout>

using namespace panels_test;

// Checks that the transport bar follows the model and that its buttons, scrubber and volume slider
// drive the model in turn. Most slots open a fake clip with a chosen frame count, so that frames,
// knob positions and timecodes can be worked out by hand; the last one writes real movie files and
// opens them through the model. Many checks follow a model call with no settle between, so the bar
// has to update its texts and state within that call. Palette and language are process-wide and
// are set again before each slot.
class TransportBarTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    app::Theme::setCurrent(app::Palette::modern());
    app::L::setCurrent(app::Language::en);
  }
  void cleanup() { app::L::setCurrent(app::Language::ru); }

  // isHidden reads the widget's own flag, so the bar showing itself when a video opens is seen
  // here without a call to show(). Taking the source away must hide it again.
  void transportHiddenWithoutVideo() {
    Fixture f;
    TransportBar bar(*f.model);
    bar.resize(900, 53);
    QVERIFY(bar.isHidden());
    openFake(*f.model, {640, 360}, 25, 11);
    QVERIFY(!bar.isHidden());
    f.model->setVideoSource(nullptr);
    QVERIFY(bar.isHidden());
  }

  // At the window's smallest the preview column, and the bar under it, are 400 wide: the
  // buttons and the timecodes keep their whole size, in a row, and the rate readout, then
  // the volume, make room for them. Wide enough, everything shows.
  void transportFitsTheNarrowestColumn() {
    // Lengths are written as 25 fps times seconds: 25 * 95 is 2375 frames, and 25 * 7300 is 182500
    // frames, or 2 h 1 min 40 s.
    struct Case {
      const char* what;
      std::int64_t frames;  // at 25 fps
      app::Language language;
    } cases[] = {
        {"a minute, en", 25 * 95, app::Language::en},
        {"a minute, ru", 25 * 95, app::Language::ru},
        {"two hours, en", 25 * 7300, app::Language::en},
        {"two hours, ru", 25 * 7300, app::Language::ru},
    };
    for (const Case& c : cases) {
      app::L::setCurrent(c.language);
      Fixture f;
      f.model->setLanguage(c.language);
      // As in the window: the column under the preview is at least 400 wide and lays the
      // bar out at its own width. The window is at its smallest before the video opens.
      QWidget column;
      column.setMinimumWidth(400);
      auto* stack = new QVBoxLayout(&column);
      stack->setContentsMargins(0, 0, 0, 0);
      auto* bar_ = new TransportBar(*f.model);
      stack->addWidget(bar_);
      TransportBar& bar = *bar_;
      column.resize(900, 53);
      column.show();
      settle();
      column.resize(400, 53);
      settle();
      openFake(*f.model, {1920, 1080}, 25, c.frames, true);
      settle();
      QCOMPARE(bar.width(), 400);
      // The order of this list is the order expected on screen, left to right, since the loop
      // below compares each widget with the one before it. The labels stand between the step
      // buttons and the scrubber.
      QList<QWidget*> row = {bar.stepBackButton(), bar.playButton(), bar.stepForwardButton()};
      for (QLabel* label : bar.findChildren<QLabel*>()) row << label;
      row << bar.scrubber() << bar.volumeGroup() << bar.rate();
      int right = 0;
      for (QWidget* w : row) {
        // A widget that gave up its place is skipped and leaves the right edge where it was, so
        // its neighbours are compared with each other.
        if (!w->isVisible()) continue;
        // Positions are mapped to the bar, because a widget may sit inside another one and have
        // coordinates of its own.
        const QRect place(w->mapTo(&bar, QPoint(0, 0)), w->size());
        const QString where = QString("%1: %2 at %3+%4")
                                  .arg(c.what, w->metaObject()->className())
                                  .arg(place.left())
                                  .arg(place.width());
        QVERIFY2(place.left() >= right, qPrintable(where));  // no overlap, in order
        QVERIFY2(w->width() >= std::max(w->minimumWidth(), w->minimumSizeHint().width()),
                 qPrintable(where));
        // QRect::right() is the last pixel inside, so one is added to get the first free one. A
        // widget at 16 that is 28 wide has right() 43, and the next may start at 44.
        right = place.right() + 1;
      }
      // The row must end 16 pixels short of the bar's edge, so at 400 wide nothing may reach past
      // 384.
      QVERIFY2(right <= bar.width() - 16, c.what);
      QVERIFY2(bar.scrubber()->width() >= 40, c.what);
      QVERIFY2(!bar.rate()->isVisible(), c.what);
      QCOMPARE(bar.playheadTimecode(), f.model->timecode(0));

      // Wide enough, everything shows again.
      column.resize(900, 53);
      settle();
      QVERIFY2(bar.volumeGroup()->isVisible() && bar.rate()->isVisible(), c.what);
    }
    app::L::setCurrent(app::Language::en);
  }

  // Eleven frames give a last frame of 10, so each tenth of the track is one frame and frame 5
  // puts the knob exactly in the middle.
  void transportKnobScrubAndClamp() {
    Fixture f;
    openFake(*f.model, {640, 360}, 25, 11);
    TransportBar bar(*f.model);
    bar.resize(900, 53);
    bar.show();
    settle();
    Scrubber* s = bar.scrubber();
    const int w = s->width();
    // The track has to be wide enough for w / 10 to stay near a tenth after integer division. At
    // 109 pixels it is 10, which lies at 0.92 of a frame and still counts as frame 1.
    QVERIFY(w > 100);
    f.model->seek(5);
    QCOMPARE(s->knobPosition(), w * 0.5);
    QCOMPARE(s->knobHeight(), 16.0);
    // A press without moving already seeks and grows the knob until release.
    QTest::mousePress(s, Qt::LeftButton, {}, QPoint(w / 10, 14));
    QCOMPARE(f.model->playhead(), 1);
    QVERIFY(s->scrubbing());
    QCOMPARE(s->knobHeight(), 22.0);
    // The drag goes on outside the scrubber: 50 pixels left of it holds at frame 0, and 80 pixels
    // past its end holds at frame 10.
    QTest::mouseMove(s, QPoint(-50, 14));
    QCOMPARE(f.model->playhead(), 0);
    QTest::mouseMove(s, QPoint(w + 80, 14));
    QCOMPARE(f.model->playhead(), 10);
    QTest::mouseRelease(s, Qt::LeftButton, {}, QPoint(w + 80, 14));
    QVERIFY(!s->scrubbing());
    QCOMPARE(s->knobHeight(), 16.0);
    QCOMPARE(f.model->playhead(), 10);
    // Steps go through the model, which clamps them.
    click(bar.stepForwardButton());
    QCOMPARE(f.model->playhead(), 10);
    click(bar.stepBackButton());
    QCOMPARE(f.model->playhead(), 9);
  }

  // With one frame the last frame is 0, so the knob's share of the way would be 0 / 0. The knob
  // has to stay at 0 instead, and a click at the far right still gives frame 0.
  void transportOneFrameClip() {
    Fixture f;
    openFake(*f.model, {640, 360}, 25, 1);
    TransportBar bar(*f.model);
    bar.resize(900, 53);
    bar.show();
    settle();
    QCOMPARE(bar.scrubber()->knobPosition(), 0.0);
    QCOMPARE(bar.playheadTimecode(), QString("00:00:00"));
    QCOMPARE(bar.lastTimecode(), QString("00:00:00"));
    QTest::mouseClick(bar.scrubber(), Qt::LeftButton, {},
                      QPoint(bar.scrubber()->width() - 1, 14));
    QCOMPARE(f.model->playhead(), 0);
  }

  // Bands are listed with the recipe's own window first and the moments after it. On a 10 s clip a
  // window from 5 to 30 starts at half the width and is cut at the clip's end, so it is half the
  // width long, not two and a half widths. The moment at 4 has no length and gets the least width,
  // 3.
  void transportBands() {
    Fixture f;
    auto video = openFake(*f.model, {640, 360}, 25, 250);
    video->setDurationSeconds(10);
    TransportBar bar(*f.model);
    bar.resize(900, 53);
    bar.show();
    settle();
    const double w = bar.scrubber()->width();
    app::Recipe r = f.model->recipe();
    r.timeWindow = app::TimeWindow{5, 30, 0, 0};  // ends past the clip
    f.model->setRecipe(r);
    std::vector<app::Recipe> moments(2);
    moments[0].timeWindow = app::TimeWindow{4, 4, 0, 0};  // end at the start
    // The second moment has no time window and adds no band, which is why two bands are expected
    // below and not three.
    f.model->setMoments(moments);
    std::vector<Band> bands = bar.scrubber()->bands();
    QCOMPARE(bands.size(), std::size_t{2});
    QCOMPARE(bands[0], (Band{w * 0.5, w * 0.5}));
    QCOMPARE(bands[1], (Band{w * 0.4, 3}));
    // Only the clip's duration changes here, so bands() has to read it anew. A duration that is
    // not a number must still give finite bands, both at the right end with the least width.
    video->setDurationSeconds(std::numeric_limits<double>::quiet_NaN());
    bands = bar.scrubber()->bands();
    QCOMPARE(bands[0], (Band{w, 3}));
    QCOMPARE(bands[1], (Band{w, 3}));
  }

  void transportMuteVolumeAndRate() {
    Fixture f;
    openFake(*f.model, {640, 360}, 25, 250, true);
    TransportBar bar(*f.model);
    bar.resize(900, 53);
    bar.show();
    f.model->setAudioPreviewAvailable(true);
    settle();
    QCOMPARE(bar.volumeOpacity(), 1.0);
    // 0.01 is low enough to be shown as muted, so the button unmutes. It goes to full volume, not
    // back to some earlier one.
    f.model->setPreviewVolume(0.01);
    QCOMPARE(bar.muteButton()->systemName(), QString("speaker.slash.fill"));
    click(bar.muteButton());
    QCOMPARE(f.model->previewVolume(), 1.0);
    QCOMPARE(bar.muteButton()->systemName(), QString("speaker.wave.2.fill"));
    QCOMPARE(bar.volumeSlider()->value(), volumeSteps);
    // A volume between the two ends has the one-wave icon, and there the click mutes.
    f.model->setPreviewVolume(0.66);
    QCOMPARE(bar.muteButton()->systemName(), QString("speaker.wave.1.fill"));
    click(bar.muteButton());
    QCOMPARE(f.model->previewVolume(), 0.0);
    // The slider counts in whole steps, with volumeSteps standing for full volume, and 500 of them
    // give 0.5.
    bar.volumeSlider()->setValue(500);
    QCOMPARE(f.model->previewVolume(), 0.5);

    // Without a sound preview the group is dimmed and takes no clicks.
    f.model->setAudioPreviewAvailable(false);
    QCOMPARE(bar.volumeOpacity(), 0.35);
    QVERIFY(!bar.volumeGroup()->isEnabled());
    QTest::mouseClick(bar.muteButton(), Qt::LeftButton);
    // A click that got through would have muted the sound and left 0 here.
    QCOMPARE(f.model->previewVolume(), 0.5);

    // At rest the readout is the clip's own rate with two decimals. During playback it is the
    // measured rate as a whole number: 0 before the first measurement, then 24.6 rounded to 25.
    QCOMPARE(bar.rate()->text(), QString("25.00 fps"));
    QVERIFY(!bar.rate()->playing());
    QCOMPARE(bar.playButton()->toolTip(), QString("Play (Space)"));
    f.model->setPlaybackSession(std::make_shared<app::PlaybackSession>());
    QCOMPARE(bar.rate()->text(), QString("0 fps"));
    QVERIFY(bar.rate()->playing());
    QVERIFY(bar.playButton()->playing());
    QCOMPARE(bar.playButton()->toolTip(), QString("Pause (Space)"));
    f.model->setPlaybackFps(24.6);
    QCOMPARE(bar.rate()->text(), QString("25 fps"));
    f.model->setPlaybackSession(nullptr);
    QCOMPARE(bar.rate()->text(), QString("25.00 fps"));

    QCOMPARE(bar.stepBackButton()->toolTip(), QString::fromUtf8("Step back (←)"));
    QCOMPARE(bar.stepForwardButton()->toolTip(), QString::fromUtf8("Step forward (→)"));
    QCOMPARE(bar.muteButton()->toolTip(), QString("Preview sound: click to mute or unmute"));
    QCOMPARE(bar.volumeSlider()->toolTip(), QString("Preview volume"));
    app::L::setCurrent(app::Language::ru);
    f.model->setLanguage(app::Language::ru);
    QCOMPARE(bar.rate()->text(), QString::fromUtf8("25.00 к/с"));
    QCOMPARE(bar.playButton()->toolTip(), QString::fromUtf8("Воспроизвести (пробел)"));
    QCOMPARE(bar.rate()->toolTip(), QString::fromUtf8(
        "Слева — реальная скорость показа. Превью считается на прокси 854 px."));
  }

  void transportOnGeneratedClips() {
    Fixture f;
    // The null output is set before the first clip opens, so the test does not depend on a sound
    // device.
    f.model->setAudioOutputFactory([] { return app::makeNullAudioOutput(); });
    TransportBar bar(*f.model);
    bar.resize(900, 53);
    QVERIFY(bar.isHidden());
    struct Clip {
      const char* name;
      int frames;
      int channels;
    };
    // One bar goes through all three clips. The one with sound comes first, so the silent clip
    // after it also shows that the volume group is dimmed again.
    for (const Clip& c : {Clip{"sound.mp4", 50, 2}, Clip{"silent.mp4", 50, 0},
                          Clip{"single.mp4", 1, 0}}) {
      const QString path = f.dir.filePath(c.name);
      app::testing::MoviePlan plan;
      plan.frames = c.frames;
      plan.audioChannels = c.channels;
      QCOMPARE(app::testing::writeMovie(path, plan), QString());
      f.model->openVideo(QUrl::fromLocalFile(path));
      // The clip opens some time after the call. The name is compared because on the second and
      // third rounds the previous clip may still be the source, and a check for any source would
      // pass too early.
      QVERIFY(waitFor([&] {
        return f.model->videoSource() && f.model->videoSource()->url().fileName() == c.name;
      }));
      QVERIFY(!bar.isHidden());
      bar.show();
      settle();
      if (c.channels > 0) {
        QVERIFY(waitFor([&] { return f.model->audioPreviewAvailable(); }));
        QCOMPARE(bar.volumeOpacity(), 1.0);
        QVERIFY(bar.volumeGroup()->isEnabled());
      } else {
        QCOMPARE(bar.volumeOpacity(), 0.35);
        QVERIFY(!bar.volumeGroup()->isEnabled());
      }
      // The last of 50 frames is number 49, which at 25 fps is 1 second and 24 frames: the last
      // field counts frames, not hundredths.
      const QString last = c.frames == 1 ? QString("00:00:00") : QString("00:01:24");
      QCOMPARE(bar.lastTimecode(), last);
      QCOMPARE(bar.playheadTimecode(), QString("00:00:00"));
      // Scrubbing to the right end asks for frame span; the model clamps it.
      QTest::mouseClick(bar.scrubber(), Qt::LeftButton, {},
                        QPoint(bar.scrubber()->width() - 1, 14));
      QCOMPARE(f.model->playhead(), c.frames - 1);
      QCOMPARE(bar.playheadTimecode(), last);
    }
    // Play and pause through the button.
    click(bar.playButton());
    // The clip still open is the one with a single frame. Its session must last until the second
    // click, which is expected to end it rather than start another.
    QVERIFY(f.model->playbackSession());
    QVERIFY(bar.rate()->playing());
    QCOMPARE(bar.playButton()->toolTip(), QString("Pause (Space)"));
    click(bar.playButton());
    QVERIFY(!f.model->playbackSession());
    QCOMPARE(bar.rate()->text(), QString("25.00 fps"));
    f.model->closeCurrentMedia();
    QVERIFY(bar.isHidden());
  }
};

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication qapp(argc, argv);
  TransportBarTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "transport_qtest.moc"
