// The recipe's JSON coding over the engine's JSON library: a strict typed reader that
// names the key path of every fault, and a writer of sorted, pretty text that leaves
// absent values out.

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <variant>

#include "fields.h"
#include "kinoro/app/recipe.h"
#include "kinoro/app/text.h"
#include "kinoro/json/messages.h"
#include "kinoro/json/parse.h"
#include "kinoro/json/value.h"
#include "kinoro/json/write.h"

namespace kinoro::app {

namespace {

using fields::Presence;
using Kind = CodingError::Kind;

// ---- Reading ----

class Reader {
 public:
  // Set by fail() and meaningful only after read() has returned false; it holds its own copy of
  // the path at the fault.
  CodingError error;

  // Chooses the branch by the target type at compile time and calls itself for list items and
  // record fields. Each branch assigns out only once its value is accepted, so a failed read
  // leaves the target as it was.
  template <class T>
  bool read(const json::Value& v, T& out) {
    if constexpr (std::is_same_v<T, double>) {
      if (!v.is_number()) return mismatch(v, "f64");
      const double d = v.as_double();
      // A recipe holding an infinity could never be written again.
      if (!std::isfinite(d)) return corrupted(json::invalid_value(v, "a finite number"));
      out = d;
      return true;
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
      constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
      if (v.kind() == json::Kind::NegInt) {
        out = v.as_negint();
        return true;
      }
      if (v.kind() != json::Kind::UInt) return mismatch(v, "i64");
      // Compared before the cast: 9223372036854775807 fits, while 9223372036854775808 would turn
      // negative.
      if (v.as_uint() > kMax) return corrupted(json::invalid_value(v, "i64"));
      out = static_cast<std::int64_t>(v.as_uint());
      return true;
    } else if constexpr (std::is_same_v<T, std::uint32_t>) {
      // 4294967295 is the last value accepted. Integers outside the range, 4294967296 or -1, are
      // corrupted data, whereas 2003.0 or a text is a type mismatch.
      if (v.kind() == json::Kind::UInt && v.as_uint() <= 0xFFFFFFFFull) {
        out = static_cast<std::uint32_t>(v.as_uint());
        return true;
      }
      if (v.kind() == json::Kind::UInt || v.kind() == json::Kind::NegInt) {
        return corrupted(json::invalid_value(v, "u32"));
      }
      return mismatch(v, "u32");
    } else if constexpr (std::is_same_v<T, bool>) {
      if (!v.is_bool()) return mismatch(v, "a boolean");
      out = v.as_bool();
      return true;
    } else if constexpr (std::is_same_v<T, std::string>) {
      if (!v.is_string()) return mismatch(v, "a string");
      out = v.as_string();
      return true;
    } else if constexpr (fields::is_vector_v<T>) {
      if (!v.is_array()) return mismatch(v, "a sequence");
      const auto& items = v.as_array();
      T list;
      list.reserve(items.size());
      for (std::size_t i = 0; i < items.size(); ++i) {
        typename T::value_type item{};
        const std::size_t mark = enterIndex(i);
        // Failing returns skip leave(), so path_ stays extended; a Reader therefore serves one
        // document and is not used again after a fault.
        if (!read(items[i], item)) return false;
        leave(mark);
        list.push_back(std::move(item));
      }
      out = std::move(list);
      return true;
    } else if constexpr (std::is_same_v<T, Module>) {
      return readModule(v, out);
    } else {
      static_assert(fields::IsRecord<T>, "a type without a reader");
      return readRecord(v, out);
    }
  }

 private:
  // Where the reader stands, as in "modules[0].params.seed". The enter functions append a step and
  // return the earlier length, and leave() cuts back to it, so the calls must nest.
  std::string path_;

  std::size_t enterKey(std::string_view key) {
    const std::size_t mark = path_.size();
    // No dot before the first step, and an index adds none: "modules", then "[0]", then ".params".
    if (!path_.empty()) path_ += '.';
    path_ += key;
    return mark;
  }
  std::size_t enterIndex(std::size_t i) {
    const std::size_t mark = path_.size();
    path_ += '[';
    path_ += std::to_string(i);
    path_ += ']';
    return mark;
  }
  void leave(std::size_t mark) { path_.resize(mark); }

