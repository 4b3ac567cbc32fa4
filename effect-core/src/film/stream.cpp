// The passes of the softness and of the glows run together down the frame (see Stream):
// each works in jobs of a few rows (row passes by groups of rows, column passes by stripes
// of columns, each stripe in turn), which start on any free worker as soon as the rows
// they read are there, and each keeps its rows in a ring just big enough for the pass that
// reads them. The rings are narrow, so that the rows a pass writes are read again while
// they are still in the cache. The frame is read once by the first pass and written by a
// pass of its own that takes the last column pass's rows: once for each blur, or once in
// all when glows follow the softness. Then the softness's R, G and B planes wait in one
// wider ring for the glows to be added to them there (the first glow's highlights taken
// as the softness's last column pass finishes each row).

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <type_traits>
#include <vector>

#include "box_blur.h"
#include "film_stages.h"
#include "glow_rows.h"
#include "kinoro/common/detail/cache_topology.h"
#include "kinoro/common/detail/lanes.h"
#include "kinoro/common/pool.h"
#include "kinoro/common/detail/with_flag.h"

namespace kinoro::film {
namespace {

// The stream's lock, held for the microsecond or two of its bookkeeping between jobs: a
// worker that finds it taken tries again for a while before it sleeps, since sleeping and
// being woken cost more than the wait (and every unlock with a sleeper makes a system call).
class SpinFirstMutex {
 public:
  void lock() {
    for (int spin = 0; spin < kSpins; ++spin) {
      if (mutex_.try_lock()) return;
      lanes::spin_pause();
    }
    mutex_.lock();
  }
  bool try_lock() { return mutex_.try_lock(); }
  void unlock() { mutex_.unlock(); }

