// The module cards in a real panel under mouse events on the offscreen platform: one undo
// step per gesture, rows that follow the open video, and a language switch that changes
// only the texts that have two forms.

#include "kinoro/inspector/inspector.h"
#include "kinoro/inspector/module_cards.h"

#include "kinoro/app/app_model.h"
#include "kinoro/app/testing/fake_video_media.h"
#include "kinoro/app/theme.h"
#include "kinoro/views/controls.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace kinoro::inspector {
namespace {

constexpr Card kModuleCards[] = {Card::camcorder, Card::film,  Card::vhs,   Card::damage,
                                 Card::grain,     Card::audio, Card::glitch};

// The controls carry no meta-object of their own, so they are found by their C++ type.
// Every text with two forms that the module cards show as a label or a tooltip.
std::set<std::pair<std::string, std::string>> translatedPairs() {
  std::set<std::pair<std::string, std::string>> pairs;
  auto add = [&pairs](Text2 t) {
    if (std::string(t.ru) != t.en) pairs.insert({t.ru, t.en});
  };
  auto rows = [&add](const auto& table) {
    for (const auto& row : table) {
      if constexpr (requires { row.row; }) {
        add(row.row.title);
        add(row.row.help);
      } else {
        add(row.title);
        add(row.help);
      }
    }
  };
  rows(kCamcorderRows);
  rows(kFilmRows);
  rows(kVhsRows);
  rows(kConditionRows);
  rows(kVhsOverrides);
  rows(kDamageRows);
  rows(kGrainRows);
  rows(kGrainAdvancedRows);
  rows(kAudioRows);
  rows(kGlitchRows);
  rows(kStutterRows);
  rows(kGlitchOverrides);
  for (Text2 t : {kCamcorderNote, kFilmNote, kSensorHelp, kOverridesHeader, kNoiseByLumaCaption,
                  kAudioVideoOnlyNote, kAudioNoTrackNote, kGlitchNote, kStrobeDelayRow.title,
                  kStrobeDelayRow.help, kAuto, kOverrideHelp})
    add(t);
  // A slider without a help text shows the control's own tooltip.
  add({"Двойной клик — сброс", "Double-click to reset"});
  return pairs;
}

}  // namespace

class CardsTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir_;
  std::unique_ptr<AppModel> model_;
  std::unique_ptr<Inspector> panel_;

  views::SectionCard* card(Card c) const { return panel_->card(c); }

  void expand(Card c) {
    if (!panel_->flag(flagOf(c))) {
      views::SectionCard* k = card(c);
      QTest::mouseClick(k, Qt::LeftButton, {}, k->disclosureRect().center().toPoint());
    }
    QVERIFY(card(c)->body());
  }

  // Clicks the card's ADVANCED button open.
  void openAdvanced(Card c) {
    for (auto* b : card(c)->body()->findChildren<QAbstractButton*>()) {
      if (b->text() == "ADVANCED") {
        QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(20, b->height() / 2));
        return;
      }
    }
    QFAIL("no ADVANCED button");
  }

  void expandAll() {
    for (Card c : kModuleCards) expand(c);
    openAdvanced(Card::vhs);
    openAdvanced(Card::grain);
    openAdvanced(Card::glitch);
    QApplication::processEvents();
  }

  std::vector<views::ParamSlider*> sliders(Card c) const {
    std::vector<views::ParamSlider*> out;
    for (auto* w : card(c)->body()->findChildren<QWidget*>())
      if (auto* s = dynamic_cast<views::ParamSlider*>(w)) out.push_back(s);
    return out;
  }

  static void dragAcross(QWidget* w, QRectF along) {
    const int y = static_cast<int>(along.center().y());
    const int x0 = static_cast<int>(along.left() + 4);
    QTest::mousePress(w, Qt::LeftButton, {}, QPoint(x0, y));
    for (int dx : {20, 45, 70}) QTest::mouseMove(w, QPoint(x0 + dx, y));
    QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(x0 + 70, y));
  }

  // Label texts and tooltips of the module cards, in widget order.
  std::vector<QString> texts() const {
    std::vector<QString> out;
    for (Card c : kModuleCards) {
      for (QWidget* w : card(c)->body()->findChildren<QWidget*>()) {
        if (auto* l = qobject_cast<QLabel*>(w)) out.push_back(l->text());
        if (!w->toolTip().isEmpty()) out.push_back(w->toolTip());
      }
    }
    return out;
  }

 private slots:
  void init() {
    QVERIFY(dir_.isValid());
    views::Motion::setInstant(true);
    app::L::setCurrent(app::Language::ru);
    app::Theme::setCurrent(app::Palette::classic());
    model_ = std::make_unique<AppModel>(
        std::make_shared<app::SettingsStore>(dir_.filePath("settings.ini")));
    panel_ = std::make_unique<Inspector>(*model_);
    panel_->resize(Inspector::kWidth, 900);
    panel_->show();
    expandAll();
  }

  void cleanup() {
    panel_.reset();
    model_.reset();
    app::L::setCurrent(app::Language::ru);
  }

  // A drag of a CAMCORDER slider writes many values and records one step.
  void sliderDragIsOneUndoStep() {
    views::ParamSlider* smear = sliders(Card::camcorder).front();
    dragAcross(smear, smear->trackRect());
    QCOMPARE(model_->undoDepth(), std::size_t{1});
    QVERIFY(model_->recipe().camcorder()->macros.sensorSmear > 0);
    model_->undo();
    QVERIFY(!model_->recipe().camcorder());
  }

  // A drag on the luminance strip is one step, and leaves the placement "everywhere".
  void stripDragIsOneUndoStep() {
    views::LuminanceStrip* strip = nullptr;
    for (auto* w : card(Card::grain)->body()->findChildren<QWidget*>())
      if (auto* s = dynamic_cast<views::LuminanceStrip*>(w)) strip = s;
    QVERIFY(strip);
    dragAcross(strip, strip->stripRect());
    QCOMPARE(model_->undoDepth(), std::size_t{1});
    const auto layer = model_->recipe().grain();
    QVERIFY(layer);
    QCOMPARE(QString::fromStdString(layer->placement), QStringLiteral("everywhere"));
    QVERIFY(layer->shadowAmount > 1);
  }

  // Ticking an override is one step; its slider then appears and a drag is one more.
  void overrideDragIsOneUndoStep() {
    const QString tickHelp = QString::fromUtf8(kOverrideHelp.text().c_str());
    QAbstractButton* tick = nullptr;
    for (auto* b : card(Card::vhs)->body()->findChildren<QAbstractButton*>()) {
      if (b->toolTip() == tickHelp) {
        tick = b;
        break;
      }
    }
    QVERIFY(tick);
    const std::size_t before = sliders(Card::vhs).size();
    int visibleBefore = 0;
    for (auto* s : sliders(Card::vhs)) visibleBefore += s->isVisible();
    QTest::mouseClick(tick, Qt::LeftButton);
    QApplication::processEvents();  // lets the shown slider take its width
    QCOMPARE(model_->undoDepth(), std::size_t{1});
    QCOMPARE(model_->recipe().vhs()->advanced.lumaCutHz, std::optional<double>(2000000));
    QCOMPARE(sliders(Card::vhs).size(), before);
    views::ParamSlider* shown = nullptr;
    int visibleAfter = 0;
    for (auto* s : sliders(Card::vhs)) {
      if (s->isVisible()) ++visibleAfter;
      if (s->isVisible() && s->displayedText() == "2000000") shown = s;
    }
    QCOMPARE(visibleAfter, visibleBefore + 1);
    QVERIFY(shown);
    dragAcross(shown, shown->trackRect());
    QCOMPARE(model_->undoDepth(), std::size_t{2});
    QVERIFY(*model_->recipe().vhs()->advanced.lumaCutHz != 2000000);
  }

  // Freeze and Stutter appear with a video; the AUDIO note follows its sound track.
  void rowsFollowTheVideo() {
    auto visibleSliders = [this](Card c) {
      int n = 0;
      for (auto* s : sliders(c)) n += s->isVisibleTo(card(c));
      return n;
    };
    auto visibleNote = [this](Text2 note) {
      const QString text = QString::fromUtf8(note.text().c_str());
      for (auto* l : card(Card::audio)->body()->findChildren<QLabel*>())
        if (l->text() == text && l->isVisibleTo(card(Card::audio))) return true;
      return false;
    };
    const int glitchRows = visibleSliders(Card::glitch);
    QVERIFY(visibleNote(kAudioVideoOnlyNote));
    QVERIFY(!visibleNote(kAudioNoTrackNote));
    model_->setVideoSource(std::make_shared<app::testing::FakeVideoMedia>(QSize(64, 36), 25, 50));
    QCOMPARE(visibleSliders(Card::glitch), glitchRows + 2);
    QVERIFY(!visibleNote(kAudioVideoOnlyNote));
    QVERIFY(visibleNote(kAudioNoTrackNote));
    model_->setVideoSource(
        std::make_shared<app::testing::FakeVideoMedia>(QSize(64, 36), 25, 50, true));
    QVERIFY(!visibleNote(kAudioVideoOnlyNote));
    QVERIFY(!visibleNote(kAudioNoTrackNote));
    model_->setVideoSource(nullptr);
    QCOMPARE(visibleSliders(Card::glitch), glitchRows);
    QVERIFY(visibleNote(kAudioVideoOnlyNote));
  }

  // While TAPE DAMAGE is switched off its rows take no input; on again, they do.
  void damageRowsAreInertWhileBypassed() {
    setCardSwitch(Card::damage, *model_, false);
    QApplication::processEvents();
    views::ParamSlider* wear = sliders(Card::damage).front();
    QVERIFY(wear->testAttribute(Qt::WA_TransparentForMouseEvents));
    setCardSwitch(Card::damage, *model_, true);
    QApplication::processEvents();
    wear = sliders(Card::damage).front();
    QVERIFY(!wear->testAttribute(Qt::WA_TransparentForMouseEvents));
    dragAcross(wear, wear->trackRect());
    QVERIFY(model_->recipe().vhs()->macros.tapeWear > 0);
  }

  // Switching the language rebuilds the panel with its cards and blocks still open; a
  // text changes exactly when it has two forms, and then to its other form.
  void languageSwitchChangesOnlyTranslatedTexts() {
    const std::vector<QString> ru = texts();
    model_->setLanguage(app::Language::en);
    QApplication::processEvents();
    QVERIFY(card(Card::glitch)->body());
    const std::vector<QString> en = texts();
    QCOMPARE(en.size(), ru.size());
    const auto pairs = translatedPairs();
    std::set<std::string> russianForms;
    for (const auto& p : pairs) russianForms.insert(p.first);
    int changed = 0;
    for (std::size_t i = 0; i < ru.size(); ++i) {
      const std::string r = ru[i].toStdString();
      const std::string e = en[i].toStdString();
      if (r != e) {
        ++changed;
        QVERIFY2(pairs.count({r, e}), (r + " -> " + e).c_str());
      } else {
        QVERIFY2(!russianForms.count(r), r.c_str());
      }
    }
    QVERIFY(changed > 100);
  }
};

}  // namespace kinoro::inspector

QTEST_MAIN(kinoro::inspector::CardsTest)
#include "cards_qtest.moc"
