/*
 * Holds the on-screen display's settings as one aggregate with defaults, and exposes them by name
 * through a static visitor. A callable given to the visitor receives each text key with a
 * reference to its member, which is enough to load, store or list the settings generically. Values
 * are kept as given, without range checks.
 */
#pragma once
// Parameters of the overlay module: the camcorder on-screen display (REC, counter,
// date stamp, battery, brackets, label).

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kinoro/recipe/fields.h"

namespace kinoro::overlay {

// Corner of the frame an element sits in.
enum class Corner : std::uint8_t { TopLeft, TopRight, BottomLeft, BottomRight };
// Indexed by the enumerator's value, in which bit 0 means right and bit 1 means bottom: BottomLeft
// is 2, giving "bottomLeft".
inline constexpr std::array<std::string_view, 4> kCornerNames = {"topLeft", "topRight", "bottomLeft", "bottomRight"};
inline std::span<const std::string_view> enum_names(Corner) { return kCornerNames; }

struct OverlayParams {
  static constexpr std::string_view kStructName = "OverlayParams";
  static constexpr recipe::fields::Form kForm = recipe::fields::Form::Module;

  bool burnedIn = true;
  float rec = 0.0f;
  float recBlinkHz = 1.0f;
  Corner recCorner = Corner::TopRight;
  float counter = 0.0f;
  Corner counterCorner = Corner::TopLeft;
  float counterStart = 0.0f;
  bool counterFrames = false;
  float datestamp = 0.0f;
  Corner datestampCorner = Corner::BottomRight;
  std::string date;
  std::string time;
  float battery = 0.0f;
  Corner batteryCorner = Corner::TopLeft;
  float batteryLevel = 0.6f;
  float brackets = 0.0f;
  std::string label;
  Corner labelCorner = Corner::BottomLeft;
  float scale = 0.03f;
  float opacity = 1.0f;
  float margin = 0.045f;
  recipe::fields::Triple tint = {1.0f, 1.0f, 1.0f};
  float shadow = 0.55f;

  // The constness of r carries over to the references f receives, so one list serves both reading
  // and writing. Besides numbers, flags and corners, f must handle std::string and Triple. The
  // keys are string literals separate from the member names, so renaming a member leaves its key
  // unchanged.
  template <class R, class F>
  static void fields(R& r, F&& f) {
    f("burnedIn", r.burnedIn);
    f("rec", r.rec);
    f("recBlinkHz", r.recBlinkHz);
    f("recCorner", r.recCorner);
    f("counter", r.counter);
    f("counterCorner", r.counterCorner);
    f("counterStart", r.counterStart);
    f("counterFrames", r.counterFrames);
    f("datestamp", r.datestamp);
    f("datestampCorner", r.datestampCorner);
    f("date", r.date);
    f("time", r.time);
    f("battery", r.battery);
    f("batteryCorner", r.batteryCorner);
    f("batteryLevel", r.batteryLevel);
    f("brackets", r.brackets);
    f("label", r.label);
    f("labelCorner", r.labelCorner);
    f("scale", r.scale);
    f("opacity", r.opacity);
    f("margin", r.margin);
    f("tint", r.tint);
    f("shadow", r.shadow);
  }

  // True when the parameters would leave a picture unchanged at any amount.
  bool is_neutral() const;

  // Exact memberwise equality, texts included: +0 and -0 compare equal, while a NaN never does.
  bool operator==(const OverlayParams&) const = default;
};

}  // namespace kinoro::overlay
