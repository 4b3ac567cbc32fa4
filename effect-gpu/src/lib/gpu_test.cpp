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
#include <variant>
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

// Samples whose 8-bit values differ by more than kMaxByteStep.
std::size_t samples_beyond_the_byte_step(const ImageBuf& a, const ImageBuf& b) {
  const std::vector<std::uint8_t> x = a.to_rgba8();
  const std::vector<std::uint8_t> y = b.to_rgba8();
  std::size_t beyond = 0;
  for (std::size_t i = 0; i < x.size(); ++i) beyond += std::abs(x[i] - y[i]) > kMaxByteStep ? 1 : 0;
  return beyond;
}

// Random recipes with a glitch module whose renders on the device passed the bound above,
// each at its frame. The glitch's posterisation and pixel sort are step functions of the
// picture: where the device's last bits put a sample on the other side of a level's edge,
// of the sort threshold or of a nearly equal luma in its run, that sample comes out a whole
// step apart. With those two stages at rest the bound holds; with them, at most one sample
// in five hundred passes it.
TEST(GpuRender, GlitchStepsPassTheBoundOnlyAtFewSamples) {
  REQUIRE_GPU(gpu);
  struct Case {
    std::int64_t frame;
    const char* recipe;
  };
  const Case cases[] = {
      {72, R"({"schemaVersion":1,"id":"random","name":"Random","seed":2202936136,"basicTone":{"exposure":-0.795464516,"contrast":-48.3379631,"highlights":-26.1634216,"shadows":14.0200348},"modules":[{"type":"camcorder","params":{"macro":{"sensorSmear":0.417892545,"sharpening":0.00504776649,"chromaDetail":0.18207626,"noise":0.91000849,"lens":0.103964724,"videoGamma":0.34287557,"autoExposure":0.51564163,"whiteBalance":0.538397193}}},{"type":"film","params":{"macro":{"halation":0.117785648,"bloom":0.497468919,"dust":0.222955108,"scratches":0.593203545,"lightLeak":0.400841266,"gateWeave":0.828461051,"softness":0.279948473,"flicker":0.936727345}}},{"type":"vhs","params":{"macro":{"signalQuality":0.0571278445,"colorBleed":0.0872281045,"tapeWear":0.250410289,"tracking":0.812687099,"noise":0.470429093,"jitter":0.320163101,"dropouts":0.170008808,"scanlines":0.989399612,"noiseBalance":0.442662627,"snow":0.275478005},"condition":{"amount":0.206585824,"periodSeconds":0.624137044}}},{"type":"glitch","params":{"macro":{"channelSplit":0.333151937,"sliceDisplace":0.62802434,"blockDisplace":0.277227432,"tear":0.17713657,"pixelSort":0.777814865,"posterize":0.225219622,"compression":0.99727422,"echo":0.232350275,"strobe":0.358086854,"seek":0.128356814},"seed":2096172251}}]})"},
      {53, R"({"schemaVersion":1,"id":"random","name":"Random","seed":1503215013,"basicTone":{"exposure":0.0447392464,"contrast":46.51474,"highlights":2.26854706,"shadows":15.0896072},"modules":[{"type":"camcorder","params":{"macro":{"sensorSmear":0.487389654,"sharpening":0.57977283,"chromaDetail":0.901872158,"noise":0.759631991,"lens":0.821357131,"videoGamma":0.181500897,"autoExposure":0.907770097,"whiteBalance":0.778760552}}},{"type":"grain","params":{"intensity":0.856810331}},{"type":"glitch","params":{"macro":{"channelSplit":0.421732128,"sliceDisplace":0.0897502676,"blockDisplace":0.889528573,"tear":0.705842912,"pixelSort":0.183578432,"posterize":0.0268879198,"compression":0.473395705,"echo":0.593703806,"strobe":0.836054742,"seek":0.681519032},"seed":293358247}}]})"},
      {19, R"({"schemaVersion":1,"id":"random","name":"Random","seed":2420768618,"basicTone":{"exposure":0.103443265,"contrast":-26.0661507,"highlights":1.91516876,"shadows":35.977272},"modules":[{"type":"camcorder","params":{"macro":{"sensorSmear":0.263743788,"sharpening":0.753499687,"chromaDetail":0.849884212,"noise":0.254503906,"lens":0.444255829,"videoGamma":0.335529029,"autoExposure":0.998128831,"whiteBalance":0.93916142}}},{"type":"grain","params":{"intensity":0.131908759}},{"type":"glitch","params":{"macro":{"channelSplit":0.534080744,"sliceDisplace":0.796661198,"blockDisplace":0.298790932,"tear":0.135777414,"pixelSort":0.015626438,"posterize":0.452376068,"compression":0.680476606,"echo":0.00412780559,"strobe":0.304677188,"seek":0.260638922},"seed":2106536930}}]})"},
      {51, R"({"schemaVersion":1,"id":"random","name":"Random","seed":743421842,"basicTone":{"exposure":-0.743085146,"contrast":37.2997208,"highlights":-7.15698624,"shadows":27.1908875},"modules":[{"type":"camcorder","params":{"macro":{"sensorSmear":0.0118258633,"sharpening":0.95931679,"chromaDetail":0.712553918,"noise":0.372299761,"lens":0.0583408028,"videoGamma":0.666442335,"autoExposure":0.688642144,"whiteBalance":0.985149801}}},{"type":"film","params":{"macro":{"halation":0.414713919,"bloom":0.252604187,"dust":0.876238048,"scratches":0.900166631,"lightLeak":0.0875611231,"gateWeave":0.496204704,"softness":0.31973058,"flicker":0.365815222}}},{"type":"glitch","params":{"macro":{"channelSplit":0.833841562,"sliceDisplace":0.0497736968,"blockDisplace":0.24645561,"tear":0.0415752083,"pixelSort":0.994989932,"posterize":0.00890538748,"compression":0.504036367,"echo":0.299191684,"strobe":0.666451335,"seek":0.692674041},"seed":2407388861}}]})"},
  };
  const ImageBuf src = sample_frame(96, 54, Space::Encoded);
  for (const Case& c : cases) {
    recipe::Recipe r;
    recipe::RecipeError error;
    ASSERT_TRUE(recipe::Recipe::from_json(c.recipe, r, error)) << error.display();
    const std::string what = "frame " + std::to_string(c.frame);
    const ImageBuf on_device = gpu->render_at(src, r, c.frame, 30.0f);
    const ImageBuf on_cpu = pipeline::render_at(src, r, c.frame, 30.0f);
    EXPECT_LE(samples_beyond_the_byte_step(on_device, on_cpu) * 500, on_cpu.data.size()) << what;
    for (recipe::Module& m : r.modules) {
      if (auto* glitch = std::get_if<glitch::GlitchParams>(&m.params)) {
        glitch->macro.posterize = 0.0f;
        glitch->macro.pixelSort = 0.0f;
      }
    }
    expect_close(gpu->render_at(src, r, c.frame, 30.0f), pipeline::render_at(src, r, c.frame, 30.0f),
                 what + " without the step stages");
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
