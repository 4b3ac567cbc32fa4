// A recipe as an in-memory JSON value, built by the same walk as the text writers.

#include <cassert>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "kinoro/json/value.h"
#include "kinoro/recipe/recipe.h"
#include "writer_walk.h"

namespace kinoro::recipe {
namespace {

// A sink with the json::Writer interface that builds a value tree instead of text.
// Numbers keep their kinds: u32 as unsigned integers, f32 as the double of exactly the
// same value, so printing and reading back gives the same bits.
class ValueBuilder {
 public:
  void begin_object() { open_.push_back({json::Value::object(), {}}); }
  void begin_array() { open_.push_back({json::Value::array(), {}}); }
  void end_object() { close(); }
  void end_array() { close(); }
  void key(std::string_view k) { open_.back().key.assign(k); }

  void null() { add(json::Value::null()); }
  void boolean(bool b) { add(json::Value::boolean(b)); }
  void u64(std::uint64_t u) { add(json::Value::uint(u)); }
  void string(std::string_view s) { add(json::Value::string(std::string(s))); }
  void f32(float x) {
    if (std::isnan(x)) {
      add(json::Value::null());
    } else if (std::isinf(x)) {
      // 1e39 lies beyond the f32 range, so it reads back as the same infinity.
      add(json::Value::number(x > 0 ? 1e39 : -1e39));
    } else {
      add(json::Value::number(static_cast<double>(x)));
    }
  }

  json::Value take() {
    assert(open_.empty());
    return std::move(root_);
  }

 private:
  struct Open {
    json::Value container;
    std::string key;  // the pending key while the container is an object
  };

  void add(json::Value v) {
    if (open_.empty()) {
      root_ = std::move(v);
      return;
    }
    Open& top = open_.back();
    if (top.container.is_array()) {
      top.container.as_array().push_back(std::move(v));
    } else {
      top.container.as_object().insert_or_assign(std::move(top.key), std::move(v));
      top.key.clear();
    }
  }

  void close() {
    json::Value done = std::move(open_.back().container);
    open_.pop_back();
    add(std::move(done));
  }

  std::vector<Open> open_;
  json::Value root_;
};

}  // namespace

json::Value Recipe::to_value() const {
  ValueBuilder out;
  write_detail::write_recipe(out, *this);
  return out.take();
}

}  // namespace kinoro::recipe
