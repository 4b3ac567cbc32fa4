#pragma once
// Writing a file that takes the place of another only once it is complete, for every
// export (still pictures and movies).
//
// On Linux the new file is made without a name (O_TMPFILE) in the destination's folder,
// so a process killed while writing leaves nothing behind; it gets its name only at
// commit. Where the file system cannot make unnamed files, it is written under a hidden
// name beside the destination, ".<name>.kinoro-XXXXXX", and renamed at commit. A writer
// holds an exclusive lock on its file until then, so a file of that pattern whose lock
// can be taken was left by a writer that died: every new replacement removes those in
// its folder.
//
// A destination that exists and is not a regular file (a device, a pipe, a folder), or
// that the writer may not write, is never replaced. A symbolic link to an existing file
// is followed: the file is replaced, the link stays.

#include <cstddef>
#include <string>
#include <string_view>

namespace kinoro::files {

// What made a replacement fail: an errno value, or the refusal of a destination that is
// not a regular file (code 0).
struct Failure {
  int code = 0;
  bool not_regular() const { return code == 0; }
};

// The system's description of a failure in English, whatever the process's locale:
// "Read-only file system", "Permission denied", or kNotRegularFile.
inline constexpr std::string_view kNotRegularFile = "not a regular file";
std::string describe(const Failure& failure);

// Writes `size` bytes from `data` to `fd`, again after an interrupted write; false with
// errno set when a write fails.
bool write_all(int fd, const void* data, std::size_t size);

class Replacement {
 public:
  enum class Naming {
    unnamed_when_possible,  // O_TMPFILE, else a hidden name
    hidden_name,            // always a hidden name (file systems without O_TMPFILE)
  };

  // Opens the new, empty file for `destination`. On failure ok() is false and failure()
  // says why; nothing was created.
  explicit Replacement(const std::string& destination,
                       Naming naming = Naming::unnamed_when_possible);
  ~Replacement();  // discards the file unless it was committed
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;

  bool ok() const { return fd_ >= 0; }
  const Failure& failure() const { return failure_; }

  // The open file, for writing.
  int fd() const { return fd_; }
  // A name by which a library that opens files itself reaches this same file.
  const std::string& path() const { return path_; }
  // Whether the file has a name in the folder while it is written.
  bool named() const { return named_; }

  // Flushes the file to the disk and puts it in the destination's place, keeping an
  // existing destination's permission bits. False with failure() set when that fails;
  // the destination is then unchanged and the file is discarded.
  bool commit();

 private:
  void discard();

  std::string destination_;  // symbolic links resolved
  std::string folder_;       // the destination's folder with its "/", "" for the current one
  std::string base_;         // the destination's name in the folder
  std::string temporary_;    // the file's hidden name in the folder, while it has one
  std::string path_;
  int fd_ = -1;
  int folder_fd_ = -1;
  bool named_ = false;
  Failure failure_;
};

}  // namespace kinoro::files
