#pragma once
// The open and save panels and the alert on Qt Widgets. Building a panel is separate from
// running it, so the built dialog can be checked without showing it.

#include "kinoro/app/dialogs.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <memory>

namespace kinoro::app {

// The name filter of one file type, e.g. "PNG (*.png)".
QString nameFilter(FileType type);
// The file name patterns of one file type, e.g. {"*.jpg", "*.jpeg"}.
QStringList filePatterns(FileType type);

class QtDialogs : public Dialogs {
 public:
  // Panels open over `parent` (the main window) when it is given.
  explicit QtDialogs(QWidget* parent = nullptr) : parent_(parent) {}

  std::optional<QUrl> chooseFileToOpen(const OpenRequest& request) override;
  std::optional<QUrl> chooseFileToSave(const SaveRequest& request) override;

  // One existing file of the allowed types: first every allowed type together, then each
  // type on its own.
  static std::unique_ptr<QFileDialog> buildOpenDialog(const OpenRequest& request,
                                                      QWidget* parent = nullptr);
  // A destination among the allowed types, the proposed name filled in; the dialog asks
  // before replacing an existing file.
  static std::unique_ptr<QFileDialog> buildSaveDialog(const SaveRequest& request,
                                                      QWidget* parent = nullptr);

 private:
  static std::optional<QUrl> run(QFileDialog& dialog);
  QPointer<QWidget> parent_;
};

class QtAlert : public Alert {
 public:
  explicit QtAlert(QWidget* parent = nullptr) : parent_(parent) {}

  void show(const QString& message, const QString& informativeText,
            const QString& button) override;

  static std::unique_ptr<QMessageBox> buildMessageBox(const QString& message,
                                                      const QString& informativeText,
                                                      const QString& button,
                                                      QWidget* parent = nullptr);

 private:
  QPointer<QWidget> parent_;
};

}  // namespace kinoro::app
