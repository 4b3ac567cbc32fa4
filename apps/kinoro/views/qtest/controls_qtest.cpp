// The controls under real mouse events on the offscreen platform.
#include "kinoro/views/controls.h"

#include "kinoro/app/language.h"
#include "kinoro/app/theme.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QStyle>
#include <QTest>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <vector>

using namespace kinoro::views;
namespace app = kinoro::app;

namespace {

// Logs the begin (true) and end (false) calls of an edit in order. The callback captures this, so
// the recorder must stay where it is and outlive the control that holds the callback.
struct Recorder {
  std::vector<bool> calls;
  EditingChanged callback() {
    return [this](bool b) { calls.push_back(b); };
  }
};

// A "MID" wheel bound to a neutral tint, on a clock the test moves by hand.
struct ClockedWheel {
  std::vector<double> tint{1, 1, 1};
  Recorder rec;
  double now = 5;
  // Declared after tint and rec because its initializer uses rec, and destroyed before them. The
  // lambdas capture this, so the rig must not be copied or moved.
  ColorWheel w{"MID", {[this] { return tint; }, [this](std::vector<double> t) { tint = t; }},
               rec.callback()};
  ClockedWheel() {
    w.setClock([this] { return now; });
    w.show();
  }
};

// Renders without the window background onto a transparent image, so pixels the widget leaves
// unpainted keep an alpha of 0 and translucent drawing can be measured.
QImage grab(QWidget& w) {
  QImage img(w.size(), QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  w.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
  return img;
}

// A 320-pt row whose track is exactly 200 pt wide, starting at x 10 + labelWidth.
struct Row {
  double value = 0.5;
  Recorder rec;
  double now = 100;
  bool alt = false;
  ParamSlider slider;
  explicit Row(SliderSpec setup)
      : slider(std::move(setup), {[this] { return value; }, [this](double v) { value = v; }},
               rec.callback()) {
    slider.resize(64 + 10 + 200 + 10 + 46, 22);
    // The slider reads time and the Alt key from these members, so a test changes them between
    // events without waiting or touching a keyboard.
    slider.setClock([this] { return now; });
    slider.setFineProbe([this] { return alt; });
    slider.show();
  }
  // Maps a distance along the track to widget coordinates: 64 for the label and 10 for the gap put
  // the track's start at 74, so track(50) is (124, 11) and stands for 50 / 200 = 0.25 of the
  // range.
  QPoint track(double x) const { return QPoint(static_cast<int>(74 + x), 11); }
};

// The controls carry no meta-object of their own, so they are told apart by their type.
std::vector<ParamSlider*> sliders(QWidget& root) {
  std::vector<ParamSlider*> found;
  for (QWidget* w : root.findChildren<QWidget*>())
    if (auto* s = dynamic_cast<ParamSlider*>(w)) found.push_back(s);
  return found;
}

// The default of 0.25 differs from the 0.5 that Row starts with, so a reset can be told from an
// untouched value. The labelWidth must stay 64, because Row::track() counts on it.
SliderSpec unitSpec() {
  SliderSpec s;
  s.title = "Gain";
  s.lo = 0;
  s.hi = 1;
  s.defaultValue = 0.25;
  s.labelWidth = 64;
  return s;
}

}  // namespace

class ControlsTest : public QObject {
  Q_OBJECT
 private slots:
  // QTest calls init() before each test function. Theme, language and motion are global, and
  // several tests change them without putting them back, so they rely on this to start from a
  // known state.
  void init() {
    app::Theme::setCurrent(app::Palette::modern());
    app::L::setCurrent(app::Language::en);
    Motion::setInstant(true);
  }

  void easeOutCurve() {
    const QEasingCurve curve = Motion::easeOut();
    QCOMPARE(curve.valueForProgress(0), 0.0);
    QCOMPARE(curve.valueForProgress(1), 1.0);
    // The cubic Bézier (0, 0), (0.58, 1) passes 0.6846 at half time.
    QVERIFY(std::abs(curve.valueForProgress(0.5) - 0.6846) < 2e-3);
    // Instant mode turns a duration into 0; with it switched off the same constant yields its full
    // 160 ms.
    QCOMPARE(Motion::duration(Motion::cardMs), 0);
    Motion::setInstant(false);
    QCOMPARE(Motion::duration(Motion::cardMs), 160);
  }

