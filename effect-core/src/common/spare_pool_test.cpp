#include "kinoro/common/spare_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "kinoro/common/pool.h"
#include "kinoro/testing/resident.h"

namespace kinoro::spare {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr std::size_t kBlock = 4 * kMiB;
constexpr std::size_t kBlockFloats = kBlock / sizeof(float);

// Waits until `pool` holds no spare, at most `guard` (a hang guard, never a measure);
// true when it holds none.
bool spares_gone(const Pool& pool, std::chrono::seconds guard = std::chrono::seconds(60)) {
  const auto give_up = std::chrono::steady_clock::now() + guard;
  while (pool.spare_count() != 0) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST(SparePool, OneThreadGetsItsBlockBack) {
  Pool pool(16 * kMiB);
  void* first = nullptr;
  {
    Pool::Block b = pool.borrow(kBlock);
    ASSERT_NE(b.data(), nullptr);
    first = b.data();
    // Whole huge pages, and the whole block is usable.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(first) % (2 * kMiB), 0u);
    b.floats()[kBlockFloats - 1] = 1.0f;
  }
  EXPECT_EQ(pool.spare_count(), 1u);
  EXPECT_EQ(pool.spare_bytes(), kBlock);
  for (int i = 0; i < 3; ++i) {
    Pool::Block b = pool.borrow(kBlock - 100);  // rounds to the same size
    EXPECT_EQ(b.data(), first);
    EXPECT_EQ(pool.spare_count(), 0u);
  }
  EXPECT_EQ(pool.spare_count(), 1u);
  // Another size is another block.
  Pool::Block other = pool.borrow(2 * kBlock);
  EXPECT_NE(other.data(), first);
  EXPECT_EQ(pool.spare_count(), 1u);
}

// 32 threads each hold three blocks at the same moment, then give them back: the pool
// keeps what one thread held (more than its floor), never what all of them did.
TEST(SparePool, ThirtyTwoThreadsLeaveOneThreadsWorthBehind) {
  constexpr int kThreads = 32;
  constexpr std::size_t kPerThread = 3;
  Pool pool(6 * kMiB);
  std::barrier all_hold(kThreads);
  std::vector<void*> held(kThreads * kPerThread, nullptr);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      Pool::Block blocks[kPerThread];
      for (std::size_t k = 0; k < kPerThread; ++k) {
        blocks[k] = pool.borrow(kBlock);
        if (blocks[k].data() != nullptr) {
          std::fill_n(blocks[k].floats(), kBlockFloats, static_cast<float>(t));
        }
        held[static_cast<std::size_t>(t) * kPerThread + k] = blocks[k].data();
      }
      all_hold.arrive_and_wait();
      // Nobody else wrote into these blocks while they were lent.
      for (const Pool::Block& b : blocks) {
        if (b.data() == nullptr) continue;
        EXPECT_TRUE(std::all_of(b.floats(), b.floats() + kBlockFloats,
                                [&](float v) { return v == static_cast<float>(t); }));
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(std::count(held.begin(), held.end(), nullptr), 0);
  EXPECT_EQ(std::set<void*>(held.begin(), held.end()).size(), held.size());
  EXPECT_EQ(pool.keep_bytes(), kPerThread * kBlock);
  EXPECT_EQ(pool.spare_count(), kPerThread);
  EXPECT_EQ(pool.spare_bytes(), kPerThread * kBlock);
  // A thread that renders again finds all it needs.
  std::set<void*> again;
  {
    Pool::Block blocks[kPerThread];
    for (Pool::Block& b : blocks) {
      b = pool.borrow(kBlock);
      again.insert(b.data());
    }
    EXPECT_EQ(pool.spare_count(), 0u);
  }
  EXPECT_EQ(again.size(), kPerThread);
}

// A block given back on another thread counts against the thread that borrowed it.
TEST(SparePool, BlocksGivenBackElsewhereLeaveTheBudgetAlone) {
  Pool pool(kBlock);
  for (int i = 0; i < 8; ++i) {
    Pool::Block b = pool.borrow(kBlock);
    std::thread([moved = std::move(b)] {}).join();
  }
  EXPECT_EQ(pool.keep_bytes(), kBlock);
  EXPECT_EQ(pool.spare_count(), 1u);
}

TEST(SparePool, OverTheBudgetTheOldestSpareGoes) {
  Pool pool(2 * kBlock);
  void* small = nullptr;
  void* large = nullptr;
  {
    Pool::Block a = pool.borrow(kBlock);
    small = a.data();
  }
  {
    Pool::Block b = pool.borrow(2 * kBlock);
    large = b.data();
  }
  ASSERT_NE(small, nullptr);
  ASSERT_NE(large, nullptr);
  // The small spare was given back first: it made room.
  EXPECT_EQ(pool.spare_count(), 1u);
  EXPECT_EQ(pool.spare_bytes(), 2 * kBlock);
  Pool::Block again = pool.borrow(2 * kBlock);
  EXPECT_EQ(again.data(), large);
}

// A render holds its frame while it borrows a grid and then a module's plane in turn:
// more than it ever holds at once. Outside a render the pool keeps only what was held at
// once, and the grid, given back first, goes; inside one it keeps every block, so the
// next render maps nothing.
TEST(SparePool, ARenderKeepsEveryBlockItUsedInTurn) {
  for (const bool in_render : {false, true}) {
    Pool pool(kBlock);
    const auto render = [&] {
      std::vector<void*> used;
      if (in_render) pool.begin_render();
      {
        Pool::Block frame = pool.borrow(2 * kBlock);
        used.push_back(frame.data());
        {
          Pool::Block grid = pool.borrow(kBlock);
          used.push_back(grid.data());
        }
        {
          if (in_render) pool.begin_render();  // a nested render counts with the outer one
          Pool::Block plane = pool.borrow(3 * kBlock);
          used.push_back(plane.data());
          if (in_render) pool.end_render();
        }
      }
      if (in_render) pool.end_render();
      return used;
    };
    const std::vector<void*> first = render();
    EXPECT_EQ(pool.keep_bytes(), (in_render ? 6 : 5) * kBlock);
    EXPECT_EQ(pool.spare_count(), in_render ? 3u : 2u);
    if (in_render) {
      EXPECT_EQ(render(), first);
      EXPECT_EQ(pool.spare_count(), 3u);
    }
  }
}

// A render of three blocks in turn, then an idle spell: the spares go, the budget starts
// again from the floor, and the next renders find the pool as new and leave their blocks
// behind to go the same way. While a render is under way, however long, none goes.
TEST(SparePool, SparesGoOnceThePoolStandsIdle) {
  constexpr auto kIdle = std::chrono::milliseconds(20);
  Pool pool(kBlock, kIdle);
  const auto render = [&] {
    pool.begin_render();
    for (int k = 1; k <= 3; ++k) {
      Pool::Block b = pool.borrow(static_cast<std::size_t>(k) * kBlock);
      ASSERT_NE(b.data(), nullptr);
      b.floats()[0] = 1.0f;
    }
    pool.end_render();
  };
  for (int round = 0; round < 2; ++round) {
    render();
    EXPECT_TRUE(spares_gone(pool)) << "round " << round;
    EXPECT_EQ(pool.spare_bytes(), 0u);
    EXPECT_EQ(pool.keep_bytes(), kBlock);
  }
  // A render under way keeps the pool busy: its spares outlast many idle times.
  pool.begin_render();
  { Pool::Block b = pool.borrow(kBlock); }
  std::this_thread::sleep_for(10 * kIdle);
  EXPECT_EQ(pool.spare_count(), 1u);
  pool.end_render();
  EXPECT_TRUE(spares_gone(pool));
}

// Letting the spares go at once: a block still lent stays lent and is kept when it comes
// back, and the thread that waited for an idle spell has ended.
TEST(SparePool, ReleasingSparesKeepsWhatIsLent) {
  Pool pool(kBlock, std::chrono::hours(1));
  pool.begin_render();
  Pool::Block held = pool.borrow(2 * kBlock);
  ASSERT_NE(held.data(), nullptr);
  held.floats()[2 * kBlockFloats - 1] = 3.0f;
  { Pool::Block b = pool.borrow(kBlock); }
  pool.end_render();
  EXPECT_EQ(pool.spare_count(), 1u);
  EXPECT_EQ(pool.keep_bytes(), 3 * kBlock);
  pool.release_spares();
  EXPECT_EQ(pool.spare_count(), 0u);
  // The budget starts again from what is held now.
  EXPECT_EQ(pool.keep_bytes(), 2 * kBlock);
  EXPECT_EQ(held.floats()[2 * kBlockFloats - 1], 3.0f);
  void* const address = held.data();
  held = Pool::Block();
  EXPECT_EQ(pool.spare_count(), 1u);
  EXPECT_EQ(pool.borrow(2 * kBlock).data(), address);
}

TEST(SparePool, SizesThatCannotBeMappedGiveAnEmptyBlock) {
  Pool pool(kMiB);
  EXPECT_EQ(pool.borrow(0).data(), nullptr);
  EXPECT_EQ(pool.borrow(SIZE_MAX / 2).data(), nullptr);
  EXPECT_EQ(pool.borrow(SIZE_MAX).data(), nullptr);
  EXPECT_EQ(pool.spare_count(), 0u);
  pool.give(nullptr);
  int not_lent = 0;
  pool.give(&not_lent);  // not the pool's: ignored
  EXPECT_EQ(pool.spare_count(), 0u);
}

// Frame-sized vectors take their storage from the process's pool and give it back; small
// ones never touch it.
TEST(SparePool, FloatsOfAFrameComeFromTheProcessPool) {
  Pool& pool = process_pool();
  const float* first = nullptr;
  {
    Floats v(kBlockFloats);
    first = v.data();
  }
  const std::size_t spares = pool.spare_count();
  EXPECT_GE(spares, 1u);
  {
    Floats w(kBlockFloats);
    EXPECT_EQ(w.data(), first);
    Floats zeros(kBlockFloats, 0.0f);
    EXPECT_EQ(std::count(zeros.begin(), zeros.end(), 0.0f), static_cast<std::ptrdiff_t>(kBlockFloats));
    Floats small(1000);
    EXPECT_EQ(pool.spare_count(), spares - 1);
  }
  EXPECT_EQ(pool.spare_count(), spares + 1);
}

// A module's planes: the same plane for the same slot while the scope is open, back in the
// pool when it closes, and an inner scope gives back only what was kept inside it.
TEST(SparePool, KeptPlanesLastUntilTheirScopeCloses) {
  Pool& pool = process_pool();
  static const int owner = 0;
  std::optional<KeptScope> module_call;
  module_call.emplace();
  float* outer = kept_floats(&owner, 0, kBlockFloats);
  outer[kBlockFloats - 1] = 5.0f;
  EXPECT_EQ(kept_floats(&owner, 0, kBlockFloats / 2), outer);  // smaller: the same plane
  float* other = kept_floats(&owner, 1, kBlockFloats);
  EXPECT_NE(other, outer);
  {
    std::optional<KeptScope> inner;
    inner.emplace();
    EXPECT_EQ(kept_floats(&owner, 1, kBlockFloats), other);  // kept outside: still there
    EXPECT_NE(kept_floats(&owner, 2, kBlockFloats), nullptr);
    const std::size_t open = pool.spare_count();
    inner.reset();
    EXPECT_EQ(pool.spare_count(), open + 1);  // slot 2 only
  }
  EXPECT_EQ(outer[kBlockFloats - 1], 5.0f);
  float* larger = kept_floats(&owner, 1, 2 * kBlockFloats);  // a new plane for the slot
  EXPECT_NE(larger, other);
  larger[2 * kBlockFloats - 1] = 1.0f;
  EXPECT_NE(kept_floats(&owner, 3, 0), nullptr);
  const std::size_t open = pool.spare_count();
  module_call.reset();
  EXPECT_EQ(pool.spare_count(), open + 3);  // slots 0, 1 and 3
}

// --- Caches kept between calls ---

// Rows of the calling thread, kept as the engine's caches keep theirs.
Vector<float>& cached_rows() {
  thread_local ThreadCache<Vector<float>> rows;
  return rows.get();
}

// The calling thread's rows, filled with `value` in a call of their own unless they hold
// rows already.
void fill_cached_rows(std::size_t n, float value) {
  const CallScope call;
  Vector<float>& rows = cached_rows();
  if (rows.empty()) rows.assign(n, value);
}

// The calling thread's rows as a call finds them.
Vector<float> look_at_cached_rows() {
  const CallScope call;
  return cached_rows();
}

// A thread's cache goes with the spares only between its calls: one in use (a call goes
// on, its jobs on the pool included) is left whole, and goes once the call has ended.
// Frame-sized rows leave the process with it.
TEST(ThreadCache, GoesWithTheSparesOnlyBetweenTheThreadsCalls) {
  Pool& pool = process_pool();
  pool.release_spares();
  const std::size_t listed = pool.keeper_count();
  constexpr std::size_t kFloats = 16 * kBlockFloats;  // 64 MiB
  {
    const CallScope call;
    Vector<float>& rows = cached_rows();
    rows.assign(kFloats, 2.0f);
    EXPECT_EQ(pool.keeper_count(), listed + 1);
    // The call's jobs on the pool open and close calls of their own on this thread.
    pool::parallel_rows(64, [](std::size_t) {});
    pool.release_spares();
    EXPECT_EQ(pool.keeper_count(), listed + 1);
    ASSERT_EQ(rows.size(), kFloats);
    EXPECT_EQ(std::count(rows.begin(), rows.end(), 2.0f), static_cast<std::ptrdiff_t>(kFloats));
  }
  const std::size_t before = kinoro::testing::resident_bytes();
  pool.release_spares();
  EXPECT_EQ(pool.keeper_count(), listed);
  EXPECT_EQ(pool.spare_count(), 0u);
  EXPECT_LT(kinoro::testing::resident_bytes() + kFloats * sizeof(float) / 2, before);
  EXPECT_TRUE(look_at_cached_rows().empty());
}

// The workers' caches, filled in the jobs of a call, all go once the call has returned.
TEST(ThreadCache, TheWorkersCachesGoOnceTheirJobsHaveEnded) {
  Pool& pool = process_pool();
  pool.release_spares();
  const std::size_t listed = pool.keeper_count();
  std::atomic<std::size_t> filled{0};
  pool::parallel_rows(4 * pool::max_threads(), [&](std::size_t) {
    if (cached_rows().empty()) {
      cached_rows().assign(1000, 1.0f);
      ++filled;
    }
  });
  EXPECT_EQ(pool.keeper_count(), listed + filled.load());
  pool.release_spares();
  EXPECT_EQ(pool.keeper_count(), listed);
  pool::parallel_rows(4 * pool::max_threads(), [&](std::size_t) { EXPECT_TRUE(cached_rows().empty()); });
}

// With no spare at all, the caches alone make the pool wait for its idle spell, after
// which they go.
TEST(ThreadCache, CachesAloneGoOnceThePoolStandsIdle) {
  Pool& pool = process_pool();
  pool.release_spares();
  fill_cached_rows(1000, 1.0f);
  EXPECT_EQ(pool.spare_count(), 0u);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (pool.keeper_count() != 0 && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(pool.keeper_count(), 0u);
  EXPECT_TRUE(look_at_cached_rows().empty());
}

// A thread that ends takes its caches off the list, whether it used them in calls or
// outside any (which keeps them for good while it lives).
TEST(ThreadCache, AThreadThatEndsUnlistsItsCaches) {
  Pool& pool = process_pool();
  pool.release_spares();
  const std::size_t listed = pool.keeper_count();
  std::thread([] { fill_cached_rows(1000, 1.0f); }).join();
  EXPECT_EQ(pool.keeper_count(), listed);
  std::thread([&] {
    cached_rows().assign(1000, 1.0f);
    pool.release_spares();
    EXPECT_EQ(pool.keeper_count(), listed + 1);
    EXPECT_EQ(cached_rows().size(), 1000u);
  }).join();
  EXPECT_EQ(pool.keeper_count(), listed);
}

// Threads fill and read their caches in calls while the pool lets caches go at random:
// a call always finds its rows whole, as it left them or gone.
TEST(ThreadCache, ACallNeverSeesItsRowsGoWhileOthersLetGo) {
  constexpr int kThreads = 4;
  std::atomic<bool> done{false};
  std::thread releasing([&] {
    while (!done.load()) process_pool().release_spares();
  });
  std::vector<std::thread> users;
  std::atomic<int> torn{0};
  for (int t = 0; t < kThreads; ++t) {
    users.emplace_back([&, t] {
      const auto value = static_cast<float>(t + 1);
      for (int round = 0; round < 2000; ++round) {
        const CallScope call;
        Vector<float>& rows = cached_rows();
        if (rows.empty()) rows.assign(256, value);
        for (int pass = 0; pass < 4; ++pass) {
          if (rows.size() != 256 || std::count(rows.begin(), rows.end(), value) != 256) ++torn;
        }
      }
    });
  }
  for (std::thread& u : users) u.join();
  done = true;
  releasing.join();
  EXPECT_EQ(torn.load(), 0);
}

}  // namespace
}  // namespace kinoro::spare
