/*
 * Checks the parser on short texts, then the rebuilding of both lists, at the end with the index
 * the engine itself returns. Parser cases sit in one table and are compared field by field. The
 * list tests mostly compare ids alone, which shows membership and order at once.
 */
#include "presets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kinoro.h"

namespace obvara {
namespace {

struct IndexCase {
  const char* name;
  std::string index;
  std::vector<Preset> expected;
};

TEST(PresetIndex, LinesBecomeEntries) {
  const std::string dot = " \xC2\xB7 ";
  // In the last case the tabs are at 0 and 1, so all three fields are empty, yet the line has a
  // tab and still gives an entry.
  const std::vector<IndexCase> cases = {
      {"one line", "vhs-clean-sp\tVHS Clean SP\tvhs",
       {{"vhs-clean-sp", "vhs" + dot + "VHS Clean SP", "vhs"}}},
      {"trailing line feed adds nothing", "a\tA\tfilm\n", {{"a", "film" + dot + "A", "film"}}},
      {"empty text", "", {}},
      {"no second tab: name alone, no category", "a\tName", {{"a", "Name", ""}}},
      {"line without tab skipped", "junk\nb\tB\tvhs", {{"b", "vhs" + dot + "B", "vhs"}}},
      {"empty lines skipped", "\n\na\tA\tx\n\n", {{"a", "x" + dot + "A", "x"}}},
      {"category keeps further tabs", "a\tA\tc\td", {{"a", "c\td" + dot + "A", "c\td"}}},
      {"empty id and name", "\t\t", {{"", "", ""}}},
  };
  for (const IndexCase& c : cases) {
    const std::vector<Preset> got = parse_preset_index(c.index);
    // Ends the whole test on a mismatch, since the loop below indexes both vectors by the same i.
    ASSERT_EQ(got.size(), c.expected.size()) << c.name;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].id, c.expected[i].id) << c.name;
      EXPECT_EQ(got[i].label, c.expected[i].label) << c.name;
      EXPECT_EQ(got[i].category, c.expected[i].category) << c.name;
    }
  }
}

std::vector<std::string> ids(const std::vector<Preset>& list) {
  std::vector<std::string> out;
  for (const Preset& p : list) out.push_back(p.id);
  return out;
}

TEST(ChoiceLists, OverlaysMoveToTheirOwnList) {
  std::vector<Preset> presets, overlays;
  // Only "osd" matches the overlay category; b differs by a capital and c by a trailing space, so
  // both stay presets.
  rebuild_choice_lists(presets, overlays,
                       "a\tA\tvhs\nosd\tOSD\toverlay\nb\tB\tOverlay\nc\tC\toverlay ");
  EXPECT_EQ(ids(presets), (std::vector<std::string>{"original", "a", "b", "c"}));
  EXPECT_EQ(presets[0].label, "Original (bypass)");
  EXPECT_EQ(presets[0].category, "");
  EXPECT_EQ(ids(overlays), (std::vector<std::string>{"", "osd"}));
  EXPECT_EQ(overlays[0].label, "None");
}

TEST(ChoiceLists, WithoutIndexOnlyTheBypassAndOverlaysKept) {
  std::vector<Preset> presets, overlays;
  rebuild_choice_lists(presets, overlays, "a\tA\tvhs\nosd\tOSD\toverlay");
  rebuild_choice_lists(presets, overlays, nullptr);
  EXPECT_EQ(ids(presets), (std::vector<std::string>{"original"}));
  EXPECT_EQ(ids(overlays), (std::vector<std::string>{"", "osd"}));

  std::vector<Preset> fresh_presets, fresh_overlays;
  rebuild_choice_lists(fresh_presets, fresh_overlays, nullptr);
  // Lists never filled before stay without even the "None" entry.
  EXPECT_TRUE(fresh_overlays.empty());
}

// Empty text is not a null index: it passes the null check, so the overlays are reset too.
TEST(ChoiceLists, EmptyIndexGivesTheTwoFixedEntries) {
  std::vector<Preset> presets, overlays;
  rebuild_choice_lists(presets, overlays, "");
  EXPECT_EQ(ids(presets), (std::vector<std::string>{"original"}));
  EXPECT_EQ(ids(overlays), (std::vector<std::string>{""}));
}

TEST(ChoiceLists, TheEngineIndexGives39PresetsAnd9OverlaysTwiceAlike) {
  char* index = kn_preset_index();
  ASSERT_NE(index, nullptr);
  std::vector<Preset> presets, overlays;
  rebuild_choice_lists(presets, overlays, index);
  // Both counts include the fixed first entry: 38 presets and 8 overlays come from the index.
  EXPECT_EQ(presets.size(), 39u);
  EXPECT_EQ(overlays.size(), 9u);
  const std::vector<std::string> first = ids(presets);
  // Rebuilding filled lists must replace their entries; appending would give 78 and 18.
  rebuild_choice_lists(presets, overlays, index);
  EXPECT_EQ(ids(presets), first);
  EXPECT_EQ(overlays.size(), 9u);
  // The entries hold their own strings, so the text is needed only until the last rebuild.
  kn_string_free(index);
}

}  // namespace
}  // namespace obvara
