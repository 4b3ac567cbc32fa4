/*
 * Draws widgets into images, saves them as PNG files and turns the tally into an exit code.
 * runShots creates the QApplication and the folder first, then hands the folder to the body. Both
 * widget overloads of write end in the QImage one, where saving and counting happen. The settle
 * functions turn the event loop, so they belong after the application exists and before a picture
 * is taken.
 */
#include "kinoro/app/testing/shots.h"

#include "kinoro/app/testing/event_loop.h"
#include "kinoro/views/controls.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>

#include <cstdio>

namespace kinoro::app::testing {

QString shotTag(ThemeStyle style, Language language) {
  return QStringLiteral("%1-%2").arg(QString::fromUtf8(rawValue(style).data()),
                                     QString::fromUtf8(rawValue(language).data()));
}

void forEachShotStyle(const std::function<void(const ShotStyle&)>& body) {
  for (ThemeStyle style : allThemeStyles) {
    for (Language language : allLanguages) {
      Theme::setCurrent(Palette::of(style));
      L::setCurrent(language);
      body(ShotStyle{style, language, shotTag(style, language)});
    }
  }
}

QImage drawWidget(QWidget& widget, const QColor& fill, qreal scale) {
  // A 100 x 40 widget at scale 2 gets 200 x 80 pixels; the device pixel ratio set next keeps
  // painting in widget coordinates.
  QImage image(widget.size() * scale, QImage::Format_ARGB32);
  image.setDevicePixelRatio(scale);
  image.fill(fill);
  // Without DrawWindowBackground the widget's own background is not painted, so the fill shows
  // behind it.
  widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  return image;
}

void settleEvents() {
  // Handling one event can post another, hence several rounds. Deferred deletions are sent
  // explicitly because processEvents alone does not run them here.
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
  }
}

bool settleRender(const AppModel& model, qint64 limitMilliseconds) {
  QElapsedTimer wait;
  // Until the delayed render starts, isRendering is still false and an earlier picture may be
  // present, so checking at once could succeed on the old result.
  wait.start();
  while (wait.elapsed() < 150) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return spinUntil([&] { return !model.isRendering() && !model.processed().isNull(); },
                   limitMilliseconds);
}

ShotFolder::ShotFolder(const QString& path) : dir_(path) {}

QString ShotFolder::pathOf(const QString& name) const { return dir_.filePath(name + ".png"); }

bool ShotFolder::write(QWidget& widget, const QString& name) {
  return write(widget, name, Theme::current().panel);
}

bool ShotFolder::write(QWidget& widget, const QString& name, const QColor& fill) {
  return write(drawWidget(widget, fill), name);
}

bool ShotFolder::write(const QImage& image, const QString& name) {
  const QString path = pathOf(name);
  // A null image counts as a failure without a save being tried.
  if (!image.isNull() && image.save(path)) {
    ++written_;
    return true;
  }
  std::fprintf(stderr, "could not write %s\n", qPrintable(path));
  ++failures_;
  return false;
}

int runShots(int argc, char** argv, const char* usage,
             const std::function<bool(ShotFolder&, const QStringList&)>& body) {
  QApplication application(argc, argv);
  // Pictures show every control at rest: transitions end at once.
  kinoro::views::Motion::setInstant(true);
  const QStringList arguments = QCoreApplication::arguments();
  if (arguments.size() < 2) {
    std::fprintf(stderr, "usage: %s <output folder>%s%s\n", argc > 0 ? argv[0] : "shots",
                 *usage ? " " : "", usage);
    return 2;
  }
  ShotFolder folder(arguments[1]);
  if (!QDir().mkpath(folder.dir().path())) {
    std::fprintf(stderr, "could not create %s\n", qPrintable(folder.dir().path()));
    return 1;
  }
  const bool ok = body(folder, arguments.mid(2));
  std::printf("%d pictures written to %s\n", folder.written(), qPrintable(folder.dir().path()));
  // One failed picture gives 1 even when the body returned true; 2 is kept for missing arguments.
  return ok && folder.failures() == 0 ? 0 : 1;
}

}  // namespace kinoro::app::testing
