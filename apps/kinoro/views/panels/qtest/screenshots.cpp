// Writes pictures of the panels on a real model, for both palettes and both languages,
// into the folder given as the first argument.
#include "kinoro/views/panels/settings_sheet.h"

#include "kinoro/app/app_model.h"
#include "kinoro/app/language.h"
#include "kinoro/app/theme.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

using namespace kinoro::views::panels;
namespace app = kinoro::app;

namespace {

bool save(QWidget& w, const QString& path) {
  const qreal scale = 2;
  QImage img(w.size() * scale, QImage::Format_ARGB32);
  img.setDevicePixelRatio(scale);
  img.fill(app::Theme::current().panel);
  w.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
  return img.save(path);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication qapp(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  const QDir out(QString::fromLocal8Bit(argv[1]));
  if (!QDir().mkpath(out.path())) return 1;
  QTemporaryDir scratch;
  if (!scratch.isValid()) return 1;
  int failures = 0, written = 0;
  auto shot = [&](QWidget& w, const QString& name, QSize size = {}) {
    w.ensurePolished();
    if (size.isValid()) w.resize(size);
    else w.adjustSize();
    if (save(w, out.filePath(name + ".png"))) ++written;
    else ++failures;
  };

  for (app::ThemeStyle style : app::allThemeStyles) {
    for (app::Language lang : app::allLanguages) {
      app::AppModel model(std::make_shared<app::SettingsStore>(scratch.filePath(
          QStringLiteral("settings-%1-%2.ini")
              .arg(QString::fromUtf8(app::rawValue(style).data()),
                   QString::fromUtf8(app::rawValue(lang).data())))));
      model.setThemeStyle(style);
      model.setLanguage(lang);
      kinoro::views::applyNativeStyle();
      const QString tag =
          QString("%1-%2").arg(QString::fromUtf8(app::rawValue(style).data()),
                               QString::fromUtf8(app::rawValue(lang).data()));
      SettingsSheet settings(model);
      shot(settings, tag + "-settings");
    }
  }
  std::printf("%d pictures written to %s\n", written, argv[1]);
  return failures == 0 ? 0 : 1;
}
