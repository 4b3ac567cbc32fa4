#pragma once
// Test movies made on the fly. Every frame shows its own number as a grid of large,
// saturated colour blocks that survive lossy coding and scaling, so a test reads back which
// frame a decoder returned. Sound is a sine per channel.

#include <QImage>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace kinoro::app::testing {

enum class HdrTag { none, hlg, pq };
// How the sound is stored: AAC, 16-bit PCM as cameras write it into MOV, or another
// codec a movie may carry (Opus, FLAC, AC-3).
enum class SoundCodec { aac, pcm, opus, flac, ac3 };
// How the picture is stored: H.264, or DV as tape camcorders record it (720 × 576 at
// 25 fps, or 720 × 480 at 29.97 fps; in MOV or a raw .dv file).
enum class PictureCodec { h264, dv };

struct MoviePlan {
  // The upright picture size. 0 × 0 writes a file with sound only. An odd side stores the
  // picture as 4:4:4, which has no chroma halving that needs even sides.
  int width = 320;
  int height = 180;
  PictureCodec pictureCodec = PictureCodec::h264;
  // The shape of a stored pixel, width over height, as the file states it: a player shows
  // the picture width × num / den wide (DV PAL 16:9 is 720 × 576 at 64:45, HDV 1440 × 1080
  // at 4:3). The frame pattern is drawn on the stored pixels, squeezed as a camera stores it.
  int sampleAspectNum = 1;
  int sampleAspectDen = 1;
  double fps = 25;
  int frames = 50;
  // Frames between keyframes (also the first keyframe distance).
  int keyframeInterval = 50;
  // B-frames between reference frames: pictures are stored out of presentation order.
  int bFrames = 0;
  // Sound channels: 0 (none), 1, 2 or 6 (5.1).
  int audioChannels = 0;
  int sampleRate = 48000;
  SoundCodec soundCodec = SoundCodec::aac;
  // Seconds of sound; by default as long as the picture, or 1 s without one.
  std::optional<double> audioSeconds = std::nullopt;
  // Clockwise turn a player applies to the stored picture: 0, 90, 180 or 270. The picture
  // is stored turned the other way, so it shows upright.
  int rotation = 0;
  HdrTag hdr = HdrTag::none;
  // A frame number that is left out of the file (the time stays empty).
  std::optional<int> missingFrame = std::nullopt;
  // Presentation time of frame 0 in seconds.
  double startSeconds = 0;
  // MP4 and MOV: the index before the pictures, as streaming files have it, so a file cut
  // short still opens and lists every frame.
  bool indexFirst = false;
};

// Footage as camcorders record it, with pixels that are not square: DV PAL 16:9
// (720 × 576 at 64:45, 25 fps), DV NTSC 4:3 (720 × 480 at 8:9, 29.97 fps) and HDV's shape
// (1440 × 1080 at 4:3, 25 fps, in H.264).
enum class CamcorderShape { dvPalWide, dvNtsc, hdv };
MoviePlan camcorderPlan(CamcorderShape shape, int frames);

// Writes the movie; the container follows the file's extension (.mp4, .mov, .m4a, ...).
// Returns an empty string on success, else what failed.
QString writeMovie(const QString& path, const MoviePlan& plan);

// Damage as a copy or a download that stopped early, or a failing disk, leaves it in a
// movie written with its index first: the picture and sound data after the first `kept`
// part (0 to 1) of it cut off, or overwritten with zeros. The index still lists every
// frame, so the file opens.
enum class Damage { cutShort, zeroed };
// Writes the damaged copy of the MP4 or MOV `from` to `to`. Returns an empty string on
// success, else what failed.
QString writeDamagedCopy(const QString& from, const QString& to, Damage damage, double kept);

// Writes a transport stream made of `parts` one after the other, each written by its
// plan, as a broadcast recording changes its sound between programmes. Each part's
// startSeconds places it on the common clock. Returns an empty string on success.
QString writeJoinedTransportStream(const QString& path, const std::vector<MoviePlan>& parts);

// The upright picture of frame `number` (RGBA8888).
QImage framePicture(std::int64_t number, int width, int height);
// The frame number shown in `picture` (any size, any format), or −1 when its corner marks
// are not where an upright picture has them.
std::int64_t readFrameNumber(const QImage& picture);

// The test sine's sample of `channel` at sample `index`.
float sineSample(int channel, std::int64_t index, int sampleRate);

}  // namespace kinoro::app::testing
