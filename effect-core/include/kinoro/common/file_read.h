#pragma once
// Opening a user's file for reading: pictures, movies, settings and presets.
//
// Only a regular file is read. A named pipe with no writer would hold the reader in open()
// or read() for ever, and a device may never end, so the file is opened without waiting
// (O_NONBLOCK) and checked on the open descriptor before a byte is read; a path that names
// anything else is refused without being opened at all where that shows beforehand. The
// descriptor handed out waits again as files usually do.

#include <string>

#include "kinoro/common/file_replace.h"

namespace kinoro::files {

class InputFile {
 public:
  enum class Links { follow, refuse };

  // Opens `path` (relative to the current folder when not absolute). On failure ok() is
  // false and failure() says why: an errno value, or the refusal of what is not a regular
  // file.
  explicit InputFile(const std::string& path) : InputFile(-1, path, Links::follow) {}
  // The same for `name` in the open folder `folder_fd` (-1: the current folder); with
  // Links::refuse a symbolic link is not followed and fails with ELOOP.
  InputFile(int folder_fd, const std::string& name, Links links);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  bool ok() const { return fd_ >= 0; }
  const Failure& failure() const { return failure_; }
  int fd() const { return fd_; }
  // A name by which a library that opens files itself reaches this same file, whatever
  // takes the path's place meanwhile: "/proc/self/fd/<n>" while the file is open here
  // (where /proc is not mounted, the path it was opened by).
  const std::string& path() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
  Failure failure_;
};

}  // namespace kinoro::files
