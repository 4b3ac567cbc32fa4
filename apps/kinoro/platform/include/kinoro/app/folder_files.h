#pragma once
// Reading the files of one folder whole, as the user presets are read at start-up.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kinoro::app {

struct FolderFile {
  std::string name;     // as the folder stores it: bytes, not always UTF-8
  std::string path;     // the folder's path and the name
  std::string content;  // the whole file
};

struct SkippedFile {
  std::string name;    // as the folder stores it
  std::string reason;  // English, for the log
};

struct FolderFiles {
  std::vector<FolderFile> files;      // in byte order of their names
  std::vector<SkippedFile> skipped;   // in the same order
};

// The files of `folder` whose names end in `suffix` (".json"), read whole. Only regular
// files are opened, so a pipe or a device never blocks or feeds the reading; a symbolic
// link is followed only to a file inside the folder; a file larger than `maxBytes` is not
// read. Those, and files that cannot be read, are listed as skipped. A folder that cannot
// be listed gives nothing.
FolderFiles readFolderFiles(const std::string& folder, std::string_view suffix,
                            std::size_t maxBytes);

}  // namespace kinoro::app
