// Exporting the open video: the save panel, the background run and its reports.
#include "kinoro/app/app_model.h"
#include "kinoro/app/stutter_clock.h"
#include "kinoro/app/video_error.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <exception>
#include <thread>

namespace kinoro::app {

struct AppModel::ExportRun {
  std::shared_ptr<VideoExporter> exporter;
  std::thread thread;
  ~ExportRun() {
    // The model is going away: the export stops at its next frame, and its reports drop.
    if (exporter) exporter->cancel();
    if (thread.joinable()) thread.join();
  }
};

QString AppModel::proposedExportName(const QUrl& source, const std::string& recipeId,
                                     ExportCodec codec) {
  const QString base = QFileInfo(source.toLocalFile()).completeBaseName();
  const QString look =
      recipeId == "original" ? QStringLiteral("kinoro") : QString::fromStdString(recipeId);
  QString name = base + "-" + look + "." + QString::fromLatin1(fileExtension(codec).data());
  // A name, never a path.
  name.replace(QLatin1Char('/'), QLatin1Char('-'));
  name.replace(QChar(0), QLatin1Char('-'));
  return name;
}

ExportJob AppModel::exportJob(const QUrl& destination) const {
  ExportJob job;
  job.source = videoSource_;
  const Recipe recipe = renderRecipe();
  job.recipeJSON = recipe.json();
  if (recipe.stutter && StutterClock::acts(recipe.stutter->freeze, recipe.stutter->jerk)) {
    job.stutter = ExportStutter{recipe.stutter->freeze, recipe.stutter->jerk, recipe.seed};
  }
  job.destination = destination;
  job.codec = exportCodec_;
  job.target = exportTarget_;
  job.customLongSide = exportLongSide_;
  if (exportMegabits_ > 0) job.customMegabits = exportMegabits_;
  return job;
}

void AppModel::exportVideo() {
  if (!videoSource_ || exporter_) return;
  stopPlayback();
  // The video and the settings as they are now: the panel runs the event loop, where
  // another file may be opened, and later edits do not reach the running export.
  const std::shared_ptr<VideoMedia> video = videoSource_;
  ExportJob job = exportJob(QUrl());

  SaveRequest request;
  request.types = {exportCodec_ == ExportCodec::proRes422 ? FileType::quickTimeMovie
                                                          : FileType::mpeg4Movie};
  request.proposedName = proposedExportName(video->url(), recipe_.id, exportCodec_);
  request.message = QString::fromUtf8(L::text("Сохранить обработанное видео в полном разрешении",
                                              "Save the processed video at full resolution"));
  const std::optional<QUrl> chosen = dialogs_ ? dialogs_->chooseFileToSave(request) : std::nullopt;
  if (!chosen || chosen->isEmpty()) return;
  const QUrl destination = *chosen;
  if (Engine::sameFile(destination.toLocalFile(), video->url().toLocalFile())) {
    setErrorMessage(QString::fromUtf8(
        L::text("Это исходный файл. Выбери другое имя — оригинал не перезаписываем.",
                "That is the source file. Pick another name — we never overwrite the original.")));
    return;
  }

  auto exporter = std::make_shared<VideoExporter>();
  exporter_ = exporter;
  setExportProgress(ExportProgress{0, 0, video->frameCount(), 0});
  job.destination = destination;
  const std::shared_ptr<FileViewer> viewer = fileViewer_;

  // A finished run's thread has posted its last report; it is joined before the next.
  exportRun_.reset();
  auto run = std::make_shared<ExportRun>();
  run->exporter = exporter;
  run->thread = std::thread([this, exporter, job, destination, viewer] {
    // Reports reach the main thread in the order they are posted, so the last progress
    // always comes before the end.
    const auto clear = [](AppModel& m) {
      m.setExportProgress(std::nullopt);
      m.exporter_.reset();
    };
    try {
      exporter->run(job, [this](const ExportProgress& progress) {
        post([progress](AppModel& m) { m.setExportProgress(progress); });
      });
    } catch (const VideoError& error) {
      if (error.kind() == VideoError::Kind::cancelled) {
        post(clear);
      } else {
        post([clear, message = error.description()](AppModel& m) {
          clear(m);
          m.setErrorMessage(message);
        });
      }
      return;
    } catch (const std::exception& error) {
      post([clear, message = QString::fromUtf8(error.what())](AppModel& m) {
        clear(m);
        m.setErrorMessage(message);
      });
      return;
    }
    post(clear);
    // The written file is shown even when the model has gone by then.
    if (viewer) {
      QMetaObject::invokeMethod(
          QCoreApplication::instance(), [viewer, destination] { viewer->showFile(destination); },
          Qt::QueuedConnection);
    }
  });
  exportRun_ = std::move(run);
}

}  // namespace kinoro::app
