/*
 * Turns a request for a file, or an alert's texts, into a configured Qt dialog, runs it and hands
 * back the user's choice. File types become patterns, patterns become name filters, and the
 * builders put those into the dialog in the order of the request. The choose methods then pass the
 * built dialog to one shared run step, which reduces every outcome to a URL or nothing.
 */
#include "kinoro/app/qt_dialogs.h"

#include "kinoro/app/app_model.h"
#include "kinoro/app/language.h"
#include "kinoro/views/controls.h"

#include <QPushButton>


namespace kinoro::app {

namespace {

QStringList globs(const QStringList& suffixes) {
  QStringList out;
  for (const QString& suffix : suffixes) out.append(QStringLiteral("*.") + suffix);
  return out;
}

// Qt reads the patterns from the parentheses at the end, separated by spaces, so the label may
// hold parentheses of its own.
QString filter(const QString& label, const QStringList& patterns) {
  return label + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

}  // namespace

QStringList filePatterns(FileType type) {
  switch (type) {
    case FileType::png:
      return {QStringLiteral("*.png")};
    case FileType::jpeg:
      return {QStringLiteral("*.jpg"), QStringLiteral("*.jpeg")};
    case FileType::quickTimeMovie:
      return {QStringLiteral("*.mov"), QStringLiteral("*.qt")};
    case FileType::mpeg4Movie:
      return {QStringLiteral("*.mp4"), QStringLiteral("*.m4v")};
    // Leaves the switch for the model's list below, so the panel offers the same extensions the
    // model accepts.
    case FileType::video:
      break;
  }
  // Every movie extension the model takes for a video.
  return globs(AppModel::videoTypes());
}

QString nameFilter(FileType type) {
  QString label;
  switch (type) {
    case FileType::png:
      label = QStringLiteral("PNG");
      break;
    case FileType::jpeg:
      label = QStringLiteral("JPEG");
      break;
    case FileType::quickTimeMovie:
      label = QStringLiteral("QuickTime");
      break;
    case FileType::mpeg4Movie:
      label = QStringLiteral("MPEG-4");
      break;
    case FileType::video:
      // Looked up at each call, so a dialog built after a language switch gets the new label.
      label = QString::fromUtf8(L::text("Видео", "Video"));
      break;
  }
  return filter(label, filePatterns(type));
}

std::unique_ptr<QFileDialog> QtDialogs::buildOpenDialog(const OpenRequest& request,
                                                        QWidget* parent) {
  auto dialog = std::make_unique<QFileDialog>(parent, request.message);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setFileMode(QFileDialog::ExistingFile);
  QStringList filters;
  // With a single type the combined entry would only repeat that type's own filter, so it is left
  // out.
  if (request.types.size() > 1) {
    QStringList all;
    for (FileType type : request.types) {
      for (const QString& pattern : filePatterns(type)) {
        // Types may overlap: QuickTime after video brings "*.mov" again, and only the first
        // occurrence keeps its place.
        if (!all.contains(pattern)) all.append(pattern);
      }
    }
    filters.append(filter(request.message, all));
  }
  for (FileType type : request.types) filters.append(nameFilter(type));
  dialog->setNameFilters(filters);
  views::keepInsideWindow(dialog.get());
  return dialog;
}

std::unique_ptr<QFileDialog> QtDialogs::buildSaveDialog(const SaveRequest& request,
                                                        QWidget* parent) {
  auto dialog = std::make_unique<QFileDialog>(parent, request.message);
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  // Accepts a name that does not exist yet, which a new file's name normally is.
  dialog->setFileMode(QFileDialog::AnyFile);
  QStringList filters;
  for (FileType type : request.types) filters.append(nameFilter(type));
  dialog->setNameFilters(filters);
  dialog->selectFile(request.proposedName);
  views::keepInsideWindow(dialog.get());
  return dialog;
}

// Blocks in the dialog's own event loop until it closes. Cancelling, an empty selection and an
// empty URL all come back as nullopt.
std::optional<QUrl> QtDialogs::run(QFileDialog& dialog) {
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QList<QUrl> urls = dialog.selectedUrls();
  if (urls.isEmpty() || urls.first().isEmpty()) return std::nullopt;
  return urls.first();
}

std::optional<QUrl> QtDialogs::chooseFileToOpen(const OpenRequest& request) {
  // The temporary dialog lives until the end of this statement, so it outlasts run and is
  // destroyed before the caller gets the answer. If the parent window is already gone, parent_
  // reads as null and the dialog opens without one.
  return run(*buildOpenDialog(request, parent_));
}

std::optional<QUrl> QtDialogs::chooseFileToSave(const SaveRequest& request) {
  return run(*buildSaveDialog(request, parent_));
}

std::unique_ptr<QMessageBox> QtAlert::buildMessageBox(const QString& message,
                                                      const QString& informativeText,
                                                      const QString& button,
                                                      QWidget* parent) {
  auto box = std::make_unique<QMessageBox>(parent);
  box->setIcon(QMessageBox::Warning);
  box->setText(message);
  box->setInformativeText(informativeText);
  QPushButton* only = box->addButton(button, QMessageBox::AcceptRole);
  box->setDefaultButton(only);
  // The same button answers Enter and Escape, so either key closes the alert.
  box->setEscapeButton(only);
  return box;
}

void QtAlert::show(const QString& message, const QString& informativeText,
                   const QString& button) {
  buildMessageBox(message, informativeText, button, parent_)->exec();
}

}  // namespace kinoro::app
