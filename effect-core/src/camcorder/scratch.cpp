// Scratch rows for the stages' pool jobs. Each thread that runs a job claims one desk of
// six slots, its own until the thread ends or the spare pool lets its spares go (the free
// desks go then too); the desks are made, and their pages touched, by the render on its
// calling thread before the jobs start, as many as the pool has threads, so that a worker
// that first runs a job on a later frame maps nothing new.
// And the module's frame-sized planes, kept in the process's spare pool.

#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "kinoro/common/fork_safe.h"
#include "kinoro/common/pool.h"
#include "kinoro/common/spare_pool.h"
#include "stages.h"

namespace kinoro::camcorder {

namespace {

constexpr std::size_t kSlots = 6;

// A slot grows on its own, so the others' rows stay where they are. From the heap, not the
// spare pool: desks are made under the desks' lock, which is never held with the pool's.
struct Desk {
  std::unique_ptr<float[]> slots[kSlots];
  std::size_t size[kSlots] = {};

  void fit(std::size_t slot, std::size_t n) {
    slots[slot].reset(new float[n]);
    std::memset(slots[slot].get(), 0, n * sizeof(float));  // its pages, mapped now
    size[slot] = n;
  }
};

// The free desks, listed with the process's spare pool while it holds any, and how many
// threads hold one.
class Desks final : public spare::Keeper {
 public:
  // The lock is held across a fork, so that a forked child finds it free.
  Desks() { fork_safe::hold_across_fork(lock_); }

  // At least `count` desks of at least `n` floats a slot, free or claimed.
  void prepare(std::size_t count, std::size_t n) {
    bool enlist = false;
    {
      std::lock_guard<std::mutex> hold(lock_);
      floor_ = n > floor_ ? n : floor_;
      while (free_.size() + claimed_ < count) free_.push_back(std::make_unique<Desk>());
      for (std::unique_ptr<Desk>& d : free_) {
        for (std::size_t k = 0; k < kSlots; ++k) {
          if (d->size[k] < floor_) d->fit(k, floor_);
        }
      }
      enlist = !listed_;
      listed_ = true;
    }
    if (!enlist) return;
    try {
      spare::process_pool().enlist(*this);
    } catch (...) {
      std::lock_guard<std::mutex> hold(lock_);
      listed_ = false;
      throw;
    }
  }
  // A free desk, or a new one when none is free.
  std::unique_ptr<Desk> take() {
    std::unique_ptr<Desk> d;
    {
      std::lock_guard<std::mutex> hold(lock_);
      ++claimed_;
      if (!free_.empty()) {
        d = std::move(free_.back());
        free_.pop_back();
        return d;
      }
    }
    try {
      return std::make_unique<Desk>();
    } catch (...) {
      retire(nullptr);
      throw;
    }
  }
  // Lets go of a desk a thread held (its thread ended, or the spares went).
  void retire(Desk* d) noexcept {
    {
      std::lock_guard<std::mutex> hold(lock_);
      --claimed_;
    }
    delete d;
  }
  std::size_t floor() {
    std::lock_guard<std::mutex> hold(lock_);
    return floor_;
  }

  // The free desks go whenever the pool lets its spares go, and a later frame sizes
  // desks for itself. Under the pool's lock, the desks' lock is only tried: while a render
  // makes desks ready, they stay for the next idle spell.
  bool hand_over(std::unique_ptr<Held>& out) noexcept override {
    struct Gone final : Held {
      std::vector<std::unique_ptr<Desk>> desks;
    };
    std::unique_lock<std::mutex> hold(lock_, std::try_to_lock);
    if (!hold.owns_lock()) return false;
    auto* gone = new (std::nothrow) Gone;
    if (gone == nullptr) return false;
    gone->desks.swap(free_);
    out.reset(gone);
    floor_ = 0;
    listed_ = false;
    return true;
  }

 private:
  std::mutex lock_;
  std::vector<std::unique_ptr<Desk>> free_;
  std::size_t claimed_ = 0;
  std::size_t floor_ = 0;
  bool listed_ = false;  // with the process's spare pool
};

Desks& desks() {
  // Never destroyed: threads let their desks go when they end, which may be after.
  static Desks* all = new Desks;
  return *all;
}
// Made, and its lock held across every fork, from the start.
[[maybe_unused]] const bool g_desks_made = fork_safe::made_at_load(desks);

// The calling thread's desk, let go when the thread ends or the spares go.
struct Claim {
  struct Retire {
    void operator()(Desk* d) const noexcept { desks().retire(d); }
  };
  std::unique_ptr<Desk, Retire> desk;
};

}  // namespace

void prepare_scratch(std::size_t n) {
  desks().prepare(pool::max_threads() + 1, n);
}

float* scratch(int slot, std::size_t n) {
  thread_local spare::ThreadCache<Claim> kept;
  Claim& claim = kept.get();
  if (!claim.desk) claim.desk.reset(desks().take().release());
  Desk& d = *claim.desk;
  const auto k = static_cast<std::size_t>(slot);
  if (d.size[k] < n) {
    const std::size_t floor = desks().floor();
    d.fit(k, n > floor ? n : floor);
  }
  return d.slots[k].get();
}

float* kept_plane(PlaneSlot slot, std::size_t n) {
  static const char owner = 0;
  return spare::kept_floats(&owner, slot, n);
}

}  // namespace kinoro::camcorder
