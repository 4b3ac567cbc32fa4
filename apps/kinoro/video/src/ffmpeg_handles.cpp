#include "ffmpeg_handles.h"

#include "kinoro/common/file_read.h"

namespace kinoro::app::ff {

namespace {
// The interrupt callback's answer: non-zero stops blocking reads at once.
int interrupted(void* opaque) {
  return static_cast<std::atomic<bool>*>(opaque)->load(std::memory_order_relaxed) ? 1 : 0;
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
  status = avformat_open_input(&raw, file.path().c_str(), nullptr, nullptr);  // frees raw on failure
  if (status < 0) return nullptr;
  return InputPtr(raw);
}

}  // namespace kinoro::app::ff
