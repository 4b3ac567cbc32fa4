#include "kinoro/common/spare_pool.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <thread>

#include "kinoro/common/fork_safe.h"

namespace kinoro::spare {
namespace {

constexpr std::size_t kFloorBytes = std::size_t{64} << 20;
// How long the process's pool stands idle before its spares go: far longer than the gap
// between the frames of a video or between a user's edits, short enough that a host that
// has stopped rendering gets its memory back within seconds.
constexpr auto kIdleTime = std::chrono::seconds(2);
// Blocks from this size on are huge pages: a frame is touched in a few hundred faults
// instead of thousands, and walked with fewer translation misses.
constexpr std::size_t kHugePage = std::size_t{2} << 20;

// A number for the calling thread, never reused.
std::uint64_t this_thread_number() {
  static std::atomic<std::uint64_t> next{1};
  thread_local const std::uint64_t number = next.fetch_add(1, std::memory_order_relaxed);
  return number;
}

// The size a request is mapped at: whole pages, whole huge pages from kHugePage on; 0
// when that overflows.
std::size_t mapped_size(std::size_t bytes) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::size_t unit = bytes >= kHugePage ? kHugePage : page;
  if (bytes == 0 || bytes > SIZE_MAX - unit) return 0;
  return (bytes + unit - 1) / unit * unit;
}

// A mapping of `bytes` (a mapped_size), aligned to huge pages when it is made of them;
// nullptr when the system has no memory for it.
void* map(std::size_t bytes) {
  if (bytes < kHugePage) {
    void* a = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return a == MAP_FAILED ? nullptr : a;
  }
  if (bytes > SIZE_MAX - kHugePage) return nullptr;
  const std::size_t wide = bytes + kHugePage;
  void* a = mmap(nullptr, wide, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (a == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(a);
  const std::uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
  const std::size_t head = aligned - start;
  if (head != 0) munmap(a, head);
  if (kHugePage - head != 0) munmap(reinterpret_cast<void*>(aligned + bytes), kHugePage - head);
  void* block = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
  madvise(block, bytes, MADV_HUGEPAGE);
#endif
  return block;
}

}  // namespace

namespace detail {

std::atomic<int>& thread_use() noexcept {
  thread_local std::atomic<int> use{0};
  return use;
}

void begin_use(std::atomic<int>& use) noexcept {
  for (int spin = 0;; ++spin) {
    int seen = 0;
    if (use.compare_exchange_weak(seen, kInUse, std::memory_order_acquire,
                                  std::memory_order_relaxed) ||
        seen == kInUse) {
      return;
    }
    // The pool is handing one of this thread's caches over: a few moves.
    if (spin % 64 == 63) std::this_thread::yield();
  }
}

}  // namespace detail

// A thread waiting for the pool to stand idle, and how it is asked to end.
struct Pool::Watch {
  std::condition_variable woken;
  std::thread thread;
  bool stop = false;
  bool ended = false;  // the thread no longer touches the pool
};

Pool::Pool(std::size_t floor_bytes, std::chrono::milliseconds idle_time)
    : floor_(floor_bytes), process_(getpid()), idle_time_(idle_time) {}

bool Pool::forked_from_maker() noexcept {
  if (getpid() == process_) return false;
  // The watch's thread, if any, stayed with the parent: its record is left as it is.
  watch_ = nullptr;
  return true;
}

Pool::~Pool() {
  Watch* stopped = nullptr;
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopped = stop_watch_locked();
  }
  join(stopped);
  for (const Mapping& m : spares_) munmap(m.address, m.bytes);
}

std::vector<Pool::Mapping> Pool::take_spares_locked() noexcept {
  std::vector<Mapping> taken;
  taken.swap(spares_);
  spare_bytes_ = 0;
  most_held_ = 0;
  for (const Holder& h : holders_) most_held_ = std::max(most_held_, h.bytes);
  for (const Render& r : renders_) most_held_ = std::max(most_held_, r.used);
  return taken;
}

Pool::Watch* Pool::watch_locked() noexcept {
  if (forked_from_maker()) return nullptr;
  Watch* finished = nullptr;
  if (watch_ != nullptr) {
    if (!watch_->ended) return nullptr;
    finished = std::exchange(watch_, nullptr);
  }
  if (idle_time_ == kKeptForGood || !holds_locked()) return finished;
  try {
    auto made = std::make_unique<Watch>();
    Watch* w = made.get();
    // The thread waits for the lock until the caller lets it go.
    made->thread = std::thread([this, w] { watch_for_idle(*w); });
    watch_ = made.release();
  } catch (...) {  // no thread to be had: the spares wait for a later give back to start one
  }
  return finished;
}

Pool::Watch* Pool::stop_watch_locked() noexcept {
  if (forked_from_maker() || watch_ == nullptr) return nullptr;
  Watch* w = std::exchange(watch_, nullptr);
  w->stop = true;
  w->woken.notify_all();
  return w;
}

void Pool::join(Watch* watch) noexcept {
  if (watch == nullptr) return;
  watch->thread.join();
  delete watch;
}

void Pool::watch_for_idle(Watch& w) noexcept {
  std::unique_lock<std::mutex> hold(lock_);
  while (!w.stop && holds_locked() && idle_time_ != kKeptForGood) {
    const auto now = std::chrono::steady_clock::now();
    if (renders_.empty() && now - last_use_ >= idle_time_) {
      hold.unlock();
      let_go_of_everything();
      hold.lock();
      // What is left was in use: looked at again after another idle spell.
      last_use_ = std::max(last_use_, now);
      continue;
    }
    // With a render under way the pool is busy at least until it ends: looked at again a
    // whole idle time later.
    w.woken.wait_until(hold, renders_.empty() ? last_use_ + idle_time_ : now + idle_time_);
  }
  w.ended = true;
}

void Pool::let_go_of_everything() noexcept {
  std::vector<std::unique_ptr<Keeper::Held>> handed;
  {
    std::lock_guard<std::mutex> hold(lock_);
    try {
      handed.reserve(keepers_.size());
    } catch (...) {  // no room to note them: they wait for the next time
    }
    std::size_t listed = 0;
    for (Keeper* k : keepers_) {
      std::unique_ptr<Keeper::Held> held;
      if (handed.size() < handed.capacity() && k->hand_over(held)) {
        handed.push_back(std::move(held));
      } else {
        keepers_[listed++] = k;
      }
    }
    keepers_.resize(listed);
  }
  // Outside the lock: what was handed over may give blocks back as it goes, or take a
  // lock of its own.
  handed.clear();
  std::vector<Mapping> let_go;
  {
    std::lock_guard<std::mutex> hold(lock_);
    let_go = take_spares_locked();
  }
  for (const Mapping& m : let_go) munmap(m.address, m.bytes);
}

void Pool::release_spares() noexcept {
  let_go_of_everything();
  Watch* stopped = nullptr;
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopped = stop_watch_locked();
  }
  join(stopped);
}

