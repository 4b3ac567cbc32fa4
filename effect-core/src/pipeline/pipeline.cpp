#include "kinoro/pipeline/pipeline.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "kinoro/common/pool.h"
#include "kinoro/common/spare_pool.h"
#include "kinoro/tone/tone.h"
#include "steps.h"

namespace kinoro::pipeline {

float mix_at(const recipe::Recipe& recipe, std::int64_t frame_index, float fps) {
  float env = 1.0f;
  if (recipe.timeWindow) {
    const float t = static_cast<float>(frame_index) / fps;
    env = recipe.timeWindow->envelope(t);
  }
  float mix = env * recipe.masterMix;
  if (mix < 0.0f) mix = 0.0f;
  if (mix > 1.0f) mix = 1.0f;
  // 0 × infinity: a closed window with an infinite mix leaves the picture alone.
  if (std::isnan(mix)) mix = 0.0f;
  return mix;
}

bool base_passes_through(const recipe::Recipe& recipe, std::int64_t frame_index, float fps) {
  return mix_at(recipe, frame_index, fps) <= 0.0f || recipe.is_base_neutral();
}

bool passes_through(const recipe::Recipe& recipe, std::int64_t frame_index, float fps) {
  if (!base_passes_through(recipe, frame_index, fps)) return false;
  for (const recipe::Recipe& event : recipe.events) {
    if (!base_passes_through(event, frame_index, fps)) return false;
  }
  return true;
}

namespace {

// The bits of every value of a tone: tones with the same bits tone alike, and a kept
// table or reader is used again only for the same bits.
using ToneBits = std::array<std::uint32_t, 7>;
ToneBits tone_bits(const tone::BasicTone& tone) {
  ToneBits bits{};
  std::size_t n = 0;
  tone::BasicTone::fields(tone, [&](std::string_view, const float& v) {
    bits.at(n++) = std::bit_cast<std::uint32_t>(v);
  });
  return bits;
}

// Rows per job of a render by bands: a band of a wide frame still sits in the
// second-level cache.
constexpr std::size_t kBand = 16;

// Rows y0..y1 − 1 of a frame `width` pixels wide, held one after another at `rows`,
// through the steps and on to the sink.
void band_to_sink(const std::vector<BandStep>& steps, const RowSink& sink, float* rows,
                  std::size_t width, std::size_t y0, std::size_t y1) {
  run_band(steps, rows, width, y0, y1);
  for (std::size_t y = y0; y < y1; ++y) sink(rows + (y - y0) * width * 4, y);
}

bool needs_reference(const recipe::Recipe& recipe, float mix) {
  return mix < 1.0f || recipe.masterBlend != recipe::MasterBlend::Normal;
}

}  // namespace

bool renders_tone_only(const recipe::Recipe& recipe, std::int64_t frame_index, float fps) {
  // Mirrors render_base_at and render_steps: with mix 1 and the normal blend there is
  // no reference to blend toward, and nothing after the tone runs.
  if (recipe.is_base_neutral() || mix_at(recipe, frame_index, fps) != 1.0f) return false;
  if (recipe.masterBlend != recipe::MasterBlend::Normal) return false;
  if (fill_runs(recipe) || source_format_runs(recipe)) return false;
  if (!active_modules(recipe).empty()) return false;
  for (const recipe::Recipe& event : recipe.events) {
    if (!base_passes_through(event, frame_index, fps)) return false;
  }
  return true;
}

std::optional<ByteSteps> byte_steps(const recipe::Recipe& recipe, std::int64_t frame_index,
                                    float fps) {
  if (!recipe.events.empty() || recipe.is_base_neutral()) return std::nullopt;
  const float mix = mix_at(recipe, frame_index, fps);
  if (!(mix > 0.0f) || needs_reference(recipe, mix)) return std::nullopt;
  const std::optional<Fill> fill = fill_of(recipe);
  ByteSteps steps;
  steps.same = !fill;
  if (!recipe.basicTone.is_neutral()) {
    // The rest of the tone follows its first steps, so no fill can join them.
    if (fill) return std::nullopt;
    // A stream of frames keeps its tone: the table of the last one made on this thread
    // is kept with the tone's values.
    thread_local std::optional<ToneBits> kept_tone;
    thread_local float kept_table[256];
    const ToneBits bits = tone_bits(recipe.basicTone);
    if (kept_tone != bits) {
      kept_tone.reset();
      tone::first_steps_of_bytes(recipe.basicTone, kept_table);
      kept_tone = bits;
    }
    std::copy(std::begin(kept_table), std::end(kept_table), std::begin(steps.rgb[0]));
    steps.tone_rest = true;
    return steps;
  }
  for (int b = 0; b < 256; ++b) {
    const float toned = tone::neutral_of_byte(static_cast<std::uint8_t>(b));
    for (int c = 0; c < 3; ++c) steps.rgb[c][b] = fill ? fill->mix(toned, fill->color[c]) : toned;
  }
  return steps;
}

namespace {

// Rows of an 8-bit frame read through the tables of a recipe's byte steps, and given the
// rest of its tone where one follows them (tone::TonedRows).
class StepsRows {
 public:
  StepsRows(const ByteSteps& steps, const recipe::Recipe& recipe) : tables_(steps.tables()) {
    if (steps.tone_rest) toned_ = toned_rows(recipe.basicTone);
  }
  StepsRows(const StepsRows&) = delete;
  StepsRows& operator=(const StepsRows&) = delete;
  // Valid while this object lives.
  ImageBuf::RowReader reader() const {
    return toned_ ? toned_->reader() : ImageBuf::RowReader{ImageBuf::read_row_through, &tables_};
  }

