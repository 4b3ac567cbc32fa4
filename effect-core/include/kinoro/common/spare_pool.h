#pragma once
// Frame-sized memory for the whole process. Frames, the planes a module works in and the
// plug-in's copies are borrowed here for one render and given back; the pool keeps what
// is given back for the next borrower of the same size, up to a byte budget for the whole
// process, so the memory held between renders does not grow with the number of threads
// that render. Blocks are mapped from the system directly (whole pages, huge pages from
// 2 MiB), so a block the pool lets go returns its memory at once instead of waiting in a
// thread's heap.
//
// The budget is the larger of a floor and the most bytes one thread has held at once or
// used in one render (a RenderScope: what it held when the render began and every block
// it borrowed during it, the ones borrowed in turn included): one render of the largest
// frame seen keeps finding all its blocks, however many threads render.
//
// Spares serve renders that follow each other. Once the process's pool has stood idle for
// a moment (no render under way, no block borrowed or given back) it lets every spare go
// and its budget starts again from the floor, so that a host that rendered one huge frame
// and then waits gets that memory back. Only a thread of the pool's own can see the idle
// spell pass while nobody calls the engine: it runs while the pool holds spares (or lists
// caches, below) and ends once they are gone (never in a forked child, which keeps its
// spares).
//
// The other memory sized by the largest frame seen goes with the spares: what each thread
// keeps for its work from one call to the next (row buffers, column tables, plans of a
// pass: ThreadCache) and what a module keeps for the whole process (a Keeper). Each is
// listed with the process's pool while it holds something, and let go with the spares
// when the pool stands idle and at release_spares; a thread's caches only between its
// calls (CallScope), never while it may still use them.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace kinoro::spare {

class Keeper;

// Requests of this size and more are frame-sized: the allocator below takes them from
// the pool, smaller ones from the heap.
inline constexpr std::size_t kPooledBytes = std::size_t{1} << 20;

class Pool {
 public:
  // For a pool whose spares stay until it is destroyed.
  static constexpr std::chrono::milliseconds kKeptForGood = std::chrono::milliseconds::max();

  // Spares are kept while their bytes stay within the larger of `floor_bytes` and the
  // most one thread has held, until the pool has stood idle for `idle_time`: no render
  // under way (begin_render), and no block taken or given back, for that long. Then every
  // spare goes, as with release_spares; a thread of the pool's own waits for that while
  // the pool holds spares. Only the process that made the pool starts that thread: a
  // process forked from it, like a forked child of a built worker pool, runs without
  // threads of the engine's, and keeps its spares until release_spares.
  explicit Pool(std::size_t floor_bytes, std::chrono::milliseconds idle_time = kKeptForGood);
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // A borrowed block, given back when it goes out of scope.
  class Block {
   public:
    Block() = default;
    Block(Block&& other) noexcept
        : pool_(std::exchange(other.pool_, nullptr)), address_(std::exchange(other.address_, nullptr)) {}
    Block& operator=(Block&& other) noexcept {
      if (this != &other) {
        if (pool_ != nullptr) pool_->give(address_);
        pool_ = std::exchange(other.pool_, nullptr);
        address_ = std::exchange(other.address_, nullptr);
      }
      return *this;
    }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    ~Block() {
      if (pool_ != nullptr) pool_->give(address_);
    }

    // nullptr when no memory could be had.
    void* data() const { return address_; }
    float* floats() const { return static_cast<float*>(address_); }

   private:
    friend class Pool;
    Block(Pool* pool, void* address) : pool_(pool), address_(address) {}
    Pool* pool_ = nullptr;
    void* address_ = nullptr;
  };

  // A block of at least `bytes`: a spare of the same rounded size, else a new mapping.
  // Its contents are whatever the last borrower left. An empty block when `bytes` is 0,
  // overflows or the system has no memory to map.
  Block borrow(std::size_t bytes);

