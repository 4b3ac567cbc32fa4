// Numbers no slider gives (not a number, infinities) in any parameter of any module: the
// module works from finite values, NaN taken as the parameter's default (an override as
// unset) and an infinity as the largest finite value of its sign, so that no NaN enters a
// render from the recipe.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <variant>
#include <vector>

#include "kinoro/audio/resolved_audio.h"
#include "kinoro/pipeline/pipeline.h"
#include "kinoro/recipe/presets.h"

namespace kinoro::pipeline {
namespace {

namespace fields = recipe::fields;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kMax = std::numeric_limits<float>::max();

// Sets number `index` of `field` to `v`: the numbers of a record counted in field order,
// a triple's elements one by one, an override whether set or not. Counts `index` down
// past the numbers `field` holds; true when it set one, with its key in `name`.
template <class T>
bool set_number(T& field, std::size_t& index, float v, std::string& name) {
  if constexpr (std::is_same_v<T, float> || std::is_same_v<T, std::optional<float>>) {
    if (index-- != 0) return false;
    field = v;
    return true;
  } else if constexpr (std::is_same_v<T, fields::Triple>) {
    for (std::size_t k = 0; k < field.size(); ++k) {
      if (set_number(field[k], index, v, name)) {
        name += "/" + std::to_string(k);
        return true;
      }
    }
    return false;
  } else if constexpr (fields::Record<T>) {
    bool done = false;
    T::fields(field, [&](std::string_view key, auto& member) {
      if (done) return;
      std::string inner;
      done = set_number(member, index, v, inner);
      if (done) name = std::string(key) + (inner.empty() ? "" : "/" + inner);
    });
    return done;
  } else {
    return false;
  }
}

// `r` with number `index` set to `v`, or nothing past its last number.
template <class R>
std::optional<R> with_number(R r, std::size_t index, float v, std::string& name) {
  if (!set_number(r, index, v, name)) return std::nullopt;
  return r;
}

// Every number of a module's record, alone, made finite: NaN gives back the record it was
// set in, an infinity the record with the largest finite value there, and a finite extreme
// is kept as it is.
template <class R>
void expect_each_number_made_finite(const char* record) {
  const R base{};
  std::size_t count = 0;
  for (std::size_t i = 0;; ++i, ++count) {
    std::string name;
    const std::optional<R> nan = with_number(base, i, kNaN, name);
    if (!nan) break;
    SCOPED_TRACE(std::string(record) + " " + name);
    EXPECT_TRUE(fields::finite(*nan) == base);
    for (const float sign : {1.0f, -1.0f}) {
      EXPECT_TRUE(fields::finite(*with_number(base, i, sign * kInf, name)) ==
                  *with_number(base, i, sign * kMax, name));
    }
    for (const float kept : {1e38f, -1e38f, 1e-38f, 0.0f}) {
      const R r = *with_number(base, i, kept, name);
      EXPECT_TRUE(fields::finite(r) == r);
    }
  }
  EXPECT_GT(count, 0u) << record;
}

TEST(ExtremeNumbers, EachNumberOfEveryRecordIsMadeFinite) {
  expect_each_number_made_finite<camcorder::CamcorderParams>("camcorder");
  expect_each_number_made_finite<film::FilmParams>("film");
  expect_each_number_made_finite<vhs::VhsParams>("vhs");
  expect_each_number_made_finite<noise::NoiseLayer>("grain");
  expect_each_number_made_finite<glitch::GlitchParams>("glitch");
  expect_each_number_made_finite<finish::FinishParams>("finish");
  expect_each_number_made_finite<overlay::OverlayParams>("overlay");
  expect_each_number_made_finite<tone::BasicTone>("basic tone");
  expect_each_number_made_finite<audio::AudioParams>("audio");
}

constexpr std::size_t kW = 64, kH = 48;

ImageBuf picture() {
  ImageBuf img(kW, kH, Space::Encoded);
  for (std::size_t y = 0; y < kH; ++y)
    for (std::size_t x = 0; x < kW; ++x) {
      float* p = img.data.data() + img.pixel_index(x, y);
      p[0] = static_cast<float>(x) / (kW - 1);
      p[1] = static_cast<float>(y) / (kH - 1);
      p[2] = (x / 8 + y / 8) % 2 == 0 ? 0.85f : 0.15f;
      p[3] = 1.0f;
    }
  return img;
}

std::vector<float> render_floats(const recipe::Recipe& r) {
  return render_at(picture(), r, 5, 30.0f).data;
}

// Equal sample for sample, NaN equal to NaN.
bool same_samples(const std::vector<float>& a, const std::vector<float>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!(a[i] == b[i] || (std::isnan(a[i]) && std::isnan(b[i])))) return false;
  }
  return true;
}

