#pragma once
// A fresh folder under /tmp for one test, removed with all it holds at the end.

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace kinoro::testing {

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = "/tmp/kinoro-test-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // Empty when no folder could be made.
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace kinoro::testing
