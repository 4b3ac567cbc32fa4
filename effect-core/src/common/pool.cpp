// The process-wide worker pool on a oneTBB task arena, built once. The arena provides
// the threads; the calls share their jobs out as described at run.

#include "kinoro/common/pool.h"

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/info.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/tbb_allocator.h>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "kinoro/common/detail/spin_until.h"
#include "kinoro/common/fork_safe.h"
#include "kinoro/common/spare_pool.h"

namespace kinoro::pool {
namespace {

struct Pool {
  // Raises TBB's process-wide thread limit when more workers are asked for than the
  // machine has cores; without it the arena would quietly get fewer threads.
  std::unique_ptr<tbb::global_control> limit;
  tbb::task_arena arena;
  std::size_t size = 1;
};

std::atomic<Pool*> g_pool{nullptr};
// Held across a fork (fork_safe.h): a child forked while another thread was building the
// pool finds the pool built, or not begun, and the lock free. Everything oneTBB sets up
// once for the process is set up under it, or when the engine is loaded (default_size).
std::mutex g_build_mutex;
[[maybe_unused]] const bool g_build_mutex_held = (fork_safe::hold_across_fork(g_build_mutex), true);

// Set once a library is about to be loaded that may start threads or load others in turn
// (keep_forked_children_alone).
std::atomic<bool> g_children_alone{false};

// Set in a process forked from one whose pool was built, or which had begun loading such
// a library. The arena's threads stayed with the parent, and so did any lock of oneTBB's
// or of the list of calls that one of them held at the fork: the child's first call could
// wait for ever on the arena. And a child forked while the parent's loader was half-way
// through a library finds the loader's state half-way for good: oneTBB, which loads
// libraries of its own as it starts, would stop the child there. A forked child runs every
// call's jobs on the calling thread and never touches oneTBB; its results are the same, as
// with one worker. The handler is registered when the engine is loaded, never while the
// build lock is held (a fork waits for that lock while it holds the system's list of
// handlers).
std::atomic<bool> g_forked_child{false};
void note_forked_child() {
  if (g_pool.load(std::memory_order_relaxed) != nullptr ||
      g_children_alone.load(std::memory_order_acquire)) {
    g_forked_child.store(true, std::memory_order_relaxed);
  }
}
[[maybe_unused]] const int g_fork_noted = pthread_atfork(nullptr, nullptr, note_forked_child);

bool forked_child() { return g_forked_child.load(std::memory_order_relaxed); }

// The pool's size when nothing asks for another: oneTBB's count of the processors this
// process may use.
std::size_t default_size() {
  static const std::size_t size = [] {
    const int n = tbb::info::default_concurrency();
    return n > 0 ? static_cast<std::size_t>(n) : std::size_t{1};
  }();
  return size;
}
[[maybe_unused]] const bool g_default_size_made = fork_safe::made_at_load(default_size);

// oneTBB chooses its allocator the first time it allocates, loading its own (libtbbmalloc,
// from the folder its library was loaded from) into the process-wide scope: in a process
// that has not rendered, at the pool's first build. A process forked while another thread
// was resolving a symbol keeps that thread's mark of a lookup under way; once the child
// starts a thread of its own, which takes over that thread's memory and its mark, loading a
// library into the process-wide scope waits for the mark to clear, for ever. So oneTBB
// chooses when the engine is loaded, and a child's first pool build loads nothing.
[[maybe_unused]] const bool g_allocator_chosen =
    fork_safe::made_at_load([] { (void)tbb::tbb_allocator<char>::allocator_type(); });

// A thread takes at once 1/(kShareOfJobsLeft × workers) of a call's jobs left.
constexpr std::size_t kShareOfJobsLeft = 2;

// Gets every worker thread running, so the first frame does not pay for starting
// them: `size` jobs each wait until all have begun, or until a short deadline when
// the system gives the arena fewer threads.
void start_workers(Pool& p) {
  if (p.size < 2) return;
  std::atomic<std::size_t> begun{0};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
  p.arena.execute([&] {
    tbb::parallel_for(
        tbb::blocked_range<std::size_t>(0, p.size, 1),
        [&](const tbb::blocked_range<std::size_t>&) {
          ++begun;
          while (begun.load() < p.size && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
          }
        },
        tbb::simple_partitioner());
  });
}

// Builds the pool with `count` threads unless one exists. Returns true when this
// call built it. The pool lives until the process ends.
bool build(std::size_t count) {
  std::lock_guard<std::mutex> lock(g_build_mutex);
  if (g_pool.load(std::memory_order_acquire) != nullptr || forked_child()) return false;
  try {
    auto p = std::make_unique<Pool>();
    if (count > default_size()) {
      p->limit = std::make_unique<tbb::global_control>(
          tbb::global_control::max_allowed_parallelism, count);
    }
    // The calling thread takes one of the arena's slots; the others are workers.
    p->arena.initialize(static_cast<int>(count));
    p->size = count;
    start_workers(*p);
    g_pool.store(p.release(), std::memory_order_release);
    return true;
  } catch (...) {
    return false;
  }
}

// The pool, built with the default size if it does not exist yet; never in a forked child
// (whose calls run on their own thread).
Pool& get() {
  Pool* p = g_pool.load(std::memory_order_acquire);
  if (p == nullptr) {
    build(default_size());
    p = g_pool.load(std::memory_order_acquire);
    if (p == nullptr) throw std::bad_alloc();
  }
  return *p;
}

}  // namespace

std::size_t worker_limit() {
  const std::size_t hw = std::max(1u, std::thread::hardware_concurrency());
  return std::min<std::size_t>(hw * 8, 1024);
}

bool set_max_threads(std::uint32_t count) {
  if (count == 0) count = 1;
  // Every worker is a thread with its own stack and arena slot: a count far beyond the
  // machine would take minutes and gigabytes to set up before the first frame.
  return build(std::min<std::size_t>(count, worker_limit()));
}

bool is_built() { return g_pool.load(std::memory_order_acquire) != nullptr; }

std::size_t max_threads() { return forked_child() ? 1 : get().size; }

void keep_forked_children_alone() { g_children_alone.store(true, std::memory_order_release); }

namespace detail {

namespace {

// One call's jobs, on the calling thread's stack. Jobs are taken in order, a few at a
// time (chunk_at), from one counter that every thread working on the call reads: a
// thread that finishes early takes the next ones, so the threads end within about one
// job of each other.
struct Batch {
  JobFn job = nullptr;
  void* ctx = nullptr;
  std::size_t jobs = 0;
  // The workers a call's jobs are shared among; 0 for one job at a time.
  std::size_t workers = 0;
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> done{0};
  // Helpers that hold the batch's address: the caller waits for none before it returns.
  std::atomic<std::size_t> users{0};
  // Set by the first job that throws; the jobs not yet begun are skipped from then on.
  std::atomic<bool> failed{false};
  std::exception_ptr failure;
  Batch* older = nullptr;
  Batch* newer = nullptr;

