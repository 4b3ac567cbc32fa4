/*
 * Opens real entries of a temporary folder through InputFile and checks what it accepts, the
 * failure code it gives otherwise and the state of the descriptor it hands out. One test walks a
 * table of paths, pipes among them, that could hold up an open that waits. The others check that
 * path() outlives the file's name and that a bare name resolves inside a folder given by
 * descriptor.
 */
#include "kinoro/common/file_read.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <optional>
#include <string>

#include "kinoro/testing/fifo.h"
#include "kinoro/testing/temp_folder.h"

namespace kinoro::files {
namespace {

using Links = InputFile::Links;

// Reads on from the descriptor's current offset. A read error ends the loop just as the end of the
// file does, so it shows as missing text in the caller's comparison.
std::string read_all(int fd) {
  std::string bytes;
  char chunk[64];
  for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;) bytes.append(chunk, static_cast<std::size_t>(n));
  return bytes;
}

TEST(InputFile, OpensRegularFilesOnlyAndNeverWaits) {
  const kinoro::testing::TempFolder folder;
  ASSERT_FALSE(folder.path().empty());
  std::ofstream(folder / "photo.jpg") << "bytes";
  ASSERT_EQ(symlink("photo.jpg", (folder / "link.jpg").c_str()), 0);
  // The pipe need not exist yet: a link stores only its text, and this relative target is looked
  // up from the link's own folder when followed.
  ASSERT_EQ(symlink("pipe.png", (folder / "link-to-pipe.png").c_str()), 0);
  ASSERT_EQ(mkdir((folder / "folder.png").c_str(), 0755), 0);
  kinoro::testing::Fifo pipe(folder / "pipe.png");
  ASSERT_TRUE(pipe.made());

  struct Case {
    std::string path;
    Links links;
    std::optional<Failure> failure;  // none: opened
  };
  // The refused link gives ELOOP from the first look at the path, before any open. For the empty
  // path that look fails too, and the openat after it reports ENOENT.
  const Case cases[] = {
      {folder / "photo.jpg", Links::follow, std::nullopt},
      {folder / "link.jpg", Links::follow, std::nullopt},
      {folder / "link.jpg", Links::refuse, Failure{ELOOP}},
      {folder / "pipe.png", Links::follow, Failure{}},
      {folder / "link-to-pipe.png", Links::follow, Failure{}},
      {folder / "folder.png", Links::follow, Failure{}},
      {"/dev/null", Links::follow, Failure{}},
      {folder / "missing.png", Links::follow, Failure{ENOENT}},
      {"", Links::follow, Failure{ENOENT}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + (c.links == Links::refuse ? " (links refused)" : ""));
    std::optional<InputFile> file;
    ASSERT_TRUE(pipe.returnsInTime([&] { file.emplace(-1, c.path, c.links); }));
    ASSERT_EQ(file->ok(), !c.failure);
    if (c.failure) {
      EXPECT_EQ(file->failure().code, c.failure->code);
      EXPECT_EQ(file->fd(), -1);
      continue;
    }
    // Blocking again, closed across exec, and reachable by its name under /proc.
    const int flags = fcntl(file->fd(), F_GETFL);
    EXPECT_EQ(flags & O_NONBLOCK, 0);
    EXPECT_EQ(flags & O_ACCMODE, O_RDONLY);
    EXPECT_NE(fcntl(file->fd(), F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_EQ(file->path(), "/proc/self/fd/" + std::to_string(file->fd()));
    EXPECT_EQ(read_all(file->fd()), "bytes");
  }
  EXPECT_EQ(describe(Failure{}), "not a regular file");
}

// The name handed to a library reaches the file that was checked, whatever takes the
// path's place afterwards.
TEST(InputFile, ItsNameKeepsReachingTheCheckedFile) {
  const kinoro::testing::TempFolder folder;
  ASSERT_FALSE(folder.path().empty());
  std::ofstream(folder / "clip.mp4") << "checked";
  const InputFile file(folder / "clip.mp4");
  ASSERT_TRUE(file.ok());
  ASSERT_EQ(unlink((folder / "clip.mp4").c_str()), 0);
  kinoro::testing::Fifo pipe(folder / "clip.mp4");
  ASSERT_TRUE(pipe.made());
  // Opening clip.mp4 by name would now wait for a writer. The /proc name reaches the unlinked
  // file, which the held descriptor keeps alive, with a new offset starting at 0.
  const int again = open(file.path().c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(again, 0);
  EXPECT_EQ(read_all(again), "checked");
  close(again);
}

// A name inside an open folder, as the preset folder is read.
TEST(InputFile, OpensANameInAnOpenFolder) {
  const kinoro::testing::TempFolder folder;
  ASSERT_FALSE(folder.path().empty());
  std::ofstream(folder / "a.json") << "{}";
  const int folder_fd = open(folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder_fd, 0);
  // The constructor only looks the name up in folder_fd and does not take it over, so the test
  // closes it.
  const InputFile file(folder_fd, "a.json", Links::refuse);
  ASSERT_TRUE(file.ok());
  EXPECT_EQ(read_all(file.fd()), "{}");
  close(folder_fd);
}

}  // namespace
}  // namespace kinoro::files
