#pragma once
// Errors of video work. Every error carries the text the window shows.

#include "kinoro/app/language.h"

#include <QString>

#include <cstdint>

#include <exception>
#include <string>

namespace kinoro::app {

class MediaError : public std::exception {
 public:
  // The text shown to the user.
  virtual QString description() const = 0;
};

// The failures the video side names itself.
class VideoError final : public MediaError {
 public:
  enum class Kind : std::uint8_t { cannotWrite, noVideoTrack, cannotDecode, cancelled };

  static VideoError cannotWrite(QString message) { return {Kind::cannotWrite, std::move(message)}; }
  static VideoError noVideoTrack() { return {Kind::noVideoTrack, {}}; }
  static VideoError cannotDecode() { return {Kind::cannotDecode, {}}; }
  static VideoError cancelled() { return {Kind::cancelled, {}}; }

  Kind kind() const { return kind_; }
  // The write failure's detail; empty for the other kinds.
  const QString& message() const { return message_; }
  // The kind's text in the current language (with the detail for cannotWrite).
  QString description() const override;
  const char* what() const noexcept override;

 private:
  VideoError(Kind kind, QString message);
  QString textIn(Language language) const;
  Kind kind_;
  QString message_;
  std::string utf8_;
};

// A failure of the media library itself (a file it cannot open or parse), with the
// library's own text, which exists in English only.
class MediaLibraryError final : public MediaError {
 public:
  explicit MediaLibraryError(QString message);
  QString description() const override { return message_; }
  const char* what() const noexcept override { return utf8_.c_str(); }

 private:
  QString message_;
  std::string utf8_;
};

}  // namespace kinoro::app
