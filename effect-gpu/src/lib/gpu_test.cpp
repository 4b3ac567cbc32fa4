// The GPU path against the CPU pipeline. The whole file runs in one process (one build
// of the kernel program) with the CPU device allowed.

#include "kinoro/gpu/gpu.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "kinoro/grain/grain.h"
#include "kinoro/pipeline/pipeline.h"
#include "kinoro/recipe/presets.h"
#include "kinoro/vhs/vhs.h"
#include "opencl.h"

namespace kinoro::gpu {
namespace {

// Bounds of the GPU path against the CPU pipeline: the kernels use the device's own
// pow, sin and asin, so results may differ in the last bits of single precision.
constexpr float kMaxAbs = 1e-4f;
constexpr int kMaxByteStep = 1;

Gpu* gpu_or_skip() {
  Gpu* gpu = thread_gpu();
  return gpu;
}

#define REQUIRE_GPU(name)                                                      \
  Gpu* name = gpu_or_skip();                                                   \
  if (name == nullptr) GTEST_SKIP() << "no OpenCL device on this machine"

// A frame of every kind of value the pipeline meets: a smooth sweep over 0..1 in each
// channel, values beyond 0..1, the curves' thresholds, and varied alpha.
ImageBuf sample_frame(std::size_t w, std::size_t h, Space space) {
  ImageBuf img(w, h, space);
  for (std::size_t y = 0; y < h; ++y) {
    for (std::size_t x = 0; x < w; ++x) {
      float* p = img.data.data() + img.pixel_index(x, y);
      p[0] = static_cast<float>(x) / static_cast<float>(w - 1);
      p[1] = static_cast<float>(y) / static_cast<float>(h - 1);
      p[2] = static_cast<float>((x * 7 + y * 13) % 97) / 96.0f;
      p[3] = static_cast<float>((x + y) % 11) / 10.0f;
    }
  }
  const float specials[] = {-0.25f, 0.0031308f, 0.0031309f, 0.040448237f, 0.04045f,
                            1.0f,   1.7f,       -0.0f,      1e-7f,        3.5f};
  for (std::size_t i = 0; i < std::size(specials) && i < w; ++i) {
    float* p = img.data.data() + img.pixel_index(i, 0);
    p[0] = p[1] = p[2] = specials[i];
  }
  return img;
}

int max_byte_step(const ImageBuf& a, const ImageBuf& b) {
  const std::vector<std::uint8_t> x = a.to_rgba8();
  const std::vector<std::uint8_t> y = b.to_rgba8();
  int worst = 0;
  for (std::size_t i = 0; i < x.size(); ++i) worst = std::max(worst, std::abs(x[i] - y[i]));
  return worst;
}

void expect_close(const ImageBuf& gpu, const ImageBuf& cpu, const std::string& what) {
  ASSERT_EQ(gpu.width, cpu.width) << what;
  ASSERT_EQ(gpu.height, cpu.height) << what;
  EXPECT_EQ(gpu.space, cpu.space) << what;
  const auto d = Divergence::between(gpu, cpu);
  ASSERT_TRUE(d.has_value()) << what;
  EXPECT_LT(d->maxAbs, kMaxAbs) << what << " mean " << d->meanAbs;
  EXPECT_LE(max_byte_step(gpu, cpu), kMaxByteStep) << what;
  // Alpha never passes through a kernel's arithmetic.
  for (std::size_t i = 3; i < gpu.data.size(); i += 4) {
    ASSERT_EQ(std::bit_cast<std::uint32_t>(gpu.data[i]), std::bit_cast<std::uint32_t>(cpu.data[i]))
        << what << " alpha at sample " << i;
  }
}

TEST(Divergence, MeasuresEverySample) {
  ImageBuf a(2, 1, Space::Encoded);
  ImageBuf b(2, 1, Space::Encoded);
  a.data = {0.5f, 0.25f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  b.data = {0.5f, 0.75f, 1.0f, 1.0f, 0.002f, 0.0f, 0.0f, 0.0f};
  const auto d = Divergence::between(a, b);
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->maxAbs, 0.5f);
  EXPECT_FLOAT_EQ(d->meanAbs, 0.502f / 8.0f);
  EXPECT_EQ(d->overShare, 1.0f / 8.0f);
  // Two NaNs are the same sample; a NaN against a number is as far as it gets.
  a.data[0] = b.data[0] = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(Divergence::between(a, b)->maxAbs, 0.5f);
  b.data[0] = 0.0f;
  EXPECT_EQ(Divergence::between(a, b)->maxAbs, std::numeric_limits<float>::infinity());
  EXPECT_FALSE(Divergence::between(a, ImageBuf(1, 1, Space::Encoded)).has_value());
}

TEST(GpuDevice, OneContextPerThreadWithAName) {
  REQUIRE_GPU(gpu);
  EXPECT_EQ(thread_gpu(), gpu);  // made once, then kept
  EXPECT_FALSE(gpu->name().empty());
  Gpu* other = nullptr;
  std::thread([&] { other = thread_gpu(); }).join();
  EXPECT_NE(other, nullptr);
  EXPECT_NE(other, gpu);
}

// A machine without the OpenCL loader, or with a library that is not one, has no GPU.
TEST(OpenClLoader, MissingLibraryOrFunctionsMeanNoOpenCl) {
  EXPECT_FALSE(detail::load_opencl("libkinoro-no-such-opencl.so.1").has_value());
  EXPECT_FALSE(detail::load_opencl("libc.so.6").has_value());
}

// Every thread makes its own context, but the device is looked for once per process,
// whether one was found or not.
TEST(GpuDevice, LookedForOncePerProcess) {
  const bool here = thread_gpu() != nullptr;
  std::vector<std::thread> threads;
  std::vector<char> found(4, 0);
  for (std::size_t i = 0; i < found.size(); ++i) {
    threads.emplace_back([&, i] { found[i] = thread_gpu() != nullptr; });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(device_searches(), 1);
  for (const char f : found) EXPECT_EQ(f != 0, here);
}

TEST(GpuDevice, SpaceKernelsFollowTheCurves) {
  REQUIRE_GPU(gpu);
  for (const Space from : {Space::Encoded, Space::Linear}) {
    const Space to = from == Space::Encoded ? Space::Linear : Space::Encoded;
    const ImageBuf src = sample_frame(64, 9, from);
    auto on_device = gpu->upload(src);
    ASSERT_TRUE(on_device.has_value());
    ASSERT_TRUE(gpu->to_space(*on_device, to));
    EXPECT_EQ(on_device->space, to);
    const auto back = gpu->download(*on_device);
    ASSERT_TRUE(back.has_value());
    expect_close(*back, src.in_space(to), "to space " + std::to_string(int(to)));
  }
}

TEST(GpuDevice, BasicToneWantsLinearLight) {
  REQUIRE_GPU(gpu);
  auto on_device = gpu->upload(sample_frame(8, 8, Space::Encoded));
  ASSERT_TRUE(on_device.has_value());
  tone::BasicTone t;
  t.exposure = 1.0f;
  EXPECT_FALSE(gpu->basic_tone(*on_device, t));
}

// Every slider alone and in combination, both contrast curves, the pivot's limits.
TEST(GpuRender, ToneOnlyAgreesWithTheCpu) {
  REQUIRE_GPU(gpu);
  struct Case {
    const char* name;
    tone::BasicTone tone;
  };
  const Case cases[] = {
      {"exposure", {1.0f, 0, 0, 0, 0, 0, 0.5f}},
      {"exposure down", {-2.5f, 0, 0, 0, 0, 0, 0.5f}},
      {"exposure beyond", {12.0f, 0, 0, 0, 0, 0, 0.5f}},
      {"contrast up", {0, 60.0f, 0, 0, 0, 0, 0.5f}},
      {"contrast down", {0, -70.0f, 0, 0, 0, 0, 0.5f}},
      {"contrast pivot 0", {0, 100.0f, 0, 0, 0, 0, 0.0f}},
      {"contrast pivot 1", {0, -100.0f, 0, 0, 0, 0, 1.0f}},
      {"highlights", {0, 0, 80.0f, 0, 0, 0, 0.5f}},
      {"highlights down", {0, 0, -80.0f, 0, 0, 0, 0.5f}},
      {"shadows", {0, 0, 0, 100.0f, 0, 0, 0.5f}},
      {"shadows down", {0, 0, 0, -60.0f, 0, 0, 0.5f}},
      {"whites", {0, 0, 0, 0, 100.0f, 0, 0.5f}},
      {"whites down", {0, 0, 0, 0, -100.0f, 0, 0.5f}},
      {"blacks", {0, 0, 0, 0, 0, 100.0f, 0.5f}},
      {"all", {0.7f, 35.0f, -40.0f, 25.0f, 30.0f, -20.0f, 0.4f}},
      {"all down", {-0.3f, -45.0f, 60.0f, -50.0f, -30.0f, 40.0f, 0.6f}},
  };
  for (const Space space : {Space::Encoded, Space::Linear}) {
    const ImageBuf src = sample_frame(97, 31, space);
    for (const Case& c : cases) {
      recipe::Recipe r;
      r.basicTone = c.tone;
      expect_close(gpu->render_at(src, r, 0, 30.0f), pipeline::render_at(src, r, 0, 30.0f),
                   std::string(c.name) + (space == Space::Linear ? " (linear)" : ""));
    }
  }
}

TEST(GpuRender, NeutralRecipeIsTheSourceEncoded) {
  REQUIRE_GPU(gpu);
  const ImageBuf src = sample_frame(16, 4, Space::Linear);
  recipe::Recipe r;
  r.basicTone.exposure = 2.0f;
  r.masterMix = 0.0f;
  const ImageBuf want = src.in_space(Space::Encoded);
  for (const recipe::Recipe& recipe : {recipe::Recipe{}, r}) {
    const ImageBuf got = gpu->render_at(src, recipe, 0, 30.0f);
    ASSERT_EQ(got.data.size(), want.data.size());
    EXPECT_EQ(got.space, Space::Encoded);
    for (std::size_t i = 0; i < got.data.size(); ++i) {
      ASSERT_EQ(std::bit_cast<std::uint32_t>(got.data[i]), std::bit_cast<std::uint32_t>(want.data[i]));
    }
  }
}

// The master blend, fill, source format, events (of events too) and the CPU modules
// around the device's steps: every factory preset at three frames.
TEST(GpuRender, FactoryPresetsAgreeWithTheCpu) {
  REQUIRE_GPU(gpu);
  const ImageBuf src = sample_frame(48, 27, Space::Encoded);
  for (const recipe::Recipe& preset : presets::factory_presets()) {
    for (const std::int64_t frame : {0, 1, 59}) {
      expect_close(gpu->render_at(src, preset, frame, 30.0f),
                   pipeline::render_at(src, preset, frame, 30.0f),
                   preset.id + " frame " + std::to_string(frame));
    }
  }
}

TEST(GpuRender, BlendsAndEventsAgreeWithTheCpu) {
  REQUIRE_GPU(gpu);
  const ImageBuf src = sample_frame(33, 17, Space::Encoded);
  recipe::Recipe r;
  r.basicTone.contrast = 40.0f;
  r.basicTone.exposure = 0.5f;
  r.masterMix = 0.6f;
  recipe::Recipe event;
  event.basicTone.shadows = 50.0f;
  event.masterBlend = recipe::MasterBlend::Screen;
  recipe::Recipe nested;  // never rendered
  nested.basicTone.exposure = -5.0f;
  event.events.push_back(nested);
  r.events.push_back(event);
  for (const recipe::MasterBlend mode :
       {recipe::MasterBlend::Normal, recipe::MasterBlend::Screen, recipe::MasterBlend::Add,
        recipe::MasterBlend::Multiply, recipe::MasterBlend::Lighten}) {
    r.masterBlend = mode;
    expect_close(gpu->render_at(src, r, 3, 30.0f), pipeline::render_at(src, r, 3, 30.0f),
                 "blend " + std::to_string(int(mode)));
  }
}

TEST(GpuRender, ThreadsRenderAlike) {
  REQUIRE_GPU(gpu);
  const ImageBuf src = sample_frame(40, 20, Space::Encoded);
  recipe::Recipe r;
  r.basicTone.exposure = 1.0f;
  r.basicTone.contrast = -30.0f;
  const ImageBuf here = gpu->render_at(src, r, 0, 30.0f);
  std::vector<ImageBuf> there(3);
  std::vector<std::thread> threads;
  for (ImageBuf& out : there) {
    threads.emplace_back([&] {
      Gpu* own = thread_gpu();
      if (own != nullptr) out = own->render_at(src, r, 0, 30.0f);
    });
  }
  for (std::thread& t : threads) t.join();
  for (const ImageBuf& out : there) {
    ASSERT_EQ(out.data.size(), here.data.size());
    for (std::size_t i = 0; i < out.data.size(); ++i) {
      ASSERT_EQ(std::bit_cast<std::uint32_t>(out.data[i]), std::bit_cast<std::uint32_t>(here.data[i]));
    }
  }
}

// Grain layers of every distribution, shape, placement and blend mode, with and without
// monochrome and correlation, against the CPU module on the same encoded frame.
TEST(GpuGrain, AgreesWithTheCpuModule) {
  REQUIRE_GPU(gpu);
  using noise::BlendMode;
  using noise::Distribution;
  using noise::Placement;
  using noise::Shape;
  struct Case {
    const char* name;
    noise::NoiseLayer layer;
  };
  std::vector<Case> cases;
  const auto add = [&](const char* name, auto&& edit) {
    noise::NoiseLayer l;
    l.intensity = 0.6f;
    edit(l);
    cases.push_back({name, l});
  };
  add("default", [](noise::NoiseLayer&) {});
  add("uniform overlay", [](noise::NoiseLayer& l) {
    l.distribution = Distribution::Uniform;
    l.blend = BlendMode::Overlay;
  });
  add("poisson add colour", [](noise::NoiseLayer& l) {
    l.distribution = Distribution::PoissonLike;
    l.blend = BlendMode::Add;
    l.monochrome = 0.3f;
  });
  add("salt pepper correlated", [](noise::NoiseLayer& l) {
    l.distribution = Distribution::SaltPepper;
    l.monochrome = 0.0f;
    l.channelCorrelation = 0.5f;
    l.scale = 0.2f;
  });
  add("fbm multiply", [](noise::NoiseLayer& l) {
    l.distribution = Distribution::Fbm;
    l.blend = BlendMode::Multiply;
    l.octaves = 0;
    l.roughness = 0.8f;
  });
  add("clumped correlated", [](noise::NoiseLayer& l) {
    l.shape = Shape::Clumped;
    l.monochrome = 0.0f;
    l.channelCorrelation = 1.0f;
  });
  add("streak shadows", [](noise::NoiseLayer& l) {
    l.shape = Shape::HorizontalStreak;
    l.placement = Placement::Shadows;
    l.angle = 30.0f;
    l.anisotropy = 0.5f;
  });
  add("needle midtones", [](noise::NoiseLayer& l) {
    l.shape = Shape::Needle;
    l.placement = Placement::Midtones;
    l.scaleWithImage = false;
    l.scale = 3.0f;
  });
  add("highlights", [](noise::NoiseLayer& l) { l.placement = Placement::Highlights; });
  add("custom inverted", [](noise::NoiseLayer& l) {
    l.placement = Placement::Custom;
    l.customLow = 0.3f;
    l.customHigh = 0.6f;
    l.customInvert = true;
    l.perChannelSize = {0.5f, 1.0f, 2.0f};
    l.perChannelIntensity = {1.0f, 0.5f, 2.0f};
    l.monochrome = 0.5f;
  });
  add("held frames", [](noise::NoiseLayer& l) {
    l.holdFrames = 2;
    l.temporalSpeed = 1.5f;
  });
  const ImageBuf src = sample_frame(97, 31, Space::Encoded);
  for (const Case& c : cases) {
    for (const std::int64_t frame : {0, 7}) {
      for (const float amount : {1.0f, 1.7f}) {
        ImageBuf cpu = src;
        grain::apply(cpu, c.layer, ModuleCall::at(amount, frame, 30.0f));
        auto on_device = gpu->upload(src);
        ASSERT_TRUE(on_device.has_value());
        ASSERT_TRUE(gpu->grain(*on_device, c.layer, frame, amount));
        const auto got = gpu->download(*on_device);
        ASSERT_TRUE(got.has_value());
        expect_close(*got, cpu, std::string(c.name) + " frame " + std::to_string(frame));
      }
    }
  }
}

// A step the device fails ends the render's use of the picture there: the device lets
// it go at once (the render runs again on the CPU and never asks for it back), so no
// picture stays in device memory after the render.
TEST(GpuDevice, FailedStepLetsThePictureGo) {
  REQUIRE_GPU(gpu);
  pipeline::Accelerator& device = *gpu;
  tone::BasicTone tone;
  tone.exposure = 1.0f;
  ASSERT_TRUE(device.take(sample_frame(8, 8, Space::Encoded)));
  EXPECT_FALSE(device.run(pipeline::ToneStep{tone}));  // basic tone wants linear light
  EXPECT_FALSE(device.give_back().has_value());
  EXPECT_FALSE(device.run(pipeline::EncodeStep{}));  // nothing held
  // The next render's picture is taken afresh.
  const ImageBuf linear = sample_frame(8, 8, Space::Linear);
  ASSERT_TRUE(device.take(linear));
  ASSERT_TRUE(device.run(pipeline::ToneStep{tone}));
  const std::optional<ImageBuf> back = device.give_back();
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->width, 8u);
  EXPECT_FALSE(device.give_back().has_value());
}

TEST(GpuGrain, QuietLayerLeavesThePictureAndLinearIsRefused) {
  REQUIRE_GPU(gpu);
  const ImageBuf src = sample_frame(16, 4, Space::Encoded);
  auto on_device = gpu->upload(src);
  ASSERT_TRUE(on_device.has_value());
  noise::NoiseLayer quiet;  // intensity 0
  ASSERT_TRUE(gpu->grain(*on_device, quiet, 3, 1.0f));
  noise::NoiseLayer loud;
  loud.intensity = 1.0f;
  ASSERT_TRUE(gpu->grain(*on_device, loud, 3, 0.0f));  // amount 0
  const auto back = gpu->download(*on_device);
  ASSERT_TRUE(back.has_value());
  for (std::size_t i = 0; i < src.data.size(); ++i) {
    ASSERT_EQ(std::bit_cast<std::uint32_t>(back->data[i]), std::bit_cast<std::uint32_t>(src.data[i]));
  }
  auto linear = gpu->upload(src.in_space(Space::Linear));
  ASSERT_TRUE(linear.has_value());
  EXPECT_FALSE(gpu->grain(*linear, loud, 0, 1.0f));
}

}  // namespace
}  // namespace kinoro::gpu

