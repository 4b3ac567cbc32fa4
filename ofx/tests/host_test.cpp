#include <gtest/gtest.h>
#include "test_host.h"
TEST(Host, Opens) { testhost::Host h; ASSERT_TRUE(h.open()) << h.error; EXPECT_EQ(h.plugin_count(), 1); }