  // The result is always false, so a caller can record the fault and give up in one return.
  bool fail(Kind kind, std::string description) {
    error = CodingError{kind, path_, std::move(description)};
    return false;
  }
  // A value of the wrong form; null where a value is needed is reported on its own.
  bool mismatch(const json::Value& v, std::string_view expected) {
    return fail(v.is_null() ? Kind::valueNotFound : Kind::typeMismatch,
                json::invalid_type(v, expected));
  }
  bool corrupted(std::string description) {
    return fail(Kind::dataCorrupted, std::move(description));
  }

  // One field of a record: optional fields and defaulted ones accept a missing key or
  // null; required ones do not.
  template <class S, class T>
  bool readField(const json::Value::Object& object, const fields::Field<S, T>& f, S& out) {
    const auto found = object.find(f.key);
    const json::Value* v = found == object.end() ? nullptr : &found->second;
    T& slot = out.*(f.member);
    if constexpr (fields::is_optional_v<T>) {
      // Missing and null both end as an absent value, so the difference between them is not kept.
      if (v == nullptr || v->is_null()) {
        slot.reset();
        return true;
      }
      typename T::value_type inner{};
      const std::size_t mark = enterKey(f.key);
      if (!read(*v, inner)) return false;
      leave(mark);
      slot = std::move(inner);
      return true;
    } else {
      if (f.presence == Presence::Defaulted && (v == nullptr || v->is_null())) {
        // The default is taken from a fresh record, not from the member's type: a null seed in a
        // glitch set becomes 4041, where a plain integer default would give 0.
        slot = S{}.*(f.member);
        return true;
      }
      // Reported before enterKey(), so the path names the record that lacks the key: without
      // "snow" it is "modules[0].params.macro".
      if (v == nullptr) return fail(Kind::keyNotFound, json::missing_field(f.key));
      const std::size_t mark = enterKey(f.key);
      if (!read(*v, slot)) return false;
      leave(mark);
      return true;
    }
  }

  template <class S>
  bool readFields(const json::Value& v, S& out) {
    const auto& object = v.as_object();
    bool ok = true;
    fields::forEachField<S>([&](const auto& f) {
      // The parameter set is left to readModule(), because its type is known only after "type" has
      // been read.
      if constexpr (!std::is_same_v<typename std::decay_t<decltype(f)>::Type, ModuleParams>) {
        // The callback cannot end the walk over the fields, so ok turns the remaining ones into
        // no-ops and the first fault stays the reported one.
        if (ok) ok = readField(object, f, out);
      }
    });
    return ok;
  }

  template <class S>
  bool readRecord(const json::Value& v, S& out) {
    if (!v.is_object()) return mismatch(v, fields::Record<S>::name);
    S record{};
    if (!readFields(v, record)) return false;
    out = std::move(record);
    return true;
  }

  // "type" picks the parameter set that "params" holds; missing or null params are the
  // set's defaults.
  bool readModule(const json::Value& v, Module& out) {
    if (!v.is_object()) return mismatch(v, fields::Record<Module>::name);
    const json::Value* type = v.find("type");
    if (type == nullptr) return fail(Kind::keyNotFound, json::missing_field("type"));
    const std::size_t typeMark = enterKey("type");
    std::string typeText;
    if (!read(*type, typeText)) return false;
    const std::optional<ModuleKind> kind = moduleKindNamed(typeText);
    // Still inside "type", so an unknown kind is reported at "modules[0].type" rather than at the
    // module.
    if (!kind) return corrupted("неизвестный модуль «" + typeText + "»");
    leave(typeMark);

    Module module;
    // Must come before "params" is read: the visit below picks the reader by the set the variant
    // holds at that moment.
    module.params = defaultParams(*kind);
    const json::Value* params = v.find("params");
    if (params != nullptr && !params->is_null()) {
      const std::size_t paramsMark = enterKey("params");
      const bool ok = std::visit([&](auto& p) { return read(*params, p); }, module.params);
      if (!ok) return false;
      leave(paramsMark);
    }
    // Fills the module's other fields and passes over the parameter set, so what was read above
    // survives.
    if (!readFields(v, module)) return false;
    out = std::move(module);
    return true;
  }