namespace kinoro::gpu {
namespace {

// The row kernel against the row function the CPU stage is proved equal to, over the
// band limit, sharpening, ringing (up to its sixteen terms) and smear; a quiet module
// leaves the plane alone.
TEST(GpuLumaBand, AgreesWithTheCpuRows) {
  REQUIRE_GPU(gpu);
  struct Case {
    std::size_t w, h;
    float sharpen, ringing, power, smear, signal;
  };
  for (const Case c : {Case{96, 6, 0.8f, 0.9f, 4.0f, 0.6f, 0.7f},
                       Case{33, 4, 0.0f, 1.0f, 8.0f, 0.0f, 1.0f},
                       Case{640, 9, 0.5f, 0.2f, 2.5f, 1.0f, 0.3f}}) {
    vhs::VhsParams params;
    params.macro.signalQuality = c.signal;
    params.advanced.sharpenIntensity = c.sharpen;
    params.advanced.ringingIntensity = c.ringing;
    params.advanced.ringingPower = c.power;
    params.advanced.lumaSmear = c.smear;
    const ModuleCall call = ModuleCall::at(1.0f, 12, 25.0f);
    const std::optional<vhs::LumaBandValues> values =
        vhs::luma_band_values(params, call, c.w, c.h);
    ASSERT_TRUE(values.has_value());
    std::vector<float> plane(c.w * c.h);
    for (std::size_t k = 0; k < plane.size(); ++k) {
      plane[k] = 0.5f + 0.5f * std::sin(0.21f * static_cast<float>(k)) +
                 (k % 17 < 5 ? 0.3f : 0.0f);
    }
    std::vector<float> expected = plane;
    std::vector<float> copy(c.w), scratch(c.w);
    for (std::size_t y = 0; y < c.h; ++y) {
      float* row = expected.data() + y * c.w;
      copy.assign(row, row + c.w);
      vhs::luma_band_row(row, copy.data(), scratch.data(), c.w, *values);
    }
    std::optional<GpuPlanes> planes = gpu->upload_plane(plane.data(), c.w, c.h);
    ASSERT_TRUE(planes.has_value());
    ASSERT_TRUE(gpu->vhs_luma_band(*planes, params, call));
    const std::optional<std::vector<float>> got = gpu->download_plane(*planes);
    ASSERT_TRUE(got.has_value());
    float worst = 0.0f;
    for (std::size_t k = 0; k < plane.size(); ++k) {
      worst = std::max(worst, std::fabs((*got)[k] - expected[k]));
    }
    EXPECT_LT(worst, kMaxAbs) << c.w << "x" << c.h;
    EXPECT_NE(expected, plane);  // the case does change the rows
  }

  vhs::VhsParams quiet;  // neutral: the module would not run
  std::vector<float> plane(64 * 4, 0.25f);
  std::optional<GpuPlanes> planes = gpu->upload_plane(plane.data(), 64, 4);
  ASSERT_TRUE(planes.has_value());
  ASSERT_TRUE(gpu->vhs_luma_band(*planes, quiet, ModuleCall::at(1.0f, 0, 25.0f)));
  EXPECT_EQ(*gpu->download_plane(*planes), plane);
}

}  // namespace
}  // namespace kinoro::gpu
