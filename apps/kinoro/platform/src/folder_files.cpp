/*
 * Collects the matching names of a folder, sorts them, then opens and reads them one by one. Each
 * name is checked without following links first, and a link is resolved and compared with the
 * folder's real path before it is opened. A reason text carries any failure to the end of the
 * loop, where it becomes a skipped entry.
 */
#include "kinoro/app/folder_files.h"

#include "kinoro/common/file_read.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

namespace kinoro::app {

namespace {

// realpath allocates its result with malloc, so it must go back through free, not delete.
struct FreeDeleter {
  void operator()(char* p) const { std::free(p); }
};

// Empty when the path cannot be resolved, as with a dangling link; a resolved path is never empty.
std::string realPath(const std::string& path) {
  const std::unique_ptr<char, FreeDeleter> real(::realpath(path.c_str(), nullptr));
  return real ? std::string(real.get()) : std::string();
}

std::string systemText(int code) { return files::describe(files::Failure{code}); }

// Reads an open regular file of at most maxBytes; the reason otherwise.
bool readRegular(int fd, std::size_t maxBytes, std::string& content, std::string& reason) {
  struct stat st {};
  // Asks the open descriptor, so the size belongs to the very file that is read.
  if (::fstat(fd, &st) != 0) {
    reason = systemText(errno);
    return false;
  }
  if (static_cast<std::uint64_t>(st.st_size) > maxBytes) {
    reason = "larger than " + std::to_string(maxBytes) + " bytes";
    return false;
  }
  content.resize(maxBytes + 1);
  std::size_t got = 0;
  // One byte beyond the limit tells a file that grew since its size was read.
  while (got < content.size()) {
    const ssize_t n = ::read(fd, content.data() + got, content.size() - got);
    // A signal interrupted the read before any data came; try again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      reason = systemText(errno);
      return false;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  // With a limit of 10 the buffer holds 11 bytes: 10 read is accepted, 11 is refused.
  if (got > maxBytes) {
    reason = "larger than " + std::to_string(maxBytes) + " bytes";
    return false;
  }
  content.resize(got);
  return true;
}

}  // namespace

FolderFiles readFolderFiles(const std::string& folder, std::string_view suffix,
                            std::size_t maxBytes) {
  FolderFiles out;
  const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd < 0) return out;
  // On success the stream owns folderFd, which stays usable for the lookups below until closedir
  // closes it.
  DIR* dir = ::fdopendir(folderFd);
  if (!dir) {
    ::close(folderFd);
    return out;
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    // The length test comes first because a shorter name would make the subtraction wrap and
    // substr throw.
    if (name.size() >= suffix.size() && name.substr(name.size() - suffix.size()) == suffix) {
      names.emplace_back(name);
    }
  }
  std::sort(names.begin(), names.end());

  const std::string real = realPath(folder);
  // The closing slash keeps "/a/presets2/x" from passing as inside "/a/presets". If the folder
  // cannot be resolved this stays empty and links are refused.
  const std::string inside = real.empty() ? std::string() : real + "/";
  for (const std::string& name : names) {
    const std::string path = folder + "/" + name;
    std::string reason;
    std::optional<files::InputFile> file;
    struct stat st {};
    if (::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      reason = systemText(errno);
    } else if (S_ISLNK(st.st_mode)) {
      // Followed only to a file inside the folder, opened by its real path.
      const std::string target = realPath(path);
      if (target.empty()) {
        reason = "a link to nothing";
      } else if (inside.empty() || target.compare(0, inside.size(), inside) != 0) {
        reason = "a link out of the folder";
      } else {
        file.emplace(-1, target, files::InputFile::Links::refuse);
      }
    } else {
      file.emplace(folderFd, name, files::InputFile::Links::refuse);
    }
    std::string content;
    if (file && !file->ok()) {
      reason = files::describe(file->failure());
    } else if (file && readRegular(file->fd(), maxBytes, content, reason)) {
      // The path reported for a link is the link's own, not its target's.
      out.files.push_back(FolderFile{name, path, std::move(content)});
    }
    // Only a non-empty reason lists a name as skipped, so each failing branch must set one.
    if (!reason.empty()) out.skipped.push_back(SkippedFile{name, std::move(reason)});
  }
  ::closedir(dir);
  return out;
}

}  // namespace kinoro::app
