/*
 * Checks the settings texts against fixed strings, and the GPU and version lines against what the
 * engine itself reports, so the tests do not depend on the machine's hardware or the engine's
 * version. They have no fixture, and each test that needs a language sets it itself.
 */
#include "kinoro/views/panels/settings_rules.h"

#include "kinoro/app/app_model.h"
#include "kinoro/app/language.h"
#include "kinoro.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kinoro::views::panels {
namespace {

using app::Language;

TEST(SettingsRulesTest, QualitiesInOrderWithNotesInTheLanguageOfTheirMaking) {
  // Both lists are made before anything is compared: the English one must keep its English notes
  // after the language has changed to Russian.
  app::L::setCurrent(Language::en);
  const std::vector<PreviewQuality> en = previewQualities();
  app::L::setCurrent(Language::ru);
  const std::vector<PreviewQuality> ru = previewQualities();
  // The sizes are asserted, not just expected, because the loop below indexes four entries of each
  // list.
  ASSERT_EQ(en.size(), 4u);
  ASSERT_EQ(ru.size(), 4u);
  const std::int64_t sides[] = {854, 1280, 1600, 2560};
  const char* titles[] = {"854 px", "1280 px", "1600 px", "2560 px"};
  const char* enNotes[] = {"Fast. Same size as video playback.", "The middle ground.",
                           "The default.", "For a large display. Noticeably slower."};
  const char* ruNotes[] = {"Быстро. Как при воспроизведении видео.", "Середина.",
                           "По умолчанию.", "Для крупного монитора. Заметно медленнее."};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(en[i].longSide, sides[i]);
    EXPECT_EQ(en[i].title, titles[i]);
    EXPECT_EQ(ru[i].title, titles[i]);
    EXPECT_EQ(en[i].note, QString::fromUtf8(enNotes[i]));
    EXPECT_EQ(ru[i].note, QString::fromUtf8(ruNotes[i]));
  }
}

TEST(SettingsRulesTest, EngineLineCarriesTheVersion) {
  const QString version = QString::fromUtf8(kn_engine_version());
  // An empty version would let the comparison below pass without showing that a version is there.
  ASSERT_FALSE(version.isEmpty());
  EXPECT_EQ(engineLine(), QString::fromUtf8("OBVARA STUDIO · effect-core ") + version);
}

TEST(SettingsRulesTest, DeviceLineFollowsTheGpuSwitch) {
  QTemporaryDir dir;
  app::AppModel model(std::make_shared<app::SettingsStore>(dir.filePath("settings.ini")));
  for (Language lang : app::allLanguages) {
    app::L::setCurrent(lang);
    // With the switch off the line must read as if there were no GPU, even on a machine that has
    // one.
    model.setUseGPU(false);
    EXPECT_EQ(gpuDeviceLine(), QString::fromUtf8(app::L::text("Видеокарта не найдена",
                                                              "No GPU found")));
    model.setUseGPU(true);
    char* name = kn_gpu_name();
    // On a machine without a GPU the expected text is the "not found" message, so the test holds
    // there too.
    const QString expected = name ? QString::fromUtf8(name)
                                  : QString::fromUtf8(app::L::text("Видеокарта не найдена",
                                                                   "No GPU found"));
    kn_string_free(name);
    EXPECT_EQ(gpuDeviceLine(), expected);
  }
  // Leaves Russian as the current language for whatever runs next in this process.
  app::L::setCurrent(Language::ru);
}

}  // namespace
}  // namespace kinoro::views::panels
