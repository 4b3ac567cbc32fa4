/*
 * Checks parse_cpu_list against a table of single numbers, ranges and mixed lists, and of
 * malformed lists that must give no value at all, not the part parsed so far.
 */
#include "kinoro/common/detail/cache_topology.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kinoro::cache {
namespace {

TEST(CacheTopology, CpuListsAsLinuxWritesThem) {
  using List = std::optional<std::vector<unsigned>>;
  // Items keep their written order: "3,0-1" gives 3, 0, 1, unsorted.
  const struct {
    std::string text;
    List want;
  } table[] = {
      {"0-7\n", List{{0, 1, 2, 3, 4, 5, 6, 7}}},
      {"0-1,8-9", List{{0, 1, 8, 9}}},
      {"5", List{{5}}},
      {"3,0-1\n", List{{3, 0, 1}}},
      {"", std::nullopt},
      {"\n", std::nullopt},
      {"3-1", std::nullopt},
      {"0-", std::nullopt},
      {"0-2,", std::nullopt},
      {"0-2,x", std::nullopt},
      {"-1", std::nullopt},
      {"0-4294967295", std::nullopt},
  };
  for (const auto& c : table) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_cpu_list(c.text), c.want);
  }
}

}  // namespace
}  // namespace kinoro::cache
