/*
 * Turns a failure's kind, message and open reason into a sentence in Russian or English. One
 * function builds the text for a given language; the description asks it for the language current
 * at the call, while the exception text is built once, in English, at construction.
 */
#include "kinoro/app/video_error.h"

#include "kinoro/app/language.h"
#include "kinoro/app/write_failure.h"

namespace kinoro::app {

VideoError::VideoError(Kind kind, QString message, OpenFailure why)
    : kind_(kind), message_(std::move(message)), why_(why) {
  // This needs kind_, message_ and why_ already set, as textIn reads them. Storing the bytes keeps
  // the pointer from what() valid after the call.
  utf8_ = textIn(Language::en).toStdString();
}

namespace {
// The text of `language` among the two.
QString in(Language language, const char* ru, const char* en) {
  return QString::fromUtf8(language == Language::en ? en : ru);
}

QString openFailureText(OpenFailure why, Language language) {
  const auto pick = [language](const char* ru, const char* en) { return in(language, ru, en); };
  switch (why) {
    case OpenFailure::missing:
      return pick("файла нет.", "the file does not exist.");
    case OpenFailure::noAccess:
      return pick("нет прав на чтение.", "no permission to read it.");
    case OpenFailure::noMemory:
      return pick("не хватило памяти.", "not enough memory.");
    case OpenFailure::notRegular:
      // Code 0 yields the “not a regular file” wording without a full stop, so one is added to
      // match the other reasons.
      return writeFailureReason(0, language) + QStringLiteral(".");
    case OpenFailure::notVideo:
      break;
  }
  return pick("это не видеофайл, или он повреждён.", "not a video file, or it is damaged.");
}
}  // namespace

QString VideoError::description() const { return textIn(L::current()); }

QString VideoError::textIn(Language language) const {
  const auto pick = [language](const char* ru, const char* en) { return in(language, ru, en); };
  switch (kind_) {
    case Kind::cannotWrite:
      // Only the prefix follows `language`; message_ is appended as it was stored.
      return pick("Не удалось записать файл: ", "Could not write the file: ") +
             message_;
    case Kind::noVideoTrack:
      return pick("В файле нет видеодорожки", "The file has no video track");
    case Kind::cannotDecode:
      return pick("Не удалось прочитать видео. Поддержаны MP4 и MOV: H.264, HEVC, ProRes.",
                  "Could not read the video. Supported: MP4 and MOV with H.264, HEVC or ProRes.");
    case Kind::noPicture:
      return pick("Не удалось декодировать ни одного кадра видео: файл повреждён или обрезан.",
                  "No picture of the video could be decoded: the file is damaged or cut short.");
    case Kind::cannotOpen:
      // Here message_ names the file: clip.mp4 with OpenFailure::missing reads “Could not open
      // “clip.mp4”: the file does not exist.”
      return pick("Не удалось открыть «", "Could not open “") + message_ +
             pick("»: ", "”: ") + openFailureText(why_, language);
    case Kind::cancelled:
      break;
  }
  return pick("Отменено", "Cancelled");
}

const char* VideoError::what() const noexcept { return utf8_.c_str(); }

}  // namespace kinoro::app
