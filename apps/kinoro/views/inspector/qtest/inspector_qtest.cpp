// The Inspector panel on a real model under the offscreen platform.
#include "kinoro/inspector/header_card.h"
#include "kinoro/inspector/inspector.h"

#include "kinoro/app/testing/fake_video_media.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpontaneKeyEvent>
#include <QTemporaryDir>
#include <QVariantAnimation>
#include <QtTest>

#include <memory>

using namespace kinoro::inspector;
namespace app = kinoro::app;
namespace views = kinoro::views;

// Drives the Inspector panel with synthetic mouse, wheel and text input and checks the outcome in
// the model's recipe, in its undo depth and in the widgets. init() gives each test a fresh model
// but no panel, so a test can set the language or the recipe before it builds one, usually through
// open(). After that, input goes through the widgets, while setRecipe() changes the model from
// outside the panel. The panel holds a reference to the model, so cleanup() destroys the panel
// first.
class InspectorTest : public QObject {
  Q_OBJECT

 private:
  // One folder serves the whole run, so the store that init() makes for each test opens the same
  // settings.ini path.
  QTemporaryDir dir_;
  std::unique_ptr<app::AppModel> model_;
  std::unique_ptr<Inspector> panel_;

  void open() {
    panel_ = std::make_unique<Inspector>(*model_);
    panel_->resize(Inspector::kWidth, 1400);
    panel_->show();
    QVERIFY(QTest::qWaitForWindowExposed(panel_.get()));
  }
  // The controls carry no meta-object of their own, so they are told apart by their type.
  template <class W>
  static QList<W*> all(QWidget* root) {
    // Holds descendants at any depth, not root itself, and hidden ones too, so a test that cares
    // about visibility has to check it. A collapsed card has a null body, for which the list is
    // simply empty.
    QList<W*> found;
    if (!root) return found;
    for (QWidget* w : root->findChildren<QWidget*>())
      if (auto* typed = dynamic_cast<W*>(w)) found << typed;
    return found;
  }
  // Searches afresh on each call. Pointers from an earlier call are good only while that body
  // lives, and on a collapsed card the list is empty, so at(0) needs an expanded one.
  QList<views::ParamSlider*> sliders(Card c) { return all<views::ParamSlider>(panel_->card(c)->body()); }
  // Edits a copy and hands the whole recipe back, as a change from outside the panel would. This
  // adds no undo step, and the undo counts in the tests rely on that.
  void setRecipe(const std::function<void(app::Recipe&)>& change) {
    app::Recipe r = model_->recipe();
    change(r);
    model_->setRecipe(r);
  }
  // A point on a slider's track at fraction f.
  static QPoint onTrack(views::ParamSlider* s, double f) {
    // The rectangle is in the slider's own coordinates, so the point can go straight to a mouse
    // event on that slider; it needs mapTo() for use on another widget.
    const QRectF t = s->trackRect();
    return QPointF(t.left() + f * t.width(), t.center().y()).toPoint();
  }

 private slots:
  void init() {
    QVERIFY(dir_.isValid());
    app::L::setCurrent(app::Language::en);
    // With instant motion a card or block has finished opening when the click returns, so tests
    // can look at its rows at once. The setting is global: sharedRows() turns it off for its last
    // part, and this line also restores it if that test stops early.
    views::Motion::setInstant(true);
    model_ = std::make_unique<app::AppModel>(
        std::make_shared<app::SettingsStore>(dir_.filePath("settings.ini")));
  }
  // Runs after a failed test as well, so a language that a test switched to does not outlive it.
  void cleanup() {
    panel_.reset();
    model_.reset();
    app::L::setCurrent(app::Language::ru);
  }