  // The same without the wrapper: the address (nullptr as above), to be given back once.
  void* take(std::size_t bytes) noexcept;
  // Gives back what take or borrow lent; the block is kept as a spare or let go.
  void give(void* address) noexcept;

  // A render on the calling thread begins or ends (RenderScope; they nest): the blocks
  // the thread holds at its beginning and every block it borrows until its end count
  // together toward the budget.
  void begin_render() noexcept;
  void end_render() noexcept;

  // What the pool keeps between renders, and the budget it keeps it within.
  std::size_t spare_bytes() const;
  std::size_t spare_count() const;
  std::size_t keep_bytes() const;

  // Lets every spare go now, and every listed keeper not in use, and the budget start
  // again from the floor (or from what a thread holds now, or has used in a render under
  // way, if more): for a host that will not render for a while. Blocks lent stay lent. The
  // thread waiting for an idle spell has ended when it returns.
  void release_spares() noexcept;

  // Lists `keeper`, which has taken memory, to be let go with the spares; the thread that
  // waits for an idle spell then waits while anything is listed. A keeper stays listed
  // until it is let go, or until it unlists itself before it is destroyed.
  void enlist(Keeper& keeper);
  void unlist(Keeper& keeper) noexcept;
  // How many keepers are listed: memory held besides the spares.
  std::size_t keeper_count() const;

 private:
  struct Mapping {
    void* address = nullptr;
    std::size_t bytes = 0;
  };
  struct Lent {
    Mapping mapping;
    std::uint64_t thread = 0;
  };
  struct Holder {
    std::uint64_t thread = 0;
    std::size_t bytes = 0;
  };
  struct Render {
    std::uint64_t thread = 0;
    std::size_t used = 0;  // held at its beginning and borrowed since
    int depth = 0;
  };

  // The thread that waits for the pool to stand idle (spare_pool.cpp).
  struct Watch;

  friend Pool& process_pool();
  friend struct ProcessPoolAtUnload;

  // Records a block lent to this thread; false when there is no room to note it.
  bool note_lent(const Mapping& m);
  std::size_t keep_bytes_locked() const { return floor_ > most_held_ ? floor_ : most_held_; }
  // Takes every spare out, to be unmapped, and starts the budget again.
  std::vector<Mapping> take_spares_locked() noexcept;
  // Lets go of every keeper not in use, then of every spare (what the keepers give back
  // among them).
  void let_go_of_everything() noexcept;
  // Whether anything is held for an idle spell to let go.
  bool holds_locked() const { return !spares_.empty() || !keepers_.empty(); }
  // Whether this is a process forked from the one that made the pool (then forgetting the
  // parent's watch).
  bool forked_from_maker() noexcept;
  // Starts a Watch unless one is waiting (or idle_time_ is kKeptForGood, nothing is held
  // or this process was forked from the pool's); hands back one whose thread has
  // finished, to be joined.
  Watch* watch_locked() noexcept;
  // Asks the watch, if any, to end; hands it back to be joined.
  Watch* stop_watch_locked() noexcept;
  static void join(Watch* watch) noexcept;
  // The watch's thread: lets everything held go whenever the pool has stood idle for
  // idle_time_, until nothing is left or it is asked to end.
  void watch_for_idle(Watch& watch) noexcept;

  const std::size_t floor_;
  const int process_;  // the process that made the pool (its id)
  mutable std::mutex lock_;
  std::chrono::milliseconds idle_time_;
  std::chrono::steady_clock::time_point last_use_{};  // last take, give back, render's start or end
  Watch* watch_ = nullptr;
  std::vector<Mapping> spares_;  // oldest given back first
  std::vector<Keeper*> keepers_;  // listed with enlist
  std::vector<Lent> lent_;
  std::vector<Holder> holders_;  // bytes each thread holds now
  std::vector<Render> renders_;  // the threads inside a render
  std::size_t spare_bytes_ = 0;
  std::size_t most_held_ = 0;  // the most bytes one thread has held at once or used in a render
};

