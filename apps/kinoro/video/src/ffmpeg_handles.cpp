#include "ffmpeg_handles.h"

#include "kinoro/common/file_read.h"

#include <string>

namespace kinoro::app::ff {

namespace {
// The interrupt callback's answer: non-zero stops blocking reads at once.
int interrupted(void* opaque) {
  return static_cast<std::atomic<bool>*>(opaque)->load(std::memory_order_relaxed) ? 1 : 0;
}

// The containers a user's movie or sound file is read with: MP4 and QuickTime (with 3GP
// and M4A), Matroska and WebM, AVI, MPEG program and transport streams and bare MPEG
// video, ASF (WMV, WMA), FLV, Ogg, DV, MXF, and the sound files the open panel takes.
// Names are matched against each part of a reader's comma-separated name. Left out are
// the readers that open other files or addresses named inside the file (HLS and DASH
// playlists, concat scripts, IMF, SDP and RTSP descriptions, image sequences): a file
// that one of them would read is refused as not a movie.
constexpr const char* kContainers =
    "mov,matroska,avi,mpeg,mpegts,mpegvideo,asf,flv,ogg,dv,mxf,"
    "mp3,wav,aiff,caf,flac,aac,ac3,eac3,amr";

// The library opens files through this: the container's own input, once, and by the
// file protocol, as the name openFile gives it reaches the checked descriptor; any
// further file a reader asks for (a playlist's segments, a reference) is refused.
int openOwnInputOnly(AVFormatContext* format, AVIOContext** pb, const char* url, int flags,
                     AVDictionary** options) {
  if (pb != &format->pb || format->pb || (flags & AVIO_FLAG_WRITE)) return AVERROR(EPERM);
  const std::string file = std::string("file:") + url;
  return avio_open2(pb, file.c_str(), flags, &format->interrupt_callback, options);
}
}  // namespace

QString errorText(int code) {
  if (code == kNotRegularFile) {
    return QString::fromUtf8(files::kNotRegularFile.data(),
                             static_cast<qsizetype>(files::kNotRegularFile.size()));
  }
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return QString::fromUtf8(text);
}

OpenFailure openFailure(int status) {
  if (status == kNotRegularFile) return OpenFailure::notRegular;
  if (status == AVERROR(ENOENT) || status == AVERROR(ENOTDIR)) return OpenFailure::missing;
  if (status == AVERROR(EACCES) || status == AVERROR(EPERM)) return OpenFailure::noAccess;
  if (status == AVERROR(ENOMEM)) return OpenFailure::noMemory;
  return OpenFailure::notVideo;
}

InputPtr openFile(const QByteArray& path, std::atomic<bool>* flag, int& status) {
  // The library opens the file again by a name that reaches the one checked here, so
  // nothing put in the path's place meanwhile is opened.
  const files::InputFile file(path.toStdString());
  if (!file.ok()) {
    status = file.failure().not_regular() ? kNotRegularFile : AVERROR(file.failure().code);
    return nullptr;
  }
  AVFormatContext* raw = avformat_alloc_context();
  if (!raw) {
    status = AVERROR(ENOMEM);
    return nullptr;
  }
  if (flag) raw->interrupt_callback = AVIOInterruptCB{&interrupted, flag};
  raw->io_open = &openOwnInputOnly;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "format_whitelist", kContainers, 0);
  status = avformat_open_input(&raw, file.path().c_str(), nullptr, &options);  // frees raw on failure
  av_dict_free(&options);
  if (status < 0) return nullptr;
  return InputPtr(raw);
}

}  // namespace kinoro::app::ff
