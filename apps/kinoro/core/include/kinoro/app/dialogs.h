#pragma once
// What the model asks of the user through the platform: choosing a file to open or to
// save, a modal alert, and showing a written file in the file manager. The application
// supplies Qt implementations; tests supply recording fakes. Every call runs on the main
// thread and returns only after the user has answered.

#include <QString>
#include <QUrl>

#include <optional>
#include <vector>

namespace kinoro::app {

// File types a panel allows.
enum class FileType { png, jpeg, video, mpeg4Movie, quickTimeMovie };

struct OpenRequest {
  std::vector<FileType> types;  // allowed types, in the order shown
  QString message;              // the panel's message
};

struct SaveRequest {
  std::vector<FileType> types;  // allowed types, in the order shown
  QString proposedName;         // file name proposed in the panel
  QString message;              // the panel's message
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // The chosen file, or nothing when the user cancels.
  virtual std::optional<QUrl> chooseFileToOpen(const OpenRequest& request) = 0;
  // The chosen destination, or nothing when the user cancels. Confirming an overwrite
  // is the panel's business.
  virtual std::optional<QUrl> chooseFileToSave(const SaveRequest& request) = 0;
};

class Alert {
 public:
  virtual ~Alert() = default;
  // A modal alert with a message, an informative text and one button.
  virtual void show(const QString& message, const QString& informativeText,
                    const QString& button) = 0;
};

class FileViewer {
 public:
  virtual ~FileViewer() = default;
  // Shows `file` selected in the file manager (or its folder when that is all it can do).
  virtual void showFile(const QUrl& file) = 0;
};

}  // namespace kinoro::app
