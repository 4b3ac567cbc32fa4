// Which OpenCL runtimes the loader would open, and whether the GPU search opens it.

#include "icd.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace kinoro::gpu::detail {
namespace {

namespace fs = std::filesystem;

// Folders of .icd files: "system" stands for the loaders' own folder.
struct Folders {
  fs::path root = fs::path(testing::TempDir()) / "kinoro_icd_test";
  Folders() {
    // Clears what an interrupted run may have left, since a stray .icd file would appear in the
    // listings compared below.
    fs::remove_all(root);
    write("system/pocl.icd", "libpocl.so.2\n");
    // Were the extension ignored, this name would join the list and turn "PoCL alone" from false
    // to true.
    write("system/notes.txt", "libnvidia-opencl.so.1\n");  // not an .icd file
    write("gpu/nvidia.icd", "libnvidia-opencl.so.1\n");
    // The blanks at both ends and the carriage return must be trimmed: the "@/gpu" cases expect
    // the bare path.
    write("gpu/pocl.icd", "  /usr/lib/x86_64-linux-gnu/libpocl.so.2.10.0 \r\n");
    write("cpu/intel.icd", "/opt/intel/oneapi/lib/x64/libintelocl.so\n");
    // Its first line is empty, so it adds no entry, and "@/cpu" lists the Intel library alone.
    write("cpu/empty.icd", "\n");
    write("single/amd.icd", "libamdocl64.so\n");
    // Exists but holds no files, unlike "@/missing", which is never created; both must give an
    // empty list.
    fs::create_directories(root / "none");
  }
  ~Folders() { fs::remove_all(root); }
  void write(const std::string& file, const std::string& text) const {
    fs::create_directories((root / file).parent_path());
    // The temporary stream closes at the end of this statement, so the text is on disk before a
    // listing reads it.
    std::ofstream(root / file) << text;
  }
  // The text with every "@" replaced by the root folder.
  std::string at(std::string text) const {
    for (std::size_t i; (i = text.find('@')) != std::string::npos;) {
      text.replace(i, 1, root.string());
    }
    return text;
  }
};

TEST(OpenClRuntimes, ListedAsTheLoadersReadThemAndWorthOpeningOnlyForAGpu) {
  const Folders folders;
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    // Compared in order: names from OCL_ICD_FILENAMES come first, then those of the .icd files
    // sorted by path, so nvidia.icd precedes pocl.icd.
    std::vector<std::string> listed;
    bool worth;
  };
  // With no variables set, the "system" folder is read, which gives libpocl.so.2. An empty list is
  // never worth opening, even with CPU devices allowed, because no entry is there to satisfy the
  // check.
  const Case cases[] = {
      {"PoCL alone", {}, {"libpocl.so.2"}, false},
      {"PoCL alone, CPU devices allowed", {{"KINORO_OPENCL_ALLOW_CPU", "1"}}, {"libpocl.so.2"}, true},
      {"PoCL alone, allowed only with 1", {{"KINORO_OPENCL_ALLOW_CPU", "yes"}}, {"libpocl.so.2"}, false},
      {"search switched off", {{"KINORO_OPENCL", "0"}, {"KINORO_OPENCL_ALLOW_CPU", "1"}},
       {"libpocl.so.2"}, false},
      {"folder replaced", {{"OCL_ICD_VENDORS", "@/gpu"}},
       {"libnvidia-opencl.so.1", "/usr/lib/x86_64-linux-gnu/libpocl.so.2.10.0"}, true},
      {"folder replaced, switched off", {{"OCL_ICD_VENDORS", "@/gpu"}, {"KINORO_OPENCL", "0"}},
       {"libnvidia-opencl.so.1", "/usr/lib/x86_64-linux-gnu/libpocl.so.2.10.0"}, false},
      {"CPU runtimes only", {{"OCL_ICD_VENDORS", "@/cpu"}},
       {"/opt/intel/oneapi/lib/x64/libintelocl.so"}, false},
      {"empty folder", {{"OCL_ICD_VENDORS", "@/none"}, {"KINORO_OPENCL_ALLOW_CPU", "1"}}, {}, false},
      {"missing folder", {{"OPENCL_VENDOR_PATH", "@/missing"}}, {}, false},
      {"vendor path", {{"OPENCL_VENDOR_PATH", "@/single"}}, {"libamdocl64.so"}, true},
      {"one .icd file by path", {{"OCL_ICD_VENDORS", "@/single/amd.icd"}}, {"libamdocl64.so"}, true},
      {"one .icd file by name in the folder",
       {{"OCL_ICD_VENDORS", "nvidia.icd"}, {"OPENCL_VENDOR_PATH", "@/gpu"}},
       {"libnvidia-opencl.so.1"}, true},
      {"one library", {{"OCL_ICD_VENDORS", "/opt/rocm/lib/libamdocl64.so"}},
       {"/opt/rocm/lib/libamdocl64.so"}, true},
      {"one CPU library", {{"OCL_ICD_VENDORS", "/usr/lib/libpocl.so.2"}},
       {"/usr/lib/libpocl.so.2"}, false},
      {"file names besides the folder", {{"OCL_ICD_FILENAMES", "/opt/a/libpocl.so:/opt/b/libigdrcl.so"}},
       {"/opt/a/libpocl.so", "/opt/b/libigdrcl.so", "libpocl.so.2"}, true},
      {"empty values count as unset", {{"OCL_ICD_FILENAMES", ""}, {"OCL_ICD_VENDORS", ""}},
       {"libpocl.so.2"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Owns the expanded strings that the lookup below hands out as pointers, so it must outlive
    // both calls and stay unchanged during them.
    std::map<std::string, std::string> values;
    for (const auto& [name, value] : c.env) values[name] = folders.at(value);
    const Environment env = [&](const char* name) -> const char* {
      // Uses find because operator[] would insert an empty string, and an unset variable has to
      // come back as nullptr.
      const auto it = values.find(name);
      return it == values.end() ? nullptr : it->second.c_str();
    };
    const std::string system = (folders.root / "system").string();
    EXPECT_EQ(listed_runtimes(env, system.c_str()), c.listed);
    EXPECT_EQ(worth_opening_loader(env, system.c_str()), c.worth);
  }
}

TEST(OpenClRuntimes, CpuOnlyByFileName) {
  // Only the part after the last slash is compared, and only its start, so version suffixes and
  // "libintelocl_emu.so" still match.
  for (const char* cpu : {"libpocl.so.2", "/usr/lib/x86_64-linux-gnu/libpocl.so.2.10.0",
                          "libintelocl.so", "/opt/intel/libintelocl_emu.so"}) {
    EXPECT_TRUE(cpu_only_runtime(cpu)) << cpu;
  }
  // In "/opt/libpocl/libcustom.so" the stem occurs only in a folder name, which does not count; an
  // empty name is shorter than either stem and matches neither.
  for (const char* gpu : {"libnvidia-opencl.so.1", "/opt/rocm/lib/libamdocl64.so", "libigdrcl.so",
                          "libRusticlOpenCL.so.1", "/opt/libpocl/libcustom.so", ""}) {
    EXPECT_FALSE(cpu_only_runtime(gpu)) << gpu;
  }
}

}  // namespace
}  // namespace kinoro::gpu::detail
