/*
 * Runs Replacement on real files and checks the folder's listing, the content and the permissions
 * after each outcome. A destination must keep its old content until commit(), and for good if the
 * writer is refused or gives up, with no temporary name left behind by a writer that ends
 * normally. The main cases run under both namings, because an unnamed file is linked into the
 * folder only at commit while a hidden one is there from the start. Child processes act as writers
 * that run as another user or die midway.
 */
#include "kinoro/common/file_replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

#include "kinoro/testing/refusing_folder.h"
#include "kinoro/testing/temp_folder.h"

namespace kinoro::files {
namespace {

using Naming = Replacement::Naming;

class FileReplace : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.empty()); }

  std::string path(const std::string& name) const { return folder_ / name; }
  // Names starting with a dot are listed too, so a leftover temporary file makes a comparison
  // fail.
  std::set<std::string> entries() const {
    std::set<std::string> names;
    DIR* d = opendir(dir_.c_str());
    while (const dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.insert(name);
    }
    closedir(d);
    return names;
  }
  static std::string read(const std::string& p) {
    std::ifstream f(p);
    return {std::istreambuf_iterator<char>(f), {}};
  }
  static void write(const std::string& p, const std::string& text) { std::ofstream(p) << text; }
  static bool put(const Replacement& r, const std::string& text) {
    return ::write(r.fd(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
  }

  testing::TempFolder folder_;
  // Must stay declared after folder_: members are initialised in the order of their declaration,
  // and this one is bound through folder_.
  const std::string& dir_ = folder_.path();
};

constexpr Naming kNamings[] = {Naming::unnamed_when_possible, Naming::hidden_name};

TEST_F(FileReplace, TheFileTakesThePlaceOnlyAtCommitAndKeepsThePermissions) {
  for (const Naming naming : kNamings) {
    SCOPED_TRACE(static_cast<int>(naming));
    const std::string dest = path("picture.png");
    write(dest, "old");
    ASSERT_EQ(chmod(dest.c_str(), 0640), 0);
    {
      Replacement r(dest, naming);
      ASSERT_TRUE(r.ok()) << describe(r.failure());
      // Holds where the folder's file system takes O_TMPFILE; elsewhere the constructor falls back
      // to a hidden name even when an unnamed file was asked for.
      EXPECT_EQ(r.named(), naming == Naming::hidden_name);
      ASSERT_TRUE(put(r, "new"));
      EXPECT_EQ(read(dest), "old");
      // A library that opens the file by name writes the same file.
      std::ofstream(r.path(), std::ios::app) << "er";
      ASSERT_TRUE(r.commit()) << describe(r.failure());
    }
    EXPECT_EQ(read(dest), "newer");
    struct stat st {};
    ASSERT_EQ(stat(dest.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(entries(), std::set<std::string>{"picture.png"});

    // Abandoned: the destination keeps its content and nothing else stays.
    {
      Replacement r(dest, naming);
      ASSERT_TRUE(r.ok());
      ASSERT_TRUE(put(r, "lost"));
    }
    EXPECT_EQ(read(dest), "newer");
    EXPECT_EQ(entries(), std::set<std::string>{"picture.png"});
    unlink(dest.c_str());
  }
}

TEST_F(FileReplace, ANewFileGetsTheUsualPermissions) {
  // The mask acts when the constructor creates the file, so it is set before that: 0666 without
  // the bits of 027 leaves 0640.
  const mode_t mask = umask(027);
  {
    Replacement r(path("new.jpg"));
    ASSERT_TRUE(r.ok());
    ASSERT_TRUE(r.commit());
  }
  umask(mask);
  struct stat st {};
  ASSERT_EQ(stat(path("new.jpg").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(FileReplace, OnlyRegularFilesAreReplaced) {
  const std::string fifo = path("fifo.png");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string folder = path("folder.png");
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  const std::string link = path("link.png");
  ASSERT_EQ(symlink(fifo.c_str(), link.c_str()), 0);
  // The link is resolved to the pipe first and refused for what it reaches. The path ending in a
  // slash leaves an empty base name, which gives EISDIR before the destination is looked at.
  for (const std::string& dest : {fifo, folder, link, dir_ + "/"}) {
    SCOPED_TRACE(dest);
    for (const Naming naming : kNamings) {
      Replacement r(dest, naming);
      EXPECT_FALSE(r.ok());
      if (dest.back() == '/') {
        EXPECT_EQ(r.failure().code, EISDIR);
      } else {
        EXPECT_TRUE(r.failure().not_regular());
        EXPECT_EQ(describe(r.failure()), "not a regular file");
      }
    }
  }
  struct stat st {};
  ASSERT_EQ(stat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(entries(), (std::set<std::string>{"fifo.png", "folder.png", "link.png"}));

  // Made a pipe while the file was written: still refused, and the pipe stays.
  const std::string later = path("later.png");
  Replacement r(later);
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(mkfifo(later.c_str(), 0600), 0);
  // The constructor saw no destination, so it is the look just before the rename that finds the
  // pipe; renameat itself would have replaced it.
  EXPECT_FALSE(r.commit());
  EXPECT_TRUE(r.failure().not_regular());
  ASSERT_EQ(stat(later.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// A rename asks only the folder: a file its owner made read-only would lose its content
// to any export into a folder that takes new files.
TEST_F(FileReplace, AFileTheWriterMayNotWriteIsLeftAsItIs) {
  // Root writes any file, so the writer is an ordinary user (nobody) in a child process;
  // the folder takes new files from anyone.
  ASSERT_EQ(chmod(dir_.c_str(), 0777), 0);
  struct Case {
    mode_t mode;
    int failure;  // 0: replaced
  };
  for (const Case c : {Case{0444, EACCES}, Case{0666, 0}}) {
    for (const Naming naming : kNamings) {
      SCOPED_TRACE(::testing::Message() << (c.mode == 0444 ? "read-only" : "writable")
                                        << ", naming " << static_cast<int>(naming));
      const std::string dest = path("picture.png");
      write(dest, "kept");
      ASSERT_EQ(chmod(dest.c_str(), c.mode), 0);
      const pid_t child = fork();
      if (child == 0) {
        if (geteuid() == 0 &&
            (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0)) {
          _exit(100);
        }
        Replacement r(dest, naming);
        // The exit status carries the errno, which is how the parent sees EACCES. Code 0 becomes
        // 101 because a status of 0 means replaced; 100 and 102 mark a failed change of user and a
        // failed write or commit.
        if (!r.ok()) _exit(r.failure().code == 0 ? 101 : r.failure().code);
        if (!put(r, "new") || !r.commit()) _exit(102);
        _exit(0);
      }
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), c.failure);
      EXPECT_EQ(read(dest), c.failure == 0 ? "new" : "kept");
      EXPECT_EQ(entries(), std::set<std::string>{"picture.png"});
      unlink(dest.c_str());
    }
  }
}

TEST_F(FileReplace, ALinkToAFileReplacesTheFileAndStays) {
  const std::string target = path("target.png");
  write(target, "old");
  const std::string link = path("link.png");
  ASSERT_EQ(symlink("target.png", link.c_str()), 0);
  // The constructor resolves the link to target.png, so the rename at commit lands on that name
  // and the link is not touched.
  Replacement r(link);
  ASSERT_TRUE(r.ok());
  ASSERT_TRUE(put(r, "new"));
  ASSERT_TRUE(r.commit());
  EXPECT_EQ(read(target), "new");
  struct stat st {};
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// A writer killed before its commit: an unnamed file leaves nothing; a hidden one stays
// until the next replacement in the folder, which removes it but never the file of a
// writer still at work.
TEST_F(FileReplace, AKilledWriterLeavesNothingOrAFileTheNextOneRemoves) {
  // SIGKILL runs no destructor, so discard() gets no chance to unlink the file. The system closes
  // the descriptors, which releases the lock that marks a live writer. The result is true only if
  // that signal ended the child, so a failed setup, which exits with 1, is not taken for a kill.
  const auto killedWriter = [this](Naming naming) {
    const pid_t child = fork();
    if (child == 0) {
      Replacement r(path("movie.mp4"), naming);
      if (!r.ok() || !put(r, std::string(4096, 'x'))) _exit(1);
      raise(SIGKILL);
      _exit(2);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  };

  ASSERT_TRUE(killedWriter(Naming::unnamed_when_possible));
  EXPECT_EQ(entries(), std::set<std::string>{});

  ASSERT_TRUE(killedWriter(Naming::hidden_name));
  const std::set<std::string> left = entries();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left.begin()->rfind(".movie.mp4.kinoro-", 0), 0u) << *left.begin();
  // Names of the pattern that are not our writers' files stay too.
  const std::string other = path(".notes.kinoro-saved");
  write(other, "keep");
  ASSERT_EQ(mkdir(path(".clip.mov.kinoro-abcdef").c_str(), 0700), 0);

  // The constructor clears stale files before it makes its own, so the killed writer's file is
  // already missing from the listing below.
  Replacement working(path("other.png"), Naming::hidden_name);
  ASSERT_TRUE(working.ok());
  EXPECT_EQ(entries(), (std::set<std::string>{".notes.kinoro-saved", ".clip.mov.kinoro-abcdef",
                                              working.path().substr(dir_.size() + 1)}));
  // This clean-up meets working's file, whose name matches, and leaves it because flock with
  // LOCK_NB fails. Such a lock belongs to the open file and not to the process, so it also holds
  // against a second opening in the same process.
  Replacement next(path("movie.mp4"));
  ASSERT_TRUE(next.ok());
  EXPECT_EQ(entries().count(working.path().substr(dir_.size() + 1)), 1u);
  ASSERT_TRUE(working.commit());
  EXPECT_EQ(read(other), "keep");
}

TEST_F(FileReplace, AFolderThatRefusesGivesTheSystemsReason) {
  testing::RefusingFolder unwritable(path("unwritable"), testing::RefusingFolder::Kind::unwritable);
  testing::RefusingFolder full(path("full"), testing::RefusingFolder::Kind::full);
  if (unwritable.reason() == 0 && full.reason() == 0) {
    GTEST_SKIP() << "no folder that refuses writes can be made here";
  }
  for (const Naming naming : kNamings) {
    if (unwritable.reason() != 0) {
      Replacement r(unwritable.path() + "/a.png", naming);
      EXPECT_FALSE(r.ok());
      EXPECT_EQ(r.failure().code, unwritable.reason());
      EXPECT_EQ(describe(r.failure()),
                unwritable.reason() == EROFS ? "Read-only file system" : "Permission denied");
    }
    if (full.reason() != 0) {
      const std::string dest = full.path() + "/a.png";
      Replacement r(dest, naming);
      ASSERT_TRUE(r.ok());
      // Written until the disk is full.
      const std::string block(4096, 'x');
      int error = 0;
      // At most 64 blocks of 4096 bytes, 256 KiB in all: a folder with more room than that ends
      // the loop with error still 0 and fails the check below.
      for (int i = 0; i < 64 && error == 0; ++i) {
        if (::write(r.fd(), block.data(), block.size()) < 0) error = errno;
      }
      EXPECT_EQ(error, ENOSPC);
      EXPECT_EQ(describe(Failure{error}), "No space left on device");
    }
  }
}

}  // namespace
}  // namespace kinoro::files
