#include "kinoro/app/video_exporter.h"

#include "export_reader.h"
#include "kinoro/app/language.h"
#include "kinoro/app/stutter_clock.h"
#include "kinoro/app/testing/test_media.h"
#include "kinoro/app/video_error.h"
#include "kinoro/app/video_source.h"
#include "kinoro/app/write_failure.h"
#include "kinoro/testing/fifo.h"
#include "kinoro/testing/refusing_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <vector>

namespace kinoro::app {
namespace {

using testing::MoviePlan;
using testing::SoundCodec;

// The pictures a player shows, in presentation order: their times and frame numbers.
struct Shown {
  std::vector<double> seconds;
  std::vector<std::int64_t> numbers;
};
Shown shown(const QString& path, int width, int height);

// What a written file holds, read back with the demuxer.
struct StreamInfo {
  AVCodecID codec = AV_CODEC_ID_NONE;
  int profile = 0;
  int width = 0;
  int height = 0;
  int channels = 0;
  int sampleRate = 0;
  std::uint32_t tag = 0;
  AVRational sampleAspect{0, 1};  // the shape of a pixel as a player reads it; 0:1 unset
  std::vector<double> seconds;   // presentation times in decode order
  std::vector<bool> keyframes;   // in decode order
  std::vector<QByteArray> data;  // packet payloads in decode order
};
struct MovieInfo {
  std::optional<StreamInfo> video;
  std::optional<StreamInfo> audio;
};

MovieInfo probe(const QString& path) {
  MovieInfo info;
  exporting::InputPtr input = exporting::openInput(QFile::encodeName(path));
  if (!input) return info;
  std::map<int, StreamInfo*> byIndex;
  for (unsigned i = 0; i < input->nb_streams; ++i) {
    const AVCodecParameters* p = input->streams[i]->codecpar;
    std::optional<StreamInfo>* slot = p->codec_type == AVMEDIA_TYPE_VIDEO   ? &info.video
                                      : p->codec_type == AVMEDIA_TYPE_AUDIO ? &info.audio
                                                                           : nullptr;
    if (!slot || slot->has_value()) continue;
    StreamInfo& s = slot->emplace();
    s.codec = p->codec_id;
    s.profile = p->profile;
    s.width = p->width;
    s.height = p->height;
    s.channels = p->ch_layout.nb_channels;
    s.sampleRate = p->sample_rate;
    s.tag = p->codec_tag;
    s.sampleAspect = av_guess_sample_aspect_ratio(input.get(), input->streams[i], nullptr);
    byIndex[static_cast<int>(i)] = &s;
  }
  AVPacket* packet = av_packet_alloc();
  while (av_read_frame(input.get(), packet) >= 0) {
    const auto it = byIndex.find(packet->stream_index);
    if (it != byIndex.end()) {
      const AVRational tb = input->streams[packet->stream_index]->time_base;
      it->second->seconds.push_back(static_cast<double>(packet->pts) * av_q2d(tb));
      it->second->keyframes.push_back((packet->flags & AV_PKT_FLAG_KEY) != 0);
      it->second->data.push_back(
          QByteArray(reinterpret_cast<const char*>(packet->data), packet->size));
    }
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  return info;
}

// The root mean square of the first sound stream's decoded samples, every channel; NaN
// without sound or for a sample format other than 32-bit float.
double soundLevel(const QString& path) {
  const double none = std::numeric_limits<double>::quiet_NaN();
  exporting::InputPtr input = exporting::openInput(QFile::encodeName(path));
  if (!input) return none;
  const int index = av_find_best_stream(input.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (index < 0) return none;
  const AVCodecParameters* par = input->streams[index]->codecpar;
  const AVCodec* codec = avcodec_find_decoder(par->codec_id);
  exporting::CodecPtr decoder(avcodec_alloc_context3(codec));
  if (!codec || !decoder || avcodec_parameters_to_context(decoder.get(), par) < 0 ||
      avcodec_open2(decoder.get(), codec, nullptr) < 0) {
    return none;
  }
  exporting::PacketPtr packet(av_packet_alloc());
  exporting::FramePtr frame(av_frame_alloc());
  double sum = 0;
  std::int64_t count = 0;
  bool usable = true;
  const auto drain = [&] {
    while (avcodec_receive_frame(decoder.get(), frame.get()) == 0) {
      const auto format = static_cast<AVSampleFormat>(frame->format);
      const int channels = frame->ch_layout.nb_channels;
      if (format != AV_SAMPLE_FMT_FLTP && format != AV_SAMPLE_FMT_FLT) usable = false;
      const bool planar = format == AV_SAMPLE_FMT_FLTP;
      for (int c = 0; usable && c < channels; ++c) {
        for (int i = 0; i < frame->nb_samples; ++i) {
          const float v = planar ? reinterpret_cast<const float*>(frame->extended_data[c])[i]
                                 : reinterpret_cast<const float*>(frame->data[0])[i * channels + c];
          sum += static_cast<double>(v) * static_cast<double>(v);
          ++count;
        }
      }
      av_frame_unref(frame.get());
    }
  };
  while (av_read_frame(input.get(), packet.get()) >= 0) {
    if (packet->stream_index == index) avcodec_send_packet(decoder.get(), packet.get());
    av_packet_unref(packet.get());
    drain();
  }
  avcodec_send_packet(decoder.get(), nullptr);
  drain();
  return usable && count > 0 ? std::sqrt(sum / static_cast<double>(count)) : none;
}

// The error's text, or "" for none.
std::string describe(const std::optional<VideoError>& error) {
  return error ? error->description().toStdString() : std::string();
}

// The most frames from one keyframe to the next, in presentation order.
int largestKeyframeGap(const StreamInfo& s) {
  std::vector<std::pair<double, bool>> frames;
  for (std::size_t i = 0; i < s.seconds.size(); ++i) frames.emplace_back(s.seconds[i], s.keyframes[i]);
  std::sort(frames.begin(), frames.end());
  int gap = 0;
  int last = -1;
  for (int i = 0; i < static_cast<int>(frames.size()); ++i) {
    if (!frames[static_cast<std::size_t>(i)].second) continue;
    if (last >= 0) gap = std::max(gap, i - last);
    last = i;
  }
  return std::max(gap, static_cast<int>(frames.size()) - last);
}

Shown shown(const QString& path, int width, int height) {
  Shown result;
  exporting::VideoReader reader(QFile::encodeName(path), width, height);
  exporting::FramePool pool(width, height);
  while (std::optional<exporting::VideoSample> sample = reader.next(pool)) {
    const exporting::BgraFrame& f = *sample->picture;
    // B, G, R, A bytes are ARGB32 on a little-endian machine.
    const QImage image(f.data, f.width, f.height, f.stride, QImage::Format_ARGB32);
    result.seconds.push_back(sample->seconds);
    result.numbers.push_back(testing::readFrameNumber(image));
  }
  return result;
}
std::vector<std::int64_t> shownNumbers(const QString& path, int width, int height) {
  return shown(path, width, height).numbers;
}

std::vector<std::int64_t> counting(std::int64_t n) {
  std::vector<std::int64_t> v(static_cast<std::size_t>(n));
  for (std::int64_t i = 0; i < n; ++i) v[static_cast<std::size_t>(i)] = i;
  return v;
}

// A recipe text with `extra` members after its id and name.
std::string recipe(const std::string& extra = "") {
  return R"({"schemaVersion": 1, "id": "t", "name": "T")" + (extra.empty() ? "" : ", " + extra) +
         "}";
}
const std::string kNeutral = recipe();
// A recipe whose only change is to the sound.
const std::string kTreatedSound = recipe(R"("audio": {"macro": {"hiss": 0.4, "saturation": 0.6}})");

// The job of an export as the application fills it: the recipe's text, no stutter unless
// a test sets one, the custom long side only for the custom target.
ExportJob exportJob(std::shared_ptr<const VideoMedia> media, const std::string& recipe,
                    const QString& destination, ExportCodec codec,
                    ExportTarget target = ExportTarget::source,
                    std::optional<std::int64_t> customLongSide = std::nullopt) {
  ExportJob job;
  job.source = std::move(media);
  job.recipeJSON = recipe;
  job.destination = QUrl::fromLocalFile(destination);
  job.codec = codec;
  job.target = target;
  job.customLongSide = customLongSide;
  return job;
}

class VideoExport : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    L::setCurrent(Language::en);
    av_log_set_level(AV_LOG_ERROR);
  }
  void TearDown() override { L::setCurrent(Language::ru); }

  QString clip(const QString& name, const MoviePlan& plan) {
    const QString path = dir.filePath(name);
    const QString failure = testing::writeMovie(path, plan);
    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
    return path;
  }

  // Runs an export of `job`; the error it threw, if any.
  static std::optional<VideoError> run(VideoExporter& exporter, const ExportJob& job,
                                       const VideoExporter::ProgressFn& onProgress = {}) {
    try {
      exporter.run(job, onProgress);
    } catch (const VideoError& error) {
      return error;
    }
    return std::nullopt;
  }
  // Runs an export of the file `source`.
  std::optional<VideoError> run(VideoExporter& exporter, const QString& source,
                                const QString& destination,
                                ExportCodec codec, const std::string& recipe = kNeutral,
                                ExportTarget target = ExportTarget::source,
                                const VideoExporter::ProgressFn& onProgress = {}) {
    const std::shared_ptr<VideoSource> media = VideoSource::open(QUrl::fromLocalFile(source), 0);
    return run(exporter, exportJob(media, recipe, destination, codec, target), onProgress);
  }

  QStringList files() const {
    return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                                      QDir::Name);
  }