// For each module type in turn, the first factory preset's module of that type.
std::vector<recipe::Module> first_module_of_each_type() {
  std::vector<std::optional<recipe::Module>> first(recipe::kModuleTable.size());
  for (const recipe::Recipe& preset : presets::factory_presets()) {
    for (const recipe::Module& module : preset.modules) {
      std::optional<recipe::Module>& slot = first[static_cast<std::size_t>(module.type())];
      if (!slot) slot = module;
    }
  }
  std::vector<recipe::Module> modules;
  for (std::size_t t = 0; t < first.size(); ++t) {
    EXPECT_TRUE(first[t]) << recipe::kModuleTable[t].type_name;
    if (first[t]) modules.push_back(*first[t]);
  }
  return modules;
}

// For each module type, the first factory preset's module of that type alone; every number
// of it set to NaN renders as the parameter's default (an override as unset) does, and to
// ±infinity as the largest finite value does.
TEST(ExtremeNumbers, NotFiniteNumbersRenderAsTheirFiniteStandIns) {
  std::size_t checked = 0;
  for (const recipe::Module& module : first_module_of_each_type()) {
    const auto type = static_cast<std::size_t>(module.type());
    {
      std::visit(
          [&](const auto& params) {
            using R = std::remove_cvref_t<decltype(params)>;
            const auto recipe_with = [&](const R& p) {
              recipe::Recipe r = presets::neutral();
              recipe::Module m = module;
              m.params = p;
              r.modules = {m};
              return r;
            };
            for (std::size_t i = 0;; ++i) {
              std::string name;
              const std::optional<R> nan = with_number(params, i, kNaN, name);
              if (!nan) break;
              SCOPED_TRACE(std::string(recipe::kModuleTable[type].type_name) + " " + name);
              // The default in place, found the way a record's NaN is replaced.
              const R stand_in = fields::finite(*nan);
              const std::vector<float> got = render_floats(recipe_with(*nan));
              if (nan->is_neutral() == stand_in.is_neutral()) {
                EXPECT_TRUE(same_samples(got, render_floats(recipe_with(stand_in))));
              } else {
                // A NaN strength is not "at most at rest", so the module runs where its
                // default would leave the frame alone; it runs at that default.
                EXPECT_TRUE(std::all_of(got.begin(), got.end(),
                                        [](float v) { return std::isfinite(v); }));
              }
              for (const float sign : {1.0f, -1.0f}) {
                EXPECT_TRUE(same_samples(
                    render_floats(recipe_with(*with_number(params, i, sign * kInf, name))),
                    render_floats(recipe_with(*with_number(params, i, sign * kMax, name)))))
                    << "sign " << sign;
              }
              ++checked;
            }
          },
          module.params);
    }
  }
  EXPECT_GT(checked, 150u);
}

// The fill laid over the frame: each of its numbers set to NaN renders as the number's
// default does (a NaN colour once turned the whole frame NaN), to ±infinity as the largest
// finite value does, and the frame stays finite.
TEST(ExtremeNumbers, TheFillsNotFiniteNumbersRenderAsTheirFiniteStandIns) {
  const recipe::Fill base{{0.3f, 0.5f, 0.7f}, 0.6f};
  const auto recipe_with = [](const recipe::Fill& fill) {
    recipe::Recipe r = presets::neutral();
    r.fill = fill;
    return r;
  };
  std::size_t checked = 0;
  for (std::size_t i = 0;; ++i) {
    std::string name;
    const std::optional<recipe::Fill> nan = with_number(base, i, kNaN, name);
    if (!nan) break;
    SCOPED_TRACE(name);
    const std::vector<float> got = render_floats(recipe_with(*nan));
    EXPECT_TRUE(std::all_of(got.begin(), got.end(), [](float v) { return std::isfinite(v); }));
    EXPECT_TRUE(same_samples(got, render_floats(recipe_with(fields::finite(*nan)))));
    for (const float sign : {1.0f, -1.0f}) {
      EXPECT_TRUE(same_samples(render_floats(recipe_with(*with_number(base, i, sign * kInf, name))),
                               render_floats(recipe_with(*with_number(base, i, sign * kMax, name)))))
          << "sign " << sign;
    }
    ++checked;
  }
  EXPECT_EQ(checked, 4u);  // three colour channels and the amount
}