 private:
  // The reader of the last tone on this thread, kept with the tone's values for the
  // frames after it; shared, so that a render still reading through it keeps it.
  static std::shared_ptr<const tone::TonedRows> toned_rows(const tone::BasicTone& tone) {
    thread_local ToneBits kept_bits{};
    thread_local std::shared_ptr<const tone::TonedRows> kept;
    const ToneBits bits = tone_bits(tone);
    if (kept == nullptr || kept_bits != bits) {
      kept = nullptr;
      kept = std::make_shared<const tone::TonedRows>(tone);
      kept_bits = bits;
    }
    return kept;
  }

  ImageBuf::ByteTables tables_;
  std::shared_ptr<const tone::TonedRows> toned_;
};

}  // namespace

ImageResult<ImageBuf> read_through_byte_steps(std::size_t width, std::size_t height,
                                              std::size_t stride,
                                              std::span<const std::uint8_t> bytes, bool bgra,
                                              const ByteSteps& steps,
                                              const recipe::Recipe& recipe) {
  const StepsRows rows(steps, recipe);
  if (const std::optional<SourceGrid> grid = source_grid_of(recipe)) {
    return ImageBuf::from_packed8_resampled_through(width, height, stride, bytes, bgra, {},
                                                    rows.reader(), grid->width, grid->height,
                                                    grid->amount);
  }
  return ImageBuf::from_packed8(width, height, stride, bytes, bgra, {}, rows.reader());
}

bool render_bytes_by_bands(const std::uint8_t* bytes, std::size_t stride, std::size_t width,
                           std::size_t height, bool bgra, const recipe::Recipe& recipe,
                           std::int64_t frame_index, float fps, const RowSink& sink) {
  if (source_format_runs(recipe)) return false;
  const std::optional<ByteSteps> steps = byte_steps(recipe, frame_index, fps);
  if (!steps) return false;
  // The modules in their order, each of them working on rows alone.
  std::vector<BandStep> modules;
  for (const ActiveModule& m : active_modules(recipe)) {
    std::optional<BandStep> step =
        band_step(*m.module, ModuleCall::at(m.amount, frame_index, fps), width, height);
    if (!step) return false;
    modules.push_back(std::move(*step));
  }
  // Rows read as read_through_byte_steps reads them.
  const StepsRows steps_rows(*steps, recipe);
  const ImageBuf::RowReader read = steps_rows.reader();
  const std::size_t row_len = width * 4;
  pool::parallel_rows((height + kBand - 1) / kBand, [&](std::size_t band) {
    thread_local std::vector<float> rows;
    rows.resize(kBand * row_len);
    const std::size_t y0 = band * kBand;
    const std::size_t y1 = std::min(height, y0 + kBand);
    const auto row = [&](std::size_t y) { return rows.data() + (y - y0) * row_len; };
    for (std::size_t y = y0; y < y1; ++y) read.fn(read.ctx, bytes + y * stride, width, bgra, row(y));
    band_to_sink(modules, sink, rows.data(), width, y0, y1);
  });
  return true;
}

namespace {

// The working picture of one render: on the host, or held by the device that runs some of
// its steps. A step the device runs goes there, the picture crossing over first; any
// other step takes it back to the host. A failed crossing or device step ends the
// render's use of the picture: failed() says so and the render stops.
class Working {
 public:
  Working(ImageBuf& host, Accelerator* device) : host_(host), device_(device) {}