  // The default parameter set of a kind: the variant alternative of that index.
  static ModuleParams defaultParams(ModuleKind kind) {
    // Relies on ModuleKind listing its values in the order of the variant's alternatives; changing
    // one order alone would give a kind the wrong parameters.
    return defaultParams(static_cast<std::size_t>(kind),
                         std::make_index_sequence<std::variant_size_v<ModuleParams>>{});
  }
  template <std::size_t... I>
  static ModuleParams defaultParams(std::size_t index, std::index_sequence<I...>) {
    ModuleParams params;
    ((I == index ? static_cast<void>(params.emplace<I>()) : static_cast<void>(0)), ...);
    return params;
  }
};

template <class T>
bool readDocument(std::string_view text, T& out, CodingError& error) {
  // Checked ahead of the parser so that bad encoding gets its own error kind; neither this error
  // nor a syntax error has a key path.
  if (!isUtf8(text)) {
    error = CodingError{Kind::notUtf8, {}, "пресет не в UTF-8"};
    return false;
  }
  json::Value document;
  std::string syntax;
  if (!json::parse(text, document, syntax)) {
    error = CodingError{Kind::syntax, {}, std::move(syntax)};
    return false;
  }
  Reader reader;
  // Reading goes into a local value, so the caller's object changes only when the whole document
  // is accepted.
  T value{};
  if (!reader.read(document, value)) {
    error = std::move(reader.error);
    return false;
  }
  out = std::move(value);
  return true;
}

// ---- Writing ----

// Builds the document as a tree whose objects keep their keys sorted; false when a
// number cannot be written (JSON has no NaN or infinity).
class Builder {
 public:
  template <class T>
  bool build(const T& x, json::Value& out) {
    if constexpr (std::is_same_v<T, double>) {
      if (!std::isfinite(x)) return false;
      out = json::Value::number(x);
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
      // Split by sign to match the two integer kinds the reader tells apart; zero goes with the
      // unsigned ones.
      out = x < 0 ? json::Value::negint(x) : json::Value::uint(static_cast<std::uint64_t>(x));
    } else if constexpr (std::is_same_v<T, std::uint32_t>) {
      out = json::Value::uint(x);
    } else if constexpr (std::is_same_v<T, bool>) {
      out = json::Value::boolean(x);
    } else if constexpr (std::is_same_v<T, std::string>) {
      out = json::Value::string(x);
    } else if constexpr (fields::is_vector_v<T>) {
      json::Value::Array items;
      items.reserve(x.size());
      for (const auto& item : x) {
        // The slot is made first and filled in place; if an item fails, the whole local list is
        // dropped.
        if (!build(item, items.emplace_back())) return false;
      }
      out = json::Value::array(std::move(items));
    } else if constexpr (std::is_same_v<T, ModuleParams>) {
      // Writes only the set that is held, without a tag; the "type" key of the module tells the
      // reader which set it is.
      return std::visit([&](const auto& p) { return build(p, out); }, x);
    } else {
      static_assert(fields::IsRecord<T>, "a type without a writer");
      json::Value::Object object;
      if constexpr (std::is_same_v<T, Module>) {
        // The type is no field of Module but follows from the held parameters through id(), so it
        // is added by hand.
        object.emplace("type", json::Value::string(std::string(x.id())));
      }
      bool ok = true;
      fields::forEachField<T>([&](const auto& f) {
        if (!ok) return;
        const auto& member = x.*(f.member);
        using M = std::decay_t<decltype(member)>;
        if constexpr (fields::is_optional_v<M>) {
          if (!member.has_value()) return;  // absent: no key, no null
          // Indexing creates the key even if the build then fails, which does no harm because the
          // object reaches out only on success.
          ok = build(*member, object[std::string(f.key)]);
        } else {
          ok = build(member, object[std::string(f.key)]);
        }
      });
      if (!ok) return false;
      out = json::Value::object(std::move(object));
    }
    return true;
  }
};

}  // namespace

std::string Recipe::json() const {
  json::Value document;
  // "{}" stands for failure and cannot be mistaken for a recipe, since fields that are not
  // optional are always written.
  if (!Builder{}.build(*this, document)) return "{}";
  json::Writer writer(json::Writer::Layout::Pretty);
  writer.value(document);
  std::string text = writer.take();
  // One check of the finished text covers every string in the recipe, which the builder copies
  // without looking at them.
  if (!isUtf8(text)) return "{}";
  return text;
}

bool Recipe::fromJson(std::string_view text, Recipe& out, CodingError& error) {
  return readDocument(text, out, error);
}

// The root is an array here, so paths start with an index such as "[1]", and one bad recipe
// rejects the whole list.
bool Recipe::listFromJson(std::string_view text, std::vector<Recipe>& out,
                          CodingError& error) {
  return readDocument(text, out, error);
}

}  // namespace kinoro::app
