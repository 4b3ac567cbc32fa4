/*
 * Words the reasons for failed reads and writes in the interface language. One table serves both
 * directions: an error code is looked up directly, and an engine text is recognised by comparing
 * it with the description files::describe gives for each code in the table. Whatever is not found
 * keeps the system's or the engine's own text.
 */
#include "kinoro/app/write_failure.h"

#include "kinoro/app/language.h"
#include "kinoro/common/file_replace.h"

#include <cerrno>
#include <string>
#include <string_view>

namespace kinoro::app {

namespace {

struct Reason {
  int code;
  const char* ru;
  const char* en;
};

// Both lookups walk this table from the top, so a new reason needs just one row here.
constexpr Reason kReasons[] = {
    {0, "это не обычный файл (устройство, канал или папка)",
     "that is not a regular file (a device, a pipe or a folder)"},
    {EROFS, "файловая система только для чтения", "read-only file system"},
    {EACCES, "нет прав на запись", "permission denied"},
    {EPERM, "нет прав на запись", "permission denied"},
    {ENOSPC, "на диске не осталось места", "no space left on the disk"},
    {EDQUOT, "превышена дисковая квота", "disk quota exceeded"},
    {EFBIG, "файл слишком велик для этого диска", "the file is too large for this disk"},
    {ENOENT, "нет такой папки", "no such folder"},
    {ENOTDIR, "часть пути — не папка", "a part of the path is not a folder"},
    {EISDIR, "это папка", "that is a folder"},
    {ENAMETOOLONG, "слишком длинное имя файла", "the file name is too long"},
    {EIO, "ошибка ввода-вывода на диске", "input/output error on the disk"},
};

// The engine's prefix of an input/output error.
constexpr std::string_view kIoPrefix = "io error: ";

}  // namespace

QString writeFailureReason(int code) { return writeFailureReason(code, L::current()); }

QString writeFailureReason(int code, Language language) {
  for (const Reason& r : kReasons) {
    if (r.code == code) return QString::fromUtf8(language == Language::en ? r.en : r.ru);
  }
  return QString::fromStdString(files::describe(files::Failure{code}));
}

QString engineWriteMessage(const char* text) {
  // The text must not be null, since string_view measures its length; callers test for that first.
  const std::string_view message = text;
  if (message.substr(0, kIoPrefix.size()) == kIoPrefix) {
    const std::string_view description = message.substr(kIoPrefix.size());
    for (const Reason& r : kReasons) {
      // "No space left on device" equals the description of ENOSPC, so that row's code selects the
      // wording.
      if (files::describe(files::Failure{r.code}) == description) {
        return writeFailureReason(r.code);
      }
    }
  }
  return QString::fromUtf8(text);
}

QString engineReadMessage(const char* text) {
  const std::string_view message = text;
  // Only this refusal is reworded, because other rows speak of writing, such as the Russian text
  // for EACCES, and would mislead after a failed read.
  if (message.substr(0, kIoPrefix.size()) == kIoPrefix &&
      message.substr(kIoPrefix.size()) == files::kNotRegularFile) {
    return writeFailureReason(0);
  }
  return QString::fromUtf8(text);
}

}  // namespace kinoro::app