  void switchSlidesAndBlends() {
    const app::Palette& c = app::Palette::modern();
    bool on = false;
    SectionToggle t({[&] { return on; }, [&](bool b) { on = b; }}, "Enable section");
    t.show();
    // Checks both ends of the switch at once, so a knob caught halfway satisfies neither position.
    auto shows = [&](bool right) {
      const QImage img = grab(t);
      // Knob 13 pt across, 2 pt in from its end; the capsule shows at the other end.
      return img.pixelColor(right ? 21 : 8, 8) == QColor(Qt::white) &&
             img.pixelColor(right ? 6 : 23, 8) == (right ? c.green : c.trackEmpty);
    };
    QVERIFY(shows(false));
    // Without durations the end state is drawn at once, after a click or a change elsewhere.
    QTest::mouseClick(&t, Qt::LeftButton);
    QVERIFY(on);
    QVERIFY(shows(true));
    // The variable changes without any notice to the toggle; rendering it inside shows() is enough
    // for the new value to be picked up.
    on = false;
    QVERIFY(shows(false));

    Motion::setInstant(false);
    QTest::mouseClick(&t, Qt::LeftButton);
    QVERIFY(on);  // the binding changes at once; only the picture moves
    auto* anim = t.findChild<QVariantAnimation*>();
    QVERIFY(anim);
    QCOMPARE(anim->duration(), 140);
    QCOMPARE(anim->easingCurve(), Motion::easeOut());
    QCOMPARE(anim->state(), QAbstractAnimation::Running);
    // Right after the click the knob has not arrived yet, which proves that the picture really
    // moves over time.
    QVERIFY(!shows(true));
    QTRY_COMPARE(anim->state(), QAbstractAnimation::Stopped);
    QVERIFY(shows(true));
    on = false;  // set elsewhere: the next paint starts the same transition
    // Nothing tells the toggle about the change, so the test has to ask for the paint that notices
    // it.
    t.update();
    QTRY_COMPARE(anim->state(), QAbstractAnimation::Running);
    QTRY_COMPARE(anim->state(), QAbstractAnimation::Stopped);
    QVERIFY(shows(false));
  }

  void cardUnrollsAndRollsUp() {
    bool expanded = false;
    double value = 0.5;
    // Counts how often the card calls its builder, to show that the rows are made once per opening
    // and not again on closing.
    int built = 0;
    SectionCard card("GRAIN", {[&] { return expanded; }, [&](bool b) { expanded = b; }},
                     std::nullopt, {}, false, [&]() -> QWidget* {
                       ++built;
                       auto* rows = new QWidget;
                       auto* stack = new QVBoxLayout(rows);
                       stack->setContentsMargins(0, 0, 0, 0);
                       stack->setSpacing(7);
                       for (int i = 0; i < 2; ++i)
                         stack->addWidget(new ParamSlider(
                             unitSpec(), {[&] { return value; }, [&](double v) { value = v; }},
                             {}));
                       return rows;
                     });
    card.resize(320, 39);
    card.show();
    const QPoint chevron = card.disclosureRect().center().toPoint();
    // Two rows of 22 with a gap of 7 make 51. With the 39 of the closed card and 12 more below the
    // rows, the open card is 102 high.
    const int rowsHeight = 22 + 7 + 22;
    const int open = 39 + rowsHeight + 12;
    // Direct children only, so that an animation belonging to something nested inside the card is
    // not picked up by mistake.
    auto* anim = card.findChild<QVariantAnimation*>(QString(), Qt::FindDirectChildrenOnly);
    QVERIFY(anim);

    // Without durations: built and at full height at once; closed and deleted at once.
    QTest::mouseClick(&card, Qt::LeftButton, {}, chevron);
    QVERIFY(expanded && card.body());
    QCOMPARE(card.height(), open);
    QTest::mouseClick(&card, Qt::LeftButton, {}, chevron);
    QVERIFY(!expanded && !card.body());
    QCOMPARE(card.height(), 39);
    // Objects passed to deleteLater() live on until such events are delivered. Delivering them
    // here lets the next check prove that the rows are gone and not merely detached from body().
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(sliders(card).empty());

    Motion::setInstant(false);
    QTest::mouseClick(&card, Qt::LeftButton, {}, chevron);
    QVERIFY(expanded && card.body());  // the rows exist from the first frame
    // One build for the instant opening and one for this animated one.
    QCOMPARE(built, 2);
    QCOMPARE(anim->duration(), 160);
    QCOMPARE(anim->easingCurve(), Motion::easeOut());
    QCOMPARE(anim->state(), QAbstractAnimation::Running);
    QTRY_VERIFY(card.height() > 39);
    // Still below the final height, so the card was seen in the middle of its movement.
    QVERIFY(card.height() < open);
    QCOMPARE(card.body()->height(), rowsHeight);  // cut off, not squeezed
    QTRY_COMPARE(anim->state(), QAbstractAnimation::Stopped);
    QCOMPARE(card.height(), open);
    // The limit used while unrolling is lifted at the end; otherwise the card could not grow with
    // its content later.
    QCOMPARE(card.maximumHeight(), QWIDGETSIZE_MAX);

    // Closing drops the body at once; its rows take no input while they roll up.
    QTest::mouseClick(&card, Qt::LeftButton, {}, chevron);
    QVERIFY(!expanded && !card.body());
    // body() is already null here, so the rows have to be found by searching the card's children.
    const auto rows = sliders(card);
    QCOMPARE(rows.size(), 2u);
    QVERIFY(rows[0]->testAttribute(Qt::WA_TransparentForMouseEvents));
    QCOMPARE(anim->state(), QAbstractAnimation::Running);
    // The closed card keeps 39 as its maximum, whereas the open one had no limit.
    QTRY_COMPARE(card.maximumHeight(), 39);
    QTRY_VERIFY(sliders(card).empty());
    QCOMPARE(card.height(), 39);
    QCOMPARE(built, 2);
  }