 private:
  static constexpr int kSpins = 100;
  std::mutex mutex_;
};

}  // namespace

Stream::Stream(ImageBuf& image, const FilmFrame& fr, const WeaveRows* soft_rows,
               const Glow* glows, int count, const Damage& damage, Handoff* handoff)
    : image_(image),
      width_(image.width),
      height_(image.height),
      rows_(soft_rows),
      damage_(damage),
      handoff_(handoff) {
  const std::size_t w = width_;
  const std::size_t h = height_;
  // The blurs in order: the softness (three planes, from the weave's rows), then each
  // glow (one plane, from the highlights the stage before it leaves, or from the frame).
  struct Blur {
    std::size_t planes;
    std::size_t radius;
    const Glow* glow;
  };
  std::vector<Blur> blurs;
  if (soft_rows != nullptr) blurs.push_back({3, fr.softRadius, nullptr});
  for (int k = 0; k < count; ++k) blurs.push_back({1, glows[k].radius, &glows[k]});
  // How far above its own row the first pass may read the frame, which the last passes
  // of the blurs write meanwhile.
  reach_ = 0;
  if (soft_rows != nullptr && soft_rows->weave) {
    for (std::size_t y = 0; y < h; ++y) {
      const std::size_t i0 = weave_tap(y, soft_rows->dy, h).i0;
      if (i0 < y) reach_ = std::max(reach_, y - i0);
    }
  }
  // With several workers, column passes run in stripes of columns, so that a pass is not
  // one worker's job down the whole frame, and jobs are larger, so that the workers meet
  // less often. One worker keeps the jobs and rings small, in the cache. The column passes
  // of all the blurs run side by side, so they share the workers out by their planes: a
  // pass gets as many stripes as leave each about one worker's share of all the column
  // work, since every stripe costs more jobs and more rows shared between workers. The
  // softness's passes, three planes each, are then not one worker's chain each (the one
  // the whole stream waits on) while the glows' single planes take a worker or less.
  const std::size_t workers = pool::max_threads();
  // With several workers, a ring row is mostly read by another worker than the one that
  // writes it, and its slot was last read by yet another. Where the workers' cores do
  // not all share one last-level cache, the passes write their rings past their own
  // caches, so that a store does not first fetch the slot's old line from a core behind
  // another cache. Where they share one, that fetch stays inside it, and rings written
  // through it are read back from it rather than from memory. One worker reads its rings
  // back from its own caches.
  streaming_ = workers > 1 && !cache::one_last_level_cache();
  std::size_t column_planes = 0;
  for (const Blur& blur : blurs) column_planes += 2 * blur.planes;
  // One worker's column jobs take half a row pass's group of rows (a quarter band at
  // least), so that they read the rows a row job has just written while those are still
  // in the nearer caches, and its rings are smaller with them.
  const std::size_t band = workers > 1 ? kBand : std::max(kBand / 4, group_rows() / 2);
  // Glows after the softness add to its planes, kept in a ring from its last column pass
  // until the last glow's last pass: that ring spans how far the glows' passes run
  // behind the softness (each column pass reads m + 1 rows past its own, and every pass
  // takes its rows in jobs), and how far the weave keeps the frame from being written.
  const bool kept = soft_rows != nullptr && count > 0;
  const std::size_t final_pass = 5 * blurs.size() - (kept ? 2 : 1);
  std::size_t keep_rows = reach_ + 8 * band + 8 * kMaxGroup;
  for (std::size_t b = 1; b < blurs.size(); ++b) keep_rows += 2 * (std::min(blurs[b].radius, h - 1) + 1);
  std::size_t keep_ring = kNone;
  // Each blur is four passes of box blurs (rows, columns, rows, columns) and the pass that
  // writes the frame from the last one's rows (or, for kept planes, adds to them; the
  // softness's then has nothing left to do and is left out). Rings: every pass but the
  // last of a blur writes one, as does the last of a blur that another follows (the next
  // glow's highlights) unless the planes are kept.
  for (std::size_t b = 0; b < blurs.size(); ++b) {
    const Blur& blur = blurs[b];
    const std::size_t mh = std::min(blur.radius, w - 1);
    const std::size_t mv = std::min(blur.radius, h - 1);
    const lanes::FixedDivisor nh(static_cast<float>(2 * mh + 1));
    const lanes::FixedDivisor nv(static_cast<float>(2 * mv + 1));
    const std::size_t first = passes_.size();
    const int steps = kept && b == 0 ? 4 : 5;
    for (int k = 0; k < steps; ++k) {
      Pass p;
      p.rows = k % 2 == 0;
      p.planes = blur.planes;
      p.m = p.rows ? mh : mv;
      p.n = p.rows ? nh : nv;
      p.glow = blur.glow;
      p.last = k == 4;
      p.from = k > 0 || b > 0 ? Input::Ring : blur.glow == nullptr ? Input::Weave : Input::Highlights;
      p.source_threshold = blur.glow != nullptr ? blur.glow->threshold : 0.0f;
      p.chunk = p.last ? kFrameRows : !p.rows ? band : group_rows();
      if (!p.rows) {
        const std::size_t stripes = std::max<std::size_t>(
            std::min(workers * blur.planes / column_planes, w / kMinStripe), 1);
        for (std::size_t s = 0; s < stripes; ++s) {
          Track t;
          t.c0 = stripe_edge(s, stripes);
          t.c1 = stripe_edge(s + 1, stripes);
          p.tracks.push_back(t);
        }
      }
      passes_.push_back(p);
    }
    // A ring feeds every pass after the first, and the first of every blur after the first.
    for (std::size_t k = first; k < passes_.size(); ++k) {
      if (kept && b == 1 && k == first) {
        // The softness's last column pass writes the kept planes, which the last glow's
        // last pass reads last.
        rings_.push_back(Ring{nullptr, 3, std::min(keep_rows, h), w});
        keep_ring = rings_.size() - 1;
        passes_[k - 1].keep = keep_ring;
        reader_.push_back(final_pass);
      }
      if (passes_[k].last && kept) {
        passes_[k].keep = keep_ring;
        passes_[k].frame = k == final_pass;
      }
      if (passes_[k].from != Input::Ring) continue;
      const Pass& reader = passes_[k];
      const std::size_t planes = k == first ? 1 : blur.planes;
      // Rows the reader needs at once and room for a few jobs either side, or the whole
      // plane. With several workers, room for a dozen jobs: a pass then runs on while the
      // pass that reads its ring waits for a worker, instead of stopping for it.
      std::size_t rows = (reader.rows ? 1 : 2 * reader.m + 2) + (workers > 1 ? 12 : 4) * band;
      // The softness's rings also absorb how far the first pass runs ahead of the last
      // one to keep clear of the rows the weave reads.
      if (b == 0 && soft_rows != nullptr) rows += reach_ + band;
      rows = std::min(rows, h);
      rings_.push_back(Ring{nullptr, planes, rows, w});
      passes_[k].in = rings_.size() - 1;
      passes_[k - 1].out = rings_.size() - 1;
      reader_.push_back(k);
    }
  }
  // Working memory: the rings, then the column passes' running sums.
  std::size_t floats = 0;
  for (const Ring& r : rings_) floats += r.planes * r.rows * r.width;
  for (const Pass& p : passes_) floats += p.rows ? 0 : p.planes * w;
  float* mem = scratch_plane(0, floats);
  for (Ring& r : rings_) {
    r.base = mem;
    mem += r.planes * r.rows * r.width;
  }
  for (Pass& p : passes_) {
    if (p.rows) continue;
    p.sums = mem;
    mem += p.planes * w;
  }
}

std::size_t Stream::stripe_edge(std::size_t s, std::size_t stripes) const {
  if (s >= stripes) return width_;
  return width_ * s / stripes / kStripeAlign * kStripeAlign;
}

std::size_t Stream::done(std::size_t k) const {
  const Pass& p = passes_[k];
  if (p.rows) {
    std::size_t d = p.next;
    for (const std::size_t y : p.running) d = std::min(d, y);
    return d;
  }
  std::size_t d = height_;
  for (const Track& t : p.tracks) d = std::min(d, t.done);
  return d;
}

std::size_t Stream::first_needed(std::size_t k) const {
  const Pass& p = passes_[k];
  const std::size_t d = done(k);
  return p.rows ? d : d > p.m ? d - p.m : 0;
}

std::size_t Stream::limit(std::size_t k, std::size_t first) const {
  const std::size_t h = height_;
  const Pass& p = passes_[k];
  std::size_t e = std::min(first + p.chunk, h);
  if (p.from == Input::Ring) {
    const std::size_t avail = done(k - 1);
    if (p.rows) {
      e = std::min(e, avail);
    } else if (avail < h) {
      // A column pass reads m rows past its own.
      e = std::min(e, avail > p.m + 1 ? avail - p.m - 1 : 0);
    }
  }
  if (p.out != kNone) e = std::min(e, first_needed(reader_[p.out]) + rings_[p.out].rows);
  if (!p.last && p.keep != kNone) e = std::min(e, first_needed(reader_[p.keep]) + rings_[p.keep].rows);
  if (p.last && p.frame) {
    // Frame rows the first pass still reads are not written yet.
    const std::size_t head = done(0);
    std::size_t frame_free = head;
    if (passes_[0].from == Input::Weave && rows_->weave && head < h) {
      frame_free = std::min(head, weave_tap(head, rows_->dy, h).i0);
    }
    e = std::min(e, frame_free);
  }
  return e;
}

bool Stream::pick(Job& job, bool partial) const {
  const std::size_t h = height_;
  for (std::size_t k = passes_.size(); k-- > 0;) {
    const Pass& p = passes_[k];
    if (p.rows) {
      if (p.next >= h) continue;
      const std::size_t e = limit(k, p.next);
      if (e <= p.next) continue;
      if (!partial && e < std::min(p.next + p.chunk, h)) continue;
      job = Job{k, p.next, e, kNone};
      return true;
    }
    // The stripe furthest behind first.
    std::size_t best = kNone;
    std::size_t best_end = 0;
    for (std::size_t t = 0; t < p.tracks.size(); ++t) {
      const Track& track = p.tracks[t];
      if (track.busy || track.done >= h) continue;
      if (best != kNone && p.tracks[best].done <= track.done) continue;
      const std::size_t e = limit(k, track.done);
      if (e <= track.done) continue;
      if (!partial && e < std::min(track.done + p.chunk, h)) continue;
      best = t;
      best_end = e;
    }
    if (best != kNone) {
      job = Job{k, p.tracks[best].done, best_end, best};
      return true;
    }
  }
  // The bands to hand on last: they fill the workers the passes leave idle.
  if (handoff_ != nullptr && hand_on_next_ < h) {
    const std::size_t e = std::min(hand_on_next_ + handoff_->band_rows(), h);
    if (done(passes_.size() - 1) >= e) {
      job = Job{kHandOn, hand_on_next_, e, kNone};
      return true;
    }
  }
  return false;
}

void Stream::execute(const Job& job) const {
  if (job.pass == kHandOn) {
    handoff_->hand_on(job.first / handoff_->band_rows());
    return;
  }
  const Pass& p = passes_[job.pass];
  const std::size_t count = job.end - job.first;
  if (p.last) {
    last_job(job.pass, job.first, count);
  } else if (p.rows) {
    // The first pass of the softness takes R, G and B of the weave's rows together.
    const std::size_t planes = p.from == Input::Ring ? p.planes : 1;
    for (std::size_t plane = 0; plane < planes; ++plane) {
      row_job(job.pass, job.first, count, plane);
    }
  } else {
    const Track& t = p.tracks[job.track];
    column_job(job.pass, job.first, job.end, t.c0, t.c1);
  }
  // The rows are handed on once the job is over: the ring rows it streamed go first.
  if (streaming_) lanes::stores_streamed();
}

void Stream::run() {
  const std::size_t h = height_;
  const std::size_t workers = pool::max_threads();
  SpinFirstMutex mutex;
  std::condition_variable_any wake;
  std::size_t running = 0;  // jobs started and not finished
  std::size_t waiting = 0;  // workers waiting for one of them
  std::exception_ptr failure;
  std::atomic<std::uint64_t> finishes{0};  // jobs finished so far, or a failure
  constexpr int kSpins = 2000;
  const auto finished = [&] {
    return done(passes_.size() - 1) >= h &&
           (handoff_ == nullptr || (hand_on_next_ >= h && handing_on_ == 0));
  };
  const auto work = [&](std::size_t) {
    std::unique_lock<SpinFirstMutex> lock(mutex);
    while (!finished() && !failure) {
      Job job;
      // Jobs shorter than their pass's chunk only when nothing else is under way: then
      // they are all there is.
      if (!pick(job, false) && !(running == 0 && pick(job, true))) {
        if (running == 0) {
          if (!failure) failure = std::make_exception_ptr(std::logic_error("film blur stream stalled"));
          finishes.fetch_add(1, std::memory_order_release);
          break;
        }
        // A job finishes within microseconds: watch for it a while before sleeping.
        const std::uint64_t seen = finishes.load(std::memory_order_relaxed);
        lock.unlock();
        for (int spin = 0; spin < kSpins && finishes.load(std::memory_order_acquire) == seen; ++spin) {
          if (spin % 16 == 15) std::this_thread::yield();
          lanes::spin_pause();
        }
        lock.lock();
        if (finishes.load(std::memory_order_relaxed) != seen) continue;
        ++waiting;
        wake.wait(lock, [&] { return finishes.load(std::memory_order_relaxed) != seen; });
        --waiting;
        continue;
      }
      Pass* const p = job.pass == kHandOn ? nullptr : &passes_[job.pass];
      if (p == nullptr) {
        hand_on_next_ = job.end;
        ++handing_on_;
      } else if (p->rows) {
        p->next = job.end;
        p->running.push_back(job.first);
      } else {
        p->tracks[job.track].busy = true;
      }
      ++running;
      lock.unlock();
      std::exception_ptr error;
      try {
        execute(job);
      } catch (...) {
        error = std::current_exception();
      }
      lock.lock();
      --running;
      if (p == nullptr) {
        --handing_on_;
      } else if (p->rows) {
        p->running.erase(std::find(p->running.begin(), p->running.end(), job.first));
      } else {
        p->tracks[job.track].busy = false;
        p->tracks[job.track].done = job.end;
      }
      if (error && !failure) failure = error;
      finishes.fetch_add(1, std::memory_order_release);
      if (waiting > 0) wake.notify_all();
    }
    if (waiting > 0) wake.notify_all();
  };
  pool::parallel_tasks(workers, work);
  if (failure) std::rethrow_exception(failure);
}

void Stream::row_job(std::size_t k, std::size_t y0, std::size_t count, std::size_t plane) const {
  const Pass& p = passes_[k];
  const std::size_t w = width_;
  const Ring& out = rings_[p.out];
  auto dest = [&](std::size_t c, std::size_t y) { return out.row(p.from == Input::Ring ? plane : c, y); };
  float* frame = image_.data.data();
  const auto blur_by = [&](auto lane, auto streaming) __attribute__((always_inline)) {
    using V = typename decltype(lane)::type;
    constexpr bool kStreaming = decltype(streaming)::value;
    if (p.from == Input::Weave) {
      if (!rows_->weave && !rows_->flicker) {
        auto source = [&](std::size_t y, float*) -> const float* { return frame + y * w * 4; };
        blur_group<V, 4, 3, kStreaming>(w, y0, count, p.m, p.n, source, dest);
        return;
      }
      // The weave's pixels go straight into the transposes, not through a row buffer.
      constexpr std::size_t lanes_n = lanes::kWidth<V>;
      WeaveRows::Line lines[lanes_n];
      for (std::size_t k = 0; k < count; ++k) lines[k] = rows_->line(y0 + k);
      auto fill = [&](std::size_t x, V* v) __attribute__((always_inline)) {
        if constexpr (lanes_n >= 4) rows_->pixels<V>(lines, count, x, v);
        for (std::size_t k = count; k < lanes_n; ++k) v[k] = V{};
      };
      auto sample = [&](std::size_t k, std::size_t x, std::size_t c) {
        return k < count ? rows_->sample(lines[k], x, c) : 0.0f;
      };
      blur_interleaved<V, 4, 3, kStreaming>(w, y0, count, p.m, p.n, fill, sample, dest);
    } else if (p.from == Input::Highlights) {
      auto source = [&](std::size_t y, float* buffer) -> const float* {
        take_highlights(frame + y * w * 4, buffer, 0, w, p.source_threshold);
        return buffer;
      };
      blur_group<V, 1, 1, kStreaming>(w, y0, count, p.m, p.n, source, dest);
    } else {
      const Ring& in = rings_[p.in];
      auto source = [&](std::size_t y, float*) -> const float* { return in.row(plane, y); };
      auto one = [&](std::size_t, std::size_t y) { return out.row(plane, y); };
      blur_group<V, 1, 1, kStreaming>(w, y0, count, p.m, p.n, source, one);
    }
  };
  const auto on_lanes = [&](auto streaming) __attribute__((always_inline)) {
    const auto blur = [&](auto lane) __attribute__((always_inline)) { blur_by(lane, streaming); };
    // A group that fits the narrower lanes takes them rather than leave half the lanes idle.
    if (count <= narrow_group_rows()) {
      lanes::by_path(blur);
    } else {
      lanes::by_widest_path(blur);
    }
  };
  with_flag(streaming_, on_lanes);
}

void Stream::column_job(std::size_t k, std::size_t a, std::size_t e, std::size_t c0,
                        std::size_t c1) const {
  const Pass& p = passes_[k];
  const std::size_t cols = c1 - c0;
  const Ring& in = rings_[p.in];
  const Ring& out = rings_[p.out];
  auto from = [&](std::size_t plane, std::size_t y) -> const float* { return in.row(plane, y) + c0; };
  auto to = [&](std::size_t plane, std::size_t y) { return out.row(plane, y) + c0; };
  auto done = [](std::size_t) __attribute__((always_inline)) {};
  const auto sweep_by = [&](auto lane, auto streaming) __attribute__((always_inline)) {
    using V = typename decltype(lane)::type;
    constexpr bool kStreaming = decltype(streaming)::value;
    if (p.keep != kNone) {
      // The softness's planes, kept for the glows; the first glow's highlights of each row
      // as it is finished.
      const Ring& kept = rings_[p.keep];
      const float threshold = passes_[k + 1].source_threshold;
      auto to_kept = [&](std::size_t plane, std::size_t y) { return kept.row(plane, y) + c0; };
      auto highlights = [&](std::size_t y) __attribute__((always_inline)) {
        const float* const rgb[3] = {to_kept(0, y), to_kept(1, y), to_kept(2, y)};
        plane_highlights<V>(rgb, out.row(0, y) + c0, cols, threshold);
      };
      float* const sums[3] = {p.sums + c0, p.sums + width_ + c0, p.sums + 2 * width_ + c0};
      sweep<V, 3, kStreaming>(from, to_kept, highlights, sums, cols, height_, p.m, p.n, a, e);
    } else if (p.planes == 3) {
      float* const sums[3] = {p.sums + c0, p.sums + width_ + c0, p.sums + 2 * width_ + c0};
      sweep<V, 3, kStreaming>(from, to, done, sums, cols, height_, p.m, p.n, a, e);
    } else {
      float* const sums[1] = {p.sums + c0};
      sweep<V, 1, kStreaming>(from, to, done, sums, cols, height_, p.m, p.n, a, e);
    }
  };
  const auto on_lanes = [&](auto streaming) __attribute__((always_inline)) {
    lanes::by_widest_path(
        [&](auto lane) __attribute__((always_inline)) { sweep_by(lane, streaming); });
  };
  with_flag(streaming_, on_lanes);
}

void Stream::last_job(std::size_t k, std::size_t y0, std::size_t count) const {
  const Pass& p = passes_[k];
  const std::size_t w = width_;
  const Ring& in = rings_[p.in];
  float* frame = image_.data.data();
  // What follows on each frame row once it is written: the next glow's highlights, or the
  // damage.
  const RowFollowUp follow_up =
      k + 1 < passes_.size()
          ? RowFollowUp{&rings_[passes_[k + 1].in], passes_[k + 1].source_threshold, nullptr}
          : RowFollowUp{nullptr, 0.0f, &damage_};
  // The next glow's highlights are taken while the pixels are in registers; the damage's
  // clamp too where the damage has nothing else for the row.
  const auto after = [&](std::size_t y, bool clamp) __attribute__((always_inline)) {
    return After{follow_up.highlights != nullptr ? follow_up.highlights->row(0, y) : nullptr,
                 follow_up.threshold, clamp};
  };
  lanes::by_widest_path([&](auto lane) __attribute__((always_inline)) {
    using V = typename decltype(lane)::type;
    for (std::size_t y = y0; y < y0 + count; ++y) {
      float* row = frame + y * w * 4;
      if (p.planes == 3) {
        const float* const rgb[3] = {in.row(0, y), in.row(1, y), in.row(2, y)};
        write_rgb<V>(row, rgb, w, after(y, false));
        if (follow_up.damage != nullptr) follow_up.damage->run(row, y, 0, w);
      } else if (p.keep != kNone) {
        const Ring& kept = rings_[p.keep];
        float* const rgb[3] = {kept.row(0, y), kept.row(1, y), kept.row(2, y)};
        if (!p.frame) {
          add_glow_planes<V>(rgb, in.row(0, y), w, *p.glow, after(y, false));
          continue;
        }
        const bool clamp_only = damage_.clamps_only(y);
        write_glowed<V>(row, rgb, in.row(0, y), w, *p.glow, clamp_only);
        if (!clamp_only) damage_.run(row, y, 0, w);
      } else {
        const bool clamp_only = follow_up.damage != nullptr && follow_up.damage->clamps_only(y);
        add_glow<V>(row, in.row(0, y), w, *p.glow, after(y, clamp_only));
        if (follow_up.damage != nullptr && !clamp_only) follow_up.damage->run(row, y, 0, w);
      }
    }
  });
}

}  // namespace kinoro::film
