#include "kinoro/app/video_error.h"

#include "kinoro/app/language.h"

namespace kinoro::app {

VideoError::VideoError(Kind kind, QString message)
    : kind_(kind), message_(std::move(message)) {
  utf8_ = textIn(Language::en).toStdString();
}

QString VideoError::description() const { return textIn(L::current()); }

QString VideoError::textIn(Language language) const {
  const auto pick = [language](const char* ru, const char* en) {
    return QString::fromUtf8(language == Language::en ? en : ru);
  };
  switch (kind_) {
    case Kind::cannotWrite:
      return pick("Не удалось записать файл: ", "Could not write the file: ") +
             message_;
    case Kind::noVideoTrack:
      return pick("В файле нет видеодорожки", "The file has no video track");
    case Kind::cannotDecode:
      return pick("Не удалось прочитать видео. Поддержаны MP4 и MOV: H.264, HEVC, ProRes.",
                  "Could not read the video. Supported: MP4 and MOV with H.264, HEVC or ProRes.");
    case Kind::cancelled:
      break;
  }
  return pick("Отменено", "Cancelled");
}

const char* VideoError::what() const noexcept { return utf8_.c_str(); }

MediaLibraryError::MediaLibraryError(QString message)
    : message_(std::move(message)), utf8_(message_.toStdString()) {}

}  // namespace kinoro::app
