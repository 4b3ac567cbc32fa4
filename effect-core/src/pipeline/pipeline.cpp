#include "kinoro/pipeline/pipeline.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>
#include <variant>
#include <vector>

#include "kinoro/common/pool.h"
#include "kinoro/common/spare_pool.h"
#include "kinoro/finish/finish.h"
#include "kinoro/overlay/overlay.h"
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
    tone::first_steps_of_bytes(recipe.basicTone, steps.rgb[0]);
    steps.tone_rest = true;
    return steps;
  }
  for (int b = 0; b < 256; ++b) {
    const float toned = tone::neutral_of_byte(static_cast<std::uint8_t>(b));
    for (int c = 0; c < 3; ++c) steps.rgb[c][b] = fill ? fill->mix(toned, fill->color[c]) : toned;
  }
  return steps;
}

ImageResult<ImageBuf> read_through_byte_steps(std::size_t width, std::size_t height,
                                              std::size_t stride,
                                              std::span<const std::uint8_t> bytes, bool bgra,
                                              const ByteSteps& steps,
                                              const recipe::Recipe& recipe) {
  if (steps.tone_rest) {
    return tone::from_packed8_toned(width, height, stride, bytes, bgra, {}, recipe.basicTone);
  }
  return ImageBuf::from_packed8(width, height, stride, bytes, bgra, {}, steps.tables());
}

bool render_bytes_by_bands(const std::uint8_t* bytes, std::size_t stride, std::size_t width,
                           std::size_t height, bool bgra, const recipe::Recipe& recipe,
                           std::int64_t frame_index, float fps, const RowSink& sink) {
  if (source_format_runs(recipe)) return false;
  const std::optional<ByteSteps> steps = byte_steps(recipe, frame_index, fps);
  if (!steps) return false;
  // The modules in their order, each of them working on rows alone: an overlay drawn over
  // a band, a finish given row by row (or nothing, where it changes nothing).
  using BandStep = std::variant<overlay::Drawing, std::optional<finish::FinishDerived>>;
  std::vector<BandStep> modules;
  for (const ActiveModule& m : active_modules(recipe)) {
    const ModuleCall call = ModuleCall::at(m.amount, frame_index, fps);
    if (const auto* osd = std::get_if<overlay::OverlayParams>(&m.module->params)) {
      modules.emplace_back(overlay::plan(*osd, call, width, height));
    } else if (const auto* fin = std::get_if<finish::FinishParams>(&m.module->params)) {
      modules.emplace_back(finish::rows_of(*fin, call, width, height));
    } else {
      return false;
    }
  }
  // Rows read as read_through_byte_steps reads them.
  const ImageBuf::ByteTables tables = steps->tables();
  std::optional<tone::TonedRows> toned;
  if (steps->tone_rest) toned.emplace(recipe.basicTone);
  const ImageBuf::RowReader read =
      toned ? toned->reader() : ImageBuf::RowReader{ImageBuf::read_row_through, &tables};
  // Rows per job: a band of a wide frame still sits in the second-level cache.
  constexpr std::size_t kBand = 16;
  const std::size_t row_len = width * 4;
  pool::parallel_rows((height + kBand - 1) / kBand, [&](std::size_t band) {
    thread_local std::vector<float> rows;
    rows.resize(kBand * row_len);
    const std::size_t y0 = band * kBand;
    const std::size_t y1 = std::min(height, y0 + kBand);
    const auto row = [&](std::size_t y) { return rows.data() + (y - y0) * row_len; };
    for (std::size_t y = y0; y < y1; ++y) read.fn(read.ctx, bytes + y * stride, width, bgra, row(y));
    for (const BandStep& step : modules) {
      if (const auto* drawing = std::get_if<overlay::Drawing>(&step)) {
        drawing->draw(rows.data(), y0, y1);
      } else if (const auto& fin = std::get<1>(step)) {
        for (std::size_t y = y0; y < y1; ++y) finish::finish_row(row(y), width, y, *fin);
      }
    }
    for (std::size_t y = y0; y < y1; ++y) sink(row(y), y);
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

// Steps 6 to 11 on the working image, which arrives in either space (Linear when a
// device runs some of them). With a sink and nothing after a finish module that runs
// last, that module hands each row on as soon as it is done (Ended::sunk); a sink is
// never given with a device.
Ended render_steps(ImageBuf& image, const ImageBuf* reference, float mix,
                   const recipe::Recipe& recipe, std::int64_t frame_index, float fps,
                   const RowSink* sink = nullptr, bool byte_steps_done = false,
                   Accelerator* device = nullptr) {
  // Every block the steps borrow in turn (the source format's grid, each module's
  // planes) is kept by the process's pool for the next frame, not only the most held at
  // once.
  const spare::RenderScope render;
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
  }
  if (source_format_runs(recipe)) {
    if ((host = work.on_host()) == nullptr) return Ended::device_failed;
    apply_source_format(*host, recipe);
  }
  const std::vector<ActiveModule> modules = active_modules(recipe);
  for (std::size_t i = 0; i < modules.size(); ++i) {
    const recipe::Module& module = *modules[i].module;
    const ModuleCall call = ModuleCall::at(modules[i].amount, frame_index, fps);
    if (const auto* layer = std::get_if<noise::NoiseLayer>(&module.params)) {
      if (work.on_device(GrainStep{*layer, call})) continue;
    }
    if ((host = work.on_host()) == nullptr) return Ended::device_failed;
    const auto* finish = std::get_if<finish::FinishParams>(&module.params);
    if (finish != nullptr && sink != nullptr && reference == nullptr &&
        i + 1 == modules.size() && host->space == Space::Encoded) {
      finish::apply(*host, *finish, call, *sink);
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
