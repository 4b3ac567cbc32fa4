// The OBVARA STUDIO OpenFX image-effect plug-in: the two exported entry points, the action
// dispatcher and the actions. The host is reached only through its property, parameter
// and image-effect suites; the engine only through its C interface.

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "edits.h"
#include "kinoro.h"
#include "kinoro/common/spare_pool.h"
#include "log.h"
#include "ofx_api.h"
#include "pixels.h"
#include "presets.h"
#include "tables.h"

namespace obvara {
namespace {

OfxHost* gHost = nullptr;
// The suite pointers stay NULL until a load has found all three suites; mainEntry takes a non-NULL
// gProp as the sign that actions may call them.
const OfxPropertySuiteV1* gProp = nullptr;
const OfxParameterSuiteV1* gParam = nullptr;
const OfxImageEffectSuiteV1* gEffect = nullptr;

// Options of kn_preset and kn_overlay, rebuilt by every load.
std::vector<Preset> gPresets;
// A choice parameter stores a position in these lists, and frame_recipe uses that value as the
// index, so the order must be the one describe_in_context gave the host.
std::vector<Preset> gOverlays;

// The engine keeps the memory of its last frames for the next ones until it has stood idle
// a moment; a host that has closed every instance, or unloads the plug-in, will render
// none soon, and gets it back at once.
std::atomic<int> gInstances{0};
void give_back_spare_frames() { kinoro::spare::process_pool().release_spares(); }

// ---- Load and unload ----

OfxStatus load() {
  if (gHost == nullptr || gHost->fetchSuite == nullptr) return kOfxStatErrMissingHostFeature;
  const auto* prop = static_cast<const OfxPropertySuiteV1*>(
      gHost->fetchSuite(gHost->host, kOfxPropertySuite, 1));
  const auto* param = static_cast<const OfxParameterSuiteV1*>(
      gHost->fetchSuite(gHost->host, kOfxParameterSuite, 1));
  const auto* effect = static_cast<const OfxImageEffectSuiteV1*>(
      gHost->fetchSuite(gHost->host, kOfxImageEffectSuite, 1));
  // All three suites are checked before any global is set, so a load that fails here does not
  // leave a partial set behind.
  if (prop == nullptr || param == nullptr || effect == nullptr) {
    return kOfxStatErrMissingHostFeature;
  }
  gProp = prop;
  gParam = param;
  gEffect = effect;

  char* index = kn_preset_index();
  std::string text = index != nullptr ? index : "";
  kn_string_free(index);
  // The index text is copied and the engine's string handed back first. A missing index is passed
  // on as NULL, which keeps it distinct from an empty text.
  rebuild_choice_lists(gPresets, gOverlays, index != nullptr ? text.c_str() : nullptr);
  return kOfxStatOK;
}

OfxStatus unload() {
  gPresets.clear();
  give_back_spare_frames();
  return kOfxStatOK;
}

// ---- Describe ----

OfxPropertySetHandle effect_properties(OfxImageEffectHandle effect) {
  OfxPropertySetHandle props = nullptr;
  gEffect->getPropertySet(effect, &props);
  return props;
}

OfxStatus describe(OfxImageEffectHandle effect) {
  OfxPropertySetHandle props = effect_properties(effect);
  gProp->propSetString(props, kOfxPropLabel, 0, kEffectLabel);
  gProp->propSetString(props, kOfxImageEffectPluginPropGrouping, 0, kEffectGrouping);
  gProp->propSetString(props, kOfxImageEffectPropSupportedContexts, 0,
                       kOfxImageEffectContextFilter);
  gProp->propSetString(props, kOfxImageEffectPropSupportedContexts, 1,
                       kOfxImageEffectContextGeneral);
  gProp->propSetString(props, kOfxImageEffectPropSupportedPixelDepths, 0, kOfxBitDepthFloat);
  gProp->propSetString(props, kOfxImageEffectPropSupportedPixelDepths, 1, kOfxBitDepthShort);
  gProp->propSetString(props, kOfxImageEffectPropSupportedPixelDepths, 2, kOfxBitDepthByte);
  // Without tiles the host hands over whole images, which render relies on: it gives the engine
  // the full width and height of the source.
  gProp->propSetInt(props, kOfxImageEffectPropSupportsTiles, 0, 0);
  gProp->propSetInt(props, kOfxImageEffectPropSupportsMultiResolution, 0, 1);
  // Render fetches both images at the render time only, so the host need not prepare neighbouring
  // frames.
  gProp->propSetInt(props, kOfxImageEffectPropTemporalClipAccess, 0, 0);
  gProp->propSetInt(props, kOfxImageEffectPropMultipleClipDepths, 0, 0);
  gProp->propSetInt(props, kOfxImageEffectPropSupportsMultipleClipPARs, 0, 0);
  gProp->propSetInt(props, kOfxImageEffectPluginPropSingleInstance, 0, 0);
  // The host may run several renders at once, even on one instance. Render therefore keeps its
  // working values in locals; what renders share is the two lists, which they only read, the
  // instance's recipe cache, the engine and its pool, and the log.
  gProp->propSetString(props, kOfxImageEffectPluginRenderThreadSafety, 0,
                       kOfxImageEffectRenderFullySafe);
  // Every render processes the whole frame on the engine's own workers, so a host that
  // split one frame over several threads would pay for the frame once per thread.
  gProp->propSetInt(props, kOfxImageEffectPluginPropHostFrameThreading, 0, 0);
  // The engine renders whole frames by their index: asked for each field of an interlaced
  // frame, it would render the frame twice, the second field (time N + 0.5) as frame
  // N + 1. With 0 the host asks once per frame, unless a parameter is animated.
  gProp->propSetInt(props, kOfxImageEffectPluginPropFieldRenderTwiceAlways, 0, 0);
  return kOfxStatOK;
}

// Source and output are declared alike. The supported components are an indexed property, so each
// further format needs the next free index.
void define_clip(OfxImageEffectHandle effect, const char* name) {
  OfxPropertySetHandle props = nullptr;
  gEffect->clipDefine(effect, name, &props);
  gProp->propSetString(props, kOfxImageEffectPropSupportedComponents, 0, kOfxImageComponentRGBA);
  gProp->propSetString(props, kOfxImageEffectPropSupportedComponents, 1, kOfxImageComponentRGB);
  gProp->propSetInt(props, kOfxImageEffectPropSupportsTiles, 0, 0);
}

// Returns the property set of the new parameter for the caller to fill in. The name is the key by
// which HostParams finds the parameter again at render time, so both sides must use the same
// constant.
OfxPropertySetHandle define_param(OfxParamSetHandle params, const char* type, const char* name) {
  OfxPropertySetHandle props = nullptr;
  gParam->paramDefine(params, type, name, &props);
  return props;
}

// Options are written at indexes 0, 1, 2 and so on, which makes the value of the parameter equal
// to the position in the list. The default is position 0, which isIdentity reads as nothing chosen
// for the preset and the overlay.
void define_choice(OfxParamSetHandle params, const char* name, const char* label,
                   const char* hint, const std::vector<const char*>& options) {
  OfxPropertySetHandle props = define_param(params, kOfxParamTypeChoice, name);
  gProp->propSetString(props, kOfxPropLabel, 0, label);
  gProp->propSetString(props, kOfxParamPropHint, 0, hint);
  for (std::size_t i = 0; i < options.size(); ++i) {
    gProp->propSetString(props, kOfxParamPropChoiceOption, static_cast<int>(i), options[i]);
  }
  gProp->propSetInt(props, kOfxParamPropDefault, 0, 0);
}

// The pointers lead into the strings of the list and own nothing: they hold only while the list is
// neither changed nor destroyed. The calls below use them up within one statement.
std::vector<const char*> labels_of(const std::vector<Preset>& list) {
  std::vector<const char*> labels;
  for (const Preset& p : list) labels.push_back(p.label.c_str());
  return labels;
}

// The same clips and parameters in every context.
OfxStatus describe_in_context(OfxImageEffectHandle effect) {
  define_clip(effect, kSourceClip);
  define_clip(effect, kOutputClip);

  OfxParamSetHandle params = nullptr;
  gEffect->getParamSet(effect, &params);
  define_choice(params, kPresetParam, "Preset", kPresetHint, labels_of(gPresets));
  define_choice(params, kOverlayParam, "Overlay", kOverlayHint, labels_of(gOverlays));
  define_choice(params, kBlendParam, "Blend", kBlendHint,
                std::vector<const char*>(std::begin(kBlendLabels), std::end(kBlendLabels)));

  OfxPropertySetHandle mix = define_param(params, kOfxParamTypeDouble, kMixParam);
  gProp->propSetString(mix, kOfxPropLabel, 0, "Mix");
  gProp->propSetString(mix, kOfxParamPropHint, 0, kMixHint);
  // Plain tells the host that the number has no unit, so it is not to be treated as an angle, a
  // time or a distance.
  gProp->propSetString(mix, kOfxParamPropDoubleType, 0, kOfxParamDoubleTypePlain);
  // A new instance starts at full strength. At the other end, a mix of 0 makes isIdentity answer
  // with the source clip.
  gProp->propSetDouble(mix, kOfxParamPropDefault, 0, 1.0);
  gProp->propSetDouble(mix, kOfxParamPropMin, 0, 0.0);
  gProp->propSetDouble(mix, kOfxParamPropMax, 0, 1.0);
  gProp->propSetDouble(mix, kOfxParamPropDisplayMin, 0, 0.0);
  gProp->propSetDouble(mix, kOfxParamPropDisplayMax, 0, 1.0);

  // Groups are defined before the trims, because each trim names its group as parent and that name
  // should already exist.
  for (const Group& group : kGroups) {
    OfxPropertySetHandle props = define_param(params, kOfxParamTypeGroup, group.name);
    gProp->propSetString(props, kOfxPropLabel, 0, group.label);
  }
  for (const Trim& trim : kTrims) {
    OfxPropertySetHandle props = define_param(params, kOfxParamTypeDouble, trim.param);
    gProp->propSetString(props, kOfxPropLabel, 0, trim.label);
    gProp->propSetString(props, kOfxParamPropParent, 0, trim.group);
    gProp->propSetString(props, kOfxParamPropHint, 0, kTrimHint);
    gProp->propSetString(props, kOfxParamPropDoubleType, 0, kOfxParamDoubleTypePlain);
    gProp->propSetDouble(props, kOfxParamPropDefault, 0, 0.0);
    gProp->propSetDouble(props, kOfxParamPropMin, 0, kTrimMin);
    gProp->propSetDouble(props, kOfxParamPropMax, 0, kTrimMax);
    // The display range equals the permitted range, so the slider reaches every value that can be
    // typed.
    gProp->propSetDouble(props, kOfxParamPropDisplayMin, 0, kTrimMin);
    gProp->propSetDouble(props, kOfxParamPropDisplayMax, 0, kTrimMax);
    gProp->propSetDouble(props, kOfxParamPropIncrement, 0, kTrimIncrement);
    gProp->propSetInt(props, kOfxParamPropDigits, 0, kTrimDigits);
  }
  return kOfxStatOK;
}

// ---- Instances ----

InstanceData* instance_data(OfxPropertySetHandle props) {
  // Gives NULL when the host stores no address for the instance. The data belongs to the plug-in:
  // create_instance allocates it and destroy_instance deletes it, so callers only borrow it.
  void* data = nullptr;
  gProp->propGetPointer(props, kOfxPropInstanceData, 0, &data);
  return static_cast<InstanceData*>(data);
}

OfxStatus create_instance(OfxImageEffectHandle effect) {
  OfxPropertySetHandle props = effect_properties(effect);
  auto* data = new InstanceData();
  if (gProp->propSetPointer(props, kOfxPropInstanceData, 0, data) != kOfxStatOK) {
    delete data;  // the host keeps no address: renders then go without a cache
  }
  // Counted even when the address could not be stored, because destroy_instance lowers the count
  // in either case.
  ++gInstances;
  return kOfxStatOK;
}

OfxStatus destroy_instance(OfxImageEffectHandle effect) {
  OfxPropertySetHandle props = effect_properties(effect);
  // Deleting NULL does nothing, which covers an instance whose address was never stored. The
  // property is cleared next, so that no later read finds the freed address.
  delete instance_data(props);
  gProp->propSetPointer(props, kOfxPropInstanceData, 0, nullptr);
  // The decrement and its result are one atomic step: if two instances are destroyed at once, the
  // count goes 2, 1, 0 and just one of the calls sees 0.
  if (--gInstances == 0) give_back_spare_frames();
  return kOfxStatOK;
}

OfxStatus clip_preferences(OfxPropertySetHandle outArgs) {
  // Tells the host that the output can change from frame to frame even when the source and the
  // parameters stand still, so one result must not be reused for a whole still clip. Render passes
  // the frame index to the engine.
  gProp->propSetInt(outArgs, kOfxImageEffectFrameVarying, 0, 1);
  return kOfxStatOK;
}

// Parameter values at one time; a parameter that cannot be had reads as 0.
class HostParams final : public ParamReader {
 public:
  // The time is fixed here, so that all values read through one object belong to the same moment,
  // even when parameters are animated.
  HostParams(OfxImageEffectHandle effect, double time) : time_(time) {
    gEffect->getParamSet(effect, &set_);
  }
  // The handle of a parameter, or NULL.
  OfxParamHandle handle(const char* name) const {
    OfxParamHandle param = nullptr;
    if (gParam->paramGetHandle(set_, name, &param, nullptr) != kOfxStatOK) return nullptr;
    return param;
  }
  double double_of(OfxParamHandle param) const {
    double value = 0.0;
    // The suite function takes variable arguments, so the compiler cannot check the pointer: it
    // must point to a double for a double parameter and to an int for a choice. The value starts
    // at 0 in case the call writes nothing.
    if (param != nullptr) gParam->paramGetValueAtTime(param, time_, &value);
    return value;
  }
  int int_of(OfxParamHandle param) const {
    int value = 0;
    if (param != nullptr) gParam->paramGetValueAtTime(param, time_, &value);
    return value;
  }
  double get_double(const char* name) override { return double_of(handle(name)); }
  int get_int(const char* name) override { return int_of(handle(name)); }

