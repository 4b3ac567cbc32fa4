#pragma once
// Why a file could not be written, in the interface language.

#include "kinoro/app/language.h"

#include <QString>

namespace kinoro::app {

// The reason for an errno value, or 0 for a destination that is not a regular file, in
// the current language: words of ours for the failures a user can act on (a read-only
// disk, no permission, a full disk, a missing folder ...), else the system's own English
// description.
QString writeFailureReason(int code);
QString writeFailureReason(int code, Language language);

// An engine's text for a failed write with its reason in the current language: the
// engine's "io error: <system description>" becomes writeFailureReason of that error;
// any other text is kept as it is.
QString engineWriteMessage(const char* text);

// An engine's text for a file that could not be read: its refusal of what is not a regular
// file becomes that reason in the current language; any other text is kept as it is.
QString engineReadMessage(const char* text);

}  // namespace kinoro::app
