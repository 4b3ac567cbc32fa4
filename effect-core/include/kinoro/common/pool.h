#pragma once
// The engine's one process-wide worker pool. It is built once, either by
// set_max_threads before any parallel work or with its default size by the first
// parallel call, and its size never changes afterwards.
//
// Parallel jobs must write only their own rows or chunks, so that a result never
// depends on how many workers there are or how the jobs are spread over them. A call's
// jobs start in the order of their numbers, each on the first worker free to take it,
// so that a call whose last jobs are its smallest ends evenly.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>

namespace kinoro::pool {

// The most workers a pool gets: 8 per hardware thread, at most 1024.
std::size_t worker_limit();

// Builds the pool with exactly `count` workers (0 counts as 1, a count above
// worker_limit() as that limit). Returns true when this call built it; false when the
// pool already existed (built by an earlier call or by parallel work) or could not be
// built. The existing pool is kept either way.
bool set_max_threads(std::uint32_t count);

// True once the pool has been built.
bool is_built();

// The pool's size, building it with the default size if it does not exist yet; 1 in a
// forked child that runs its calls on their own thread (keep_forked_children_alone).
std::size_t max_threads();

// A process forked from this one from now on runs every call's jobs on the calling thread
// and never builds a pool: called before loading a library that may load others in turn.
// A process forked half-way through such a load finds the system's loader half-way for
// good, and the pool's thread library (oneTBB) loads libraries of its own as it starts.
// A process forked from one whose pool was built runs that way in any case.
void keep_forked_children_alone();

namespace detail {
using JobFn = void (*)(void* ctx, std::size_t job);
// Runs job(ctx, j) for every j in 0..jobs on the pool and returns when all are done.
void run_jobs(std::size_t jobs, JobFn job, void* ctx);
// The same with every job a task of its own, never grouped with others.
void run_tasks(std::size_t jobs, JobFn job, void* ctx);
}  // namespace detail

// Cuts 0..n into consecutive chunks of `chunk` items (the last may be shorter) and
// calls fn(begin, end) for each on the pool. A chunk of 0 counts as 1.
template <class F>
void parallel_for_chunks(std::size_t n, std::size_t chunk, F&& fn) {
  if (chunk == 0) chunk = 1;
  const std::size_t jobs = n / chunk + (n % chunk != 0 ? 1 : 0);
  auto call = [&](std::size_t j) {
    const std::size_t begin = j * chunk;
    const std::size_t end = n - begin < chunk ? n : begin + chunk;
    fn(begin, end);
  };
  detail::run_jobs(
      jobs, [](void* ctx, std::size_t j) { (*static_cast<decltype(call)*>(ctx))(j); }, &call);
}

// Units of work per job, from `least` to `most` (least >= 1), for `units` equal units
// (units >= 1) on `workers` workers that take jobs in order as they finish them: the
// size whose jobs end soonest, the largest of equals, since fewer jobs cost less. With 120 units, 4 to 8 per job and 8 workers: 5, three even rounds
// of 24 jobs, where 4 would leave a fourth round of 6 jobs for 8 workers.
constexpr std::size_t even_rounds_job_size(std::size_t units, std::size_t least,
                                           std::size_t most, std::size_t workers) {
  if (workers == 0) workers = 1;
  if (units == 0) return most;
  std::size_t best = least;
  std::size_t soonest = 0;
  for (std::size_t size = least; size <= most; ++size) {
    const std::size_t jobs = units / size + (units % size != 0 ? 1 : 0);
    const std::size_t rounds = jobs / workers + (jobs % workers != 0 ? 1 : 0);
    // Every job holds `size` units but the last, which holds what is left; it ends the
    // work alone when it is the only job of the last round.
    const std::size_t last = units - (jobs - 1) * size;
    const std::size_t in_last_round = jobs - (rounds - 1) * workers;
    const std::size_t end = (rounds - 1) * size + (in_last_round > 1 ? size : last);
    if (size == least || end <= soonest) {
      best = size;
      soonest = end;
    }
  }
  return best;
}

// Calls fn(row) for every row in 0..rows on the pool, one job per row.
template <class F>
void parallel_rows(std::size_t rows, F&& fn) {
  auto call = [&](std::size_t j) { fn(j); };
  detail::run_jobs(
      rows, [](void* ctx, std::size_t j) { (*static_cast<decltype(call)*>(ctx))(j); }, &call);
}

// Calls fn(job) for every job in 0..jobs on the pool, each a task of its own: for a few
// jobs of unequal size, which grouping would spread unevenly over the workers.
template <class F>
void parallel_tasks(std::size_t jobs, F&& fn) {
  auto call = [&](std::size_t j) { fn(j); };
  detail::run_tasks(
      jobs, [](void* ctx, std::size_t j) { (*static_cast<decltype(call)*>(ctx))(j); }, &call);
}

// Work that the workers share out among themselves, each taking the next item from
// counters they all read: fn(stop) runs once on every worker of the pool. The first
// exception a call throws is rethrown here once all calls have returned; from then on
// `stop` holds, so that the other calls can leave early (and spin_until,
// kinoro/common/detail/spin_until.h, gives up).
//
// A worker may wait (spin_until) only for items already taken by another worker, never
// for one not yet begun, and no item may start work on the pool: a worker waiting for it
// could take up a job that waits for it.
template <class F>
void each_worker(F&& fn) {
  std::atomic<bool> stop{false};
  std::exception_ptr failure;
  std::mutex failure_mutex;
  parallel_tasks(max_threads(), [&](std::size_t) {
    try {
      fn(static_cast<const std::atomic<bool>&>(stop));
    } catch (...) {
      const std::lock_guard<std::mutex> lock(failure_mutex);
      if (!failure) failure = std::current_exception();
      stop.store(true, std::memory_order_relaxed);
    }
  });
  if (failure) std::rethrow_exception(failure);
}

}  // namespace kinoro::pool