  // True when the device ran `step` (or failed it); false when the CPU runs it.
  bool on_device(const DeviceStep& step) {
    if (device_ == nullptr || failed_ || !device_->runs(step)) return false;
    if (!held_) {
      if (!device_->take(host_)) return fail();
      held_ = true;
      host_ = ImageBuf();  // one side at a time: the host copy goes once uploaded
    }
    if (!device_->run(step)) return fail();
    return true;
  }
  // The picture on the host; nullptr once the device failed.
  ImageBuf* on_host() {
    if (failed_) return nullptr;
    if (held_) {
      held_ = false;
      std::optional<ImageBuf> back = device_->give_back();
      if (!back) {
        fail();
        return nullptr;
      }
      host_ = std::move(*back);
    }
    return &host_;
  }

 private:
  bool fail() {
    failed_ = true;
    return true;
  }
  ImageBuf& host_;
  Accelerator* device_;
  bool held_ = false;
  bool failed_ = false;
};

// How render_steps ended.
enum class Ended : std::uint8_t { whole, sunk, device_failed };

// Modules that work on rows alone, run band by band on the working image in place: every
// band goes through all of them and on to the sink while it is in the cache, the frame
// read once for them all.
void sink_by_bands(ImageBuf& image, const std::vector<BandStep>& steps, const RowSink& sink) {
  float* data = image.data.data();
  const std::size_t width = image.width;
  const std::size_t height = image.height;
  pool::parallel_rows((height + kBand - 1) / kBand, [&](std::size_t band) {
    const std::size_t y0 = band * kBand;
    band_to_sink(steps, sink, data + y0 * width * 4, width, y0, std::min(height, y0 + kBand));
  });
}

// The same bands run by the module before them as it finishes their rows, where the
// module can (true); false, with nothing run, where it cannot.
bool module_then_bands(ImageBuf& image, const recipe::Module& module, const ModuleCall& call,
                       const std::vector<BandStep>& steps, const RowSink& sink) {
  const std::size_t width = image.width;
  const auto band = [&](float* rows, std::size_t y0, std::size_t y1) {
    band_to_sink(steps, sink, rows, width, y0, y1);
  };
  return run_module_then(image, module, call, RowBands::of(band, kBand));
}

// The band forms of the modules at the end of `modules` that work on rows alone, in
// their order (the longest such run).
std::vector<BandStep> band_tail(const std::vector<ActiveModule>& modules, std::int64_t frame_index,
                                float fps, std::size_t width, std::size_t height) {
  std::vector<BandStep> tail;
  for (std::size_t i = modules.size(); i-- > 0;) {
    std::optional<BandStep> step = band_step(
        *modules[i].module, ModuleCall::at(modules[i].amount, frame_index, fps), width, height);
    if (!step) break;
    tail.push_back(std::move(*step));
  }
  std::reverse(tail.begin(), tail.end());
  return tail;
}

// Steps 6 to 11 on the working image, which arrives in either space (Linear when a
// device runs some of them). With a sink and no reference, the modules at the end that
// work on rows alone run band by band and hand each row on as soon as it is done
// (Ended::sunk); a sink is never given with a device. With `byte_steps_done` the image
// holds what read_through_byte_steps makes of a frame, and the steps start after the
// tone, the fill and the source format.
Ended render_steps(ImageBuf& image, const ImageBuf* reference, float mix,
                   const recipe::Recipe& recipe, std::int64_t frame_index, float fps,
                   const RowSink* sink = nullptr, bool byte_steps_done = false,
                   Accelerator* device = nullptr) {
  // Every block the steps borrow in turn (the source format's grid, each module's
  // planes) is kept by the process's pool for the next frame, not only the most held at
  // once.
  const spare::RenderScope render;
  const std::size_t width = image.width;
  const std::size_t height = image.height;
  Working work(image, device);
  ImageBuf* host = nullptr;
  if (!byte_steps_done) {
    if (work.on_device(ToneStep{recipe.basicTone})) {
      if (!work.on_device(EncodeStep{})) {
        if ((host = work.on_host()) == nullptr) return Ended::device_failed;
        host->to_space(Space::Encoded);
      }
    } else {
      if ((host = work.on_host()) == nullptr) return Ended::device_failed;
      tone::apply_basic_tone_encoded(*host, recipe.basicTone);
    }
    if (fill_runs(recipe)) {
      if ((host = work.on_host()) == nullptr) return Ended::device_failed;
      apply_fill(*host, recipe);
    }
    if (source_format_runs(recipe)) {
      if ((host = work.on_host()) == nullptr) return Ended::device_failed;
      apply_source_format(*host, recipe);
    }
  }
  const std::vector<ActiveModule> modules = active_modules(recipe);
  const std::vector<BandStep> tail =
      sink != nullptr && reference == nullptr
          ? band_tail(modules, frame_index, fps, width, height)
          : std::vector<BandStep>();
  for (std::size_t i = 0; i < modules.size(); ++i) {
    const recipe::Module& module = *modules[i].module;
    const ModuleCall call = ModuleCall::at(modules[i].amount, frame_index, fps);
    if (const auto* layer = std::get_if<noise::NoiseLayer>(&module.params)) {
      if (work.on_device(GrainStep{*layer, call})) continue;
    }
    if ((host = work.on_host()) == nullptr) return Ended::device_failed;
    if (!tail.empty() && i + tail.size() == modules.size() && host->space == Space::Encoded) {
      sink_by_bands(*host, tail, *sink);
      return Ended::sunk;
    }
    if (!tail.empty() && i + 1 + tail.size() == modules.size() &&
        host->space == Space::Encoded && module_then_bands(*host, module, call, tail, *sink)) {
      return Ended::sunk;
    }
    run_module(*host, module, call);
  }
  if ((host = work.on_host()) == nullptr) return Ended::device_failed;
  if (reference != nullptr) master_blend(*host, *reference, mix, recipe.masterBlend);
  return Ended::whole;
}

// A picture whose samples do not match its size is refused before any step runs; past
// this point the steps rely on it (and assert it where they read two pictures).
void check_size(const ImageBuf& image) {
  const auto n = ImageBuf::sample_count(image.width, image.height);
  if (!n || *n != image.data.size()) {
    throw std::invalid_argument("picture samples do not match its size");
  }
}

// With a device, a render it failed runs again on the CPU from the untouched source.
ImageBuf base_at(const ImageBuf& source, const recipe::Recipe& recipe,
                 std::int64_t frame_index, float fps, Accelerator* device = nullptr) {
  const float mix = mix_at(recipe, frame_index, fps);
  if (mix <= 0.0f || recipe.is_base_neutral()) return source.in_space(Space::Encoded);
  ImageBuf reference;
  const bool blend = needs_reference(recipe, mix);
  if (blend) reference = source.in_space(Space::Encoded);
  ImageBuf work = source.in_space(Space::Linear);
  if (render_steps(work, blend ? &reference : nullptr, mix, recipe, frame_index, fps, nullptr,
                   false, device) == Ended::device_failed) {
    work = source.in_space(Space::Linear);
    render_steps(work, blend ? &reference : nullptr, mix, recipe, frame_index, fps);
  }
  return work;
}

// `sunk` (when given) tells whether the rows went to `sink` already.
ImageBuf base_at(ImageBuf&& source, const recipe::Recipe& recipe,
                 std::int64_t frame_index, float fps, const RowSink* sink = nullptr,
                 bool* sunk = nullptr, bool byte_steps_done = false) {
  ImageBuf work = std::move(source);
  const float mix = mix_at(recipe, frame_index, fps);
  if (mix <= 0.0f || recipe.is_base_neutral()) {
    work.to_space(Space::Encoded);
    return work;
  }
  ImageBuf reference;
  const bool blend = needs_reference(recipe, mix);
  if (blend) reference = work.in_space(Space::Encoded);
  const Ended ended = render_steps(work, blend ? &reference : nullptr, mix, recipe,
                                   frame_index, fps, sink, byte_steps_done);
  if (sunk != nullptr) *sunk = ended == Ended::sunk;
  return work;
}

// Events of events are never rendered.
template <class Current>
ImageBuf with_events(Current&& base, const recipe::Recipe& recipe, std::int64_t frame_index,
                     float fps) {
  ImageBuf current = std::forward<Current>(base);
  for (const recipe::Recipe& event : recipe.events) {
    if (event.events.empty()) {
      current = base_at(std::move(current), event, frame_index, fps);
    } else {
      recipe::Recipe flat = event.clone();
      flat.events.clear();
      current = base_at(std::move(current), flat, frame_index, fps);
    }
  }
  return current;
}

}  // namespace

ImageBuf render_base_at(const ImageBuf& source, const recipe::Recipe& recipe,
                        std::int64_t frame_index, float fps) {
  check_size(source);
  return base_at(source, recipe, frame_index, fps);
}

ImageBuf render_base_at(ImageBuf&& source, const recipe::Recipe& recipe,
                        std::int64_t frame_index, float fps) {
  check_size(source);
  return base_at(std::move(source), recipe, frame_index, fps);
}

ImageBuf render_at(const ImageBuf& source, const recipe::Recipe& recipe,
                   std::int64_t frame_index, float fps) {
  check_size(source);
  return with_events(base_at(source, recipe, frame_index, fps), recipe, frame_index, fps);
}

ImageBuf render_at(const ImageBuf& source, const recipe::Recipe& recipe,
                   std::int64_t frame_index, float fps, Accelerator& device) {
  check_size(source);
  // An empty frame has nothing to hand to a device.
  Accelerator* used = source.width > 0 && source.height > 0 ? &device : nullptr;
  return with_events(base_at(source, recipe, frame_index, fps, used), recipe, frame_index,
                     fps);
}

ImageBuf render_at(ImageBuf&& source, const recipe::Recipe& recipe, std::int64_t frame_index,
                   float fps) {
  check_size(source);
  return with_events(base_at(std::move(source), recipe, frame_index, fps), recipe,
                     frame_index, fps);
}

ImageBuf render_at(ImageBuf&& source, const recipe::Recipe& recipe, std::int64_t frame_index,
                   float fps, const RowSink& sink, bool byte_steps_done) {
  check_size(source);
  // Events render on top of the base, so only a render without them can hand its rows
  // on from inside its last step (and only such a render starts after its byte steps).
  bool sunk = false;
  ImageBuf out =
      recipe.events.empty()
          ? base_at(std::move(source), recipe, frame_index, fps, &sink, &sunk, byte_steps_done)
          : with_events(base_at(std::move(source), recipe, frame_index, fps), recipe,
                        frame_index, fps);
  if (!sunk) {
    const float* samples = out.data.data();
    const std::size_t row_len = out.width * 4;
    pool::parallel_rows(out.height, [&](std::size_t y) { sink(samples + y * row_len, y); });
  }
  return out;
}

ImageBuf render(const ImageBuf& source, const recipe::Recipe& recipe) {
  return render_at(source, recipe, 0, 30.0f);
}

ImageBuf render_preview(const ImageBuf& source, const recipe::Recipe& recipe,
                        std::size_t max_side) {
  return render_preview_at(source, recipe, max_side, 0, 30.0f);
}

ImageBuf render_preview_at(const ImageBuf& source, const recipe::Recipe& recipe,
                           std::size_t max_side, std::int64_t frame_index, float fps) {
  check_size(source);
  ImageBuf reduced = source.downscale_to_fit(max_side);
  return with_events(base_at(std::move(reduced), recipe, frame_index, fps), recipe,
                     frame_index, fps);
}

}  // namespace kinoro::pipeline
