#pragma once
// Shows a written file in the desktop's file manager: selected, through the freedesktop
// FileManager1 D-Bus service, or else its folder opened through the desktop's URL handler.

#include "kinoro/app/dialogs.h"

namespace kinoro::app {

class QtFileViewer : public FileViewer {
 public:
  // Returns at once; the file manager answers later. Main thread.
  void showFile(const QUrl& file) override;
};

}  // namespace kinoro::app