// The process's pool: spares within 64 MiB, or more when one render needs more, let go
// once it has stood idle for a moment.
Pool& process_pool();

// A plane a module keeps while it renders on the calling thread: `floats` samples from the
// process's pool, the same plane for the same owner and slot until the innermost open
// KeptScope of the thread closes and gives it back (a larger request for the slot takes a
// new plane; contents are whatever the last user left). Without an open scope, planes
// stay with the thread until one closes or the thread ends. Throws std::bad_alloc when no
// memory can be had.
float* kept_floats(const void* owner, int slot, std::size_t floats);

// One render on the calling thread, for the process pool's budget (Pool::begin_render):
// every block the render uses in turn, frame, grids and each module's planes, is kept for
// the next render. The pipeline opens one around the steps of each render.
class RenderScope {
 public:
  RenderScope() noexcept { process_pool().begin_render(); }
  ~RenderScope() { process_pool().end_render(); }
  RenderScope(const RenderScope&) = delete;
  RenderScope& operator=(const RenderScope&) = delete;
};

// While it lives, the planes the calling thread's modules keep are lent to it; closing
// gives back every plane kept since it opened. The pipeline opens one around each module.
class KeptScope {
 public:
  KeptScope() noexcept;
  ~KeptScope();
  KeptScope(const KeptScope&) = delete;
  KeptScope& operator=(const KeptScope&) = delete;

 private:
  std::size_t mark_;
};

// --- Memory kept between calls, let go with the spares ---

// Memory kept from one call to the next and sized by the frames worked on, which the
// process's pool lets go with its spares (at its idle spell and at release_spares). A
// keeper enlists itself (Pool::enlist) each time it holds something again. Letting go,
// the pool asks each listed keeper, under its lock, to hand over what it holds, and
// destroys that once its lock is let go, so that freeing it may give blocks back or take
// another lock. Under the pool's lock, which a fork takes too, a forked child never finds
// a keeper half-way through its hand-over. A keeper that can be destroyed unlists itself
// first (Pool::unlist).
class Keeper {
 public:
  // What a keeper hands over.
  struct Held {
    virtual ~Held() = default;
  };
  // Under the pool's lock, never waiting: false while what it holds is in use (it stays
  // listed); otherwise it moves what it holds into `out` (nothing when it holds nothing)
  // and is no longer listed.
  virtual bool hand_over(std::unique_ptr<Held>& out) noexcept = 0;

 protected:
  ~Keeper() = default;
};

namespace detail {
// The calling thread's use of its caches (ThreadCache): 0 between its calls, kInUse from
// its first use of one in a call until the call ends (CallScope), kHandedOver for the few
// moves of a hand-over, under the pool's lock.
inline constexpr int kInUse = -1;
inline constexpr int kHandedOver = 1;
std::atomic<int>& thread_use() noexcept;
// Marks the calling thread's caches in use, first waiting for a hand-over to end.
void begin_use(std::atomic<int>& use) noexcept;
}  // namespace detail

// A call into the engine on the calling thread: a render, a job of the worker pool. What
// the thread takes from its caches during the call serves only until the call ends; then,
// unless they were in use when the call began (an outer call goes on), its caches may be
// let go. The worker pool opens one around each thread's run of jobs, the pipeline around
// each render.
class CallScope {
 public:
  CallScope() noexcept
      : use_(detail::thread_use()),
        in_use_before_(use_.load(std::memory_order_relaxed) == detail::kInUse) {}
  ~CallScope() {
    // Only this thread sets or clears kInUse; any other value is the pool's.
    if (!in_use_before_ && use_.load(std::memory_order_relaxed) == detail::kInUse) {
      use_.store(0, std::memory_order_release);
    }
  }
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;

 private:
  std::atomic<int>& use_;
  bool in_use_before_;
};

