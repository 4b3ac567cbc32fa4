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

// Why a file did not open as a video.
enum class OpenFailure : std::uint8_t {
  notVideo,  // not a movie the library can read, or a damaged one (an empty file too)
  missing,   // nothing at that path
  noAccess,  // no permission to read it
  noMemory,
  notRegular,  // a pipe, a device or a folder, which is never read
};

// The failures the video side names itself.
class VideoError final : public MediaError {
 public:
  enum class Kind : std::uint8_t {
    cannotWrite,
    noVideoTrack,
    cannotDecode,
    cancelled,
    cannotOpen,
    noPicture,  // the video track's codec is read, but not one of its pictures decodes
  };

  static VideoError cannotWrite(QString message) { return {Kind::cannotWrite, std::move(message)}; }
  // The file named `fileName` (its name, without the folder) did not open.
  static VideoError cannotOpen(QString fileName, OpenFailure why) {
    return {Kind::cannotOpen, std::move(fileName), why};
  }
  static VideoError noVideoTrack() { return {Kind::noVideoTrack, {}}; }
  static VideoError cannotDecode() { return {Kind::cannotDecode, {}}; }
  static VideoError noPicture() { return {Kind::noPicture, {}}; }
  static VideoError cancelled() { return {Kind::cancelled, {}}; }

  Kind kind() const { return kind_; }
  // The write failure's detail, or the name of the file that did not open; empty for the
  // other kinds.
  const QString& message() const { return message_; }
  // Why the file did not open (cannotOpen only).
  OpenFailure openFailure() const { return why_; }
  // The kind's text in the current language (with the detail for cannotWrite).
  QString description() const override;
  const char* what() const noexcept override;

 private:
  VideoError(Kind kind, QString message, OpenFailure why = OpenFailure::notVideo);
  QString textIn(Language language) const;
  Kind kind_;
  QString message_;
  OpenFailure why_;
  std::string utf8_;
};

}  // namespace kinoro::app