  QTemporaryDir dir;
};

TEST_F(VideoExport, WritesEachCodecWithTheSourceFramesAndTimes) {
  MoviePlan plan;
  plan.width = 320;
  plan.height = 180;
  plan.fps = 25;
  plan.frames = 60;
  plan.keyframeInterval = 60;
  const QString source = clip("clip.mp4", plan);
  const Shown in = shown(source, 320, 180);
  ASSERT_EQ(static_cast<std::int64_t>(in.numbers.size()),
            VideoSource::open(QUrl::fromLocalFile(source), 0)->frameCount());

  struct Case {
    ExportCodec codec;
    const char* name;
    AVCodecID codecId;
    int profile;
    std::uint32_t tag;  // 0: not checked
    bool reordered;     // B-frames: packets leave presentation order
  };
  const std::vector<Case> cases = {
      {ExportCodec::h264, "out.mp4", AV_CODEC_ID_H264, FF_PROFILE_H264_HIGH, 0, true},
      {ExportCodec::hevc, "out-hevc.mp4", AV_CODEC_ID_HEVC, FF_PROFILE_HEVC_MAIN,
       MKTAG('h', 'v', 'c', '1'), true},
      {ExportCodec::proRes422, "out.mov", AV_CODEC_ID_PRORES, FF_PROFILE_PRORES_STANDARD,
       MKTAG('a', 'p', 'c', 'n'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VideoExporter exporter;
    std::vector<ExportProgress> progress;
    const QString out = dir.filePath(c.name);
    ASSERT_EQ(describe(run(exporter, source, out, c.codec, kNeutral, ExportTarget::source,
                  [&](const ExportProgress& p) { progress.push_back(p); })),
              "");
    const MovieInfo info = probe(out);
    ASSERT_TRUE(info.video);
    EXPECT_FALSE(info.audio);
    EXPECT_EQ(info.video->codec, c.codecId);
    EXPECT_EQ(info.video->profile, c.profile);
    if (c.tag) {
      EXPECT_EQ(info.video->tag, c.tag);
    }
    EXPECT_EQ(info.video->width, 320);
    EXPECT_EQ(info.video->height, 180);
    // Two seconds of frames at most between keyframes.
    EXPECT_LE(largestKeyframeGap(*info.video), 50);
    EXPECT_EQ(!std::is_sorted(info.video->seconds.begin(), info.video->seconds.end()),
              c.reordered);
    const Shown written = shown(out, 320, 180);
    EXPECT_EQ(written.seconds, in.seconds);
    EXPECT_EQ(written.numbers, counting(static_cast<std::int64_t>(in.numbers.size())));
    // The first frame and the last are always reported.
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front().framesDone, 1);
    const auto total = static_cast<std::int64_t>(in.numbers.size());
    EXPECT_EQ(progress.back(), (ExportProgress{1.0, total, total, progress.back().framesPerSecond}));
  }
}

// Sources a camera or a screen recorder makes that the encoders do not take as they are:
// odd sides (4:2:0 pictures need even ones), pictures stored out of order that start late,
// a single frame. Every frame is written, in order, at its source time.
TEST_F(VideoExport, OddSidesReorderedFramesLateStartsAndSingleFramesExportWhole) {
  struct Case {
    const char* name;
    int width, height, frames, bFrames;
    double startSeconds;
    int writtenWidth, writtenHeight;
  };
  const std::vector<Case> cases = {
      {"odd sides", 321, 181, 8, 0, 0.0, 322, 182},
      {"reordered, late start", 320, 180, 20, 3, 1.5, 320, 180},
      {"one frame", 320, 180, 1, 0, 0.0, 320, 180},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MoviePlan plan;
    plan.width = c.width;
    plan.height = c.height;
    plan.frames = c.frames;
    plan.bFrames = c.bFrames;
    plan.keyframeInterval = 10;
    plan.startSeconds = c.startSeconds;
    plan.audioChannels = 2;
    const QString source = clip("odd.mp4", plan);
    const Shown in = shown(source, c.writtenWidth, c.writtenHeight);
    ASSERT_EQ(in.numbers, counting(c.frames));
    const std::vector<double> stored = probe(source).video->seconds;
    ASSERT_EQ(std::is_sorted(stored.begin(), stored.end()), c.bFrames == 0);
    for (const ExportCodec codec : allExportCodecs) {
      SCOPED_TRACE(static_cast<int>(codec));
      VideoExporter exporter;
      const QString out =
          dir.filePath(codec == ExportCodec::proRes422 ? "odd-out.mov" : "odd-out.mp4");
      ASSERT_EQ(describe(run(exporter, source, out, codec, kTreatedSound)), "");
      const MovieInfo info = probe(out);
      ASSERT_TRUE(info.video);
      EXPECT_EQ(info.video->width, c.writtenWidth);
      EXPECT_EQ(info.video->height, c.writtenHeight);
      EXPECT_TRUE(info.audio);
      const Shown written = shown(out, c.writtenWidth, c.writtenHeight);
      EXPECT_EQ(written.numbers, in.numbers);
      EXPECT_EQ(written.seconds, in.seconds);
    }
  }
}

// A transport stream's clock runs from whenever the recorder or broadcaster started it;
// the movie begins at its first picture, as the preview and the sound show it. The export
// counts from there too, instead of writing hours of nothing before the first frame.
// The shortest clips, exported again and again: an encoder that has seen fewer pictures
// than its reordering delay may leave their decode times unset, which the muxer refused.
TEST_F(VideoExport, ClipsOfOneOrTwoFramesExportEveryTime) {
  for (const int frames : {1, 2}) {
    MoviePlan plan;
    plan.frames = frames;
    const QString source = clip(QString("short%1.mp4").arg(frames), plan);
    const std::shared_ptr<VideoSource> media = VideoSource::open(QUrl::fromLocalFile(source), 0);
    for (const ExportCodec codec : allExportCodecs) {
      SCOPED_TRACE(std::to_string(frames) + " frames, codec " + std::to_string(static_cast<int>(codec)));
      const QString out =
          dir.filePath(codec == ExportCodec::proRes422 ? "short-out.mov" : "short-out.mp4");
      for (int attempt = 0; attempt < 6; ++attempt) {
        VideoExporter exporter;
        ASSERT_NO_THROW(exporter.run(exportJob(media, kNeutral, out, codec), {})) << attempt;
        const Shown written = shown(out, 320, 180);
        ASSERT_EQ(written.numbers, counting(frames)) << attempt;
        ASSERT_EQ(written.seconds, shown(source, 320, 180).seconds) << attempt;
      }
    }
  }
}

TEST_F(VideoExport, ATransportStreamsClockDoesNotBecomeALead) {
  MoviePlan plan;
  plan.startSeconds = 3600;  // the clock at the first picture
  plan.frames = 10;
  plan.audioChannels = 2;
  const QString source = clip("late.ts", plan);
  const Shown in = shown(source, 320, 180);
  ASSERT_EQ(in.numbers, counting(10));
  ASSERT_NEAR(in.seconds.front(), 3600, 0.1);
  for (const std::string& sound : {kNeutral, kTreatedSound}) {
    SCOPED_TRACE(sound);
    VideoExporter exporter;
    const QString out = dir.filePath("late.mp4");
    ASSERT_EQ(describe(run(exporter, source, out, ExportCodec::h264, sound)), "");
    const Shown written = shown(out, 320, 180);
    EXPECT_EQ(written.numbers, in.numbers);
    ASSERT_EQ(written.seconds.size(), in.seconds.size());
    for (std::size_t i = 0; i < in.seconds.size(); ++i) {
      EXPECT_NEAR(written.seconds[i], in.seconds[i] - in.seconds.front(), 0.05) << i;
    }
    exporting::InputPtr file = exporting::openInput(QFile::encodeName(out));
    ASSERT_TRUE(file);
    EXPECT_LT(static_cast<double>(file->duration) / AV_TIME_BASE, 1.0);
    const MovieInfo info = probe(out);
    ASSERT_TRUE(info.audio);
    ASSERT_FALSE(info.audio->seconds.empty());
    EXPECT_NEAR(info.audio->seconds.front(), 0, 0.1);
  }
}

TEST_F(VideoExport, ScalesToTheTargetAndTurnsRotatedSourcesUpright) {
  struct Case {
    int rotation;
    ExportTarget target;
    int width, height;
  };
  const std::vector<Case> cases = {
      {90, ExportTarget::source, 180, 320},
      {270, ExportTarget::source, 180, 320},
      {180, ExportTarget::source, 180, 320},
      {90, ExportTarget::instagramFeed, 180, 320},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rotation);
    MoviePlan plan;
    plan.width = 180;  // upright
    plan.height = 320;
    plan.frames = 12;
    plan.rotation = c.rotation;
    const QString source = clip(QString("turned%1.mp4").arg(c.rotation), plan);
    VideoExporter exporter;
    const QString out = dir.filePath("upright.mp4");
    ASSERT_EQ(describe(run(exporter, source, out, ExportCodec::h264, kNeutral, c.target)),
              "");
    const MovieInfo info = probe(out);
    ASSERT_TRUE(info.video);
    EXPECT_EQ(info.video->width, c.width);
    EXPECT_EQ(info.video->height, c.height);
    EXPECT_EQ(shownNumbers(out, c.width, c.height), shownNumbers(source, c.width, c.height));
    EXPECT_EQ(shownNumbers(out, c.width, c.height).front(), 0);
  }
}

// Camcorder footage stores wide or narrow pixels (DV, HDV); the export writes the shape a
// player shows, in square pixels: a 16:9 DV clip comes out 16:9, not 5:4.
TEST_F(VideoExport, NonSquarePixelsExportAtTheShownShape) {
  using testing::CamcorderShape;
  using testing::camcorderPlan;
  struct Case {
    const char* name;
    MoviePlan plan;
    ExportTarget target;
    int width, height;  // written, in square pixels
    int shapeNum, shapeDen;  // the picture's shape a player shows
  };
  const std::vector<Case> cases = {
      {"pal-wide.mov", camcorderPlan(CamcorderShape::dvPalWide, 4), ExportTarget::source, 1024,
       576, 16, 9},
      {"ntsc.dv", camcorderPlan(CamcorderShape::dvNtsc, 4), ExportTarget::source, 640, 480, 4, 3},
      {"hdv.mp4", camcorderPlan(CamcorderShape::hdv, 4), ExportTarget::source, 1920, 1080, 16, 9},
      {"hdv-small.mp4", camcorderPlan(CamcorderShape::hdv, 4), ExportTarget::custom, 854, 480,
       427, 240},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString source = clip(c.name, c.plan);
    const std::shared_ptr<VideoSource> media = VideoSource::open(QUrl::fromLocalFile(source), 0);
    VideoExporter exporter;
    const QString out = dir.filePath("shown.mp4");
    ASSERT_NO_THROW(
        exporter.run(exportJob(media, kNeutral, out, ExportCodec::h264, c.target, 854), {}));
    const MovieInfo info = probe(out);
    ASSERT_TRUE(info.video);
    EXPECT_EQ(info.video->width, c.width);
    EXPECT_EQ(info.video->height, c.height);
    const AVRational pixel = info.video->sampleAspect.num > 0 ? info.video->sampleAspect
                                                               : AVRational{1, 1};
    EXPECT_EQ(pixel.num, pixel.den);
    EXPECT_EQ(std::int64_t{c.width} * pixel.num * c.shapeDen,
              std::int64_t{c.height} * pixel.den * c.shapeNum);
    EXPECT_EQ(shownNumbers(out, c.width, c.height), counting(c.plan.frames));
  }
}

TEST_F(VideoExport, HalvesTheSizeForASmallerBox) {
  MoviePlan plan;
  plan.width = 640;
  plan.height = 360;
  plan.frames = 6;
  const QString source = clip("wide.mp4", plan);
  VideoExporter exporter;
  const QString out = dir.filePath("small.mp4");
  const std::shared_ptr<VideoSource> media = VideoSource::open(QUrl::fromLocalFile(source), 0);
  exporter.run(exportJob(media, kNeutral, out, ExportCodec::h264, ExportTarget::custom, 320),
               {});
  const MovieInfo info = probe(out);
  ASSERT_TRUE(info.video);
  EXPECT_EQ(info.video->width, 320);
  EXPECT_EQ(info.video->height, 180);
  EXPECT_EQ(shownNumbers(out, 320, 180), shownNumbers(source, 320, 180));
}

TEST_F(VideoExport, SoundIsCopiedTreatedOrLeftOut) {
  struct Case {
    const char* name;
    int channels;  // of the source
    SoundCodec stored = SoundCodec::aac;
    ExportCodec codec = ExportCodec::h264;
    std::string recipe;
    bool copied;
    int writtenChannels;  // 0: no sound stream
  };
  const std::vector<Case> cases = {
      {"neutral stereo", 2, SoundCodec::aac, ExportCodec::h264, kNeutral, true, 2},
      {"neutral 5.1", 6, SoundCodec::aac, ExportCodec::h264, kNeutral, true, 6},
      {"treated 5.1", 6, SoundCodec::aac, ExportCodec::h264, kTreatedSound, false, 2},
      {"treated mono", 1, SoundCodec::aac, ExportCodec::h264, kTreatedSound, false, 1},
      {"treated stereo", 2, SoundCodec::aac, ExportCodec::h264, kTreatedSound, false, 2},
      {"silent", 0, SoundCodec::aac, ExportCodec::h264, kTreatedSound, false, 0},
      // An MP4 cannot carry PCM: the sound is encoded instead of left out.
      {"PCM stereo to MP4", 2, SoundCodec::pcm, ExportCodec::h264, kNeutral, false, 2},
      {"PCM 5.1 to MP4", 6, SoundCodec::pcm, ExportCodec::hevc, kNeutral, false, 2},
      {"PCM treated to MP4", 2, SoundCodec::pcm, ExportCodec::h264, kTreatedSound, false, 2},
      // A MOV can: it is copied.
      {"PCM stereo to MOV", 2, SoundCodec::pcm, ExportCodec::proRes422, kNeutral, true, 2},
      // Codecs the muxer lists but refuses to start with (FLAC in an MP4 is experimental,
      // Opus and FLAC go in MP4 only) are encoded too; the rest are copied.
      {"FLAC to MP4", 2, SoundCodec::flac, ExportCodec::h264, kNeutral, false, 2},
      {"FLAC to MOV", 2, SoundCodec::flac, ExportCodec::proRes422, kNeutral, false, 2},
      {"Opus to MOV", 2, SoundCodec::opus, ExportCodec::proRes422, kNeutral, false, 2},
      {"Opus to MP4", 2, SoundCodec::opus, ExportCodec::hevc, kNeutral, true, 2},
      {"AC-3 to MOV", 2, SoundCodec::ac3, ExportCodec::proRes422, kNeutral, true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MoviePlan plan;
    plan.frames = 25;
    plan.audioChannels = c.channels;
    plan.soundCodec = c.stored;
    const QString source = clip(c.stored == SoundCodec::pcm   ? "sound.mov"
                                : c.stored == SoundCodec::aac ? "sound.mp4"
                                                              : "sound.mkv",
                                plan);
    VideoExporter exporter;
    const QString out =
        dir.filePath(c.codec == ExportCodec::proRes422 ? "sound-out.mov" : "sound-out.mp4");
    ASSERT_EQ(describe(run(exporter, source, out, c.codec, c.recipe)), "");
    const MovieInfo in = probe(source);
    const MovieInfo info = probe(out);
    ASSERT_TRUE(info.video);
    EXPECT_EQ(info.video->seconds.size(), shown(source, 320, 180).seconds.size());
    if (c.writtenChannels == 0) {
      EXPECT_FALSE(info.audio);
      continue;
    }
    ASSERT_TRUE(info.audio);
    EXPECT_EQ(info.audio->channels, c.writtenChannels);
    if (c.copied) {
      EXPECT_EQ(info.audio->codec, in.audio->codec);
      EXPECT_EQ(info.audio->data, in.audio->data);
      continue;
    }
    EXPECT_EQ(info.audio->codec, AV_CODEC_ID_AAC);
    EXPECT_NE(info.audio->data, in.audio->data);
    // About as long as the source's sound: one second, in blocks of 1024 samples.
    EXPECT_GE(info.audio->data.size() * 1024, 48000u);
    if (c.recipe == kNeutral && c.channels == 2) {
      // Encoded untreated, the sound is the source's sine (a quarter of full scale in
      // every channel): its loudness survives the AAC coding.
      EXPECT_NEAR(soundLevel(out), 0.25 / std::sqrt(2.0), 0.02);
    }
  }
}

// AAC has a fixed list of sample rates. Sound at another rate is encoded at the nearest
// rate above it that AAC has (or its highest), never left out.
TEST_F(VideoExport, SoundAtARateAacLacksIsResampledNotDropped) {
  struct Case {
    int sourceRate;
    ExportCodec codec;
    std::string recipe;
    int writtenRate;
  };
  const std::vector<Case> cases = {
      {37800, ExportCodec::h264, kNeutral, 44100},
      {37800, ExportCodec::proRes422, kTreatedSound, 44100},
      {192000, ExportCodec::hevc, kNeutral, 96000},
      {192000, ExportCodec::proRes422, kTreatedSound, 96000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sourceRate);
    SCOPED_TRACE(c.recipe);
    MoviePlan plan;
    plan.frames = 25;
    plan.audioChannels = 1;
    plan.sampleRate = c.sourceRate;
    plan.soundCodec = SoundCodec::pcm;
    const QString source = clip("rate.mov", plan);
    VideoExporter exporter;
    const QString out =
        dir.filePath(c.codec == ExportCodec::proRes422 ? "rate-out.mov" : "rate-out.mp4");
    ASSERT_EQ(describe(run(exporter, source, out, c.codec, c.recipe)), "");
    const MovieInfo info = probe(out);
    ASSERT_TRUE(info.audio);
    EXPECT_EQ(info.audio->codec, AV_CODEC_ID_AAC);
    EXPECT_EQ(info.audio->channels, 1);
    EXPECT_EQ(info.audio->sampleRate, c.writtenRate);
    // All of the second of sound, in blocks of 1024 samples.
    EXPECT_GE(info.audio->data.size() * 1024, static_cast<std::size_t>(c.writtenRate));
    EXPECT_LE(info.audio->data.size() * 1024, static_cast<std::size_t>(c.writtenRate) + 3 * 1024);
    if (c.recipe == kNeutral) {
      EXPECT_NEAR(soundLevel(out), 0.25 / std::sqrt(2.0), 0.02);
    }
  }
}

// A broadcast recording whose sound goes from 5.1 to stereo (or back, or to mono) between
// programmes, or breaks off for a moment (a lost signal): the treated sound follows each
// change, keeps each break as silence, and runs to the end with its pictures.
TEST_F(VideoExport, TreatedSoundFollowsChangesAndBreaksInTheTrack) {
  struct Case {
    int before, after;    // channels of the two programmes
    double secondStarts;  // the first lasts a second
  };
  for (const Case& c : {Case{6, 2, 1.2}, Case{2, 6, 1.2}, Case{2, 1, 1.2}, Case{2, 2, 1.5}}) {
    SCOPED_TRACE(std::to_string(c.before) + " to " + std::to_string(c.after));
    MoviePlan first;
    first.frames = 25;
    first.audioChannels = c.before;
    MoviePlan second = first;
    second.audioChannels = c.after;
    second.startSeconds = c.secondStarts;
    const QString source = dir.filePath("broadcast.ts");
    ASSERT_EQ(testing::writeJoinedTransportStream(source, {first, second}), "");
    VideoExporter exporter;
    const QString out = dir.filePath("broadcast.mp4");
    ASSERT_EQ(describe(run(exporter, source, out, ExportCodec::h264, kTreatedSound)), "");
    const MovieInfo info = probe(out);
    ASSERT_TRUE(info.video);
    EXPECT_EQ(info.video->seconds.size(), 50u);
    ASSERT_TRUE(info.audio);
    EXPECT_EQ(info.audio->channels, std::min(c.before, 2));
    // Both seconds of sound and the break between them, in blocks of 1024 samples.
    const auto samples = static_cast<std::size_t>((c.secondStarts + 1) * 48000);
    EXPECT_GE(info.audio->data.size() * 1024, samples);
    EXPECT_LE(info.audio->data.size() * 1024, samples + 4 * 1024);
  }
}

// A recording damaged in three places: the export passes over the sound the decoder
// refuses, as players do, and goes on with the rest.
TEST_F(VideoExport, DamagedSoundIsPassedOver) {
  const MoviePlan plan{.frames = 100, .keyframeInterval = 25, .audioChannels = 2};
  const QString source = clip("damaged.mkv", plan);
  {
    QFile file(source);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    std::mt19937 noise(7);
    for (const double where : {0.3, 0.5, 0.7}) {
      const auto at = static_cast<qsizetype>(static_cast<double>(bytes.size()) * where);
      for (qsizetype i = at; i < at + 3000; ++i) bytes[i] = static_cast<char>(noise());
    }
    ASSERT_TRUE(file.seek(0));
    ASSERT_EQ(file.write(bytes), bytes.size());
  }
  VideoExporter exporter;
  const QString out = dir.filePath("repaired.mp4");
  ASSERT_EQ(describe(run(exporter, source, out, ExportCodec::h264, kTreatedSound)), "");
  const MovieInfo info = probe(out);
  ASSERT_TRUE(info.video);
  EXPECT_EQ(shown(out, 320, 180).numbers, shown(source, 320, 180).numbers);
  // The sound the damage left, in blocks of 1024 samples.
  const MovieInfo in = probe(source);
  ASSERT_TRUE(in.audio);
  ASSERT_TRUE(info.audio);
  EXPECT_GE(info.audio->data.size(), in.audio->data.size() / 2);
}

// A copy or a download that stopped early: the index at the front is whole and lists every
// frame, the pictures after some point are gone. Every picture that still decodes is
// exported, as the preview plays the file. A file with none left cannot be opened; one
// whose pictures went after it was opened fails to export with the same reason, and
// leaves nothing.
TEST_F(VideoExport, ACutShortSourceExportsEveryPictureItStillHas) {
  MoviePlan plan;
  plan.frames = 50;
  plan.keyframeInterval = 10;
  plan.audioChannels = 2;
  plan.indexFirst = true;
  const QString whole = clip("whole.mp4", plan);
  for (const double kept : {0.0, 0.1, 0.5, 0.9}) {
    SCOPED_TRACE(kept);
    const QString source = dir.filePath(QString("cut%1.mp4").arg(kept));
    const QString out = dir.filePath("cut-out.mp4");
    VideoExporter exporter;
    if (kept == 0.0) {
      ASSERT_TRUE(QFile::copy(whole, source));
      const std::shared_ptr<VideoSource> media = VideoSource::open(QUrl::fromLocalFile(source), 0);
      ASSERT_EQ(testing::writeDamagedCopy(whole, source, testing::Damage::cutShort, kept),
                QString());
      const std::optional<VideoError> error =
          run(exporter, exportJob(media, kTreatedSound, out, ExportCodec::h264));
      ASSERT_TRUE(error);
      EXPECT_EQ(error->kind(), VideoError::Kind::noPicture);
      EXPECT_EQ(describe(error),
                "No picture of the video could be decoded: the file is damaged or cut short.");
      EXPECT_FALSE(QFile::exists(out));
      continue;
    }
    ASSERT_EQ(testing::writeDamagedCopy(whole, source, testing::Damage::cutShort, kept), QString());
    const std::shared_ptr<VideoSource> media = VideoSource::open(QUrl::fromLocalFile(source), 0);
    ASSERT_EQ(media->frameCount(), 50);
    std::vector<std::int64_t> played;
    for (std::int64_t n = 0; n < media->frameCount(); ++n) {
      const QImage picture = media->pixelBuffer(n);
      if (picture.isNull()) break;
      played.push_back(testing::readFrameNumber(picture));
    }
    const std::optional<VideoError> error =
        run(exporter, exportJob(media, kTreatedSound, out, ExportCodec::h264));
    ASSERT_EQ(describe(error), "");
    EXPECT_GE(static_cast<double>(played.size()), 50 * kept * 0.8);
    EXPECT_EQ(shownNumbers(out, 320, 180), played);
    QFile::remove(out);
  }
}

TEST_F(VideoExport, FreezeHoldsTheSourcePictureWhileFramesKeepTheirTimes) {
  MoviePlan plan;
  plan.width = 160;
  plan.height = 96;
  plan.fps = 25;
  plan.frames = 150;  // six seconds: two freeze cells and more
  const QString source = clip("long.mp4", plan);
  const std::string frozen = recipe(R"("seed": 9, "stutter": {"freeze": 1.5, "jerk": 0})");
  const QString out = dir.filePath("frozen.mp4");
  ExportJob job =
      exportJob(VideoSource::open(QUrl::fromLocalFile(source), 0), frozen, out, ExportCodec::h264);
  job.stutter = ExportStutter{1.5, 0, 9};
  VideoExporter exporter;
  ASSERT_EQ(describe(run(exporter, job)), "");

  // The picture of the last frame whose remapped time is within half a frame of its own.
  std::vector<std::int64_t> expected;
  std::int64_t held = 0;
  int heldFrames = 0;
  const Shown in = shown(source, 160, 96);
  for (std::int64_t i = 0; i < static_cast<std::int64_t>(in.seconds.size()); ++i) {
    const double t = in.seconds[static_cast<std::size_t>(i)];
    if (StutterClock::remap(t, 1.5, 0, 9) < t - 0.5 / 25.0) {
      ++heldFrames;
    } else {
      held = i;
    }
    expected.push_back(held);
  }
  // Every 2.8 s cell holds for at least 0.25 s.
  EXPECT_GE(heldFrames, 2 * 6);
  const Shown written = shown(out, 160, 96);
  EXPECT_EQ(written.numbers, expected);
  EXPECT_EQ(written.seconds, in.seconds);
}

TEST_F(VideoExport, CancelLeavesNoFileAndKeepsAPriorOne) {
  MoviePlan plan;
  plan.frames = 40;
  plan.audioChannels = 2;
  const QString source = clip("clip.mp4", plan);
  enum class When { firstFrame, lastFrame, afterFinish };
  for (When when : {When::firstFrame, When::lastFrame, When::afterFinish}) {
    SCOPED_TRACE(static_cast<int>(when));
    const QString out = dir.filePath("result.mp4");
    {
      QFile prior(out);
      ASSERT_TRUE(prior.open(QIODevice::WriteOnly));
      prior.write("prior");
    }
    VideoExporter exporter;
    if (when == When::afterFinish) exporter.setAfterFinishForTesting([&] { exporter.cancel(); });
    const std::optional<VideoError> error =
        run(exporter, source, out, ExportCodec::h264, kTreatedSound, ExportTarget::source,
            [&](const ExportProgress& p) {
              if ((when == When::firstFrame && p.framesDone == 1) ||
                  (when == When::lastFrame && p.framesDone == p.framesTotal)) {
                exporter.cancel();
              }
            });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), VideoError::Kind::cancelled);
    EXPECT_EQ(error->description(), "Cancelled");
    QFile prior(out);
    ASSERT_TRUE(prior.open(QIODevice::ReadOnly));
    EXPECT_EQ(prior.readAll(), "prior");
    EXPECT_EQ(files(), (QStringList{"clip.mp4", "result.mp4"}));
  }
}