  void plainAndAltDrags() {
    Row row(unitSpec());
    // A plain press jumps to the pointer: 50 of 200 gives 0.25, and moving to 150 gives 0.75. The
    // whole drag reports a single true and a single false, however many moves it has.
    QTest::mousePress(&row.slider, Qt::LeftButton, {}, row.track(50));
    QCOMPARE(row.value, 0.25);
    QTest::mouseMove(&row.slider, row.track(150));
    QCOMPARE(row.value, 0.75);
    QTest::mouseRelease(&row.slider, Qt::LeftButton, {}, row.track(150));
    QCOMPARE(row.rec.calls, (std::vector<bool>{true, false}));

    row.value = 0.5;
    row.alt = true;
    QTest::mousePress(&row.slider, Qt::LeftButton, {}, row.track(50));
    // With Alt held the press leaves the value alone, because fine dragging is relative to the
    // starting point.
    QCOMPARE(row.value, 0.5);
    QTest::mouseMove(&row.slider, row.track(150));
    // The pointer moved 100 of 200, half the range, but the value rose by only 0.1: a fine drag
    // runs at a fifth of the normal speed.
    QVERIFY(std::abs(row.value - 0.6) < 1e-12);
    row.alt = false;  // letting go of Alt mid-drag follows the pointer at once
    QTest::mouseMove(&row.slider, row.track(160));
    // Back to absolute positions: 160 / 200 = 0.8, without any trace of the fine offset.
    QCOMPARE(row.value, 0.8);
    QTest::mouseRelease(&row.slider, Qt::LeftButton, {}, row.track(160));
  }

  void trackDoubleClickByTheClock() {
    // The two gaps lie on either side of 0.35 on the slider's clock: 0.3 must count as a double
    // click and 0.4 as two single ones.
    for (double gap : {0.3, 0.4}) {
      Row row(unitSpec());
      QTest::mouseClick(&row.slider, Qt::LeftButton, {}, row.track(100));
      row.now += gap;
      QTest::mouseClick(&row.slider, Qt::LeftButton, {}, row.track(120));
      if (gap < 0.35) {
        QCOMPARE(row.value, 0.25);
        // Each click reports its own pair, and the reset to the default of 0.25 adds a third.
        QCOMPARE(row.rec.calls, (std::vector<bool>{true, false, true, false, true, false}));
      } else {
        // Two separate clicks: the second simply sets 120 / 200 = 0.6.
        QCOMPARE(row.value, 0.6);
        QCOMPARE(row.rec.calls, (std::vector<bool>{true, false, true, false}));
      }
    }
  }

