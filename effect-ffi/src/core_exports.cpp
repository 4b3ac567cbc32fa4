// Exports shared by every caller: the last error, result texts and the version.

#include <cstdlib>

#include "kinoro.h"
#include "last_error.h"

extern "C" {

KN_API const char* kn_last_error(void) { return kinoro::ffi::last_error(); }

KN_API void kn_string_free(char* text) { std::free(text); }

KN_API const char* kn_engine_version(void) { return "0.1.0"; }

}  // extern "C"