TEST_F(VideoExport, ARefusedRecipeFailsAtTheFirstFrameAndLeavesNothing) {
  MoviePlan plan;
  plan.frames = 30;
  plan.audioChannels = 2;
  const QString source = clip("clip.mp4", plan);
  VideoExporter exporter;
  int reports = 0;
  const std::optional<VideoError> error =
      run(exporter, source, dir.filePath("broken.mp4"), ExportCodec::h264,
          recipe(R"("modules": 5)"), ExportTarget::source, [&](const ExportProgress&) { ++reports; });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind(), VideoError::Kind::cannotWrite);
  EXPECT_TRUE(error->description().startsWith("Could not write the file: "));
  EXPECT_GT(error->message().size(), 0);
  EXPECT_FALSE(error->message().startsWith("code "));
  EXPECT_EQ(reports, 0);
  EXPECT_EQ(files(), QStringList{"clip.mp4"});
}

TEST_F(VideoExport, RefusesTheSourceFileAndItsLinks) {
  MoviePlan plan;
  plan.frames = 5;
  const QString source = clip("clip.mp4", plan);
  const QByteArray before = [&] {
    QFile f(source);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
  }();
  ASSERT_TRUE(QFile::link(source, dir.filePath("alias.mp4")));
  ASSERT_EQ(::link(QFile::encodeName(source).constData(),
                   QFile::encodeName(dir.filePath("hard.mp4")).constData()),
            0);
  for (const QString& name : {QString("clip.mp4"), QString("alias.mp4"), QString("hard.mp4")}) {
    VideoExporter exporter;
    const std::optional<VideoError> error =
        run(exporter, source, dir.filePath(name), ExportCodec::h264);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description(), "Could not write the file: that is the source file");
  }
  QFile f(source);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), before);
}