  void initialExpansion() {
    open();
    for (Card c : allCards) {
      // Film, glitch and finish start collapsed. A collapsed card has no body at all, rather than
      // a hidden one, which is why the comparison is against nullptr.
      const bool open = c != Card::film && c != Card::glitch && c != Card::finish;
      QCOMPARE(panel_->card(c)->body() != nullptr, open);
      QCOMPARE(panel_->card(c)->toggle() != nullptr, c != Card::finish);
    }
    QVERIFY(!panel_->flag(Flag::vhsAdvanced));
    QCOMPARE(sliders(Card::basic).size(), 6);
    QCOMPARE(all<views::ColorWheel>(panel_->card(Card::color)->body()).size(), 3);
  }

  void titlesFollowTheLanguage() {
    app::L::setCurrent(app::Language::ru);
    open();
    QCOMPARE(panel_->card(Card::color)->accessibleName(), QString("ЦВЕТ"));
    QCOMPARE(panel_->card(Card::basic)->accessibleName(), QString("BASIC"));
    // A language change keeps the flags.
    QTest::mouseClick(panel_->card(Card::film), Qt::LeftButton, {},
                      panel_->card(Card::film)->disclosureRect().center().toPoint());
    QVERIFY(panel_->flag(Flag::film));
    app::L::setCurrent(app::Language::en);
    // Setting the current language does not go through the model here, so the panel is told
    // directly. The cards are then looked up again by their id instead of through pointers kept
    // from before.
    panel_->retranslate();
    QCOMPARE(panel_->card(Card::color)->accessibleName(), QString("COLOR"));
    QVERIFY(panel_->flag(Flag::film));
    QVERIFY(panel_->card(Card::film)->body());
  }

  void aDragIsOneStepWhileTheRecipeChangesElsewhere() {
    open();
    views::ParamSlider* exposure = sliders(Card::basic).at(0);
    QTest::mousePress(exposure, Qt::LeftButton, {}, onTrack(exposure, 0.5));
    QTest::mouseMove(exposure, onTrack(exposure, 0.6));
    const double mid = model_->recipe().basicTone.exposure;
    QVERIFY(mid > 0);
    setRecipe([](app::Recipe& r) { r.masterMix = 0.5; });  // elsewhere, mid-drag
    // Compares addresses: a rebuilt row would be a new widget that never saw the press, and the
    // rest of the drag would be lost.
    QCOMPARE(sliders(Card::basic).at(0), exposure);        // the row was not rebuilt
    QTest::mouseMove(exposure, onTrack(exposure, 0.8));
    QTest::mouseRelease(exposure, Qt::LeftButton, {}, onTrack(exposure, 0.8));
    QVERIFY(model_->recipe().basicTone.exposure > mid);
    QCOMPARE(model_->recipe().masterMix, 0.5);
    // The two moves and the release share one step, and the outside change to masterMix adds none.
    QCOMPARE(model_->undoDepth(), std::size_t(1));
    model_->undo();
    QCOMPARE(model_->recipe().basicTone.exposure, 0.0);
  }