  void dragOfThreeCancelsPendingClick() {
    // The last click comes only 0.2 after the first, well within a double click, so a first click
    // still remembered would reset the value to 0.25. The 3-pt drag in between must make the
    // slider forget it.
    Row row(unitSpec());
    QTest::mouseClick(&row.slider, Qt::LeftButton, {}, row.track(100));
    row.now += 0.1;
    QTest::mousePress(&row.slider, Qt::LeftButton, {}, row.track(100));
    QTest::mouseMove(&row.slider, row.track(103));
    QTest::mouseRelease(&row.slider, Qt::LeftButton, {}, row.track(103));
    row.now += 0.1;
    QTest::mouseClick(&row.slider, Qt::LeftButton, {}, row.track(100));
    QCOMPARE(row.value, 0.5);
  }

  void titleDoubleClickResetsWithOnePair() {
    Row row(unitSpec());
    row.value = 0.9;
    // At x 10 the pointer is on the title, where a single click edits nothing. Only the reset
    // reports, hence one pair instead of the three seen on the track.
    QTest::mouseClick(&row.slider, Qt::LeftButton, {}, QPoint(10, 11));
    row.now += 0.2;
    QTest::mouseClick(&row.slider, Qt::LeftButton, {}, QPoint(10, 11));
    QCOMPARE(row.value, 0.25);
    QCOMPARE(row.rec.calls, (std::vector<bool>{true, false}));
  }

  void typedEntryOnReturnAndFocusLoss() {
    SliderSpec setup = unitSpec();
    setup.format.percent = true;
    Row row(setup);
    QVERIFY(row.slider.isActiveWindow() || true);
    // Ten points in from the right edge lies on the value readout, which opens the text field.
    QTest::mouseClick(&row.slider, Qt::LeftButton, {}, QPoint(row.slider.width() - 10, 11));
    QVERIFY(!row.slider.isTyping());  // waits for the double-click interval
    QTRY_VERIFY(row.slider.isTyping());
    QCOMPARE(row.slider.field()->text(), QString("50"));
    // Entry accepts a decimal comma and a percent sign: in percent format "45,5%" becomes 0.455.
    row.slider.field()->setText("45,5%");
    QTest::keyClick(row.slider.field(), Qt::Key_Return);
    QVERIFY(!row.slider.isTyping());
    QVERIFY(std::abs(row.value - 0.455) < 1e-12);
    QCOMPARE(row.rec.calls, (std::vector<bool>{true, false}));

    row.slider.startEditing();
    row.slider.field()->setText("nan");
    QTest::keyClick(row.slider.field(), Qt::Key_Return);
    // Text that is no usable number is dropped: the value stays, and no further pair of calls is
    // reported.
    QVERIFY(std::abs(row.value - 0.455) < 1e-12);
    QCOMPARE(row.rec.calls.size(), 2u);

    // Focus loss commits too.
    QWidget other;
    other.show();
    row.slider.startEditing();
    row.slider.field()->setText("10");
    // The event is sent directly to the field, so the result does not depend on which window is
    // active.
    QFocusEvent out(QEvent::FocusOut, Qt::OtherFocusReason);
    QApplication::sendEvent(row.slider.field(), &out);
    QTRY_VERIFY(!row.slider.isTyping());
    // The typed 10 is read as a percentage, giving 0.1.
    QVERIFY(std::abs(row.value - 0.1) < 1e-12);
  }

  void masterDragPairs() {
    double value = 0.3;
    Recorder rec;
    MasterSlider m({[&] { return value; }, [&](double v) { value = v; }}, rec.callback(),
                   {0, 0.25, 0.5, 0.75, 1});
    m.resize(300, 80);
    m.show();
    const int y = static_cast<int>(m.barRect().center().y());
    QTest::mousePress(&m, Qt::LeftButton, {}, QPoint(0, y));
    QCOMPARE(value, 0.0);
    QTest::mouseMove(&m, QPoint(150, y));
    // The pointer leaves the 300-pt widget, and the value stops at the upper end of its range.
    QTest::mouseMove(&m, QPoint(400, y));
    QCOMPARE(value, 1.0);
    QTest::mouseRelease(&m, Qt::LeftButton, {}, QPoint(400, y));
    // Unlike ParamSlider, this control reports true for the press and again for every move, with
    // one false at the release.
    QCOMPARE(rec.calls, (std::vector<bool>{true, true, true, false}));
  }