// The file being written has no name in the folder until it is complete, so a killed
// export leaves nothing; a hidden file that an export on a file system without unnamed
// files left behind is removed by the next export into the folder.
TEST_F(VideoExport, ReplacesAnExistingFileOnlyWhenCompleteAndLeavesNothingElse) {
  MoviePlan plan;
  plan.frames = 5;
  const QString source = clip("clip.mp4", plan);
  const QString out = dir.filePath("result.mp4");
  for (const QString& name : {QString("result.mp4"), QString(".result.mp4.kinoro-Ab12Cd")}) {
    QFile prior(dir.filePath(name));
    ASSERT_TRUE(prior.open(QIODevice::WriteOnly));
    prior.write("prior");
  }
  VideoExporter exporter;
  QStringList seen;
  exporter.setAfterFinishForTesting([&] { seen = files(); });
  ASSERT_EQ(describe(run(exporter, source, out, ExportCodec::h264)), "");
  EXPECT_EQ(seen, (QStringList{"clip.mp4", "result.mp4"}));
  const MovieInfo info = probe(out);
  ASSERT_TRUE(info.video);
  EXPECT_EQ(shownNumbers(out, 320, 180), shownNumbers(source, 320, 180));
  EXPECT_EQ(files(), (QStringList{"clip.mp4", "result.mp4"}));
}

