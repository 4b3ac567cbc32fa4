#pragma once
// A flag known for a whole call, made a compile-time constant for the loop it chooses:
// with_flag(flag, fn) calls fn(std::true_type{}) or fn(std::false_type{}), so that fn
// can be a generic lambda that compiles a loop for each value and tests the flag once
// rather than per element (decltype(arg)::value inside it).
//
// Always inlined, so that a lambda of a function compiled for a wider instruction set
// (the lane paths) is inlined there too, and nested calls make every combination.

#include <type_traits>
#include <utility>

namespace kinoro {

template <class F>
__attribute__((always_inline)) inline decltype(auto) with_flag(bool flag, F&& fn) {
  if (flag) return std::forward<F>(fn)(std::true_type{});
  return std::forward<F>(fn)(std::false_type{});
}

}  // namespace kinoro
