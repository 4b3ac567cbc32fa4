// Opening a user's file for reading: regular files only, never waiting in open().

#include "kinoro/common/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kinoro::files {

InputFile::InputFile(int folder_fd, const std::string& name, Links links) {
  const int at = folder_fd >= 0 ? folder_fd : AT_FDCWD;
  const bool follow = links == Links::follow;
  // What the path shows now is not opened unless it is a regular file: opening a device
  // can act on it, and opening a pipe wakes a writer waiting for a reader.
  struct stat st {};
  if (fstatat(at, name.c_str(), &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) == 0 &&
      !S_ISREG(st.st_mode)) {
    failure_ = S_ISLNK(st.st_mode) ? Failure{ELOOP} : Failure{};
    return;
  }
  const int fd = openat(at, name.c_str(),
                        O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
  if (fd < 0) {
    failure_ = Failure{errno};
    return;
  }
  // The path may name something else since it was looked at: the open file decides.
  int flags = -1;
  if (fstat(fd, &st) != 0) {
    failure_ = Failure{errno};
  } else if (!S_ISREG(st.st_mode)) {
    failure_ = Failure{};
  } else if ((flags = fcntl(fd, F_GETFL)) < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    failure_ = Failure{errno};
  } else {
    fd_ = fd;
  }
  if (fd_ < 0) {
    close(fd);
    return;
  }
  path_ = "/proc/self/fd/" + std::to_string(fd_);
  if (access(path_.c_str(), F_OK) != 0) path_ = name;
}

InputFile::~InputFile() {
  if (fd_ >= 0) close(fd_);
}

}  // namespace kinoro::files