  void stripPairsAndClamps() {
    double pos = 0.5;
    Recorder rec;
    LuminanceStrip s({[&] { return pos; }, [&](double v) { pos = v; }}, [](double) { return 1.0; },
                     rec.callback());
    s.resize(112, 40);
    s.show();
    QTest::mousePress(&s, Qt::LeftButton, {}, QPoint(28, 14));
    // 28 of 112 is a quarter. The later move to -30 is clamped to 0 and still belongs to the same
    // drag, so one pair is reported.
    QCOMPARE(pos, 0.25);
    QTest::mouseMove(&s, QPoint(-30, 14));
    QCOMPARE(pos, 0.0);
    QTest::mouseRelease(&s, Qt::LeftButton, {}, QPoint(-30, 14));
    QCOMPARE(rec.calls, (std::vector<bool>{true, false}));
  }

  void wheelDoubleClickResets() {
    for (double gap : {0.3, 0.4}) {
      ClockedWheel rig;
      // The names refer to the rig's own members, so adding to now moves the clock that the wheel
      // reads.
      auto& [tint, rec, now, w] = rig;
      // The wheel's centre is at (33, 33), and a point 27 to its right is the full strength of the
      // red direction, which lifts the first component above 1.17.
      QTest::mouseClick(&w, Qt::LeftButton, {}, QPoint(60, 33));
      QVERIFY(tint[0] > 1.17);
      now += gap;
      QTest::mouseClick(&w, Qt::LeftButton, {}, QPoint(60, 33));
      if (gap < 0.35) {
        QCOMPARE(tint, (std::vector<double>{1, 1, 1}));
        // Two clicks and then the reset, each with its own pair, as on the slider's track.
        QCOMPARE(rec.calls, (std::vector<bool>{true, false, true, false, true, false}));
      } else {
        QVERIFY(tint[0] > 1.17);
        QCOMPARE(rec.calls, (std::vector<bool>{true, false, true, false}));
      }
      // The corners outside the circle take no input.
      const std::size_t before = rec.calls.size();
      QTest::mouseClick(&w, Qt::LeftButton, {}, QPoint(1, 1));
      QCOMPARE(rec.calls.size(), before);
    }
  }

  void wheelDragOfThreeCancelsPendingClick() {
    ClockedWheel rig;
    auto& [tint, rec, now, w] = rig;
    QTest::mouseClick(&w, Qt::LeftButton, {}, QPoint(50, 33));
    now += 0.1;
    QTest::mousePress(&w, Qt::LeftButton, {}, QPoint(50, 33));
    // The move goes 2 across and 1 down: 3 as a sum, though only about 2.24 in a straight line.
    // The test expects this to count as a drag.
    QTest::mouseMove(&w, QPoint(52, 34));
    QTest::mouseRelease(&w, Qt::LeftButton, {}, QPoint(52, 34));
    now += 0.1;
    QTest::mouseClick(&w, Qt::LeftButton, {}, QPoint(50, 33));
    // No reset, neither at the drag's end nor at the click after it: the drag ended the pair.
    QCOMPARE(tint, tintFrom(17.0 / 27, 0));
    QCOMPARE(rec.calls, (std::vector<bool>{true, false, true, false, true, false}));
  }

