// Writing a file that replaces another only once it is complete.

#include "kinoro/common/file_replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>

namespace kinoro::files {

namespace {

constexpr std::string_view kMark = ".kinoro-";
constexpr std::size_t kSuffixLength = 6;
// The destination's name in a hidden name is cut to this many bytes, so the hidden name
// stays within the longest name a folder takes (255 bytes).
constexpr std::size_t kLongestBase = 200;

struct FreeDeleter {
  void operator()(char* p) const { std::free(p); }
};

// ".<base>.kinoro-" followed by six random letters and digits.
std::string hidden_name(std::string_view base) {
  if (base.size() > kLongestBase) {
    std::size_t cut = kLongestBase;
    // Never in the middle of a UTF-8 sequence.
    while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80) --cut;
    base = base.substr(0, cut);
  }
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device random;
  std::string name = "." + std::string(base) + std::string(kMark);
  for (std::size_t i = 0; i < kSuffixLength; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
  return name;
}

bool is_hidden_name(std::string_view name) {
  const std::size_t tail = kMark.size() + kSuffixLength;
  if (name.size() < 2 + tail || name[0] != '.') return false;
  if (name.substr(name.size() - tail, kMark.size()) != kMark) return false;
  for (const char c : name.substr(name.size() - kSuffixLength)) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!letter) return false;
  }
  return true;
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Removes this user's hidden files of our pattern in the folder whose writers are gone:
// a live writer holds its file's lock.
void remove_stale(int folder_fd) {
  const int list_fd = openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (list_fd < 0) return;
  DIR* dir = fdopendir(list_fd);
  if (dir == nullptr) {
    close(list_fd);
    return;
  }
  while (const dirent* entry = readdir(dir)) {
    if (!is_hidden_name(entry->d_name)) continue;
    const int fd = openat(list_fd, entry->d_name,
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat opened {}, named {};
    if (fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == geteuid() &&
        flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        fstatat(list_fd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        same_file(opened, named)) {
      unlinkat(list_fd, entry->d_name, 0);
    }
    close(fd);
  }
  closedir(dir);
}

// Where the bytes finally go: through a symbolic link to an existing file, that file.
std::string resolve(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    const std::unique_ptr<char, FreeDeleter> real(realpath(path.c_str(), nullptr));
    if (real) return real.get();
  }
  return path;
}

}  // namespace

bool write_all(int fd, const void* data, std::size_t size) {
  const auto* p = static_cast<const unsigned char*>(data);
  while (size > 0) {
    const ssize_t w = write(fd, p, size);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    size -= static_cast<std::size_t>(w);
  }
  return true;
}

std::string describe(const Failure& failure) {
  if (failure.not_regular()) return std::string(kNotRegularFile);
  // The untranslated description: the same text in every locale.
  if (const char* text = strerrordesc_np(failure.code)) return text;
  return "error " + std::to_string(failure.code);
}

Replacement::Replacement(const std::string& destination, Naming naming)
    : destination_(resolve(destination)) {
  const std::size_t slash = destination_.rfind('/');
  folder_ = slash == std::string::npos ? std::string() : destination_.substr(0, slash + 1);
  const std::string base =
      slash == std::string::npos ? destination_ : destination_.substr(slash + 1);
  if (base.empty() || base == "." || base == "..") {
    failure_.code = EISDIR;
    return;
  }
  struct stat existing {};
  const bool exists = stat(destination_.c_str(), &existing) == 0;
  if (exists && !S_ISREG(existing.st_mode)) {
    failure_ = Failure{};
    return;
  }
  // A rename asks only the folder's permission: a file the writer may not write (made
  // read-only by its owner) keeps its content, and the failure is the one opening it for
  // writing would give.
  if (exists && faccessat(AT_FDCWD, destination_.c_str(), W_OK, AT_EACCESS) != 0) {
    failure_.code = errno;
    return;
  }
  folder_fd_ = open(folder_.empty() ? "." : folder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd_ < 0) {
    failure_.code = errno;
    return;
  }
  remove_stale(folder_fd_);

  if (naming == Naming::unnamed_when_possible) {
    fd_ = openat(folder_fd_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      // The file gets its name through /proc at commit.
      path_ = "/proc/self/fd/" + std::to_string(fd_);
      if (access(path_.c_str(), F_OK) != 0) {
        close(fd_);
        fd_ = -1;
      }
    } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      failure_.code = errno;
      return;
    }
  }
  if (fd_ < 0) {
    named_ = true;
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
      temporary_ = hidden_name(base);
      fd_ = openat(folder_fd_, temporary_.c_str(),
                   O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (fd_ < 0) {
        if (errno == EEXIST) continue;
        failure_.code = errno;
        return;
      }
      // Another export's clean-up may have taken the file between its creation and the
      // lock; then it is gone from the folder and a new one is made.
      struct stat opened {}, named {};
      if (flock(fd_, LOCK_EX) != 0 || fstat(fd_, &opened) != 0 ||
          fstatat(folder_fd_, temporary_.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
          !same_file(opened, named)) {
        close(fd_);
        fd_ = -1;
      }
    }
    if (fd_ < 0) {
      failure_.code = EEXIST;
      return;
    }
    path_ = folder_ + temporary_;
  } else {
    flock(fd_, LOCK_EX);
  }
  base_ = base;
  // A replaced file keeps its permissions; a new one gets the usual 0666 less the umask.
  if (exists) fchmod(fd_, existing.st_mode & 07777);
}

Replacement::~Replacement() {
  discard();
  if (folder_fd_ >= 0) close(folder_fd_);
}

void Replacement::discard() {
  if (fd_ < 0) return;
  if (!temporary_.empty()) unlinkat(folder_fd_, temporary_.c_str(), 0);
  temporary_.clear();
  close(fd_);
  fd_ = -1;
}

bool Replacement::commit() {
  if (fd_ < 0) return false;
  const auto fail = [this](int code) {
    failure_ = Failure{code};
    discard();
    return false;
  };
  if (fsync(fd_) != 0) return fail(errno);
  if (!named_) {
    // A hidden name first, then the rename: linking cannot replace an existing file.
    for (int attempt = 0; attempt < 100 && temporary_.empty(); ++attempt) {
      std::string name = hidden_name(base_);
      if (linkat(AT_FDCWD, path_.c_str(), folder_fd_, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        temporary_ = std::move(name);
      } else if (errno != EEXIST) {
        return fail(errno);
      }
    }
    if (temporary_.empty()) return fail(EEXIST);
  }
  // The destination may have become something else while the file was written.
  struct stat now {};
  if (fstatat(folder_fd_, base_.c_str(), &now, 0) == 0 && !S_ISREG(now.st_mode)) {
    return fail(0);
  }
  if (renameat(folder_fd_, temporary_.c_str(), folder_fd_, base_.c_str()) != 0) {
    return fail(errno);
  }
  temporary_.clear();
  close(fd_);
  fd_ = -1;
  return true;
}

}  // namespace kinoro::files
