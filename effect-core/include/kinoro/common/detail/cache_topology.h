#pragma once
// Whether the processors this process may run on share one last-level cache, as the
// operating system describes them. Rows one worker writes and another reads next pass
// between cores through that cache when they share it, and through memory or between
// caches when they don't: which way is cheaper decides how such rows are written.

#include <optional>
#include <string_view>
#include <vector>

namespace kinoro::cache {

// True when every processor this process may run on shares one last-level cache (read
// once, from Linux's description of the caches); false when they span several, or where
// the system does not say. KINORO_LAST_CACHE=one|several in the environment sets the
// answer (tests take both ways on any machine).
bool one_last_level_cache();

// The processor numbers of a Linux CPU list ("0-3,8,10-11", a final newline allowed), in
// its order, or nothing when the text is not such a list.
std::optional<std::vector<unsigned>> parse_cpu_list(std::string_view list);

}  // namespace kinoro::cache
