// Every route an 8-bit frame's render may take gives the bytes of the full render, over
// recipes that combine what the routes test for: a fill, a tone that is not neutral, a
// source format, a module that works on rows alone, an event and a mix below 1.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kinoro/finish/finish.h"
#include "kinoro/overlay/overlay.h"
#include "kinoro/pipeline/pipeline.h"
#include "bands.h"
#include "byte_read.h"
#include "plan.h"
#include "render.h"
#include "routes.h"

namespace kinoro::pipeline {
namespace {

using recipe::Module;
using recipe::Recipe;

// Three bands of rows and more than one vector block per row; rows padded apart.
constexpr std::size_t kW = 37, kH = 35, kStride = kW * 4 + 12;
constexpr std::int64_t kFrame = 12;
constexpr float kFps = 25.0f;

std::vector<std::uint8_t> source_bytes() {
  std::vector<std::uint8_t> bytes(kStride * kH);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<std::uint8_t>(i * 29 + i / 101 + (i % 4 == 3 ? 200 : 0));
  }
  return bytes;
}

// A device that runs none of the steps it is offered: the render keeps to the CPU, by the
// route taken when a device is there.
class DecliningDevice final : public Accelerator {
 public:
  bool runs(const DeviceStep&) const override { return false; }
  bool take(const ImageBuf&) override { return false; }
  bool run(const DeviceStep&) override { return false; }
  std::optional<ImageBuf> give_back() override { return std::nullopt; }
};

Module module_of(recipe::ModuleParams params, float amount = 1.0f) {
  Module m;
  m.params = std::move(params);
  m.amount = amount;
  return m;
}

struct Case {
  std::string what;
  Recipe recipe;
};

// Every combination: fill × tone × source format × {none, grain, finish, overlay} ×
// event × mix.
std::vector<Case> cases() {
  // The modules a case may end with, each working on rows alone.
  noise::NoiseLayer grain;
  grain.intensity = 0.08f;
  finish::FinishParams finish;
  finish.fade = 0.15f;
  finish.vignette = 0.5f;
  finish.saturation = 0.7f;
  overlay::OverlayParams osd;
  osd.rec = 1.0f;
  osd.counter = 1.0f;
  osd.scale = 0.3f;
  const Module modules[] = {module_of(grain, 0.7f), module_of(finish), module_of(osd)};
  const char* module_names[] = {"", "grain", "finish", "overlay"};
  std::vector<Case> all;
  for (int bits = 0; bits < 2 * 2 * 2 * 4 * 2 * 2; ++bits) {
    const bool fill = bits & 1, toned = bits & 2, formatted = bits & 4;
    const int module = (bits >> 3) & 3;
    const bool event = bits & 32, partial = bits & 64;
    Case c;
    Recipe& r = c.recipe;
    if (fill) r.fill = recipe::Fill{{0.9f, 0.2f, 0.35f}, 0.4f};
    if (toned) {
      r.basicTone.exposure = 0.3f;
      r.basicTone.contrast = 15.0f;
      r.basicTone.shadows = -10.0f;
    }
    if (formatted) r.sourceFormat = recipe::SourceFormat{11, 9, 0.7f};
    if (module > 0) r.modules.push_back(modules[module - 1]);
    if (event) {
      Recipe e;
      e.modules.push_back(modules[1]);
      e.masterMix = 0.5f;
      r.events.push_back(std::move(e));
    }
    if (partial) r.masterMix = 0.6f;
    c.what = std::string(fill ? "fill " : "") + (toned ? "tone " : "") +
             (formatted ? "format " : "") + module_names[module] + (event ? " event" : "") +
             (partial ? " mix 0.6" : "");
    all.push_back(std::move(c));
  }
  return all;
}

// The bytes a render's rows pack to, row by row into a frame of the source's stride.
struct Packed {
  std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(kStride * kH, 0);
  void put(const float* row, std::size_t y, bool bgra) {
    ImageBuf::write_packed8_row(row, kW, bytes.data() + y * kStride, bgra);
  }
};

TEST(Routes, EveryRouteOfAn8BitFrameGivesTheBytesOfTheFullRender) {
  const std::vector<std::uint8_t> src = source_bytes();
  std::size_t band_route = 0, after_bytes = 0;
  for (const bool bgra : {false, true}) {
    for (const Case& c : cases()) {
      SCOPED_TRACE(c.what + (bgra ? " bgra" : ""));
      const Recipe& r = c.recipe;
      Packed want;
      {
        const ImageBuf full =
            render_at(ImageBuf::from_packed8(kW, kH, kStride, src, bgra).value(), r, kFrame, kFps);
        for (std::size_t y = 0; y < kH; ++y) want.put(full.data.data() + y * kW * 4, y, bgra);
      }
      const Plan plan = plan_of(r, kFrame, kFps, kW, kH);

      // The entry, rows apart or not, with and without a device.
      DecliningDevice device;
      for (const bool rows_apart : {true, false}) {
        for (Accelerator* used : {static_cast<Accelerator*>(nullptr),
                                  static_cast<Accelerator*>(&device)}) {
          std::vector<std::uint8_t> dst(kStride * kH, 0);
          render_packed8_at({src.data(), kStride, src.size(), dst.data(), kStride, kW, kH, bgra,
                             rows_apart},
                            r, kFrame, kFps, used);
          for (std::size_t y = 0; y < kH; ++y) {
            for (std::size_t i = 0; i < kW * 4; ++i) {
              ASSERT_EQ(dst[y * kStride + i], want.bytes[y * kStride + i])
                  << "entry, rows apart " << rows_apart << ", device " << (used != nullptr)
                  << ", row " << y << " byte " << i;
            }
          }
        }
      }

      // Each route on its own where the plan allows it.
      Packed got;
      const auto keep = [&](const float* row, std::size_t y) { got.put(row, y, bgra); };
      if (render_band_route(plan, src.data(), kStride, kW, kH, bgra, RowSink::of(keep))) {
        ++band_route;
        for (std::size_t y = 0; y < kH; ++y) {
          for (std::size_t i = 0; i < kW * 4; ++i) {
            ASSERT_EQ(got.bytes[y * kStride + i], want.bytes[y * kStride + i])
                << "band route, row " << y << " byte " << i;
          }
        }
      }
      if (const std::optional<ByteSteps> steps = byte_steps(plan)) {
        ++after_bytes;
        got = Packed{};
        render_planned(read_through_byte_steps(kW, kH, kStride, src, bgra, *steps, r).value(),
                       plan, plan.byte_prefix(), RowSink::of(keep));
        for (std::size_t y = 0; y < kH; ++y) {
          for (std::size_t i = 0; i < kW * 4; ++i) {
            ASSERT_EQ(got.bytes[y * kStride + i], want.bytes[y * kStride + i])
                << "after the byte steps, row " << y << " byte " << i;
          }
        }
      }
    }
  }
  // The table reaches both routes that start from the bytes, for each byte order: the
  // band route, every case without an event, a mix below 1, a source format or a tone with a
  // fill (3 × 4 of them), but the neutral one; after the byte steps, those and the same
  // with a source format.
  EXPECT_EQ(band_route, 2u * (3 * 4 - 1));
  EXPECT_EQ(after_bytes, 2u * (3 * 2 * 4 - 1));
}

TEST(Routes, BandsAnOverlayLeavesGoFromByteToByte) {
  // An overlay in two corners of a frame of many bands: bands it leaves, and the columns
  // it leaves in the others, go from the source bytes to the result without floats (as
  // they are, or through a fill's tables); the bytes are the full render's.
  constexpr std::size_t kWide = 203, kHigh = 77, kRow = kWide * 4 + 8;
  std::vector<std::uint8_t> src(kRow * kHigh);
  for (std::size_t i = 0; i < src.size(); ++i) src[i] = static_cast<std::uint8_t>(i * 37 + i / 97);
  overlay::OverlayParams osd;
  osd.rec = 1.0f;
  osd.label = "TAPE";
  osd.scale = 0.1f;
  for (const bool fill : {false, true}) {
    Recipe r;
    r.modules.push_back(module_of(osd));
    if (fill) r.fill = recipe::Fill{{0.2f, 0.7f, 0.4f}, 0.3f};
    const Plan plan = plan_of(r, 3, kFps, kWide, kHigh);
    ASSERT_EQ(plan.row_tail(), 1u);
    const ModuleForm& form = plan.steps.back().module.form;
    ASSERT_TRUE(form.reach);
    EXPECT_TRUE(form.reach(32, 48).empty());
    const ColumnSpan top = form.reach(0, kBand);
    EXPECT_FALSE(top.empty());
    EXPECT_LT(top.x1 - top.x0, kWide / 2);
    for (const bool bgra : {false, true}) {
      SCOPED_TRACE(std::string(fill ? "fill" : "") + (bgra ? " bgra" : ""));
      const ImageBuf full =
          render_at(ImageBuf::from_packed8(kWide, kHigh, kRow, src, bgra).value(), r, 3, kFps);
      // Into another frame, and in place.
      std::vector<std::uint8_t> dst(kRow * kHigh, 0);
      render_packed8_at({src.data(), kRow, src.size(), dst.data(), kRow, kWide, kHigh, bgra, true},
                        r, 3, kFps, nullptr);
      std::vector<std::uint8_t> same = src;
      render_packed8_at({same.data(), kRow, same.size(), same.data(), kRow, kWide, kHigh, bgra, true},
                        r, 3, kFps, nullptr);
      std::vector<std::uint8_t> want(kWide * 4);
      for (std::size_t y = 0; y < kHigh; ++y) {
        ImageBuf::write_packed8_row(full.data.data() + y * kWide * 4, kWide, want.data(), bgra);
        for (std::size_t i = 0; i < kWide * 4; ++i) {
          ASSERT_EQ(dst[y * kRow + i], want[i]) << "row " << y << " byte " << i;
          ASSERT_EQ(same[y * kRow + i], want[i]) << "in place, row " << y << " byte " << i;
        }
      }
    }
  }
}

}  // namespace
}  // namespace kinoro::pipeline