void Pool::enlist(Keeper& keeper) {
  Watch* finished = nullptr;
  {
    std::lock_guard<std::mutex> hold(lock_);
    keepers_.push_back(&keeper);
    last_use_ = std::chrono::steady_clock::now();
    finished = watch_locked();
  }
  join(finished);
}

void Pool::unlist(Keeper& keeper) noexcept {
  std::lock_guard<std::mutex> hold(lock_);
  const auto at = std::find(keepers_.begin(), keepers_.end(), &keeper);
  if (at != keepers_.end()) keepers_.erase(at);
}

std::size_t Pool::keeper_count() const {
  std::lock_guard<std::mutex> hold(lock_);
  return keepers_.size();
}

bool Pool::note_lent(const Mapping& m) {
  const std::uint64_t me = this_thread_number();
  auto holder = std::find_if(holders_.begin(), holders_.end(),
                             [&](const Holder& h) { return h.thread == me; });
  try {
    lent_.push_back({m, me});
    if (holder == holders_.end()) holder = holders_.insert(holders_.end(), {me, 0});
  } catch (...) {
    if (!lent_.empty() && lent_.back().mapping.address == m.address) lent_.pop_back();
    return false;
  }
  holder->bytes += m.bytes;
  most_held_ = std::max(most_held_, holder->bytes);
  for (Render& r : renders_) {
    if (r.thread != me) continue;
    r.used += m.bytes;
    most_held_ = std::max(most_held_, r.used);
  }
  return true;
}

