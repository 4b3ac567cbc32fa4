#include "kinoro/main/app_icon.h"

#include <QDirIterator>

namespace kinoro {

QIcon applicationIcon() {
  // One folder per size under :/icons, each holding kinoro.png.
  QIcon icon;
  QDirIterator sizes(QStringLiteral(":/icons"), {QStringLiteral("kinoro.png")}, QDir::Files,
                     QDirIterator::Subdirectories);
  while (sizes.hasNext()) icon.addFile(sizes.next());
  return icon;
}

}  // namespace kinoro
