#include "kinoro/pipeline/pipeline.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <utility>
#include <variant>

#include "bands.h"
#include "kinoro/common/pool.h"
#include "kinoro/common/spare_pool.h"
#include "kinoro/tone/tone.h"
#include "plan.h"
#include "render.h"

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

// Steps `first` on of the plan on the working image, which arrives in either space
// (Linear when a device runs some of them, or before the tone). With a sink and no
// reference, the row tail runs band by band and passes each row to the sink as soon as
// it is done (Ended::sunk), from the bands the module before it hands on where that
// module is a stream, as does a stream module that ends the render without a tail; a
// sink is never given with a device.
Ended render_steps(ImageBuf& image, const ImageBuf* reference, const Plan& plan,
                   std::size_t first, const RowSink* sink, Accelerator* device) {
  // Every block the steps borrow in turn (the source format's grid, each module's
  // planes) is kept by the process's pool for the next frame, not only the most held at
  // once.
  const spare::RenderScope render;
  const recipe::Recipe& recipe = *plan.recipe;
  Working work(image, device);
  ImageBuf* host = nullptr;
  // The rows go to the sink from inside the render: from the row tail, or from the
  // stream module before it (or last, without a tail).
  const bool sinking = sink != nullptr && reference == nullptr;
  const std::size_t tail = sinking ? plan.row_tail() : 0;
  const std::size_t tail_start = plan.steps.size() - tail;
  for (std::size_t i = first; i < plan.steps.size(); ++i) {
    const Step& step = plan.steps[i];
    if (step.device && work.on_device(*step.device)) {
      // The tone leaves the picture Encoded, on the device where it can.
      if (step.kind != Kind::tone || work.on_device(EncodeStep{})) continue;
      if ((host = work.on_host()) == nullptr) return Ended::device_failed;
      host->to_space(Space::Encoded);
      continue;
    }
    if ((host = work.on_host()) == nullptr) return Ended::device_failed;
    switch (step.kind) {
      case Kind::tone: tone::apply_basic_tone_encoded(*host, recipe.basicTone); continue;
      case Kind::fill: apply_fill(*host, recipe); continue;
      case Kind::source_format: apply_source_format(*host, recipe); continue;
      case Kind::module: break;
    }
    const ModuleForm& form = step.module.form;
    if (sinking && host->space == Space::Encoded) {
      if (i == tail_start) {
        tail_over_frame(*host, plan, *sink);
        return Ended::sunk;
      }
      if (i + 1 == tail_start && form.form == Form::stream) {
        stream_into_tail(step.module, *host, plan, *sink);
        return Ended::sunk;
      }
    }
    if (form.form == Form::rows) {
      rows_over_frame(*host, form.rows);
    } else {
      step.module.whole(*host);
    }
  }
  if ((host = work.on_host()) == nullptr) return Ended::device_failed;
  if (reference != nullptr) master_blend(*host, *reference, plan.mix, recipe.masterBlend);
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
ImageBuf base_at(const ImageBuf& source, const Plan& plan, Accelerator* device = nullptr) {
  if (plan.base_passes_through()) return source.in_space(Space::Encoded);
  ImageBuf reference;
  if (plan.reference) reference = source.in_space(Space::Encoded);
  const ImageBuf* ref = plan.reference ? &reference : nullptr;
  ImageBuf work = source.in_space(Space::Linear);
  if (render_steps(work, ref, plan, 0, nullptr, device) == Ended::device_failed) {
    work = source.in_space(Space::Linear);
    render_steps(work, ref, plan, 0, nullptr, nullptr);
  }
  return work;
}

// `sunk` (when given) tells whether the rows went to `sink` already.
ImageBuf base_at(ImageBuf&& source, const Plan& plan, std::size_t first = 0,
                 const RowSink* sink = nullptr, bool* sunk = nullptr) {
  ImageBuf work = std::move(source);
  if (plan.base_passes_through()) {
    work.to_space(Space::Encoded);
    return work;
  }
  ImageBuf reference;
  if (plan.reference) reference = work.in_space(Space::Encoded);
  const Ended ended =
      render_steps(work, plan.reference ? &reference : nullptr, plan, first, sink, nullptr);
  if (sunk != nullptr) *sunk = ended == Ended::sunk;
  return work;
}

ImageBuf with_events(ImageBuf&& base, const Plan& plan) {
  ImageBuf current = std::move(base);
  for (const Plan& event : plan.events) current = base_at(std::move(current), event);
  return current;
}

// Every row of a finished render to the sink, in one pass.
void rows_to_sink(const ImageBuf& out, const RowSink& sink) {
  const float* samples = out.data.data();
  const std::size_t row_len = out.width * 4;
  pool::parallel_rows(out.height, [&](std::size_t y) { sink(samples + y * row_len, y); });
}

}  // namespace

