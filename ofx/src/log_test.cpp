/*
 * Checks how a log message reaches the disk: the first test covers the escaping alone, the others
 * call append_line on paths in a new temporary folder. Each LogFile test gets its own folder, and
 * the file is read back to prove what was written or left alone.
 */
#include "log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace obvara {
namespace {

TEST(LogEscape, ControlCharactersKeepOneLine) {
  // Strings with a length, not C strings: one input holds a zero byte, at which a C string would
  // end.
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"plain текст", "plain текст"},
      {"a\nb", "a\\nb"},
      {"a\r\n", "a\\r\\n"},
      {"tab\there", "tab\\there"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"\x1b[31m", "\\x1B[31m"},
      {"del\x7f", "del\\x7F"},
      {"back\\slash", "back\\slash"},
  };
  for (const Case& c : cases) EXPECT_EQ(escape_controls(c.in), c.out) << c.in;
}

class LogFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/obvara-log-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  std::string path(const char* name) const { return dir_ + "/" + name; }
  static std::string read(const std::string& p) {
    std::ifstream f(p);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  std::string dir_;
};

TEST_F(LogFile, CreatesPrivateFileAndAppendsLines) {
  const std::string p = path("log");
  EXPECT_TRUE(append_line(p.c_str(), "first"));
  // The line feed inside the message turns into a backslash and an n, so two calls leave exactly
  // two line feeds.
  EXPECT_TRUE(append_line(p.c_str(), "second\nline"));
  EXPECT_EQ(read(p), "first\nsecond\\nline\n");
  struct stat info{};
  ASSERT_EQ(stat(p.c_str(), &info), 0);
  // The mask drops the file type bits, leaving the permissions.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(LogFile, RefusesSymbolicLinksHardLinksFoldersAndPipes) {
  const std::string target = path("target");
  { std::ofstream(target) << "keep\n"; }
  const std::string link = path("link");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  EXPECT_FALSE(append_line(link.c_str(), "x"));
  EXPECT_EQ(read(target), "keep\n");

  // A second name for another file of this user: the file keeps its content, by either name.
  const std::string hard = path("hard");
  ASSERT_EQ(::link(target.c_str(), hard.c_str()), 0);
  EXPECT_FALSE(append_line(hard.c_str(), "x"));
  EXPECT_EQ(read(target), "keep\n");

  const std::string folder = path("folder");
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  EXPECT_FALSE(append_line(folder.c_str(), "x"));

  const std::string fifo = path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // With O_NONBLOCK, a write-only open of a pipe without a reader fails instead of waiting.
  EXPECT_FALSE(append_line(fifo.c_str(), "x"));  // returns at once, no reader needed

  // O_CREAT makes the file, not its parent folder.
  EXPECT_FALSE(append_line(path("missing/log").c_str(), "x"));
}

}  // namespace
}  // namespace obvara
