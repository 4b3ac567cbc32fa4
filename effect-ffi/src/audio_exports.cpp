// Tape-audio handles: one processor per handle, made from a recipe's audio treatment,
// treating interleaved blocks in place.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>

#include "guard.h"
#include "kinoro.h"
#include "kinoro/audio/processor.h"
#include "last_error.h"
#include "recipe_text.h"

// Turns the audio part of a recipe into a processor and hands it to the caller inside an owning
// handle. Creation checks the text, reads the recipe and builds the processor, and stores the
// handle only when all three succeed, so a handle from here holds a non-null processor. The other
// calls dereference it without testing it again.
struct KNAudio {
  std::unique_ptr<kinoro::audio::AudioProcessor> processor;
};

namespace {

constexpr std::string_view kNoProcessor = "обработчик звука не создан";
// frames * channels does not fit in memory: the block cannot be what the caller says.
constexpr std::string_view kBlockTooLarge = "звуковой блок слишком велик";

}  // namespace

extern "C" {

KN_API KNAudio* kn_audio_create(const char* recipe_json, uint32_t channels, float sample_rate) {
  kinoro::ffi::clear_error();
  return kinoro::ffi::guarded<KNAudio*>(nullptr, [&]() -> KNAudio* {
    const auto text = kinoro::ffi::check_text(recipe_json, "рецепт");
    if (!text) return nullptr;
    kinoro::recipe::Recipe recipe;
    if (!kinoro::ffi::read_recipe(*text, recipe)) return nullptr;
    // Zero channels is taken as one, so a mono processor is built instead of the call failing.
    if (channels == 0) channels = 1;
    auto processor = kinoro::audio::AudioProcessor::create(recipe.audio, channels, sample_rate);
    if (!processor) {
      kinoro::ffi::set_error(kinoro::ffi::kOutOfMemory);
      return nullptr;
    }
    auto handle = std::make_unique<KNAudio>();
    handle->processor = std::move(processor);
    // Ownership passes to the caller here; until then an early exit frees the handle and its
    // processor.
    return handle.release();
  });
}

KN_API void kn_audio_free(KNAudio* audio) { delete audio; }

KN_API KN_BOOL kn_audio_is_neutral(const KNAudio* audio) {
  return audio == nullptr || audio->processor->neutral();
}

KN_API int32_t kn_audio_process(KNAudio* audio, float* samples, size_t frames,
                                uint64_t start_frame) {
  kinoro::ffi::clear_error();
  if (audio == nullptr || samples == nullptr) {
    kinoro::ffi::set_error(kNoProcessor);
    return KN_AUDIO_REFUSED;
  }
  kinoro::audio::AudioProcessor& processor = *audio->processor;
  const std::size_t channels = processor.channels();
  // Dividing the limit avoids overflow in the product: with 64-bit sizes and 2 channels, at most
  // 2^61 - 1 frames pass.
  if (frames > std::numeric_limits<std::size_t>::max() / sizeof(float) / channels) {
    kinoro::ffi::set_error(kBlockTooLarge);
    return KN_AUDIO_REFUSED;
  }
  // The length is in samples, not frames: 480 stereo frames give 960.
  processor.process(samples, frames * channels, start_frame);
  return KN_OK;
}

}  // extern "C"