void Pool::begin_render() noexcept {
  const std::uint64_t me = this_thread_number();
  std::lock_guard<std::mutex> hold(lock_);
  last_use_ = std::chrono::steady_clock::now();
  for (Render& r : renders_) {
    if (r.thread == me) {
      ++r.depth;
      return;
    }
  }
  std::size_t held = 0;
  for (const Holder& h : holders_) {
    if (h.thread == me) held = h.bytes;
  }
  try {
    renders_.push_back({me, held, 1});
  } catch (...) {  // no room to note it: the render counts as before, block by block
  }
}

void Pool::end_render() noexcept {
  const std::uint64_t me = this_thread_number();
  std::lock_guard<std::mutex> hold(lock_);
  last_use_ = std::chrono::steady_clock::now();
  const auto r = std::find_if(renders_.begin(), renders_.end(),
                              [&](const Render& x) { return x.thread == me; });
  if (r != renders_.end() && --r->depth == 0) renders_.erase(r);
}

void* Pool::take(std::size_t bytes) noexcept {
  const std::size_t size = mapped_size(bytes);
  if (size == 0) return nullptr;
  {
    std::lock_guard<std::mutex> hold(lock_);
    last_use_ = std::chrono::steady_clock::now();
    // The most recently given back first: its pages are the likeliest still in cache.
    for (auto it = spares_.rbegin(); it != spares_.rend(); ++it) {
      if (it->bytes != size) continue;
      const Mapping found = *it;
      if (!note_lent(found)) return nullptr;
      spares_.erase(std::next(it).base());
      spare_bytes_ -= found.bytes;
      return found.address;
    }
  }
  void* fresh = map(size);
  if (fresh == nullptr) return nullptr;
  std::lock_guard<std::mutex> hold(lock_);
  if (!note_lent({fresh, size})) {
    munmap(fresh, size);
    return nullptr;
  }
  return fresh;
}

Pool::Block Pool::borrow(std::size_t bytes) {
  void* address = take(bytes);
  if (address == nullptr) return {};
  return Block(this, address);
}

void Pool::give(void* address) noexcept {
  if (address == nullptr) return;
  std::vector<Mapping> let_go;
  Watch* finished = nullptr;
  {
    std::lock_guard<std::mutex> hold(lock_);
    last_use_ = std::chrono::steady_clock::now();
    const auto lent = std::find_if(lent_.rbegin(), lent_.rend(),
                                   [&](const Lent& l) { return l.mapping.address == address; });
    if (lent == lent_.rend()) return;  // not ours: nothing to give back
    const Lent entry = *lent;
    lent_.erase(std::next(lent).base());
    const auto holder = std::find_if(holders_.begin(), holders_.end(),
                                     [&](const Holder& h) { return h.thread == entry.thread; });
    if (holder != holders_.end()) {
      holder->bytes -= entry.mapping.bytes;
      if (holder->bytes == 0) holders_.erase(holder);
    }
    try {
      spares_.push_back(entry.mapping);
      spare_bytes_ += entry.mapping.bytes;
    } catch (...) {  // no room to note it: let it go
      munmap(entry.mapping.address, entry.mapping.bytes);
      return;
    }
    // Over the budget the spares given back longest ago go first.
    std::size_t drop = 0;
    const std::size_t keep = keep_bytes_locked();
    while (spare_bytes_ > keep) {
      spare_bytes_ -= spares_[drop].bytes;
      ++drop;
    }
    if (drop != 0) {
      try {
        let_go.assign(spares_.begin(), spares_.begin() + static_cast<std::ptrdiff_t>(drop));
      } catch (...) {
        for (std::size_t i = 0; i < drop; ++i) munmap(spares_[i].address, spares_[i].bytes);
      }
      spares_.erase(spares_.begin(), spares_.begin() + static_cast<std::ptrdiff_t>(drop));
    }
    finished = watch_locked();
  }
  // Unmapped outside the lock: other threads need not wait for the system.
  for (const Mapping& m : let_go) munmap(m.address, m.bytes);
  join(finished);
}

