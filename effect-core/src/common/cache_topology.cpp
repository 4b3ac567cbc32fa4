/*
 * Decides whether all processors this process may run on share one last-level cache. The answer is
 * worked out once and kept: KINORO_LAST_CACHE settles it when set to "one" or "several", and
 * otherwise Linux's sysfs cache entries are compared with the affinity mask. Failing to learn the
 * mask or the sharing list gives false, as does any platform but Linux.
 */
#include "kinoro/common/detail/cache_topology.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "kinoro/common/fork_safe.h"

#if defined(__linux__)
#include <sched.h>
#endif

namespace kinoro::cache {

std::optional<std::vector<unsigned>> parse_cpu_list(std::string_view list) {
  while (!list.empty() && (list.back() == '\n' || list.back() == ' ')) list.remove_suffix(1);
  if (list.empty()) return std::nullopt;
  std::vector<unsigned> cpus;
  const auto number = [](std::string_view text, unsigned& out) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    // from_chars stops quietly at the first character it cannot use, so the end must be checked
    // too: "2x" would otherwise pass as 2.
    return error == std::errc{} && end == text.data() + text.size() && !text.empty();
  };
  while (true) {
    const std::size_t comma = list.find(',');
    const std::string_view item = list.substr(0, comma);
    const std::size_t dash = item.find('-');
    unsigned first = 0;
    unsigned last = 0;
    if (dash == std::string_view::npos) {
      if (!number(item, first)) return std::nullopt;
      last = first;
    } else if (!number(item.substr(0, dash), first) || !number(item.substr(dash + 1), last) ||
               last < first) {
      return std::nullopt;
    }
    // Far more processors than any machine has: a list naming more is not believed.
    if (last - first > 1u << 16) return std::nullopt;
    for (unsigned c = first; c <= last; ++c) cpus.push_back(c);
    if (comma == std::string_view::npos) return cpus;
    // After a trailing comma the list is now empty, so the next pass finds an empty item and
    // refuses the whole list.
    list.remove_prefix(comma + 1);
  }
}

namespace {

#if defined(__linux__)
std::optional<std::string> read_text(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool find_one_last_level_cache() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return false;
  int first = -1;
  for (int c = 0; c < CPU_SETSIZE; ++c) {
    if (CPU_ISSET(c, &allowed)) {
      first = c;
      break;
    }
  }
  if (first < 0) return false;
  // The highest level among the first processor's caches, and the processors sharing it.
  const std::string base = "/sys/devices/system/cpu/cpu" + std::to_string(first) + "/cache/index";
  int best_level = 0;
  std::optional<std::vector<unsigned>> shared;
  for (int index = 0; index < 16; ++index) {
    const auto level_text = read_text(base + std::to_string(index) + "/level");
    if (!level_text) break;
    int level = 0;
    const auto [end, error] =
        std::from_chars(level_text->data(), level_text->data() + level_text->size(), level);
    // Only a strictly higher level replaces the best, so of two caches at the same level the first
    // index counts. The newline after the digit merely ends the parse.
    if (error != std::errc{} || level <= best_level) continue;
    const auto list = read_text(base + std::to_string(index) + "/shared_cpu_list");
    if (!list) continue;
    // Raised only once the list has been read, so an unreadable entry leaves the lower level's
    // result standing.
    best_level = level;
    shared = parse_cpu_list(*list);
  }
  if (!shared) return false;
  for (int c = 0; c < CPU_SETSIZE; ++c) {
    // Processors outside the mask don't matter: with 0-7 sharing, a mask of 0-3 passes, while one
    // of 0-8 fails at 8.
    if (CPU_ISSET(c, &allowed) &&
        std::find(shared->begin(), shared->end(), static_cast<unsigned>(c)) == shared->end()) {
      return false;
    }
  }
  return true;
}
#else
bool find_one_last_level_cache() { return false; }
#endif

}  // namespace

bool one_last_level_cache() {
  // Initialised once even with concurrent callers; later changes to the environment or affinity
  // are not seen.
  static const bool one = [] {
    if (const char* want = std::getenv("KINORO_LAST_CACHE")) {
      if (std::string_view(want) == "one") return true;
      if (std::string_view(want) == "several") return false;
    }
    return find_one_last_level_cache();
  }();
  return one;
}
namespace {
[[maybe_unused]] const bool g_answer_made = fork_safe::made_at_load(one_last_level_cache);
}  // namespace

}  // namespace kinoro::cache