// A cache of one thread sized by the frames it works on (row buffers, column tables, the
// plan of a pass), declared thread_local: kept from one call to the next while frames
// come, let go with the spares between the thread's calls. get() marks the thread's caches
// in use until the call ends (CallScope); what it returns, and every pointer into it,
// serves only until then. Used outside any call, the thread's caches stay for good. Let
// go, the cache holds T{} again, as when it was made. T's move and T{} take no memory and
// no lock: they run under the pool's lock.
template <class T>
class ThreadCache final : private Keeper {
 public:
  ThreadCache() noexcept : use_(detail::thread_use()) {}
  ~ThreadCache() {
    // The thread ends: once no hand-over is under way, this cache leaves the list.
    detail::begin_use(use_);
    if (listed_) process_pool().unlist(*this);
  }
  ThreadCache(const ThreadCache&) = delete;
  ThreadCache& operator=(const ThreadCache&) = delete;

  T& get() {
    if (use_.load(std::memory_order_relaxed) != detail::kInUse) detail::begin_use(use_);
    if (!listed_) {
      process_pool().enlist(*this);
      listed_ = true;
    }
    return value_;
  }

 private:
  struct Gone final : Held {
    T value;
  };

  bool hand_over(std::unique_ptr<Held>& out) noexcept override {
    int seen = 0;
    if (!use_.compare_exchange_strong(seen, detail::kHandedOver, std::memory_order_acquire,
                                      std::memory_order_relaxed)) {
      return false;
    }
    Gone* gone = new (std::nothrow) Gone;
    if (gone != nullptr) {
      gone->value = std::move(value_);
      value_ = T{};
      listed_ = false;
      out.reset(gone);
    }
    use_.store(0, std::memory_order_release);
    return gone != nullptr;
  }

  std::atomic<int>& use_;
  bool listed_ = false;  // touched by the thread in use, or by the pool in a hand-over
  T value_{};
};

// Vector storage from the process's pool when frame-sized, from the heap otherwise.
// Elements a vector adds without a value (vector(n), resize(n)) are left unset: a frame's
// samples are written before they are read, and clearing them first would cost a pass
// over the frame. With kLeftUnset false they are value-initialised, as std::vector's.
template <class T, bool kLeftUnset = true>
struct Allocator {
  static_assert(std::is_trivially_destructible_v<T>);
  using value_type = T;
  template <class U>
  struct rebind {
    using other = Allocator<U, kLeftUnset>;
  };

  Allocator() noexcept = default;
  template <class U>
  Allocator(const Allocator<U, kLeftUnset>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kPooledBytes) return static_cast<T*>(::operator new(bytes));
    void* p = process_pool().take(bytes);
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t n) noexcept {
    if (n * sizeof(T) < kPooledBytes) {
      ::operator delete(p);
    } else {
      process_pool().give(p);
    }
  }

  template <class U>
    requires kLeftUnset
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }

  friend bool operator==(const Allocator&, const Allocator&) noexcept { return true; }
};

// A vector as std::vector, its storage from the process's pool once frame-sized: for the
// rows a cache keeps (ThreadCache), which then leave the process with the pool's spares
// instead of staying in a thread's heap.
template <class T>
using Vector = std::vector<T, Allocator<T, false>>;

// Samples of a frame or plane. Copies to and from plain vectors of floats, and
// comparisons with them, are there for callers that keep samples in one.
class Floats : public std::vector<float, Allocator<float>> {
 public:
  using Base = std::vector<float, Allocator<float>>;
  using Base::Base;
  Floats() noexcept = default;
  Floats(const std::vector<float>& samples) : Base(samples.begin(), samples.end()) {}
  operator std::vector<float>() const { return std::vector<float>(begin(), end()); }
  friend bool operator==(const Floats& a, const Floats& b) {
    return static_cast<const Base&>(a) == static_cast<const Base&>(b);
  }
  friend bool operator==(const Floats& a, const std::vector<float>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }
};

}  // namespace kinoro::spare
