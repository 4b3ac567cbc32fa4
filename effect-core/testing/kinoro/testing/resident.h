#pragma once
// The resident memory of the test's process, for the tests of the memory renders keep.

#include <sys/mman.h>
#include <unistd.h>

#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace kinoro::testing {

// Resident memory of the process in bytes (0 when it cannot be read).
inline std::size_t resident_bytes() {
#if defined(KINORO_TEST_EMULATOR)
  // Under an emulator the process's resident bytes hold the emulator's own memory too,
  // which grows with the threads and the code the program runs (qemu-user keeps about
  // 0.4 MiB for each idle guest thread: 32 of them weigh almost a frame). The emulator
  // lists the program's own mappings alone in /proc/self/maps (the heap, the stacks, the
  // blocks the engine maps for its frames), so their resident pages are counted instead.
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  std::FILE* maps = std::fopen("/proc/self/maps", "r");
  if (maps == nullptr) return 0;
  std::size_t resident = 0;
  std::vector<unsigned char> pages;
  char line[4096];
  while (std::fgets(line, sizeof line, maps) != nullptr) {
    std::uintptr_t from = 0, to = 0;
    if (std::sscanf(line, "%" SCNxPTR "-%" SCNxPTR, &from, &to) != 2 || to <= from) continue;
    pages.resize((to - from + page - 1) / page);
    if (mincore(reinterpret_cast<void*>(from), to - from, pages.data()) != 0) continue;
    for (const unsigned char p : pages) resident += (p & 1u) != 0 ? page : 0;
  }
  std::fclose(maps);
  return resident;
#else
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return 0;
  unsigned long size = 0, resident = 0;
  const int read = std::fscanf(f, "%lu %lu", &size, &resident);
  std::fclose(f);
  return read == 2 ? resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) : 0;
#endif
}

}  // namespace kinoro::testing
