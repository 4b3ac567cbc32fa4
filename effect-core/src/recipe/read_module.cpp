// Reading a recipe's module list: each entry's switches, its "type" and its "params"
// record for that type.

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "kinoro/json/messages.h"
#include "kinoro/recipe/recipe.h"
#include "read_fields.h"

namespace kinoro::recipe::read {

namespace {

template <class P>
bool params_as(const json::Value& v, ModuleParams& out, std::string& err) {
  P p{};
  if (!record(v, p, err)) return false;
  out = std::move(p);
  return true;
}

// The parameter record of the given type (the ModuleParams alternative at its index). A
// params object written for another type is read by this type's keys; what this type
// does not know is skipped.
template <std::size_t... I>
bool params(ModuleType type, const json::Value& v, ModuleParams& out, std::string& err,
            std::index_sequence<I...>) {
  bool ok = false;
  const auto index = static_cast<std::size_t>(type);
  (void)((index == I &&
          (ok = params_as<std::variant_alternative_t<I, ModuleParams>>(v, out, err), true)) ||
         ...);
  return ok;
}

bool params(ModuleType type, const json::Value& v, ModuleParams& out, std::string& err) {
  return params(type, v, out, err,
                std::make_index_sequence<std::variant_size_v<ModuleParams>>{});
}

bool entry(const json::Value& v, Module& out, std::string& err) {
  if (!v.is_object()) {
    err = json::invalid_type(v, "struct Module");
    return false;
  }
  Module m{};
  const json::Value* type_value = nullptr;
  const json::Value* params_value = nullptr;
  // Keys in ascending byte order: the four switches are all checked before "type" and
  // "params" are looked at, whatever their order in the text.
  for (const auto& [key, value] : v.as_object()) {
    bool ok = true;
    if (key == "amount") {
      ok = f32(value, m.amount, err);
    } else if (key == "enabled") {
      ok = boolean(value, m.enabled, err);
    } else if (key == "locked") {
      ok = list(value, m.locked, Form::Module, err);
    } else if (key == "solo") {
      ok = boolean(value, m.solo, err);
    } else if (key == "type") {
      type_value = &value;
    } else if (key == "params") {
      params_value = &value;
    }
    if (!ok) return false;
  }
  if (type_value == nullptr) {
    err = json::missing_field("type");
    return false;
  }
  ModuleType type{};
  if (!enumeration(*type_value, type, Form::Module, err)) return false;
  if (params_value == nullptr) {
    err = json::missing_field("params");
    return false;
  }
  if (!params(type, *params_value, m.params, err)) return false;
  out = std::move(m);
  return true;
}

}  // namespace

bool modules(const json::Value& v, std::vector<Module>& out, std::string& err) {
  if (!v.is_array()) {
    err = json::invalid_type(v, "a sequence");
    return false;
  }
  std::vector<Module> list;
  list.reserve(v.as_array().size());
  for (const auto& element : v.as_array()) {
    Module m{};
    if (!entry(element, m, err)) return false;
    list.push_back(std::move(m));
  }
  out = std::move(list);
  return true;
}

}  // namespace kinoro::recipe::read