std::size_t Pool::spare_bytes() const {
  std::lock_guard<std::mutex> hold(lock_);
  return spare_bytes_;
}

std::size_t Pool::spare_count() const {
  std::lock_guard<std::mutex> hold(lock_);
  return spares_.size();
}

std::size_t Pool::keep_bytes() const {
  std::lock_guard<std::mutex> hold(lock_);
  return keep_bytes_locked();
}

namespace {

struct Lease {
  const void* owner = nullptr;
  int slot = 0;
  std::size_t floats = 0;
  Pool::Block block;
};

// The calling thread's kept planes, the latest last; given back when the thread ends.
std::vector<Lease>& leases() {
  thread_local std::vector<Lease> list;
  return list;
}

}  // namespace

float* kept_floats(const void* owner, int slot, std::size_t floats) {
  std::vector<Lease>& list = leases();
  const auto same = std::find_if(list.begin(), list.end(), [&](const Lease& l) {
    return l.owner == owner && l.slot == slot;
  });
  if (same != list.end() && same->floats >= floats) return same->block.floats();
  if (floats > SIZE_MAX / sizeof(float)) throw std::bad_alloc();
  Pool::Block block = process_pool().borrow(std::max<std::size_t>(floats, 1) * sizeof(float));
  if (block.data() == nullptr) throw std::bad_alloc();
  if (same != list.end()) {
    same->block = std::move(block);  // the smaller plane goes back
    same->floats = floats;
    return same->block.floats();
  }
  list.push_back({owner, slot, floats, std::move(block)});
  return list.back().block.floats();
}

KeptScope::KeptScope() noexcept : mark_(leases().size()) {}

KeptScope::~KeptScope() {
  std::vector<Lease>& list = leases();
  if (list.size() > mark_) list.erase(list.begin() + static_cast<std::ptrdiff_t>(mark_), list.end());
}

Pool& process_pool() {
  // Never destroyed: blocks may be given back by objects destroyed after it would be. Its
  // lock is held across a fork, so that a forked child finds it free.
  static Pool* pool = [] {
    auto* made = new Pool(kFloorBytes, kIdleTime);
    fork_safe::hold_across_fork(made->lock_);
    return made;
  }();
  return *pool;
}
// Made, and its lock held across every fork, from the start.
[[maybe_unused]] const bool g_process_pool_made = fork_safe::made_at_load(process_pool);

// When the process ends, or a host unloads the library the engine is built into (the
// plug-in), the pool's spares go and its watching thread is joined, and no other starts:
// no thread may run the engine's code once the code is gone.
struct ProcessPoolAtUnload {
  ~ProcessPoolAtUnload() {
    Pool& pool = process_pool();
    {
      std::lock_guard<std::mutex> hold(pool.lock_);
      pool.idle_time_ = Pool::kKeptForGood;
    }
    pool.release_spares();
  }
};
const ProcessPoolAtUnload g_at_unload;

}  // namespace kinoro::spare