ImageBuf render_planned(ImageBuf&& source, const Plan& plan, std::size_t first,
                        const RowSink& sink) {
  // Events render on top of the base, so only a render without them can pass its rows to
  // the sink from inside its last steps (and only such a render starts after its byte
  // steps).
  bool sunk = false;
  ImageBuf out = plan.events.empty() ? base_at(std::move(source), plan, first, &sink, &sunk)
                                     : with_events(base_at(std::move(source), plan), plan);
  if (!sunk) rows_to_sink(out, sink);
  return out;
}

ImageBuf render_planned(const ImageBuf& source, const Plan& plan, Accelerator& device,
                        const RowSink* sink) {
  // An empty frame has nothing to hand to a device.
  Accelerator* used = source.width > 0 && source.height > 0 ? &device : nullptr;
  ImageBuf out = with_events(base_at(source, plan, used), plan);
  if (sink != nullptr) rows_to_sink(out, *sink);
  return out;
}

ImageBuf render_base_at(const ImageBuf& source, const recipe::Recipe& recipe,
                        std::int64_t frame_index, float fps) {
  const spare::CallScope call;
  check_size(source);
  return base_at(source, plan_of(recipe, frame_index, fps, source.width, source.height));
}

ImageBuf render_base_at(ImageBuf&& source, const recipe::Recipe& recipe,
                        std::int64_t frame_index, float fps) {
  const spare::CallScope call;
  check_size(source);
  const Plan plan = plan_of(recipe, frame_index, fps, source.width, source.height);
  return base_at(std::move(source), plan);
}

ImageBuf render_at(const ImageBuf& source, const recipe::Recipe& recipe,
                   std::int64_t frame_index, float fps) {
  const spare::CallScope call;
  check_size(source);
  const Plan plan = plan_of(recipe, frame_index, fps, source.width, source.height);
  return with_events(base_at(source, plan), plan);
}

ImageBuf render_at(const ImageBuf& source, const recipe::Recipe& recipe,
                   std::int64_t frame_index, float fps, Accelerator& device) {
  const spare::CallScope call;
  check_size(source);
  return render_planned(source, plan_of(recipe, frame_index, fps, source.width, source.height),
                        device, nullptr);
}

ImageBuf render_at(ImageBuf&& source, const recipe::Recipe& recipe, std::int64_t frame_index,
                   float fps) {
  const spare::CallScope call;
  check_size(source);
  const Plan plan = plan_of(recipe, frame_index, fps, source.width, source.height);
  return with_events(base_at(std::move(source), plan), plan);
}

ImageBuf render_at(ImageBuf&& source, const recipe::Recipe& recipe, std::int64_t frame_index,
                   float fps, const RowSink& sink) {
  const spare::CallScope call;
  check_size(source);
  const Plan plan = plan_of(recipe, frame_index, fps, source.width, source.height);
  return render_planned(std::move(source), plan, 0, sink);
}

ImageBuf render_at(ImageBuf&& source, const recipe::Recipe& recipe, std::int64_t frame_index,
                   float fps, const RowSink& sink, Accelerator& device) {
  const spare::CallScope call;
  check_size(source);
  return render_planned(source, plan_of(recipe, frame_index, fps, source.width, source.height),
                        device, &sink);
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
  const spare::CallScope call;
  check_size(source);
  ImageBuf reduced = source.downscale_to_fit(max_side);
  const Plan plan = plan_of(recipe, frame_index, fps, reduced.width, reduced.height);
  return with_events(base_at(std::move(reduced), plan), plan);
}

}  // namespace kinoro::pipeline
