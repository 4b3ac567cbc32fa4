/*
 * Checks readFolderFiles against a real folder on disk. The fixture makes Presets inside a
 * temporary root, which leaves room for a file beside the folder that a link can lead out to. The
 * result is compared in two parts: the files read, with their content, and the ones skipped, with
 * the reason.
 */
#include "kinoro/app/folder_files.h"
#include "kinoro/testing/temp_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace kinoro::app {
namespace {

class FolderFilesTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(mkdir(folder_.c_str(), 0700), 0); }
  static void write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  std::string in(const std::string& name) const { return folder_ + "/" + name; }

  // Members are initialised in the order they are declared, so temp_ must come before the two
  // paths taken from it.
  kinoro::testing::TempFolder temp_;
  const std::string root_ = temp_.path();
  const std::string folder_ = temp_ / "Presets";
};

TEST_F(FolderFilesTest, ReadsRegularFilesWithinTheLimitAndNamesTheOthers) {
  constexpr std::size_t kLimit = 64;
  write(in("a.json"), "{}");
  write(in("b.JSON"), "{}");
  write(in("notes.txt"), "{}");
  // A file of exactly the limit is still read: 64 bytes pass, 65 are skipped.
  write(in("exact.json"), std::string(kLimit, ' '));
  write(in("large.json"), std::string(kLimit + 1, ' '));
  ASSERT_EQ(mkfifo(in("pipe.json").c_str(), 0600), 0);
  ASSERT_EQ(mkdir(in("folder.json").c_str(), 0700), 0);
  write(root_ + "/outside.json", "{\"secret\": 1}");
  // A link's target is resolved from the folder that holds the link, so this one leads to
  // outside.json in root_.
  ASSERT_EQ(symlink("../outside.json", in("out-link.json").c_str()), 0);
  ASSERT_EQ(symlink("a.json", in("in-link.json").c_str()), 0);
  ASSERT_EQ(symlink("pipe.json", in("pipe-link.json").c_str()), 0);
  ASSERT_EQ(symlink("missing", in("dangling.json").c_str()), 0);
  const std::string latin1 = "caf\xE9.json";  // not UTF-8
  write(in(latin1), "{\"name\": \"x\"}");

  const FolderFiles listing = readFolderFiles(folder_, ".json", kLimit);
  std::vector<std::pair<std::string, std::string>> read;
  for (const FolderFile& f : listing.files) {
    read.emplace_back(f.name, f.content);
    EXPECT_EQ(f.path, in(f.name));
  }
  // The order counts: exact.json was written before the Latin-1 name but is listed after it, by
  // name. b.JSON and notes.txt are in neither list, since the suffix is matched with its case.
  EXPECT_EQ(read, (std::vector<std::pair<std::string, std::string>>{
                      {"a.json", "{}"},
                      {latin1, "{\"name\": \"x\"}"},
                      {"exact.json", std::string(kLimit, ' ')},
                      {"in-link.json", "{}"},
                  }));
  std::vector<std::pair<std::string, std::string>> skipped;
  for (const SkippedFile& f : listing.skipped) skipped.emplace_back(f.name, f.reason);
  // Also by name, byte by byte: '-' sorts before '.', so pipe-link.json comes ahead of pipe.json.
  EXPECT_EQ(skipped, (std::vector<std::pair<std::string, std::string>>{
                         {"dangling.json", "a link to nothing"},
                         {"folder.json", "not a regular file"},
                         {"large.json", "larger than 64 bytes"},
                         {"out-link.json", "a link out of the folder"},
                         {"pipe-link.json", "not a regular file"},
                         {"pipe.json", "not a regular file"},
                     }));
}

TEST_F(FolderFilesTest, AFolderThatCannotBeListedGivesNothing) {
  const FolderFiles listing = readFolderFiles(in("missing"), ".json", 64);
  EXPECT_TRUE(listing.files.empty());
  EXPECT_TRUE(listing.skipped.empty());
}

}  // namespace
}  // namespace kinoro::app
