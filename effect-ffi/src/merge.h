#pragma once
// Merging one member of an edits document into a recipe's JSON value.

#include "kinoro/json/value.h"

namespace kinoro::ffi {

enum class MergeMode { Set, Trim, Mul };

// Objects merge member by member (missing members are created as null first); an object
// edit of an array addresses the first element whose "type" equals each key, inside its
// "params"; everything else is a leaf: set replaces, trim adds and limits to 0..1, mul
// multiplies (numbers only; otherwise the edit replaces the target).
void merge_json(json::Value& target, json::Value&& edit, MergeMode mode);

}  // namespace kinoro::ffi
