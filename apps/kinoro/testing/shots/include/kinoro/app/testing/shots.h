#pragma once
// What the screenshot programs share: a QApplication with the output folder named by the
// first argument, pictures of widgets drawn at twice their size, the palette and language
// pairs every program walks, and the count of pictures written.

#include "kinoro/app/app_model.h"
#include "kinoro/app/language.h"
#include "kinoro/app/theme.h"

#include <QColor>
#include <QDir>
#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QWidget;

namespace kinoro::app::testing {

// The scale the pictures are drawn at, as on a high-density screen.
inline constexpr qreal kShotScale = 2;

// One palette and one language, and the tag that starts the names of their pictures
// ("modern-en").
struct ShotStyle {
  ThemeStyle style;
  Language language;
  QString tag;
};

QString shotTag(ThemeStyle style, Language language);

// Every palette with every language, palettes outermost. Before each call the palette and
// the language are made current.
void forEachShotStyle(const std::function<void(const ShotStyle&)>& body);

// Draws `widget` with its children into an image `scale` times its size, over `fill`.
QImage drawWidget(QWidget& widget, const QColor& fill, qreal scale = kShotScale);

// Runs deferred deletions and queued calls, so a widget shown a moment ago is laid out.
void settleEvents();

// Turns the event loop until the preview render due now (it starts after a short delay)
// has started and finished with a picture; false after `limitMilliseconds`.
bool settleRender(const AppModel& model, qint64 limitMilliseconds = 30000);

// The folder one program writes its pictures into, and its count of written and failed
// pictures.
class ShotFolder {
 public:
  explicit ShotFolder(const QString& path);

  const QDir& dir() const { return dir_; }
  // "<folder>/<name>.png"
  QString pathOf(const QString& name) const;

  // Writes `widget` drawn over the current panel colour, or over `fill`.
  bool write(QWidget& widget, const QString& name);
  bool write(QWidget& widget, const QString& name, const QColor& fill);
  bool write(const QImage& image, const QString& name);
  // Counts a picture that could not be made.
  void fail() { ++failures_; }

  int written() const { return written_; }
  int failures() const { return failures_; }

 private:
  QDir dir_;
  int written_ = 0;
  int failures_ = 0;
};

// The whole screenshot program: a QApplication, the folder from the first argument
// (created; the usage is said when it is missing), `body` with the arguments after it,
// and a closing line that counts the pictures. `usage` names the arguments after the
// folder. Returns the exit code: 0 when every picture was written and `body` returned true.
int runShots(int argc, char** argv, const char* usage,
             const std::function<bool(ShotFolder& folder, const QStringList& arguments)>& body);

}  // namespace kinoro::app::testing