  void theWheelOverAPickerScrollsThePanel() {
    // A short panel so the cards scroll; the pointer rests on a closed picker as the
    // wheel turns.
    panel_ = std::make_unique<Inspector>(*model_);
    panel_->resize(Inspector::kWidth, 500);
    panel_->show();
    QVERIFY(QTest::qWaitForWindowExposed(panel_.get()));
    for (auto* b : panel_->card(Card::grain)->body()->findChildren<QAbstractButton*>()) {
      // Opening the block adds its rows to the card, so this comes before the pickers are
      // collected.
      if (b->text() == "ADVANCED") QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(20, b->height() / 2));
    }
    const QList<QComboBox*> pickers = all<QComboBox>(panel_->card(Card::grain)->body());
    QVERIFY(!pickers.isEmpty());
    QComboBox* picker = pickers.first();
    QScrollBar* bar = panel_->scrollArea()->verticalScrollBar();
    panel_->scrollArea()->ensureWidgetVisible(picker);
    const int index = picker->currentIndex();
    // Read after ensureWidgetVisible(), which may itself scroll the panel; otherwise that movement
    // could pass for the effect of the wheel.
    const int top = bar->value();
    const app::Recipe before = model_->recipe();
    const QPointF at = QRectF(picker->rect()).center();
    // Two notches down and one up, so the turns do not cancel out. If the panel already rests at
    // its lower end, the first two change nothing and the last one still moves it.
    for (int notch : {-120, -120, 120}) {
      QWheelEvent wheel(at, picker->mapToGlobal(at), QPoint(), QPoint(0, notch), Qt::NoButton,
                        Qt::NoModifier, Qt::NoScrollPhase, false);
      // As the platform delivers it (sendEvent would mark it synthetic), so a turn the
      // picker leaves travels on to its parents.
      QSpontaneKeyEvent::setSpontaneous(&wheel);
      qApp->notify(picker, &wheel);
    }
    QCOMPARE(picker->currentIndex(), index);
    QVERIFY(model_->recipe() == before);
    QCOMPARE(model_->undoDepth(), std::size_t(0));
    QVERIFY(bar->value() != top);  // the turns went to the panel instead
  }

  void aSwitchedOffBasicIgnoresInput() {
    open();
    views::SectionCard* card = panel_->card(Card::basic);
    QTest::mouseClick(card->toggle(), Qt::LeftButton);
    QVERIFY(model_->basicBypassed());
    // Taken after the switch was clicked, so the later comparison concerns only the click on the
    // slider, whether or not the switch records a step of its own.
    const std::size_t depth = model_->undoDepth();
    views::ParamSlider* exposure = sliders(Card::basic).at(0);
    const QPoint at = exposure->mapTo(panel_.get(), onTrack(exposure, 0.9));
    QTest::mouseClick(panel_->window(), Qt::LeftButton, {}, panel_->mapTo(panel_->window(), at));
    QCOMPARE(model_->recipe().basicTone.exposure, 0.0);
    QCOMPARE(model_->undoDepth(), depth);
  }

  void valueTexts() {
    open();
    setRecipe([](app::Recipe& r) {
      r.basicTone.exposure = 1.5;
      r.updateFinish([](app::FinishParams& p) {
        p.vignette = 0.35;
        p.saturation = 1.25;
      });
    });
    QCOMPARE(sliders(Card::basic).at(0)->displayedText(), QString("+1.50 EV"));
    QVERIFY(panel_->card(Card::basic)->modified());
    // FINISH is still collapsed here, so the modified mark has to come from the recipe and not
    // from the card's rows.
    QVERIFY(panel_->card(Card::finish)->modified());
    QVERIFY(!panel_->card(Card::color)->modified());
    QTest::mouseClick(panel_->card(Card::finish), Qt::LeftButton, {},
                      panel_->card(Card::finish)->disclosureRect().center().toPoint());
    QVERIFY(panel_->flag(Flag::finish));
    const QList<views::ParamSlider*> finish = sliders(Card::finish);
    QCOMPARE(finish.size(), 3);
    // Percent rows show the stored value times 100: the vignette of 0.35 reads 35%, and the
    // saturation of 1.25, in the third row, reads 125%.
    QCOMPARE(finish.at(0)->displayedText(), QString("35%"));
    QCOMPARE(finish.at(2)->displayedText(), QString("125%"));
  }

  void theHeaderWithAndWithoutAVideo() {
    open();
    HeaderCard* header = panel_->headerCard();
    QVERIFY(!header->videoBlock());
    QCOMPARE(header->nameLabel()->text(), QString::fromStdString(model_->recipe().name).toUpper());
    // 30 frames per second and 300 frames, so ten seconds. The playhead counts frames: 90 below is
    // 90 / 30 = 3.0 s, the value the Start button writes.
    auto video = std::make_shared<app::testing::FakeVideoMedia>(QSize(64, 36), 30, 300);
    model_->setVideoSource(video);
    QVERIFY(header->videoBlock());
    QVERIFY(header->videoBlock()->isVisible());
    QVERIFY(!header->startSlider()->isVisible());
    // RANGE shows the window rows; the Start button writes the playhead time.
    QTest::mouseClick(header->range(), Qt::LeftButton, {},
                      QPoint(header->range()->width() * 3 / 4, 15));
    QVERIFY(model_->recipe().timeWindow);
    QVERIFY(header->startSlider()->isVisible());
    model_->setPlayhead(90);
    QTest::mouseClick(header->startButton(), Qt::LeftButton);
    QCOMPARE(model_->recipe().timeWindow->start, 3.0);
    QCOMPARE(header->startSlider()->displayedText(), QString("3.00 s"));
    // Pin: the moment's row appears and the neutral recipe becomes current.
    setRecipe([](app::Recipe& r) { r.id = "look"; });
    QVERIFY(header->pinButton()->isEnabled());
    QTest::mouseClick(header->pinButton(), Qt::LeftButton);
    QCOMPARE(model_->moments().size(), std::size_t(1));
    QCOMPARE(model_->recipe().id, std::string("original"));
    // Pinning has made the neutral recipe current, and that one cannot be pinned, so the button
    // goes off again by itself.
    QVERIFY(!header->pinButton()->isEnabled());
    QCOMPARE(header->momentEditButtons().size(), std::size_t(1));
    QVERIFY(header->momentEditButtons()[0]->text().endsWith(QString::fromUtf8("3.0\u20131.0 s")));
    QTest::mouseClick(header->momentRemoveButtons()[0], Qt::LeftButton);
    QCOMPARE(model_->moments().size(), std::size_t(0));
    QCOMPARE(header->momentEditButtons().size(), std::size_t(0));
    model_->setVideoSource(nullptr);
    QVERIFY(!header->videoBlock());
  }

  void pinIsDisabledOnTheOriginal() {
    open();
    model_->setVideoSource(std::make_shared<app::testing::FakeVideoMedia>(QSize(64, 36), 30, 300));
    model_->setRecipe(app::Recipe::neutral());
    HeaderCard* header = panel_->headerCard();
    QVERIFY(!header->pinButton()->isEnabled());
    QVERIFY(!header->star()->isVisible());
    // A click on the disabled button must leave the model alone: no moment and no undo step.
    QTest::mouseClick(header->pinButton(), Qt::LeftButton);
    QVERIFY(model_->moments().empty());
    QVERIFY(!model_->canUndo());
  }

  void theStarTogglesAFavourite() {
    // Set before the panel opens, because the star is hidden while the original is current.
    setRecipe([](app::Recipe& r) { r.id = "film-look"; });
    open();
    QAbstractButton* star = panel_->headerCard()->star();
    QVERIFY(star->isVisible());
    QTest::mouseClick(star, Qt::LeftButton);
    QVERIFY(model_->favorites().contains("film-look"));
    QTest::mouseClick(star, Qt::LeftButton);
    QVERIFY(!model_->favorites().contains("film-look"));
    // Favourites live outside the undo history, so neither click leaves a step.
    QVERIFY(!model_->canUndo());
  }

  // The shared rows the module cards build, on a body of their own.
  void sharedRows() {
    Flags flags;
    // No panel is there to refresh the rows when the model changes, so the test calls syncs.run()
    // itself wherever a widget has to catch up with the recipe.
    SyncList syncs;
    CardKit kit(*model_, flags, syncs);
    int relayouts = 0;
    kit.setRelayout([&] { ++relayouts; });
    // Declared after flags, syncs and kit and therefore destroyed before them, so the rows never
    // outlive the objects they were built with.
    std::unique_ptr<QWidget> body(kit.body());

    // Picker: an unknown stored text selects nothing and stays until a choice.
    const std::vector<Option> options = {{"normal", "Normal"}, {"screen", "Screen"}};
    setRecipe([](app::Recipe& r) { r.masterBlend = "overlay"; });
    QComboBox* picker = kit.pickerRow(
        body.get(), same("Blend"),
        choiceBinding(*model_, [](const app::Recipe& r) { return r.masterBlend.value_or("normal"); },
                      [](app::Recipe& r, std::string_view v) { r.masterBlend = std::string(v); }),
        options);
    QCOMPARE(picker->currentIndex(), -1);
    // Emitted by hand because QComboBox sends activated only for a user's choice, not when code
    // sets the index. The handler writes "screen", the option at index 1.
    emit picker->activated(1);
    QCOMPARE(model_->recipe().masterBlend, std::optional<std::string>("screen"));
    syncs.run();
    QCOMPARE(picker->currentIndex(), 1);

    // Override: "auto" without the module; a tick creates it with the row's default.
    const OverrideRow row{same("Ghosting"), 0, 1, 0.3, 2, {}, {}};
    QWidget* overrideRow = kit.overrideRow(body.get(), row, vhsOverride(&app::VhsAdvanced::ghosting));
    body->resize(320, 200);
    body->show();
    views::ParamSlider* slider = all<views::ParamSlider>(overrideRow).at(0);
    QVERIFY(!slider->isVisible());
    auto* box = overrideRow->findChildren<QAbstractButton*>().at(0);
    QTest::mouseClick(box, Qt::LeftButton);
    QCOMPARE(model_->recipe().vhs()->advanced.ghosting, std::optional<double>(0.3));
    syncs.run();
    QVERIFY(slider->isVisible());
    QCOMPARE(slider->displayedText(), QString("0.30"));
    QTest::mouseClick(box, Qt::LeftButton);
    // Unticking clears only the value. The module that the first tick created stays, so vhs() can
    // still be dereferenced.
    QVERIFY(!model_->recipe().vhs()->advanced.ghosting);
    syncs.run();
    QVERIFY(!slider->isVisible());
    // One request when the slider appeared and one when it went away; the sync that only moved the
    // picker asked for none.
    QCOMPARE(relayouts, 2);

    // ADVANCED: the content exists only while the flag is on.
    int built = 0;
    QWidget* button = kit.advancedDisclosure(body.get(), Flag::vhsAdvanced, [&](QWidget* content) {
      ++built;
      kit.slider(content, views::SliderSpec{}, macro(*model_, &app::VhsMacros::noise));
    });
    QCOMPARE(built, 0);
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(flags[Flag::vhsAdvanced]);
    QCOMPARE(built, 1);
    // The override's slider counts although it is hidden; the second one is the block's own.
    QCOMPARE(all<views::ParamSlider>(body.get()).size(), 2);
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(!flags[Flag::vhsAdvanced]);
    // The closed content is deleted later, through a posted event, and no event loop runs between
    // these lines. Without this call the slider would still be found and the count would stay at
    // 2.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(all<views::ParamSlider>(body.get()).size(), 1);
    // The picker's choice, the tick and the untick. Opening and closing the block is panel state
    // and records nothing.
    QCOMPARE(model_->undoDepth(), std::size_t(3));

    // With its real duration the chevron turns and the block unrolls over 0.15 s; the
    // content exists from the first frame and is deleted when it has rolled up.
    views::Motion::setInstant(false);
    auto* turn = button->findChild<QVariantAnimation*>();
    QVERIFY(turn);
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(flags[Flag::vhsAdvanced]);
    QCOMPARE(built, 2);
    QCOMPARE(turn->duration(), 150);
    QCOMPARE(turn->easingCurve(), views::Motion::easeOut());
    QCOMPARE(turn->state(), QAbstractAnimation::Running);
    // Runs the event loop until the animation ends; a plain comparison would see it still running.
    QTRY_COMPARE(turn->state(), QAbstractAnimation::Stopped);
    const auto holders = all<views::Unroll>(body.get());
    QCOMPARE(holders.size(), 1);
    QCOMPARE(holders[0]->maximumHeight(), QWIDGETSIZE_MAX);  // back under the layout
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(!flags[Flag::vhsAdvanced]);
    // Still two right after the click, since the content has to last while the block rolls up; the
    // next line waits for its deletion. The holder itself stays and is only hidden.
    QCOMPARE(all<views::ParamSlider>(body.get()).size(), 2);
    QTRY_COMPARE(all<views::ParamSlider>(body.get()).size(), 1);
    QVERIFY(!holders[0]->isVisibleTo(body.get()));
    views::Motion::setInstant(true);
  }

  // Nothing is cut, in either language: every slider row shows either end of its range and
  // its default whole, measured with the type it is drawn in; the titles of every segmented
  // choice fit their segments; a title in the "auto" state too long for its column ends in
  // "…"; a recipe name of three lines shows two, from the top, the second ending in "…".
  void nothingIsCut() {
    for (app::Language language : app::allLanguages) {
      model_->setLanguage(language);
      model_->setRecipe(app::Recipe::neutral());
      // Two hours: the time window's rows reach 7200 s.
      model_->setVideoSource(std::make_shared<app::testing::FakeVideoMedia>(
          QSize(640, 360), 25, 25 * 7200, false));
      open();
      for (Card c : allCards) {
        views::SectionCard* card = panel_->card(c);
        // The click toggles, so a card that is already open is left alone.
        if (!panel_->flag(flagOf(c)))
          QTest::mouseClick(card, Qt::LeftButton, {}, card->disclosureRect().center().toPoint());
        for (auto* b : card->body()->findChildren<QAbstractButton*>()) {
          if (b->text() == "ADVANCED") QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(20, 8));
        }
      }
      QTest::mouseClick(panel_->headerCard()->range(), Qt::LeftButton, {},
                        panel_->headerCard()->range()->segment(1).center().toPoint());
      QVERIFY(model_->recipe().timeWindow);

      // The overrides, all "auto" on the neutral recipe.
      const QString overrideHelp = QString::fromUtf8(kOverrideHelp.text().c_str());
      QList<QAbstractButton*> ticks;
      for (auto* b : panel_->findChildren<QAbstractButton*>())
        if (b->toolTip() == overrideHelp) ticks << b;
      // Guards the search: if the tooltip matched nothing, the loops over the ticks would pass
      // without testing anything.
      QVERIFY(ticks.size() >= 20);
      for (views::LinesLabel* label : all<views::LinesLabel>(panel_.get())) {
        // The recipe name may take two lines, so it is left out here and measured at the end of
        // the round.
        if (!label->isVisible() || label == panel_->headerCard()->nameLabel()) continue;
        const QStringList lines = label->lines();
        QCOMPARE(lines.size(), 1);
        QVERIFY2(QFontMetricsF(label->textFont()).horizontalAdvance(lines[0]) <= label->width(),
                 qPrintable(label->text()));
        // A drawn line that differs from the full text was shortened, and must show that with the
        // ellipsis.
        if (lines[0] != label->text()) QVERIFY(lines[0].endsWith(QChar(0x2026)));
      }
      // Each tick sets its value, so every slider of the panel is shown.
      for (QAbstractButton* tick : ticks) QTest::mouseClick(tick, Qt::LeftButton);
      // Laying out the new sliders can post further layout events, so a few passes let the widths
      // settle before they are measured.
      for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
      const QFontMetricsF valueType(views::ParamSlider::valueFont());
      int rows = 0;
      for (views::ParamSlider* s : all<views::ParamSlider>(panel_.get())) {
        if (!s->isVisible()) continue;
        ++rows;
        QVERIFY2(s->trackRect().width() > 40,
                 qPrintable(QString("%1: %2").arg(s->accessibleName()).arg(s->trackRect().width())));
        const auto fits = [&](const char* how) {
          const QString shown = s->displayedText();
          QVERIFY2(valueType.horizontalAdvance(shown) <= s->valueRect().width(),
                   qPrintable(QString("%1 %2: %3 in %4")
                                  .arg(s->accessibleName(), QString(how), shown)
                                  .arg(s->valueRect().width())));
        };
        // Both numbers lie far outside any row's range, so committing them leaves the slider at
        // its lower and then its upper end, whatever the range is.
        for (const char* typed : {"-1e300", "1e300"}) {
          s->startEditing();
          // The field belongs to the editing state, so startEditing() has to come first.
          s->field()->setText(typed);
          s->commitText();
          fits(typed);
        }
        // A double click on the title resets the row to its default.
        QTest::mouseDClick(s, Qt::LeftButton, {}, s->titleRect().center().toPoint());
        fits("default");
      }
      QVERIFY(rows >= 90);
      // Exposure at its top shows its sign.
      views::ParamSlider* exposure = sliders(Card::basic).at(0);
      exposure->startEditing();
      exposure->field()->setText("0.4");
      exposure->commitText();
      QCOMPARE(exposure->displayedText(), QString("+0.40 EV"));

      for (views::Segmented* choice : all<views::Segmented>(panel_.get())) {
        const QFontMetricsF titleType(views::Segmented::titleFont());
        for (int i = 0; i < choice->titles().size(); ++i) {
          QVERIFY2(titleType.horizontalAdvance(choice->titles()[i]) <= choice->segment(i).width(),
                   qPrintable(choice->titles()[i]));
        }
      }

      views::LinesLabel* name = panel_->headerCard()->nameLabel();
      setRecipe([](app::Recipe& r) {
        r.name = "A very long name for a look that someone saved after an evening of tuning";
      });
      for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
      const QStringList lines = name->lines();
      QCOMPARE(lines.size(), 2);
      QVERIFY(lines[1].endsWith(QChar(0x2026)));
      QCOMPARE(name->height(), name->heightForWidth(name->width()));
      // Two lines rounded up to whole pixels: a line spacing of 13.3 gives 26.6 and so a height of
      // 27.
      QCOMPARE(name->height(), int(std::ceil(2 * QFontMetricsF(name->textFont()).lineSpacing())));
      // The panel goes before the next round changes the language and recipe, so open() builds one
      // from scratch in the new language.
      panel_.reset();
      model_->setVideoSource(nullptr);
    }
  }

  void blendAndMaster() {
    open();
    HeaderCard* header = panel_->headerCard();
    views::Segmented* blend = header->blend();
    // SCREEN is the second of five segments.
    QTest::mouseClick(blend, Qt::LeftButton, {}, blend->segment(1).center().toPoint());
    QCOMPARE(model_->recipe().masterBlend, std::optional<std::string>("screen"));
    views::MasterSlider* master = header->master();
    const QRectF bar = master->barRect();
    QTest::mousePress(master, Qt::LeftButton, {}, QPoint(int(bar.width() * 0.2), int(bar.center().y())));
    QTest::mouseMove(master, QPoint(int(bar.width() * 0.4), int(bar.center().y())));
    QTest::mouseRelease(master, Qt::LeftButton, {}, QPoint(int(bar.width() * 0.4), int(bar.center().y())));
    // The pointer position is cut to whole pixels, so the mix is only near 0.4: on a bar 203 wide,
    // 81.2 becomes 81, or about 0.399.
    QVERIFY(std::abs(model_->recipe().masterMix - 0.4) < 0.02);
    // One step for the blend click and one for the whole master drag.
    QCOMPARE(model_->undoDepth(), std::size_t(2));
  }
};

// The class is declared in a source file, so its moc output has to be included after it.
QTEST_MAIN(InspectorTest)
#include "inspector_qtest.moc"
