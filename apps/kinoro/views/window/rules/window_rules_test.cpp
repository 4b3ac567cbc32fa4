/*
 * Checks the window rules with plain values and the preview gestures against a real AppModel,
 * without showing a window. Tests that need a model build a ModelFixture, which gives each its own
 * settings file, and put PreviewGestures on top of it. They then call gestures in the order a user
 * would cause them and read zoom and offset back from the model. The steps within such a test
 * build on each other, so their order matters.
 */
#include "kinoro/views/window/window_rules.h"

#include "kinoro/app/language.h"
#include "kinoro/views/window/commands.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace kinoro::views {
namespace {

using app::AppModel;

// A model on its own settings file, with a processed picture of the given size.
struct ModelFixture {
  // Declared before the model, so it is destroyed after it and the settings file's folder outlives
  // the model.
  QTemporaryDir dir;
  std::unique_ptr<AppModel> model;
  ModelFixture() {
    model = std::make_unique<AppModel>(
        std::make_shared<app::SettingsStore>(dir.filePath("settings.ini")));
  }
  // Sets the processed image directly, so recomputeFit has a picture size to work with while
  // source() stays untouched.
  void picture(int w, int h) {
    QImage image(w, h, QImage::Format_RGBA8888);
    image.fill(Qt::gray);
    model->setProcessed(image);
  }
};

// ---- Window ----

TEST(FirstWindow, TakesDefaultSizeOrAreaLessMarginCentred) {
  struct Case {
    QRect area;
    QRect frame;
  };
  // In the first case the width is capped at 1320 while the height is 875 - 24 = 851. In the
  // second both sides come from the area less 24. In the third both are the defaults, and the top
  // edge of 277.5 rounds down to 277.
  const Case cases[] = {
      {QRect(0, 0, 1440, 875), QRect(60, 12, 1320, 851)},
      {QRect(0, 0, 1280, 775), QRect(12, 12, 1256, 751)},
      {QRect(0, 0, 2560, 1415), QRect(620, 277, 1320, 860)},
      // An area that does not start at the origin (a second screen, a top panel).
      {QRect(1920, 32, 1440, 875), QRect(1980, 44, 1320, 851)},
  };
  for (const Case& c : cases) EXPECT_EQ(firstWindowFrame(c.area), c.frame) << c.area.width();
}

TEST(CommandLine, OpensOnlyTheFirstArgumentThatIsNoOption) {
  QTemporaryDir dir;
  QFile file(dir.filePath("still.png"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // The content doesn't matter, because commandLineFile asks only whether the path exists.
  file.write("x");
  file.close();
  const QString existing = dir.filePath("still.png");
  const QString prog = "/usr/bin/kinoro";

  EXPECT_EQ(commandLineFile({prog, "-x", existing}, "/"), existing);
  EXPECT_EQ(commandLineFile({prog, "--style", "-x", existing}, "/"), existing);
  // A relative name counts from the working directory.
  EXPECT_EQ(commandLineFile({prog, "still.png"}, dir.path()), existing);
  // A missing file stops the search: the existing one after it is not opened.
  EXPECT_EQ(commandLineFile({prog, dir.filePath("missing.png"), existing}, "/"), std::nullopt);
  EXPECT_EQ(commandLineFile({prog}, "/"), std::nullopt);
  // Options alone name no file.
  EXPECT_EQ(commandLineFile({prog, "-x"}, "/"), std::nullopt);
  // Even the program name may be absent; the search starts at index 1 and ends at once.
  EXPECT_EQ(commandLineFile({}, "/"), std::nullopt);
}

// ---- Keys ----

TEST(Keys, TableWithRepeatsAndModifiers) {
  using A = KeyAction;
  using K = WindowKey;
  struct Case {
    K key;
    bool press, repeat, control;
    A action;
    bool swallow;
  };
  // Columns are key, press, repeat, control, then the expected action and whether the event is
  // swallowed. A release has press set to false.
  const Case cases[] = {
      {K::z, true, false, true, A::none, false},  // Ctrl+Z goes on to Undo
      {K::z, false, false, true, A::none, false},
      {K::z, true, false, false, A::zoomToFit, true},
      {K::z, true, true, false, A::none, true},
      {K::z, false, false, false, A::none, true},
      {K::b, true, false, false, A::compareOn, true},
      {K::b, true, false, true, A::compareOn, true},  // only Z looks at modifiers
      {K::b, true, true, false, A::none, true},
      {K::b, false, false, false, A::compareOff, true},
      {K::b, false, true, false, A::none, true},
      {K::space, true, false, false, A::togglePlayback, true},
      {K::space, true, false, true, A::togglePlayback, true},
      {K::space, true, true, false, A::none, true},
      {K::space, false, false, false, A::none, true},
      {K::left, true, false, false, A::stepBack, true},
      {K::left, true, true, false, A::stepBack, true},  // every repeat steps
      {K::left, false, false, false, A::none, true},
      {K::right, true, false, false, A::stepForward, true},
      {K::right, true, true, true, A::stepForward, true},
      {K::right, false, false, false, A::none, true},
      {K::other, true, false, false, A::none, false},
      {K::other, false, false, false, A::none, false},
  };
  for (const Case& c : cases) {
    const KeyDecision d = decideKey(c.key, c.press, c.repeat, c.control);
    EXPECT_EQ(d.action, c.action) << static_cast<int>(c.key) << c.press << c.repeat << c.control;
    EXPECT_EQ(d.swallow, c.swallow) << static_cast<int>(c.key) << c.press << c.repeat << c.control;
  }
}

// Cyrillic letters arrive with their own key codes, so each shortcut must be known under both the
// Latin and the Russian letter of the same key.
TEST(Keys, GoByPlaceOnTheKeyboard) {
  EXPECT_EQ(windowKey(Qt::Key_Z), WindowKey::z);
  EXPECT_EQ(windowKey(0x042F), WindowKey::z);  // Я
  EXPECT_EQ(windowKey(Qt::Key_B), WindowKey::b);
  EXPECT_EQ(windowKey(0x0418), WindowKey::b);  // И
  EXPECT_EQ(windowKey(Qt::Key_Space), WindowKey::space);
  EXPECT_EQ(windowKey(Qt::Key_Left), WindowKey::left);
  EXPECT_EQ(windowKey(Qt::Key_Right), WindowKey::right);
  EXPECT_EQ(windowKey(Qt::Key_X), WindowKey::other);
  EXPECT_EQ(windowKey(0x0427), WindowKey::other);  // Ч, the X key
}

TEST(Keys, ClickEndsEditingBeyondEightPoints) {
  // Grown by 8 on each side, the field spans 92 to 168 across and 92 to 128 down.
  const QRectF field(100, 100, 60, 20);
  EXPECT_FALSE(clickEndsEditing(field, QPointF(120, 110)));
  EXPECT_FALSE(clickEndsEditing(field, QPointF(95, 110)));   // 5 outside
  EXPECT_FALSE(clickEndsEditing(field, QPointF(168, 128)));  // on the grown edge
  EXPECT_TRUE(clickEndsEditing(field, QPointF(91, 110)));    // 9 outside
  EXPECT_TRUE(clickEndsEditing(field, QPointF(130, 129)));
}

// ---- Preview maths ----

TEST(Fit, CasesAndBounds) {
  // The margin takes 56 from each side, leaving 1000 by 1000. The width allows 1.0 and the height
  // 2.0, and the smaller one wins.
  EXPECT_DOUBLE_EQ(*fitZoomFor(QSizeF(1056, 1056), QSize(1000, 500)), 1.0);
  // 40 - 56 is negative, so the result is the lowest zoom.
  EXPECT_DOUBLE_EQ(*fitZoomFor(QSizeF(40, 40), QSize(1000, 500)), 0.02);
  // The room would allow a zoom of 100, but fitting enlarges to 4 at most.
  EXPECT_DOUBLE_EQ(*fitZoomFor(QSizeF(1056, 1056), QSize(10, 10)), 4.0);
  EXPECT_DOUBLE_EQ(*fitZoomFor(QSizeF(656, 356), QSize(1200, 600)), 0.5);
  // A side of exactly 1 is already too small; the limit itself is excluded.
  EXPECT_EQ(fitZoomFor(QSizeF(1, 500), QSize(10, 10)), std::nullopt);
  EXPECT_EQ(fitZoomFor(QSizeF(500, 1), QSize(10, 10)), std::nullopt);
  EXPECT_EQ(fitZoomFor(QSizeF(500, 500), QSize()), std::nullopt);
}

TEST(Fit, FollowsResizeOnlyWhileAtFit) {
  ModelFixture f;
  PreviewGestures g(*f.model);
  // Without a picture nothing moves.
  g.recomputeFit(QSizeF(1056, 1056));
  EXPECT_EQ(f.model->fitZoom(), 1.0);

  f.picture(1000, 500);
  g.recomputeFit(QSizeF(556, 556));
  EXPECT_DOUBLE_EQ(f.model->fitZoom(), 0.5);
  // The zoom follows because a new model has zoom and fit both at 1.0, which counts as being at
  // fit.
  EXPECT_DOUBLE_EQ(f.model->zoom(), 0.5);
  // A 1-pt container changes nothing.
  g.recomputeFit(QSizeF(1, 800));
  EXPECT_DOUBLE_EQ(f.model->fitZoom(), 0.5);
  // Within 0.005 of fit counts as at fit.
  f.model->setZoom(0.504);
  // 0.504 is 0.004 away from the old fit of 0.5, so the zoom jumps to the new fit of 1.0.
  g.recomputeFit(QSizeF(1056, 1056));
  EXPECT_DOUBLE_EQ(f.model->zoom(), 1.0);
  // One wheel notch away: only the fit moves, and the offset never does.
  f.model->setOffset(QSizeF(30, -4));
  // One notch multiplies the zoom by about 1.062, which is well beyond the tolerance of 0.005.
  g.zoomAtCursor(wheelFactor(1, false), QSizeF(0, 0));
  const double zoomed = f.model->zoom();
  g.recomputeFit(QSizeF(556, 556));
  EXPECT_DOUBLE_EQ(f.model->fitZoom(), 0.5);
  EXPECT_DOUBLE_EQ(f.model->zoom(), zoomed);
}

TEST(Zoom, WheelFactors) {
  // 25 precise units times 0.004 give the exponent 0.1; one coarse notch gives 0.06.
  EXPECT_NEAR(wheelFactor(25, true), std::exp(0.1), 1e-12);
  EXPECT_NEAR(wheelFactor(1, false), std::exp(0.06), 1e-12);
  EXPECT_NEAR(wheelFactor(-1, false), std::exp(-0.06), 1e-12);
  EXPECT_NEAR(wheelFactor(25, true), 1.105, 0.001);
  EXPECT_NEAR(wheelFactor(1, false), 1.062, 0.001);
}

TEST(Zoom, AtCursorScalesTheOffsetAndStopsAtBounds) {
  ModelFixture f;
  PreviewGestures g(*f.model);
  f.model->setOffset(QSizeF(100, 0));
  // The factor 2 makes r equal to 1, so the offset becomes 100 - 1 * (0 - 100) = 200.
  g.zoomAtCursor(2, QSizeF(0, 0));
  EXPECT_DOUBLE_EQ(f.model->zoom(), 2);
  EXPECT_EQ(f.model->offset(), QSizeF(200, 0));
  // The point under `at` stays put: (at − offset) grows by the factor.
  f.model->setZoom(1);
  f.model->setOffset(QSizeF(10, 20));
  g.zoomAtCursor(3, QSizeF(50, -40));
  // Here r is 2, and the cursor lies 40 and -60 from the old offset.
  EXPECT_EQ(f.model->offset(), QSizeF(10 - 2 * 40, 20 - 2 * -60));
  // At 16, zooming in changes nothing, the offset included.
  f.model->setZoom(16);
  f.model->setOffset(QSizeF(7, 7));
  g.zoomAtCursor(1.5, QSizeF(0, 0));
  EXPECT_EQ(f.model->zoom(), 16);
  EXPECT_EQ(f.model->offset(), QSizeF(7, 7));
  // Near the floor the zoom stops at 0.02.
  f.model->setZoom(0.03);
  // 0.03 * 0.1 would be 0.003, below the floor.
  g.zoomAtCursor(0.1, QSizeF(0, 0));
  EXPECT_DOUBLE_EQ(f.model->zoom(), 0.02);
  EXPECT_DOUBLE_EQ(limitZoom(0.02), 0.02);
  EXPECT_DOUBLE_EQ(limitZoom(-1), 0.02);
  EXPECT_DOUBLE_EQ(limitZoom(40), 16);
}

TEST(Pan, MiddleButtonAddsAndDragCountsFromItsStart) {
  ModelFixture f;
  PreviewGestures g(*f.model);
  g.panBy(QSizeF(5, -3));
  g.panBy(QSizeF(1, 1));
  EXPECT_EQ(f.model->offset(), QSizeF(6, -2));
  // A left drag starts from the offset the middle button left.
  g.beginDrag();
  g.dragTo(QSizeF(10, 10));
  EXPECT_EQ(f.model->offset(), QSizeF(16, 8));
  // Counted from the drag's start at (6, -2), not from (16, 8), which gives (26, -2).
  g.dragTo(QSizeF(20, 0));
  EXPECT_EQ(f.model->offset(), QSizeF(26, -2));
  g.endDrag();
  chooseZoomStep(*f.model, 4);  // centres the picture
  // chooseZoomStep moved the offset without touching the drag anchor, so beginDrag has to read the
  // offset afresh. With the old anchor the picture would jump back.
  g.beginDrag();
  g.dragTo(QSizeF(1, 2));
  EXPECT_EQ(f.model->offset(), QSizeF(1, 2));
}

TEST(Pinch, ScalesFromTheZoomAtItsStartWithinBounds) {
  ModelFixture f;
  PreviewGestures g(*f.model);
  f.model->setZoom(0.03);
  g.beginPinch();
  // 0.03 * 0.5 is 0.015, which is raised to 0.02.
  g.pinchTo(0.5);
  EXPECT_DOUBLE_EQ(f.model->zoom(), 0.02);
  g.endPinch();
  f.model->setZoom(2);  // the zoom menu in between
  f.model->setOffset(QSizeF(9, 9));
  // Takes the zoom of 2 set in between as the new base, not the 0.02 left by the first pinch.
  g.beginPinch();
  g.pinchTo(1.5);
  EXPECT_DOUBLE_EQ(f.model->zoom(), 3);
  // Starts again from 2, not from 3; the 200 it gives is cut to 16.
  g.pinchTo(100);
  EXPECT_DOUBLE_EQ(f.model->zoom(), 16);
  // Pinching changes the zoom alone and leaves the offset where it was.
  EXPECT_EQ(f.model->offset(), QSizeF(9, 9));
}

TEST(DoubleClick, TogglesBetweenFitAndHundredPercent) {
  ModelFixture f;
  PreviewGestures g(*f.model);
  f.picture(1000, 500);
  g.recomputeFit(QSizeF(556, 556));  // fit 0.5
  f.model->setOffset(QSizeF(40, 40));
  g.toggleZoom();
  EXPECT_DOUBLE_EQ(f.model->zoom(), 1);
  EXPECT_EQ(f.model->offset(), QSizeF(0, 0));
  f.model->setOffset(QSizeF(-8, 3));
  // Zoom 1 is not the fit of 0.5, so this second call goes back to fit and centres the picture.
  g.toggleZoom();
  EXPECT_DOUBLE_EQ(f.model->zoom(), 0.5);
  EXPECT_EQ(f.model->offset(), QSizeF(0, 0));
  // The anchors reset too: a drag now counts from zero.
  g.beginDrag();
  g.dragTo(QSizeF(3, 4));
  EXPECT_EQ(f.model->offset(), QSizeF(3, 4));
}

TEST(Split, ClampsToTheImage) {
  EXPECT_DOUBLE_EQ(splitFraction(-20, 400), 0);
  EXPECT_DOUBLE_EQ(splitFraction(100, 400), 0.25);
  EXPECT_DOUBLE_EQ(splitFraction(900, 400), 1);
  // Comparisons with not-a-number are false, so the split lands on the left edge and no invalid
  // position gets through.
  EXPECT_DOUBLE_EQ(splitFraction(std::numeric_limits<double>::quiet_NaN(), 400), 0);
  EXPECT_DOUBLE_EQ(splitFraction(10, 0), 0);
  EXPECT_TRUE(smoothAtZoom(2));
  EXPECT_FALSE(smoothAtZoom(2.0001));
}

// ---- Bars ----

TEST(BarTexts, ZoomPercentRoundsHalvesAway) {
  // 0.125 * 100 is exactly 12.5, so this tells rounding away from zero apart from rounding to
  // even, which would give 12.
  EXPECT_EQ(zoomPercentText(0.125), "13%");
  EXPECT_EQ(zoomPercentText(0.333), "33%");
  EXPECT_EQ(zoomPercentText(1), "100%");
  EXPECT_EQ(zoomPercentText(16), "1600%");
  EXPECT_EQ(zoomPercentText(0.02), "2%");
  QStringList steps;
  // Pins down the values of the zoom menu as well as their text.
  for (double s : kZoomSteps) steps << zoomPercentText(s);
  EXPECT_EQ(steps, QStringList({"25%", "50%", "100%", "200%", "400%"}));
}

TEST(BarTexts, BothLanguages) {
  // The current language is shared by the whole process, so it is saved here and put back below;
  // otherwise later tests would run in Russian.
  const app::Language before = app::L::current();
  app::L::setCurrent(app::Language::en);
  // Milliseconds are cut, not rounded, so 12.9 shows as 12.
  EXPECT_EQ(renderTimeText(false, 12.9), QString::fromUtf8("· 12 ms"));
  EXPECT_EQ(frameRateText(29.97), "29.97 fps");
  app::L::setCurrent(app::Language::ru);
  EXPECT_EQ(renderTimeText(false, 12.9), QString::fromUtf8("· 12 мс"));
  EXPECT_EQ(frameRateText(29.97), QString::fromUtf8("29.97 к/с"));
  app::L::setCurrent(before);
  EXPECT_EQ(renderTimeText(true, 12.9), "");
  EXPECT_EQ(renderTimeText(false, 0), "");
  EXPECT_EQ(sizeText(1920, 1080), QString::fromUtf8("1920 × 1080"));
}

TEST(BarActions, ZoomStepsCompareAndMedia) {
  ModelFixture f;
  f.model->setOffset(QSizeF(120, -30));
  chooseZoomStep(*f.model, 4);
  EXPECT_EQ(f.model->zoom(), 4);
  EXPECT_EQ(f.model->offset(), QSizeF(0, 0));

  using C = app::CompareMode;
  toggleCompare(*f.model, C::original);
  EXPECT_EQ(f.model->compareMode(), C::original);
  // Goes straight from one mode to the other; only repeating the same mode turns it off.
  toggleCompare(*f.model, C::split);
  EXPECT_EQ(f.model->compareMode(), C::split);
  toggleCompare(*f.model, C::split);
  EXPECT_EQ(f.model->compareMode(), C::off);

  // The model was given neither a picture nor a video.
  EXPECT_FALSE(hasMedia(*f.model));
  EXPECT_FALSE(commands::canExportFromMenu(*f.model));
}

}  // namespace
}  // namespace kinoro::views