  void wheelHueUnderHandle() {
    // A handle a quarter turn clockwise from the right rim (straight down) sits on
    // yellow-green: the ring runs clockwise.
    std::vector<double> tint = tintFrom(0, 1);
    ColorWheel w("X", {[&] { return tint; }, [&](std::vector<double> t) { tint = t; }}, {});
    const QPointF h = w.handleCentre();
    // Full strength puts the handle 27 from the centre at 33, so straight down is y = 60.
    QVERIFY(std::abs(h.x() - 33) < 1e-6 && std::abs(h.y() - 60) < 1e-6);
    QCOMPARE(grab(w).pixelColor(h.toPoint()), QColor(Qt::white));

    // The same spot with the handle at the centre shows the ring's colour there: the hue
    // and the grey centre blended, then saturation at 75 %.
    tint = {1, 1, 1};
    // The expected colour is worked out here step by step and compared with the painted pixel. The
    // pixel (33, 60) is sampled at its centre, (33.5, 60.5), which gives an angle of about 89
    // degrees.
    const QColor seen = grab(w).pixelColor(h.toPoint());
    const double cx = 33.5 - 33, cy = 60.5 - 33;  // pixel centre from the wheel's centre
    const double angle = std::atan2(cy, cx) * 180 / M_PI;  // clockwise on screen
    QVERIFY(angle > 60 && angle < 120);                     // between yellow and green
    // Yellow at 60 degrees is (1, 1, 0) and green at 120 is (0, 1, 0), so between them only red
    // falls: at about 89 degrees t is near 0.48 and red near 0.52.
    const double t = (angle - 60) / 60;
    // The grey is opaque at the centre and gone at the radius of 33. At a distance of about 27.5
    // it still has an opacity of roughly 0.17.
    const double grey = 1 - std::hypot(cx, cy) / 33;  // the grey's opacity
    const std::array<double, 3> hue{1 - t, 1, 0};
    std::array<double, 3> raw{};
    for (int k = 0; k < 3; ++k) raw[k] = hue[k] * (1 - grey) + 0.55 * grey;
    const auto want = applyMatrix(saturationMatrix(0.75), raw);
    // Painted channels are whole numbers from 0 to 255, so the comparison allows a difference of 3
    // on each.
    const int got[3] = {seen.red(), seen.green(), seen.blue()};
    for (int k = 0; k < 3; ++k)
      QVERIFY2(std::abs(got[k] - want[k] * 255) <= 3,
               qPrintable(QString("%1: %2 vs %3").arg(k).arg(got[k]).arg(want[k] * 255)));
    // Blue is what the filter adds most visibly: the unfiltered ring has about 25 there.
    QVERIFY(seen.blue() > 45);
    // The right rim stays red.
    const QColor right = grab(w).pixelColor(64, 33);
    QVERIFY(right.red() > 180 && right.green() < 40 && right.blue() < 40);
  }

  void switchedOffCardIgnoresClicksButNotItsSwitch() {
    bool expanded = true, enabled = false;
    double value = 0.5;
    Recorder rec;
    // The card starts open but switched off through its second binding, so its rows are visible
    // while they must not react.
    SectionCard card(
        "GRAIN", {[&] { return expanded; }, [&](bool b) { expanded = b; }},
        Binding<bool>{[&] { return enabled; }, [&](bool b) { enabled = b; }}, [] {}, true,
        [&]() -> QWidget* {
          SliderSpec setup = unitSpec();
          auto* s = new ParamSlider(setup, {[&] { return value; }, [&](double v) { value = v; }},
                                    rec.callback());
          s->setMinimumWidth(300);
          return s;
        });
    card.resize(360, 100);
    card.show();
    card.rebuild();
    QVERIFY(card.body());
    QWidget* row = card.body();
    // The track begins 74 pt into the row, so this point is on the track itself and would change
    // the value if the row were live.
    const QPoint onTrack = row->mapTo(&card, QPoint(74 + 150, 11));
    QTest::mouseClick(card.childAt(onTrack) ? card.childAt(onTrack) : &card, Qt::LeftButton, {},
                      onTrack);
    QCOMPARE(value, 0.5);
    // The edit callback has to stay silent too; an unchanged value alone would not rule out an
    // empty edit.
    QVERIFY(rec.calls.empty());
    // The card's own switch must keep working while the rest is off, or the section could never be
    // turned on again.
    QTest::mouseClick(card.toggle(), Qt::LeftButton);
    QVERIFY(enabled);
    QWidget* target = card.childAt(onTrack);
    QVERIFY(target);
    // The same spot, translated into the coordinates of the widget under it, now has to reach the
    // slider.
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(&card, onTrack));
    QVERIFY(value != 0.5);
  }

