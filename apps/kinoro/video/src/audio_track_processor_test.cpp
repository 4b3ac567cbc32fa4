/*
 * Checks that sound treated in pieces matches sound treated at once, that refused or partial input
 * leaves samples and position alone, and that formats are read from a real movie. The treatment
 * tests take their recipe from treatedRecipe, because a neutral one could not show whether
 * processing happened. They feed generated stereo sine and compare it with an untouched copy.
 */
#include "kinoro/app/audio_track_processor.h"

#include "kinoro/app/engine.h"
#include "kinoro/app/testing/test_media.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace kinoro::app {
namespace {

// The JSON of the first factory preset whose sound treatment does something.
std::string treatedRecipe() {
  // A trial processor is made for each preset, since neutrality is known only once the engine has
  // read the recipe.
  for (const Recipe& preset : Engine::factoryPresets()) {
    auto p = AudioTrackProcessor::make(preset.json(), 48000, 2);
    if (p && !p->isNeutral()) return preset.json();
  }
  return {};
}

// Left and right are interleaved, so frame i sits at indices 2i and 2i + 1 and the vector holds
// twice as many floats as frames.
std::vector<float> stereoSine(std::size_t frames) {
  std::vector<float> samples(frames * 2);
  for (std::size_t i = 0; i < frames; ++i) {
    samples[2 * i] = testing::sineSample(0, static_cast<std::int64_t>(i), 48000);
    samples[2 * i + 1] = testing::sineSample(1, static_cast<std::int64_t>(i), 48000);
  }
  return samples;
}

TEST(AudioTrackProcessor, BlocksInTurnEqualOneBlock) {
  const std::string json = treatedRecipe();
  ASSERT_FALSE(json.empty());
  auto whole = AudioTrackProcessor::make(json, 48000, 2);
  auto split = AudioTrackProcessor::make(json, 48000, 2);
  std::vector<float> a = stereoSine(2048), b = a;
  const std::vector<float> dry = a;
  ASSERT_TRUE(whole->process(a.data(), a.size() * sizeof(float), 2));
  ASSERT_TRUE(split->process(b.data(), 1024 * 2 * sizeof(float), 2));
  EXPECT_EQ(split->framePosition(), 1024);
  // The offset counts floats: 2048 floats are the 1024 stereo frames already treated, so this
  // block starts where the first ended.
  ASSERT_TRUE(split->process(b.data() + 2048, 1024 * 2 * sizeof(float), 2));
  EXPECT_EQ(whole->framePosition(), 2048);
  EXPECT_EQ(split->framePosition(), 2048);
  // The comparison is byte for byte, so even a rounding difference at the block border fails.
  EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0);
  // Without this, two processors that both left the sound alone would pass.
  EXPECT_NE(a, dry);
}

TEST(AudioTrackProcessor, OnlyWholeFramesAreTreated) {
  auto p = AudioTrackProcessor::make(treatedRecipe(), 48000, 2);
  ASSERT_TRUE(p);
  std::vector<float> samples = stereoSine(513);
  const std::vector<float> dry = samples;
  // 513 stereo frames take 4104 bytes; 4100 covers 512 whole frames and only the left sample of
  // the last one.
  ASSERT_TRUE(p->process(samples.data(), 4100, 2));
  EXPECT_EQ(p->framePosition(), 512);
  EXPECT_EQ(samples[1024], dry[1024]);  // the 4 bytes past the last whole frame
  EXPECT_NE(std::vector<float>(samples.begin(), samples.begin() + 1024),
            std::vector<float>(dry.begin(), dry.begin() + 1024));
}

TEST(AudioTrackProcessor, RefusedBlocksChangeNothing) {
  auto mono = AudioTrackProcessor::make(treatedRecipe(), 44100, 1);
  ASSERT_TRUE(mono);
  std::vector<float> samples = stereoSine(64);
  const std::vector<float> dry = samples;
  // Three separate refusals: a channel count other than the processor's, a null buffer, and 3
  // bytes, which is less than one mono float.
  EXPECT_FALSE(mono->process(samples.data(), samples.size() * sizeof(float), 2));
  EXPECT_FALSE(mono->process(nullptr, 256, 1));
  EXPECT_FALSE(mono->process(samples.data(), 3, 1));
  EXPECT_EQ(samples, dry);
  EXPECT_EQ(mono->framePosition(), 0);
}

TEST(AudioTrackProcessor, CreationCases) {
  auto zero = AudioTrackProcessor::make(Recipe::neutral().json(), 44100, 0);
  ASSERT_TRUE(zero);
  EXPECT_EQ(zero->channels(), 1);
  EXPECT_EQ(zero->sampleRate(), 44100);
  EXPECT_TRUE(zero->isNeutral());
  // Counts below one are raised to one rather than refused, while an unreadable recipe gives no
  // processor.
  EXPECT_EQ(AudioTrackProcessor::make(Recipe::neutral().json(), 48000, -3)->channels(), 1);
  EXPECT_FALSE(AudioTrackProcessor::make("not json", 48000, 2));
  EXPECT_FALSE(AudioTrackProcessor::make("", 48000, 2));
  auto treated = AudioTrackProcessor::make(treatedRecipe(), 48000, 2);
  ASSERT_TRUE(treated);
  EXPECT_FALSE(treated->isNeutral());
}

TEST(AudioTrackProcessor, TrackFormats) {
  QTemporaryDir dir;
  const QString path = dir.filePath("clip.mov");
  testing::MoviePlan plan;
  plan.width = 64;
  plan.height = 36;
  plan.frames = 2;
  plan.audioChannels = 6;
  plan.sampleRate = 44100;
  ASSERT_EQ(testing::writeMovie(path, plan), QString());
  AVFormatContext* format = nullptr;
  ASSERT_EQ(avformat_open_input(&format, QFile::encodeName(path).constData(), nullptr, nullptr), 0);
  ASSERT_GE(avformat_find_stream_info(format, nullptr), 0);
  int formats = 0;
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    const AVCodecParameters* par = format->streams[i]->codecpar;
    const auto found = audioFormat(par);
    if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
      // All six channels are reported; audioFormat does not reduce them to stereo.
      EXPECT_EQ(found, (AudioFormat{44100, 6}));
      ++formats;
    } else {
      EXPECT_FALSE(found);
    }
  }
  // Proves the loop met the sound track, as its checks would also pass on a file without one.
  EXPECT_EQ(formats, 1);
  avformat_close_input(&format);
  EXPECT_FALSE(audioFormat(nullptr));
}

}  // namespace
}  // namespace kinoro::app