// The source is read again from its path when the export starts: a pipe put in its place
// meanwhile is refused at once, where the library's open would wait for a writer for ever.
TEST_F(VideoExport, ASourceReplacedByAPipeFailsAtOnce) {
  MoviePlan plan;
  plan.frames = 5;
  plan.audioChannels = 2;
  const QString source = clip("clip.mp4", plan);
  const std::shared_ptr<VideoSource> media = VideoSource::open(QUrl::fromLocalFile(source), 0);
  ASSERT_TRUE(QFile::remove(source));
  kinoro::testing::Fifo pipe(QFile::encodeName(source).toStdString());
  ASSERT_TRUE(pipe.made());
  for (const std::string& recipeText : {kNeutral, kTreatedSound}) {
    std::optional<VideoError> error;
    VideoExporter exporter;
    ASSERT_TRUE(pipe.returnsInTime([&] {
      error = run(exporter, exportJob(media, recipeText, dir.filePath("out.mp4"),
                                      ExportCodec::h264));
    }));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description(),
              "Could not open “clip.mp4”: that is not a regular file (a device, a pipe or a "
              "folder).");
    EXPECT_EQ(files(), QStringList{});  // the pipe is no file of the listing's kind
  }
}

TEST_F(VideoExport, APipeIsNeverReplacedAndARefusingFolderSaysWhy) {
  MoviePlan plan;
  plan.frames = 5;
  const QString source = clip("clip.mp4", plan);
  const QString fifo = dir.filePath("pipe.mp4");
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  {
    VideoExporter exporter;
    const std::optional<VideoError> error = run(exporter, source, fifo, ExportCodec::h264);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description(),
              "Could not write the file: that is not a regular file (a device, a pipe or a folder)");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(fifo).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
  }

  using kinoro::testing::RefusingFolder;
  RefusingFolder unwritable(dir.filePath("unwritable").toStdString(), RefusingFolder::Kind::unwritable);
  RefusingFolder full(dir.filePath("full").toStdString(), RefusingFolder::Kind::full);
  for (const RefusingFolder* folder : {&unwritable, &full}) {
    if (folder->reason() == 0) continue;
    SCOPED_TRACE(folder->path());
    for (const Language language : allLanguages) {
      L::setCurrent(language);
      VideoExporter exporter;
      const std::optional<VideoError> error =
          run(exporter, source, QString::fromStdString(folder->path()) + "/out.mp4",
              ExportCodec::h264, kTreatedSound);
      ASSERT_TRUE(error);
      EXPECT_EQ(error->kind(), VideoError::Kind::cannotWrite);
      EXPECT_EQ(error->message(), writeFailureReason(folder->reason()));
    }
    L::setCurrent(Language::en);
  }
}

}  // namespace
}  // namespace kinoro::app

// The HEVC library keeps one small allocation of its own until exit.
extern "C" const char* __lsan_default_suppressions() { return "leak:libx265.so\n"; }