// Every colour of a recipe (the fill's, the finish's tints, the overlay's tint), one
// channel at a time at ±infinity (which a recipe reads as the largest finite value of its
// sign) and at the largest finite values themselves, rendered with each module in turn,
// in the recipe itself and in an event rendered on top of it: every sample that comes out
// is finite.
TEST(ExtremeNumbers, ColoursAtTheEndsOfTheFloatsRenderFiniteWithEveryModule) {
  const std::vector<recipe::Module> firsts = first_module_of_each_type();
  // The first factory preset's module of a type, holding a colour.
  const auto module_of = [&](recipe::ModuleType type) {
    const auto at = std::find_if(firsts.begin(), firsts.end(),
                                 [&](const recipe::Module& m) { return m.type() == type; });
    EXPECT_NE(at, firsts.end());
    return at != firsts.end() ? *at : firsts.front();
  };
  using Triple = recipe::fields::Triple;
  // A colour's place in a recipe: the record that holds it, added to the recipe.
  struct Colour {
    const char* name;
    std::function<void(recipe::Recipe&, std::size_t, float)> set;
  };
  const auto in_module = [&](recipe::ModuleType type, auto member) {
    return [&, type, member](recipe::Recipe& r, std::size_t k, float v) {
      recipe::Module m = module_of(type);
      std::visit(
          [&](auto& params) {
            if constexpr (requires { (params.*member)[k]; }) (params.*member)[k] = v;
          },
          m.params);
      r.modules.push_back(m);
    };
  };
  const Colour colours[] = {
      {"fill color",
       [](recipe::Recipe& r, std::size_t k, float v) {
         r.fill = recipe::Fill{{0.3f, 0.5f, 0.7f}, 1.0f};
         r.fill->color[k] = v;
       }},
      {"finish shadowTint", in_module(recipe::ModuleType::Finish, &finish::FinishParams::shadowTint)},
      {"finish midtoneTint", in_module(recipe::ModuleType::Finish, &finish::FinishParams::midtoneTint)},
      {"finish highlightTint",
       in_module(recipe::ModuleType::Finish, &finish::FinishParams::highlightTint)},
      {"overlay tint", in_module(recipe::ModuleType::Overlay, &overlay::OverlayParams::tint)},
  };
  std::size_t checked = 0;
  for (const Colour& colour : colours) {
    for (const recipe::Module& module : firsts) {
      for (const bool in_event : {false, true}) {
        for (std::size_t k = 0; k < std::tuple_size_v<Triple>; ++k) {
          for (const float v : {-kInf, -kMax, kMax, kInf}) {
            SCOPED_TRACE(std::string(colour.name) + "/" + std::to_string(k) + " = " +
                         std::to_string(v) + " with " +
                         std::string(recipe::kModuleTable[static_cast<std::size_t>(module.type())]
                                         .type_name) +
                         (in_event ? " in an event" : ""));
            recipe::Recipe r = presets::neutral();
            recipe::Recipe with_module = presets::neutral();
            with_module.modules = {module};
            if (in_event) {
              r.events = {with_module};
            } else {
              r = with_module;
            }
            colour.set(r, k, v);
            const std::vector<float> got = render_floats(r);
            EXPECT_EQ(std::count_if(got.begin(), got.end(), [](float x) { return !std::isfinite(x); }),
                      0);
            ++checked;
          }
        }
      }
    }
  }
  EXPECT_EQ(checked, 5u * firsts.size() * 2 * 3 * 4);
}

}  // namespace
}  // namespace kinoro::pipeline