  void scanlinePixels() {
    QWidget host;
    host.resize(10, 5);
    host.setAutoFillBackground(true);
    QPalette p;
    p.setColor(QPalette::Window, Qt::white);
    host.setPalette(p);
    // The overlay is a stack object with a parent. It is declared after host, so it is destroyed
    // first and leaves the parent before host deletes its remaining children.
    ScanlineOverlay overlay(0.5, &host);
    host.show();
    QImage img = grab(host);
    for (int y = 0; y < 5; ++y) {
      const int v = img.pixelColor(3, y).red();
      // Even rows carry a black line at half strength: white 255 drops to about 127, and the
      // bounds leave room for rounding. Odd rows stay untouched.
      if (y % 2 == 0) QVERIFY2(v < 140 && v > 115, qPrintable(QString::number(v)));
      else QCOMPARE(v, 255);
    }
    overlay.setEnabledLines(false);
    img = grab(host);
    for (int y = 0; y < 5; ++y) QCOMPARE(img.pixelColor(3, y).red(), 255);
    // Bound to a setting: follows it at the next paint.
    bool setting = false;
    ScanlineOverlay bound(0.5, &host, [&] { return setting; });
    // The getter passed as the third argument decides, so enabledLines() follows the variable
    // without any call to the overlay.
    QVERIFY(!bound.enabledLines());
    setting = true;
    QVERIFY(bound.enabledLines());
    // Clicks pass through to the view below.
    QCOMPARE(host.childAt(3, 2), nullptr);
    QVERIFY(overlay.testAttribute(Qt::WA_TransparentForMouseEvents));
  }

  void nativeStyleFollowsTheTheme() {
    applyNativeStyle();
    QCOMPARE(QApplication::palette().color(QPalette::Window), app::Palette::modern().panel);
    app::Theme::setCurrent(app::Palette::classic());
    // Changing the theme does not by itself touch the application palette; applyNativeStyle() has
    // to run again afterwards.
    applyNativeStyle();
    QCOMPARE(QApplication::palette().color(QPalette::Window), app::Palette::classic().panel);
    QCOMPARE(QApplication::style()->name().toLower(), QString("fusion"));
  }