  bool has_jobs_left() const { return next.load(std::memory_order_relaxed) < jobs; }
};

// Spins until done() holds (pool::spin_until, never stopped): the thread waited for may
// be one that the system has taken its processor from, so the processor is given up now
// and then.
template <class Done>
void wait_until(Done&& done) {
  static const std::atomic<bool> never{false};
  spin_until(done, never);
}

// A lock for the list of calls, held for a few instructions at a time. Its waiters spin
// rather than sleep: at a new call every helper looks at the list at once, and a waiter
// put to sleep by the system would start on the call tens of microseconds late.
class SpinLock {
 public:
  void lock() {
    for (;;) {
      if (!held_.exchange(true, std::memory_order_acquire)) return;
      wait_until([&] { return !held_.load(std::memory_order_relaxed); });
    }
  }
  void unlock() { held_.store(false, std::memory_order_release); }

 private:
  std::atomic<bool> held_{false};
};

// The calls under way, oldest first, and the helpers that serve them. A helper is a task
// on the arena's worker threads that takes jobs of any call under way. With nothing to
// do it first keeps looking for a new call for a short while: the calls of one frame
// follow each other within microseconds, and a helper still looking saves the call its
// wake-up. Then it sleeps until a call wakes it, and once it has slept for a while with
// no call it ends and its thread goes back to the arena. Its locks are not held across a
// fork: only threads of a built pool take them, and a child forked from a process whose
// pool was built never looks at the calls.
struct Calls {
  SpinLock list_lock;
  Batch* oldest = nullptr;
  Batch* newest = nullptr;
  // Changes at every new call, for helpers looking for work without the lock.
  std::atomic<std::uint32_t> epoch{0};
  std::atomic<std::size_t> helpers{0};
  // Helpers asleep until the epoch changes, and where they sleep.
  std::atomic<std::size_t> sleepers{0};
  std::mutex sleep_mutex;
  std::condition_variable woken;
};

Calls& calls() {
  // Never destroyed: helpers may still look at it while the process ends.
  static Calls* c = new Calls;
  return *c;
}
[[maybe_unused]] const bool g_calls_made = fork_safe::made_at_load(calls);

// How long a helper with nothing to do keeps looking for a new call before it sleeps,
// and how long it then sleeps without a call before it ends.
constexpr auto kHelperLooks = std::chrono::microseconds(100);
constexpr auto kHelperSleeps = std::chrono::milliseconds(20);

// The jobs from `first` that a thread takes at once: one job each with `each_alone`;
// otherwise a share of the jobs left that shrinks as they run out, so that a thread
// takes long runs of neighbouring jobs while many are left, and the last jobs one at a
// time.
std::size_t chunk_at(const Batch& b, std::size_t first) {
  if (b.workers == 0) return 1;
  return std::max<std::size_t>(1, (b.jobs - first) / (kShareOfJobsLeft * b.workers));
}

// Takes and runs b's jobs until none is left.
void work_on(Batch& b) {
  for (;;) {
    std::size_t first = b.next.load(std::memory_order_relaxed);
    std::size_t end;
    do {
      if (first >= b.jobs) return;
      end = first + chunk_at(b, first);
    } while (!b.next.compare_exchange_weak(first, end, std::memory_order_relaxed));
    if (!b.failed.load(std::memory_order_relaxed)) {
      // The thread's caches serve these jobs only (spare::CallScope).
      const spare::CallScope call;
      try {
        for (std::size_t j = first; j < end; ++j) b.job(b.ctx, j);
      } catch (...) {
        if (!b.failed.exchange(true)) b.failure = std::current_exception();
      }
    }
    b.done.fetch_add(end - first, std::memory_order_acq_rel);
  }
}

// The oldest call under way with jobs not yet taken, held (users) until released; or null.
Batch* hold_some_call(Calls& c) {
  std::lock_guard<SpinLock> lock(c.list_lock);
  for (Batch* b = c.oldest; b != nullptr; b = b->newer) {
    if (b->has_jobs_left()) {
      b->users.fetch_add(1, std::memory_order_relaxed);
      return b;
    }
  }
  return nullptr;
}

bool any_call_with_jobs_left(Calls& c) {
  std::lock_guard<SpinLock> lock(c.list_lock);
  for (Batch* b = c.oldest; b != nullptr; b = b->newer) {
    if (b->has_jobs_left()) return true;
  }
  return false;
}

// Waits for a call newer than epoch `seen`: looks for it for kHelperLooks (the clock read
// only now and then), then sleeps until a call wakes it. Returns false when none began
// within kHelperSleeps of sleep.
bool wait_for_call(Calls& c, std::uint32_t seen) {
  const auto stop_looking = std::chrono::steady_clock::now() + kHelperLooks;
  bool called = false;
  int spin = 0;
  wait_until([&] {
    called = c.epoch.load(std::memory_order_acquire) != seen;
    return called || (++spin % 64 == 0 && std::chrono::steady_clock::now() > stop_looking);
  });
  if (called) return true;
  // Counted as asleep before the epoch is read again under the lock: a call that changes
  // the epoch after that read finds this helper counted, and wakes it once it can take
  // the lock, which the wait lets go of.
  c.sleepers.fetch_add(1, std::memory_order_seq_cst);
  {
    std::unique_lock<std::mutex> lock(c.sleep_mutex);
    called = c.woken.wait_for(lock, kHelperSleeps, [&] {
      return c.epoch.load(std::memory_order_seq_cst) != seen;
    });
  }
  c.sleepers.fetch_sub(1, std::memory_order_relaxed);
  return called;
}

// Wakes as many sleeping helpers as a call of `jobs` jobs can use beside its caller.
void wake_helpers(Calls& c, std::size_t jobs) {
  const std::size_t asleep = c.sleepers.load(std::memory_order_seq_cst);
  if (asleep == 0) return;
  { const std::lock_guard<std::mutex> lock(c.sleep_mutex); }
  if (asleep < jobs) {
    c.woken.notify_all();
  } else {
    for (std::size_t k = 1; k < jobs; ++k) c.woken.notify_one();
  }
}

void helper(Calls& c) {
  for (;;) {
    const std::uint32_t seen = c.epoch.load(std::memory_order_acquire);
    if (Batch* b = hold_some_call(c)) {
      work_on(*b);
      b->users.fetch_sub(1, std::memory_order_release);
      continue;
    }
    if (wait_for_call(c, seen)) continue;
    // End, unless a call began meanwhile: its caller may have counted this helper and
    // asked for no other (see ask_helpers).
    c.helpers.fetch_sub(1, std::memory_order_seq_cst);
    if (!any_call_with_jobs_left(c)) return;
    c.helpers.fetch_add(1, std::memory_order_seq_cst);
  }
}

// Raises the number of helpers to `wanted` by starting new ones on the arena. The task
// captures nothing and finds the list of calls itself: oneTBB copies a task's captures on
// this thread and reads them on a worker, ordered inside its own library, where the
// thread checker does not see the order.
void ask_helpers(Pool& p, Calls& c, std::size_t wanted) {
  std::size_t have = c.helpers.load(std::memory_order_seq_cst);
  while (have < wanted) {
    if (c.helpers.compare_exchange_weak(have, wanted, std::memory_order_seq_cst)) {
      for (std::size_t k = have; k < wanted; ++k) p.arena.enqueue([] { helper(calls()); });
      return;
    }
  }
}

// Every job on the pool: the caller takes jobs with the helpers and returns once every
// job has ended, rethrowing the first exception a job threw. With `each_alone` every job
// is taken alone (see chunk_at).
void run(std::size_t jobs, JobFn job, void* ctx, bool each_alone) {
  Pool* const pool = forked_child() ? nullptr : &get();
  if (pool == nullptr || jobs < 2 || pool->size == 1) {
    const spare::CallScope call;
    for (std::size_t j = 0; j < jobs; ++j) job(ctx, j);
    return;
  }
  Pool& p = *pool;
  Batch b;
  b.job = job;
  b.ctx = ctx;
  b.jobs = jobs;
  b.workers = each_alone ? 0 : p.size;
  Calls& c = calls();
  {
    std::lock_guard<SpinLock> lock(c.list_lock);
    b.older = c.newest;
    if (c.newest != nullptr) c.newest->newer = &b;
    c.newest = &b;
    if (c.oldest == nullptr) c.oldest = &b;
  }
  c.epoch.fetch_add(1, std::memory_order_seq_cst);
  wake_helpers(c, jobs);
  ask_helpers(p, c, std::min(p.size - 1, jobs - 1));
  work_on(b);
  // The last jobs run on other threads: wait for them.
  wait_until([&] { return b.done.load(std::memory_order_acquire) == jobs; });
  {
    std::lock_guard<SpinLock> lock(c.list_lock);
    (b.older != nullptr ? b.older->newer : c.oldest) = b.newer;
    (b.newer != nullptr ? b.newer->older : c.newest) = b.older;
  }
  // A helper that held the batch is about to find no jobs left and let it go.
  wait_until([&] { return b.users.load(std::memory_order_acquire) == 0; });
  if (b.failure) std::rethrow_exception(b.failure);
}

}  // namespace

void run_jobs(std::size_t jobs, JobFn job, void* ctx) { run(jobs, job, ctx, false); }

void run_tasks(std::size_t jobs, JobFn job, void* ctx) { run(jobs, job, ctx, true); }

}  // namespace detail
}  // namespace kinoro::pool
