// Still pictures in and out: the open panel, opening a file, the save panel with its
// proposed name, the refusal to write over the source, and the export call.

#include "kinoro/app/app_model.h"

#include <QFileInfo>

#include <exception>
#include <functional>
#include <mutex>

namespace kinoro::app {

namespace {
constexpr int kStillExportQuality = 92;

QString text(const char* ru, const char* en) { return QString::fromUtf8(L::text(ru, en)); }

// What the open panel allows: stills (JPEG, PNG), then videos.
const std::vector<FileType> kOpenTypes = {FileType::jpeg, FileType::png, FileType::video,
                                          FileType::quickTimeMovie, FileType::mpeg4Movie};
// What the save panel offers for a still.
const std::vector<FileType> kSaveTypes = {FileType::png, FileType::jpeg};
}  // namespace

void AppModel::openDocument() {
  if (!dialogs_) return;
  OpenRequest request;
  request.types = kOpenTypes;
  request.message = text("Изображение (JPEG, PNG) или видео (MP4, MOV)",
                         "Image (JPEG, PNG) or video (MP4, MOV)");
  const std::optional<QUrl> url = dialogs_->chooseFileToOpen(request);
  if (url && !url->isEmpty()) open(*url);
}

void AppModel::open(const QUrl& url) {
  if (isVideoFile(url)) {
    openVideo(url);
    return;
  }
  openPicture(url);
}

std::int64_t AppModel::startOpening() {
  const std::int64_t n = ++openGeneration_;
  latestOpening_.store(n);
  return n;
}

void AppModel::openPicture(const QUrl& url) {
  // A large picture takes seconds to decode: the window goes on meanwhile, with the
  // loading mark on until the latest opening ends.
  setIsLoadingVideo(true);
  const std::int64_t n = startOpening();
  const PictureLoader load = pictureLoader_ ? pictureLoader_ : PictureLoader(&Engine::load);
  pictureQueue_->async([this, url, n, load] {
    // A picture decoded for an earlier opening that the main thread has not taken yet is
    // let go before this decode takes its memory.
    takeDecodedPicture(-1);
    const std::function<bool()> superseded = [this, n] { return latestOpening_.load() != n; };
    // Another file was opened before this one's turn came: it is not read at all.
    if (superseded()) return;
    Engine::ImageRef image;
    std::optional<QString> error;
    try {
      image = load(url, superseded);
      if (!image) throw Engine::EngineError(Engine::EngineError::Kind::load,
                                            Engine::failureMessage(nullptr));
    } catch (const Engine::EngineError& e) {
      error = e.description();
    } catch (const std::exception& e) {
      error = Engine::EngineError(Engine::EngineError::Kind::load, QString::fromUtf8(e.what()))
                  .description();
    }
    // Superseded while it decoded (and stopped, or done just then): what it read is freed
    // here, and nothing is shown or said.
    if (superseded()) return;
    if (image) {
      std::lock_guard<std::mutex> hold(decodedPicture_.lock);
      decodedPicture_.opening = n;
      decodedPicture_.image = std::move(image);
    }
    post([error = std::move(error), n](AppModel& m) mutable {
      Engine::ImageRef image = m.takeDecodedPicture(n);
      // Something was opened after this picture: it keeps its place.
      if (n != m.openGeneration_) return;
      m.setIsLoadingVideo(false);
      // The media that was open stays open.
      if (!image) {
        m.setErrorMessage(error);
        return;
      }
      m.showPicture(std::move(image));
    });
  });
}

Engine::ImageRef AppModel::takeDecodedPicture(std::int64_t opening) {
  std::lock_guard<std::mutex> hold(decodedPicture_.lock);
  if (opening != -1 && decodedPicture_.opening != opening) return nullptr;
  return std::move(decodedPicture_.image);
}

void AppModel::showPicture(Engine::ImageRef image) {
  closeForNewMedia();
  setSource(std::move(image));
  clearHistory();
  // The edited recipe stays: the new picture shows with the current look. The preview
  // goes first on the render queue, before the neutral picture and the thumbnails, so the
  // canvas shows the new picture after one render, however large.
  debounce_.stop();
  performRender();
  renderOriginal();
  regenerateThumbnails();
}

QString AppModel::suggestedExportName() const {
  QString base = QStringLiteral("image");
  if (source_ && !source_->url().isEmpty()) {
    const QString stem = QFileInfo(source_->url().fileName()).completeBaseName();
    if (!stem.isEmpty()) base = stem;
  }
  const QString tag = recipe_.id == Recipe::neutral().id ? QStringLiteral("kinoro")
                                                         : QString::fromStdString(recipe_.id);
  QString name = base + QLatin1Char('-') + tag + QStringLiteral(".png");
  // A preset's id may hold characters no file name can.
  name.replace(QLatin1Char('/'), QLatin1Char('-'));
  name.replace(QChar(u'\0'), QLatin1Char('-'));
  return name;
}

void AppModel::exportDocument() {
  if (videoSource_) {
    setExportSheetVisible(true);
    return;
  }
  if (!source_ || !dialogs_) return;
  // The panel runs the event loop, and another file may be opened while it is up: what is
  // written, and refused, is the picture open now.
  const Engine::ImageRef source = source_;

  SaveRequest request;
  request.types = kSaveTypes;
  request.proposedName = suggestedExportName();
  request.message = text("Сохранить обработанное изображение", "Save the processed image");
  const std::optional<QUrl> url = dialogs_->chooseFileToSave(request);
  if (!url || url->isEmpty()) return;

  const QString extension = QFileInfo(url->fileName()).suffix().toLower();
  const Engine::ExportFormat format =
      extension == QStringLiteral("jpg") || extension == QStringLiteral("jpeg")
          ? Engine::ExportFormat::jpeg
          : Engine::ExportFormat::png;

  // The same file however it is spelled: "./", a linked folder or a hard link.
  const QUrl& sourceUrl = source->url();
  if (sourceUrl.isLocalFile() && url->isLocalFile() &&
      Engine::sameFile(sourceUrl.toLocalFile(), url->toLocalFile())) {
    if (alert_) {
      alert_->show(text("Это исходный файл", "That is the source file"),
                   text("Перезапись оригинала необратима. Выбери другое имя.",
                        "Overwriting the original cannot be undone. Pick another name."),
                   text("Понятно", "Got it"));
    }
    return;
  }

  try {
    // The plain recipe at full size: moments are not rendered into a still.
    Engine::exportImage(*source, recipe_, *url, format, kStillExportQuality);
  } catch (const Engine::EngineError& e) {
    setErrorMessage(e.description());
  }
}

}  // namespace kinoro::app