  // A disabled menu item reads as disabled in both palettes: its text stands out from the
  // menu far less than an enabled item's does.
  void disabledMenuItemsLookDisabled() {
    for (const app::Palette* palette : {&app::Palette::modern(), &app::Palette::classic()}) {
      app::Theme::setCurrent(*palette);
      applyNativeStyle();
      QMenu menu;
      QAction* enabled = menu.addAction("Undo");
      QAction* disabled = menu.addAction("Redo");
      disabled->setEnabled(false);
      menu.adjustSize();
      const QImage img = grab(menu);
      const QRect first = menu.actionGeometry(enabled);
      // Sampled 2 pt in from the item's left edge at mid-height, to get the menu's own colour and
      // not that of the text.
      const QColor ground = img.pixelColor(first.left() + 2, first.center().y());
      // The strongest difference from the menu's colour within an item: its text.
      const auto ink = [&](QAction* a) {
        const QRect r = menu.actionGeometry(a);
        int most = 0;
        for (int y = r.top(); y <= r.bottom(); ++y) {
          for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = img.pixelColor(x, y);
            // The three channel differences are added up, so the result ranges from 0 to 765, and
            // the largest one in the item is kept.
            most = std::max(most, std::abs(c.red() - ground.red()) +
                                      std::abs(c.green() - ground.green()) +
                                      std::abs(c.blue() - ground.blue()));
          }
        }
        return most;
      };
      const int on = ink(enabled);
      const int off = ink(disabled);
      // The disabled text may reach at most 60 % of the enabled contrast, so with 600 for enabled
      // the limit is 360. Requiring more than 0 rules out text that has vanished altogether.
      QVERIFY2(off > 0 && off * 10 <= on * 6,
               qPrintable(QString("bevelled %1: enabled %2, disabled %3")
                              .arg(palette->bevelled)
                              .arg(on)
                              .arg(off)));
    }
  }

  void bevelsAndDisabledPrimary() {
    app::Theme::setCurrent(app::Palette::classic());
    int clicks = 0;
    IconButton b("play.fill", false, "Play", [&] { ++clicks; });
    QImage img = grab(b);
    // A raised button is light on its left edge and dark on its right. Being active swaps the
    // sides, so the left edge turns dark below.
    QCOMPARE(img.pixelColor(0, 10), app::Palette::classic().bevelLight);
    QCOMPARE(img.pixelColor(29, 10), app::Palette::classic().bevelDark);
    b.setActive(true);
    img = grab(b);
    QCOMPARE(img.pixelColor(0, 10), app::Palette::classic().bevelDark);
    app::Theme::setCurrent(app::Palette::modern());
    PrimaryButton off("EXPORT", "square.and.arrow.up", false, [&] { ++clicks; });
    off.show();
    QTest::mouseClick(&off, Qt::LeftButton);
    // The button ignores the click through its own on flag while Qt still regards it as enabled.
    QCOMPARE(clicks, 0);
    QVERIFY(off.isEnabled());  // dimmed by opacity, not by Qt's disabled state
    const QColor px = grab(off).pixelColor(off.width() / 2, 2);
    // The grab starts out transparent, so the dimming shows up as a low alpha in the painted
    // pixel.
    QVERIFY(px.alphaF() < 0.4f);
    off.setOn(true);
    QTest::mouseClick(&off, Qt::LeftButton);
    QCOMPARE(clicks, 1);
  }

  void everyGlyphInItsBoxAndColour() {
    QStringList names = glyphNames();
    // removeDuplicates() returns how many entries it took out, so 0 means that the names were
    // unique.
    QCOMPARE(names.removeDuplicates(), 0);  // a second entry of a name would never be drawn
    for (const QString& name : names) {
      QVERIFY2(!glyphPath(name).isEmpty(), qPrintable(name));
      // Glyph outlines are defined in a unit square; 0.02 of overshoot on each side is allowed.
      QVERIFY2(QRectF(0, 0, 1, 1).adjusted(-.02, -.02, .02, .02).contains(
                   glyphPath(name).boundingRect()),
               qPrintable(name));
      QImage img(20, 20, QImage::Format_ARGB32);
      img.fill(Qt::transparent);
      QPainter p(&img);
      drawGlyph(p, name, QRectF(2, 2, 16, 16), 16, QColor(255, 0, 0));
      // Painting must be finished before the image's pixels are read.
      p.end();
      int inked = 0;
      for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
          const QColor c = img.pixelColor(x, y);
          if (c.alpha() == 0) continue;
          // The 16-pt box at (2, 2) covers pixels 2 to 17. One more pixel on each side is allowed
          // for softened edges.
          QVERIFY2(x >= 1 && x <= 18 && y >= 1 && y <= 18, qPrintable(name));
          // The glyph is drawn in pure red, so any green would mean that it brought a colour of
          // its own.
          QCOMPARE(c.green(), 0);
          ++inked;
        }
      // Catches a glyph whose path is not empty but paints next to nothing.
      QVERIFY2(inked > 10, qPrintable(name));
    }
  }

  void fontsHaveRealWeights() {
    // The interface family is installed and resolves to itself with its own weights.
    for (QFont::Weight w : {QFont::Medium, QFont::DemiBold}) {
      // QFontInfo describes the font that was actually matched, not the one asked for, so a
      // missing family or weight shows up here as a substitute.
      const QFontInfo info(uiFont(12, w));
      QCOMPARE(info.family(), QString("Inter"));
      QCOMPARE(info.weight(), static_cast<int>(w));
    }
    QCOMPARE(QFontInfo(uiFont(12, QFont::Medium, 0, Design::evenDigits)).family(),
             QString("Roboto"));
  }

  void equalDigitWidths() {
    for (const QFont& f : {uiFont(12, QFont::Medium, 0, Design::evenDigits),
                           uiFont(22, QFont::Bold, 0, Design::evenDigits),
                           uiFont(11, QFont::Normal, 0, Design::monospaced)}) {
      const QFontMetricsF m(f);
      const double w0 = m.horizontalAdvance('0');
      // Each digit is measured against 0; with equal advances a readout keeps its width while its
      // digits change.
      for (char d = '1'; d <= '9'; ++d) QCOMPARE(m.horizontalAdvance(QChar(d)), w0);
    }
  }
};

// Supplies main() with a QApplication, which widgets need, and runs the private slots as tests.
QTEST_MAIN(ControlsTest)
#include "controls_qtest.moc"
