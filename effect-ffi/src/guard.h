#pragma once
// Keeps C++ exceptions from crossing the C interface. Allocation failure and any other
// internal fault become the export's failure value, with a message when the export
// reports through the last-error slot.

#include <new>
#include <stdexcept>

#include "last_error.h"

namespace kinoro::ffi {

// For clearing exports: the fault is reported as the last error.
template <class R, class F>
R guarded(R on_fault, F&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    set_error(kOutOfMemory);
  } catch (const std::length_error&) {  // a size too large to allocate
    set_error(kOutOfMemory);
  } catch (...) {
    set_error(kInternalFault);
  }
  return on_fault;
}

// For exports that never touch the last-error slot.
template <class R, class F>
R guarded_quiet(R on_fault, F&& body) noexcept {
  try {
    return body();
  } catch (...) {
  }
  return on_fault;
}

}  // namespace kinoro::ffi
