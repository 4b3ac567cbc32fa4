#pragma once
// Folders that refuse files, for the tests of write failures. They need what the system
// allows the test: without write permission when it does not run as root (root writes
// anywhere), else a small tmpfs mounted over the folder, read-only, or full (one file,
// "filler", takes all its room). reason() is the errno value a write there gives, or 0
// when it could not be arranged (the test then skips).

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace kinoro::testing {

class RefusingFolder {
 public:
  enum class Kind {
    unwritable,  // no file can be made: EACCES or EROFS
    full,        // files can be made, but not one byte written: ENOSPC
  };

  RefusingFolder(std::string path, Kind kind) : path_(std::move(path)) {
    mkdir(path_.c_str(), 0755);
    if (kind == Kind::unwritable && geteuid() != 0) {
      if (chmod(path_.c_str(), 0555) == 0) reason_ = EACCES;
    } else if (geteuid() == 0) {
      const bool readOnly = kind == Kind::unwritable;
      if (mount("kinoro-test", path_.c_str(), "tmpfs",
                (readOnly ? MS_RDONLY : 0) | MS_NOSUID | MS_NODEV | MS_NOEXEC,
                readOnly ? "size=16k" : "size=16k,mode=0777") == 0) {
        mounted_ = true;
        reason_ = readOnly ? EROFS : ENOSPC;
        if (!readOnly) fill();
      }
    }
    if (reason_ != 0 && !refuses()) reason_ = 0;
  }
  ~RefusingFolder() {
    if (mounted_) {
      umount2(path_.c_str(), MNT_DETACH);
    } else {
      chmod(path_.c_str(), 0755);
    }
  }
  RefusingFolder(const RefusingFolder&) = delete;
  RefusingFolder& operator=(const RefusingFolder&) = delete;

  const std::string& path() const { return path_; }
  int reason() const { return reason_; }

 private:
  void fill() const {
    const int fd = open((path_ + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    const std::vector<char> bytes(4096, 'x');
    while (write(fd, bytes.data(), bytes.size()) > 0) {
    }
    while (write(fd, bytes.data(), 1) > 0) {
    }
    close(fd);
  }

  // Checks that a file of 64 KiB really fails there with the reason.
  bool refuses() const {
    const std::string probe = path_ + "/probe";
    const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return errno == reason_;
    const std::vector<char> bytes(64 << 10, 'x');
    bool failed = false;
    for (std::size_t done = 0; done < bytes.size() && !failed;) {
      const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0) {
        failed = errno == reason_;
        break;
      }
      done += static_cast<std::size_t>(n);
    }
    close(fd);
    unlink(probe.c_str());
    return failed;
  }

  std::string path_;
  int reason_ = 0;
  bool mounted_ = false;
};

}  // namespace kinoro::testing
