#pragma once
// The application's icon, the one the desktop entry names: the PNGs rendered from
// icons/kinoro.svg at build time, one per size, built into the program.

#include <QIcon>

namespace kinoro {

// The desktop entry's name, "kinoro": the icon's name in the icon theme and the name by
// which the desktop matches the window to its entry.
inline constexpr const char* kDesktopName = "kinoro";

QIcon applicationIcon();

}  // namespace kinoro
