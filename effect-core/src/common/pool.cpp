// The process-wide worker pool on a oneTBB task arena, built once.

#include "kinoro/common/pool.h"

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/info.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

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
std::mutex g_build_mutex;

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
  if (g_pool.load(std::memory_order_acquire) != nullptr) return false;
  try {
    auto p = std::make_unique<Pool>();
    const auto hw = static_cast<std::size_t>(tbb::info::default_concurrency());
    if (count > hw) {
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

Pool& get() {
  Pool* p = g_pool.load(std::memory_order_acquire);
  if (p == nullptr) {
    const int def = tbb::info::default_concurrency();
    build(def > 0 ? static_cast<std::size_t>(def) : 1);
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

std::size_t max_threads() { return get().size; }

namespace detail {

namespace {

// Every job on the pool, grouped into chunks by TBB's own partitioning or, with
// `each_alone`, each a task of its own.
void run(std::size_t jobs, JobFn job, void* ctx, bool each_alone) {
  Pool& p = get();
  if (jobs == 0) return;
  if (jobs == 1 || p.size == 1) {
    for (std::size_t j = 0; j < jobs; ++j) job(ctx, j);
    return;
  }
  const auto body = [&](const tbb::blocked_range<std::size_t>& r) {
    for (std::size_t j = r.begin(); j != r.end(); ++j) job(ctx, j);
  };
  p.arena.execute([&] {
    if (each_alone) {
      tbb::parallel_for(tbb::blocked_range<std::size_t>(0, jobs, 1), body, tbb::simple_partitioner());
    } else {
      tbb::parallel_for(tbb::blocked_range<std::size_t>(0, jobs), body);
    }
  });
}

}  // namespace

void run_jobs(std::size_t jobs, JobFn job, void* ctx) { run(jobs, job, ctx, false); }

void run_tasks(std::size_t jobs, JobFn job, void* ctx) { run(jobs, job, ctx, true); }

}  // namespace detail
}  // namespace kinoro::pool