 private:
  OfxParamSetHandle set_ = nullptr;
  double time_;
};

// Identity (reply 0, naming the source clip at the same time) when neither a preset nor
// an overlay is chosen, or the effect's strength is zero; else the host must render.
OfxStatus isIdentity(OfxImageEffectHandle effect, OfxPropertySetHandle inArgs,
                     OfxPropertySetHandle outArgs) {
  double time = 0.0;
  gProp->propGetDouble(inArgs, kOfxPropTime, 0, &time);
  const HostParams params(effect, time);
  bool identity;
  OfxParamHandle preset = params.handle(kPresetParam);
  OfxParamHandle overlay = nullptr;
  // The overlay is looked up only when no preset is chosen, and a missing parameter counts as not
  // chosen. With preset 0 and overlay 0 the answer is identity whatever the trims say; with preset
  // 0 and overlay 2 the mix decides.
  if ((preset == nullptr || params.int_of(preset) == 0) &&
      ((overlay = params.handle(kOverlayParam)) == nullptr || params.int_of(overlay) < 1)) {
    identity = true;
  } else if (OfxParamHandle mix = params.handle(kMixParam)) {
    identity = params.double_of(mix) <= kNoChange;  // NaN renders
  } else {
    identity = true;
  }
  if (!identity) return kOfxStatReplyDefault;
  gProp->propSetString(outArgs, kOfxPropName, 0, kSourceClip);
  gProp->propSetDouble(outArgs, kOfxPropTime, 0, time);
  return kOfxStatOK;
}

// ---- Render ----

// The recipe of the frame: the parameters at its time through the instance's cache.
std::string frame_recipe(OfxImageEffectHandle effect, double time) {
  HostParams params(effect, time);
  const int preset = params.get_int(kPresetParam);
  // A value outside the list falls back to the bypass id instead of reading past the end: with 5
  // presets, 4 takes the last one, while 5 and -1 give the bypass.
  const std::string preset_id = preset >= 0 && static_cast<std::size_t>(preset) < gPresets.size()
                                    ? gPresets[static_cast<std::size_t>(preset)].id
                                    : std::string(kBypassId);
  const std::string edits = buildEdits(params);
  const int overlay = params.get_int(kOverlayParam);
  // Position 0 stands for no overlay, so the range starts at 1. With 3 entries, 1 and 2 give an
  // id, while 0 and 3 give an empty string.
  const std::string overlay_id = overlay >= 1 && static_cast<std::size_t>(overlay) < gOverlays.size()
                                     ? gOverlays[static_cast<std::size_t>(overlay)].id
                                     : std::string();
  // The instance data may be NULL here, when create_instance could not store it.
  return lookup_recipe(instance_data(effect_properties(effect)), preset_id, overlay_id, edits);
}

// Collects what the host says about one image. A property that cannot be read leaves its field as
// Plane sets it up, and render decides afterwards whether the result is usable. The pixel pointer
// stays the host's and is valid only until the image is released.
Plane readPlane(OfxPropertySetHandle image) {
  Plane plane;
  gProp->propGetPointer(image, kOfxImagePropData, 0, &plane.data);
  int bounds[4] = {0, 0, 0, 0};
  // OFX bounds are left, bottom, right and top, with the last two exclusive: 0, 0, 1920, 1080
  // describes 1920 by 1080 pixels.
  if (gProp->propGetIntN(image, kOfxImagePropBounds, 4, bounds) == kOfxStatOK) {
    plane.x1 = bounds[0];
    plane.y1 = bounds[1];
    plane.x2 = bounds[2];
    plane.y2 = bounds[3];
  }
  int row_bytes = 0;
  gProp->propGetInt(image, kOfxImagePropRowBytes, 0, &row_bytes);
  plane.rowBytes = row_bytes;
  char* text = nullptr;
  if (gProp->propGetString(image, kOfxImageEffectPropPixelDepth, 0, &text) == kOfxStatOK &&
      text != nullptr) {
    plane.depthName = text;
    plane.depth = depth_from_name(text);
  }
  // Reset before each query, so that a call which leaves it alone cannot pass off the previous
  // property's text as its own. The strings belong to the host and are not freed here.
  text = nullptr;
  if (gProp->propGetString(image, kOfxImageEffectPropComponents, 0, &text) == kOfxStatOK) {
    plane.components = components_from_name(text);
  }
  text = nullptr;
  if (gProp->propGetString(image, kOfxImageEffectPropPreMultiplication, 0, &text) ==
          kOfxStatOK &&
      text != nullptr) {
    // Only the exact premultiplied name sets this; opaque and unpremultiplied images both count as
    // not premultiplied.
    plane.premultiplied = std::strcmp(text, kOfxImageAlphaPremultiplied) == 0;
  }
  return plane;
}

// A host image held for one render and released on every way out.
class HeldImage {
 public:
  HeldImage() = default;
  // Copying is forbidden because two holders of one handle would release the same image twice.
  HeldImage(const HeldImage&) = delete;
  HeldImage& operator=(const HeldImage&) = delete;
  ~HeldImage() {
    // The handle is still NULL when the image was never obtained, and then there is nothing to
    // release.
    if (handle != nullptr) gEffect->clipReleaseImage(handle);
  }
  OfxPropertySetHandle handle = nullptr;
};

const char* premultiplication_word(const Plane& p) { return p.premultiplied ? "умнож" : "прямая"; }

// Tells once per process why a frame could not be processed in the host's memory.
void tell_direct_path_declined(const Plane& s, const Plane& o, const Window& w) {
  static std::mutex once;
  static bool told = false;
  // The lock covers both the test and the setting of the flag, so of several renders arriving
  // together only one writes the line.
  std::lock_guard<std::mutex> hold(once);
  if (told) return;
  told = true;
  logLine("ПРЯМОЙ ПУТЬ ОТКЛОНЁН: вход %s/%d/%s  выход %s/%d/%s  границы вх [%d %d %d %d] вых "
          "[%d %d %d %d]  окно [%d %d %d %d]",
          s.depthName.c_str(), s.components, premultiplication_word(s), o.depthName.c_str(),
          o.components, premultiplication_word(o), s.x1, s.y1, s.x2, s.y2, o.x1, o.y1, o.x2, o.y2,
          w.x1, w.y1, w.x2, w.y2);
}

// Has the plain function shape that write_back takes, with the effect handle travelling as the
// untyped argument. A host without an abort function counts as never asking to stop.
int host_abort(void* effect) {
  return gEffect->abort != nullptr ? gEffect->abort(static_cast<OfxImageEffectHandle>(effect)) : 0;
}

// Renders one frame by one of two paths. When the host's images fit, the engine reads the source
// and writes the output directly; otherwise the source is read into a borrowed float buffer, the
// engine works there, and write_back stores the result in the output image.
OfxStatus render(OfxImageEffectHandle effect, OfxPropertySetHandle inArgs) {
  double time = 0.0;
  gProp->propGetDouble(inArgs, kOfxPropTime, 0, &time);
  Window window;
  int edges[4] = {0, 0, 0, 0};
  if (gProp->propGetIntN(inArgs, kOfxImageEffectPropRenderWindow, 4, edges) == kOfxStatOK) {
    window = {edges[0], edges[1], edges[2], edges[3]};
  }

  OfxImageClipHandle source_clip = nullptr;
  OfxImageClipHandle output_clip = nullptr;
  gEffect->clipGetHandle(effect, kSourceClip, &source_clip, nullptr);
  gEffect->clipGetHandle(effect, kOutputClip, &output_clip, nullptr);
  if (source_clip == nullptr || output_clip == nullptr) return kOfxStatFailed;

  // Both holders live until render ends, so the plane pointers taken from them stay valid
  // throughout, and each early return or exception still releases what was obtained.
  HeldImage source_image;
  // The NULL region leaves the choice of area to the host instead of asking for a part of the
  // image.
  if (gEffect->clipGetImage(source_clip, time, nullptr, &source_image.handle) != kOfxStatOK ||
      source_image.handle == nullptr) {
    return kOfxStatFailed;
  }
  HeldImage output_image;
  if (gEffect->clipGetImage(output_clip, time, nullptr, &output_image.handle) != kOfxStatOK ||
      output_image.handle == nullptr) {
    return kOfxStatFailed;
  }

  const Plane src = readPlane(source_image.handle);
  const Plane dst = readPlane(output_image.handle);
  const std::int64_t width = plane_width(src);
  const std::int64_t height = plane_height(src);
  // The output is checked like the source: its pixels are written by its depth and
  // components.
  if (src.data == nullptr || dst.data == nullptr || width < 1 || height < 1 ||
      src.components == 0 || src.depth == kDepthUnknown || dst.components == 0 ||
      dst.depth == kDepthUnknown) {
    return kOfxStatFailed;
  }

  double clip_rate = 0.0;
  OfxPropertySetHandle clip_props = nullptr;
  gEffect->clipGetPropertySet(source_clip, &clip_props);
  // Without clip properties the rate stays 0, and frame_rate chooses what the engine receives.
  if (clip_props != nullptr) {
    gProp->propGetDouble(clip_props, kOfxImageEffectPropFrameRate, 0, &clip_rate);
  }
  const float rate = frame_rate(clip_rate);

  const std::string recipe = frame_recipe(effect, time);
  // An empty recipe means that none could be made, so the frame fails before the engine is called.
  if (recipe.empty()) return kOfxStatFailed;
  const std::int64_t frame = frame_index(time);
  const auto w = static_cast<std::uint32_t>(width);
  const auto h = static_cast<std::uint32_t>(height);

  if (direct_path_fits(src, dst, window)) {
    // OFX image data starts at the bottom row, hence the bottom-up flag. The alpha flag is taken
    // from the source image.
    const std::uint32_t flags = KN_F32_BOTTOM_UP | (src.premultiplied ? KN_F32_PREMULTIPLIED : 0u);
    const double start = now_ms();
    // Row lengths go to the engine in floats, not bytes: a packed RGBA float row of 1920 pixels
    // has 30720 bytes, which makes 7680.
    const std::int32_t status = kn_process_frame_f32_into(
        static_cast<const float*>(src.data), static_cast<std::uint32_t>(src.rowBytes / 4),
        static_cast<float*>(dst.data), static_cast<std::uint32_t>(dst.rowBytes / 4), w, h,
        recipe.c_str(), frame, flags, rate);
    const double engine_end = now_ms();
    logLine("кадр %-6lld %4dx%-4d прямой путь  ДВИЖОК %.1f  ВСЕГО %.1f",
            static_cast<long long>(frame), static_cast<int>(w), static_cast<int>(h),
            engine_end - start, now_ms() - start);
    return status == 0 ? kOfxStatOK : kOfxStatFailed;
  }

  if (profiling()) tell_direct_path_declined(src, dst, window);
  std::size_t bytes = 0;
  // Four floats per pixel: 1920 by 1080 is 2073600 pixels, times 16 bytes gives 33177600. A
  // product that does not fit fails the render, since a wrapped one would borrow a buffer smaller
  // than the frame.
  if (__builtin_mul_overflow(static_cast<std::size_t>(w), static_cast<std::size_t>(h), &bytes) ||
      __builtin_mul_overflow(bytes, 4 * sizeof(float), &bytes)) {
    return kOfxStatFailed;
  }
  // One frame borrowed from the engine's pool for this render; the engine works on it in
  // place.
  const double t0 = now_ms();
  // The block must outlive the buffer pointer taken from it, so it stays in scope until write_back
  // has finished.
  const kinoro::spare::Pool::Block block = kinoro::spare::process_pool().borrow(bytes);
  float* const buffer = block.floats();
  if (buffer == nullptr) return kOfxStatErrMemory;
  const double t1 = now_ms();
  read_source(src, width, height, buffer);
  const double t2 = now_ms();
  // Source and destination are the same buffer, and no flags are passed, unlike on the direct
  // path.
  const std::int32_t status = kn_process_frame_f32_into(buffer, 0, buffer, 0, w, h,
                                                        recipe.c_str(), frame, 0, rate);
  const double t3 = now_ms();
  if (profiling()) {
    double scale[2] = {1.0, 1.0};
    // A failed call may have changed the first element already, so it is set back to 1 before it
    // is logged.
    if (gProp->propGetDoubleN(inArgs, kOfxImageEffectPropRenderScale, 2, scale) != kOfxStatOK) {
      scale[0] = 1.0;
    }
    // The window's size in 64 bits: a host's "infinite" window spans the whole int range.
    const long long window_width = static_cast<long long>(window.x2) - window.x1;
    const long long window_height = static_cast<long long>(window.y2) - window.y1;
    logLine("кадр %-6lld %4dx%-4d масштаб %.2f  окно %lldx%lld  %s  буферы %.1f  чтение %.1f  "
            "ДВИЖОК %.1f",
            static_cast<long long>(frame), static_cast<int>(w), static_cast<int>(h), scale[0],
            window_width, window_height, src.depthName.c_str(), t1 - t0, t2 - t1, t3 - t2);
  }
  // Leaves before write_back, so a frame the engine failed on is not copied to the host's image.
  if (status != 0) return kOfxStatFailed;

  // Measured afresh instead of reusing t3, so that the time spent on the log line above is not
  // counted as writing. The total still runs from t0.
  const double t4 = now_ms();
  const bool done = write_back(src, dst, window, buffer, host_abort, effect);
  const double end = now_ms();
  logLine("            запись %.1f  ВСЕГО %.1f", end - t4, end - t0);
  return done ? kOfxStatOK : kOfxStatFailed;
}

// ---- Entry points ----

void setHost(OfxHost* host) { gHost = host; }

// These wrappers give the actions one common signature, so that kActions can hold plain function
// pointers; each passes on only the arguments its action uses. A new action needs such a function
// and a row in the table.
OfxStatus load_action(OfxImageEffectHandle, OfxPropertySetHandle, OfxPropertySetHandle) {
  return load();
}
OfxStatus unload_action(OfxImageEffectHandle, OfxPropertySetHandle, OfxPropertySetHandle) {
  return unload();
}
OfxStatus describe_action(OfxImageEffectHandle e, OfxPropertySetHandle, OfxPropertySetHandle) {
  return describe(e);
}
OfxStatus describe_in_context_action(OfxImageEffectHandle e, OfxPropertySetHandle,
                                     OfxPropertySetHandle) {
  return describe_in_context(e);
}
OfxStatus create_action(OfxImageEffectHandle e, OfxPropertySetHandle, OfxPropertySetHandle) {
  return create_instance(e);
}
OfxStatus destroy_action(OfxImageEffectHandle e, OfxPropertySetHandle, OfxPropertySetHandle) {
  return destroy_instance(e);
}
OfxStatus clip_preferences_action(OfxImageEffectHandle, OfxPropertySetHandle,
                                  OfxPropertySetHandle outArgs) {
  return clip_preferences(outArgs);
}
OfxStatus render_action(OfxImageEffectHandle e, OfxPropertySetHandle inArgs,
                        OfxPropertySetHandle) {
  return render(e, inArgs);
}

// The actions the plug-in answers, in the order names are compared; every other action
// is left to the host's default.
struct Action {
  const char* name;
  OfxStatus (*run)(OfxImageEffectHandle, OfxPropertySetHandle, OfxPropertySetHandle);
  // True for each action that calls through the suite pointers. Load is the one that obtains them,
  // and unload makes no suite call, so both may run without.
  bool needsSuites;
};
constexpr Action kActions[] = {
    {kOfxActionLoad, load_action, false},
    {kOfxActionUnload, unload_action, false},
    {kOfxActionDescribe, describe_action, true},
    {kOfxImageEffectActionDescribeInContext, describe_in_context_action, true},
    {kOfxActionCreateInstance, create_action, true},
    {kOfxActionDestroyInstance, destroy_action, true},
    {kOfxImageEffectActionGetClipPreferences, clip_preferences_action, true},
    {kOfxImageEffectActionIsIdentity, isIdentity, true},
    {kOfxImageEffectActionRender, render_action, true},
};

OfxStatus mainEntry(const char* action, const void* handle, OfxPropertySetHandle inArgs,
                    OfxPropertySetHandle outArgs) {
  if (action == nullptr) return kOfxStatReplyDefault;
  for (const Action& a : kActions) {
    // Compared as text, because the host's copy of an action name need not have the same address
    // as ours.
    if (std::strcmp(action, a.name) != 0) continue;
    // A host that skipped a successful load has given no suites to call.
    if (a.needsSuites && gProp == nullptr) return kOfxStatFailed;
    // No C++ exception leaves the plug-in.
    try {
      // OFX passes the handle as a pointer to const, while the suites want it without const. The
      // arguments that an action does not use may be NULL.
      return a.run(static_cast<OfxImageEffectHandle>(const_cast<void*>(handle)), inArgs, outArgs);
    } catch (const std::bad_alloc&) {
      return kOfxStatErrMemory;
    } catch (...) {
      return kOfxStatFailed;
    }
  }
  return kOfxStatReplyDefault;
}

// The fields follow the order of OfxPlugin: API name and version, identifier, major and minor
// version, then the two functions. It is a global because the host keeps using the address that
// OfxGetPlugin returns. The host calls setHost before the load action, which needs gHost.
OfxPlugin gPlugin = {kOfxImageEffectPluginApi, 1,         kPluginIdentifier, kPluginVersionMajor,
                     kPluginVersionMinor,      setHost, mainEntry};

}  // namespace
}  // namespace obvara

extern "C" {

// Default visibility keeps the symbol exported even in a build that hides symbols, since the host
// looks it up by name. The count must agree with the indexes OfxGetPlugin accepts.
__attribute__((visibility("default"))) int OfxGetNumberOfPlugins(void) { return 1; }

// With one plug-in, 0 is the only valid index; others, negative ones included, give NULL.
__attribute__((visibility("default"))) OfxPlugin* OfxGetPlugin(int nth) {
  return nth == 0 ? &obvara::gPlugin : nullptr;
}

}  // extern "C"
