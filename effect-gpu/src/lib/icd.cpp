// Reading the OpenCL runtimes a loader would open, before it is opened.

#include "icd.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace kinoro::gpu::detail {
namespace {

// OpenCL runtimes that offer CPU devices only: PoCL (its CPU drivers; a PoCL built with
// drivers for GPUs is taken for a CPU runtime as well) and Intel's CPU runtime.
constexpr std::string_view kCpuOnlyRuntimes[] = {"libpocl", "libintelocl"};

bool is_set(const char* value) { return value != nullptr && value[0] != '\0'; }

bool ends_with(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// The library an .icd file names: its first line without surrounding blanks; nothing
// when the file cannot be read or the line is empty.
void add_icd_file(const std::filesystem::path& file, std::vector<std::string>& out) {
  std::ifstream in(file);
  std::string line;
  if (!in || !std::getline(in, line)) return;
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!line.empty() && blank(line.back())) line.pop_back();
  const auto first = std::find_if_not(line.begin(), line.end(), blank);
  line.erase(line.begin(), first);
  if (!line.empty()) out.push_back(line);
}

// Every .icd file of a folder, in name order.
void add_icd_folder(const std::filesystem::path& folder, std::vector<std::string>& out) {
  std::error_code error;
  std::vector<std::filesystem::path> files;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    if (it->path().extension() == ".icd") files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  for (const std::filesystem::path& file : files) add_icd_file(file, out);
}

}  // namespace

std::vector<std::string> listed_runtimes(const Environment& env, const char* vendors_folder) {
  std::vector<std::string> out;
  if (const char* names = env("OCL_ICD_FILENAMES"); is_set(names)) {
    std::string_view rest(names);
    while (!rest.empty()) {
      const std::size_t colon = rest.find(':');
      const std::string_view name = rest.substr(0, colon);
      if (!name.empty()) out.emplace_back(name);
      rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
  }
  const char* vendor_path = env("OPENCL_VENDOR_PATH");
  const std::filesystem::path folder = is_set(vendor_path) ? vendor_path : vendors_folder;
  const char* vendors = env("OCL_ICD_VENDORS");
  if (!is_set(vendors)) {
    add_icd_folder(folder, out);
    return out;
  }
  std::error_code error;
  const std::filesystem::path named(vendors);
  if (std::filesystem::is_directory(named, error)) {
    add_icd_folder(named, out);
  } else if (ends_with(vendors, ".icd")) {
    const bool bare = std::strchr(vendors, '/') == nullptr;
    if (bare && std::filesystem::is_regular_file(folder / named, error)) {
      add_icd_file(folder / named, out);
    } else {
      add_icd_file(named, out);
    }
  } else {
    out.emplace_back(vendors);  // the runtime library itself
  }
  return out;
}

bool cpu_only_runtime(std::string_view library) {
  const std::size_t slash = library.rfind('/');
  const std::string_view file =
      slash == std::string_view::npos ? library : library.substr(slash + 1);
  return std::any_of(std::begin(kCpuOnlyRuntimes), std::end(kCpuOnlyRuntimes),
                     [&](std::string_view stem) { return file.substr(0, stem.size()) == stem; });
}

bool cpu_device_allowed(const Environment& env) {
  const char* v = env("KINORO_OPENCL_ALLOW_CPU");
  return v != nullptr && std::strcmp(v, "1") == 0;
}

bool worth_opening_loader(const Environment& env, const char* vendors_folder) {
  const char* off = env("KINORO_OPENCL");
  if (off != nullptr && std::strcmp(off, "0") == 0) return false;
  const bool cpu = cpu_device_allowed(env);
  const std::vector<std::string> runtimes = listed_runtimes(env, vendors_folder);
  return std::any_of(runtimes.begin(), runtimes.end(),
                     [&](const std::string& r) { return cpu || !cpu_only_runtime(r); });
}

Environment process_environment() {
  return [](const char* name) -> const char* { return std::getenv(name); };
}

}  // namespace kinoro::gpu::detail
