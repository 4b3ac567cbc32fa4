/*
 * Implements the host side of the OpenFX C interface in memory, so that a test can load a plug-in,
 * drive it through its actions and inspect what it did. Every opaque handle given to the plug-in
 * is the address of a host object cast to the handle type, and the suite functions cast it back,
 * so the object must outlive the handle's use. Host passes its record to the plug-in, which calls
 * fetchSuite to get the three function tables. The usual order is open, load, describe,
 * create_instance, render, then destroy_instance. Images are attached to the instance's clips
 * before rendering, and liveImages tracks the handles the plug-in still holds.
 */
#include "test_host.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "kinoro/testing/resident.h"

namespace testhost {

// One counter for the whole process rather than one per Host, and atomic because a plug-in may
// fetch and release images on several threads.
std::atomic<int> Host::liveImages{0};

namespace {

// The Host constructed last. fetchSuite is a plain C callback with no Host argument, so this
// pointer is how it reaches missingSuites.
Host* gCurrent = nullptr;

// ---- Properties ----

PropSet* props_of(OfxPropertySetHandle h) { return reinterpret_cast<PropSet*>(h); }

// The property to write, created with the type on first use; NULL when the type differs.
Prop* writable(PropSet& set, const std::string& name, Prop::Type type) {
  // An existing property keeps its type for good: a write of another type gets NULL here and
  // leaves the stored values as they were.
  auto it = set.props.find(name);
  if (it == set.props.end()) {
    // Only the creating branch appends, so a name stands in the order list once, however often it
    // is written.
    set.order.push_back(name);
    // Map nodes do not move when other names are inserted, so the returned pointer stays valid.
    // The type must be set here because a new Prop starts as kInt.
    Prop& p = set.props[name];
    p.type = type;
    return &p;
  }
  return it->second.type == type ? &it->second : nullptr;
}

// Stores a value at any index from 0 up, growing the vector as needed. Writing index 2 into an
// empty vector gives size 3, with indices 0 and 1 zero, empty or null. The vector never shrinks,
// so rewriting the first 2 of 4 values leaves the other 2 in place. A negative index must be
// refused by the caller.
template <typename T>
void put(std::vector<T>& values, int index, const T& value) {
  if (static_cast<int>(values.size()) <= index) values.resize(static_cast<std::size_t>(index) + 1);
  values[static_cast<std::size_t>(index)] = value;
}

// Common check for the getters: a null handle, an unknown name, a wrong type and a bad index each
// give their own status, tested in that order. The property is passed out only on success, so a
// getter that fails leaves its caller's variable untouched.
OfxStatus readable(OfxPropertySetHandle h, const char* name, int index, Prop::Type type,
                   const Prop** out) {
  if (h == nullptr) return kOfxStatErrBadHandle;
  const Prop* p = props_of(h)->find(name);
  if (p == nullptr) return kOfxStatErrUnknown;
  if (p->type != type) return kOfxStatErrValue;
  if (index < 0 || index >= p->size()) return kOfxStatErrBadIndex;
  *out = p;
  return kOfxStatOK;
}

// Common path of the setters: it finds or creates the property of type T, then lets the callback
// store into the vector of that type.
template <Prop::Type T, typename V, typename F>
OfxStatus set_one(OfxPropertySetHandle h, const char* name, int index, F store) {
  if (h == nullptr) return kOfxStatErrBadHandle;
  // Checked before writable, which would otherwise leave a new property without values behind
  // after a refused write.
  if (index < 0) return kOfxStatErrBadIndex;
  Prop* p = writable(*props_of(h), name, T);
  if (p == nullptr) return kOfxStatErrValue;
  store(*p);
  return kOfxStatOK;
}

OfxStatus propSetPointer(OfxPropertySetHandle h, const char* n, int i, void* v) {
  return set_one<Prop::kPointer, void*>(h, n, i, [&](Prop& p) { put(p.pointers, i, v); });
}
OfxStatus propSetString(OfxPropertySetHandle h, const char* n, int i, const char* v) {
  // Constructing a std::string from a null pointer is undefined, so null is refused first.
  if (v == nullptr) return kOfxStatErrValue;
  return set_one<Prop::kString, std::string>(h, n, i,
                                             [&](Prop& p) { put(p.strings, i, std::string(v)); });
}
OfxStatus propSetDouble(OfxPropertySetHandle h, const char* n, int i, double v) {
  return set_one<Prop::kDouble, double>(h, n, i, [&](Prop& p) { put(p.doubles, i, v); });
}
OfxStatus propSetInt(OfxPropertySetHandle h, const char* n, int i, int v) {
  return set_one<Prop::kInt, int>(h, n, i, [&](Prop& p) { put(p.ints, i, v); });
}
// The four array setters write one element at a time and stop at the first failure, keeping the
// elements already written. The test on the status relies on kOfxStatOK being zero. A count of 0
// succeeds without creating the property or looking at the handle.
OfxStatus propSetPointerN(OfxPropertySetHandle h, const char* n, int count, void* const* v) {
  for (int i = 0; i < count; ++i) {
    if (OfxStatus s = propSetPointer(h, n, i, v[i])) return s;
  }
  return kOfxStatOK;
}
OfxStatus propSetStringN(OfxPropertySetHandle h, const char* n, int count, const char* const* v) {
  for (int i = 0; i < count; ++i) {
    if (OfxStatus s = propSetString(h, n, i, v[i])) return s;
  }
  return kOfxStatOK;
}
OfxStatus propSetDoubleN(OfxPropertySetHandle h, const char* n, int count, const double* v) {
  for (int i = 0; i < count; ++i) {
    if (OfxStatus s = propSetDouble(h, n, i, v[i])) return s;
  }
  return kOfxStatOK;
}
OfxStatus propSetIntN(OfxPropertySetHandle h, const char* n, int count, const int* v) {
  for (int i = 0; i < count; ++i) {
    if (OfxStatus s = propSetInt(h, n, i, v[i])) return s;
  }
  return kOfxStatOK;
}
OfxStatus propGetPointer(OfxPropertySetHandle h, const char* n, int i, void** v) {
  const Prop* p = nullptr;
  if (OfxStatus s = readable(h, n, i, Prop::kPointer, &p)) return s;
  *v = p->pointers[static_cast<std::size_t>(i)];
  return kOfxStatOK;
}
// Hands out the stored characters themselves, not a copy. The pointer holds until that string is
// rewritten, its vector grows or the property set is destroyed, and the plug-in must neither free
// it nor write through it.
OfxStatus propGetString(OfxPropertySetHandle h, const char* n, int i, char** v) {
  const Prop* p = nullptr;
  if (OfxStatus s = readable(h, n, i, Prop::kString, &p)) return s;
  *v = const_cast<char*>(p->strings[static_cast<std::size_t>(i)].c_str());
  return kOfxStatOK;
}
OfxStatus propGetDouble(OfxPropertySetHandle h, const char* n, int i, double* v) {
  const Prop* p = nullptr;
  if (OfxStatus s = readable(h, n, i, Prop::kDouble, &p)) return s;
  *v = p->doubles[static_cast<std::size_t>(i)];
  return kOfxStatOK;
}
OfxStatus propGetInt(OfxPropertySetHandle h, const char* n, int i, int* v) {
  const Prop* p = nullptr;
  if (OfxStatus s = readable(h, n, i, Prop::kInt, &p)) return s;
  *v = p->ints[static_cast<std::size_t>(i)];
  return kOfxStatOK;
}
// The array getters also stop at the first failure. Asking for 3 values of a property that has 2
// fills the first two slots and returns kOfxStatErrBadIndex.
OfxStatus propGetPointerN(OfxPropertySetHandle h, const char* n, int count, void** v) {
  for (int i = 0; i < count; ++i) {
    if (OfxStatus s = propGetPointer(h, n, i, &v[i])) return s;
  }
  return kOfxStatOK;
}
OfxStatus propGetStringN(OfxPropertySetHandle h, const char* n, int count, char** v) {
  for (int i = 0; i < count; ++i) {
    if (OfxStatus s = propGetString(h, n, i, &v[i])) return s;
  }
  return kOfxStatOK;
}
OfxStatus propGetDoubleN(OfxPropertySetHandle h, const char* n, int count, double* v) {
  for (int i = 0; i < count; ++i) {
    if (OfxStatus s = propGetDouble(h, n, i, &v[i])) return s;
  }
  return kOfxStatOK;
}
OfxStatus propGetIntN(OfxPropertySetHandle h, const char* n, int count, int* v) {
  for (int i = 0; i < count; ++i) {
    if (OfxStatus s = propGetInt(h, n, i, &v[i])) return s;
  }
  return kOfxStatOK;
}
OfxStatus propReset(OfxPropertySetHandle, const char*) { return kOfxStatErrUnsupported; }
// An absent property is an error here, not a dimension of 0, and the type plays no part in the
// check.
OfxStatus propGetDimension(OfxPropertySetHandle h, const char* n, int* count) {
  if (h == nullptr) return kOfxStatErrBadHandle;
  const Prop* p = props_of(h)->find(n);
  if (p == nullptr) return kOfxStatErrUnknown;
  *count = p->size();
  return kOfxStatOK;
}

// The entries are matched to the suite's members by position, so their order must follow the
// struct declaration; the same goes for the two tables below.
const OfxPropertySuiteV1 kPropertySuite = {
    propSetPointer, propSetString,  propSetDouble,   propSetInt,      propSetPointerN,
    propSetStringN, propSetDoubleN, propSetIntN,     propGetPointer,  propGetString,
    propGetDouble,  propGetInt,     propGetPointerN, propGetStringN,  propGetDoubleN,
    propGetIntN,    propReset,      propGetDimension};

// ---- Parameters ----

ParamSet* params_of(OfxParamSetHandle h) { return reinterpret_cast<ParamSet*>(h); }
Param* param_of(OfxParamHandle h) { return reinterpret_cast<Param*>(h); }

// Adds a parameter to a descriptor. A name that is already taken is refused and the first
// definition stays as it was.
OfxStatus paramDefine(OfxParamSetHandle set, const char* type, const char* name,
                      OfxPropertySetHandle* props) {
  if (set == nullptr) return kOfxStatErrBadHandle;
  if (params_of(set)->find(name) != nullptr) return kOfxStatErrExists;
  auto param = std::make_unique<Param>();
  param->type = type;
  param->name = name;
  // The handle stays good after the move below and after later definitions, because the Param
  // lives on the heap and only the pointer to it moves.
  if (props != nullptr) *props = param->props.handle();
  params_of(set)->params.push_back(std::move(param));
  return kOfxStatOK;
}
OfxStatus paramGetHandle(OfxParamSetHandle set, const char* name, OfxParamHandle* param,
                         OfxPropertySetHandle* props) {
  if (set == nullptr) return kOfxStatErrBadHandle;
  Param* p = params_of(set)->find(name);
  if (p == nullptr) return kOfxStatErrUnknown;
  *param = reinterpret_cast<OfxParamHandle>(p);
  if (props != nullptr) *props = p->props.handle();
  return kOfxStatOK;
}
OfxStatus paramSetGetPropertySet(OfxParamSetHandle, OfxPropertySetHandle*) {
  return kOfxStatErrUnsupported;
}
OfxStatus paramGetPropertySet(OfxParamHandle param, OfxPropertySetHandle* props) {
  *props = param_of(param)->props.handle();
  return kOfxStatOK;
}
OfxStatus paramGetValue(OfxParamHandle, ...) { return kOfxStatErrUnsupported; }
// The variadic argument has no type of its own, so the parameter's type string decides how it is
// read: the plug-in must pass a double* for a double and an int* for a choice. Other types are
// refused without touching the argument.
OfxStatus paramGetValueAtTime(OfxParamHandle h, OfxTime time, ...) {
  Param* p = param_of(h);
  va_list args;
  va_start(args, time);
  OfxStatus status = kOfxStatOK;
  if (p->type == "OfxParamTypeDouble") {
    // Times match exactly, with no interpolation. With value 0.5 and doubleAt holding 0.2 at time
    // 1, a read at time 1 gives 0.2 and one at time 1.5 gives 0.5.
    double* out = va_arg(args, double*);
    auto it = p->doubleAt.find(time);
    *out = it != p->doubleAt.end() ? it->second : p->value;
  } else if (p->type == "OfxParamTypeChoice") {
    // A choice has one value for all times.
    int* out = va_arg(args, int*);
    *out = p->choice;
  } else {
    status = kOfxStatErrBadHandle;
  }
  va_end(args);
  return status;
}
OfxStatus paramGetDerivative(OfxParamHandle, OfxTime, ...) { return kOfxStatErrUnsupported; }
OfxStatus paramGetIntegral(OfxParamHandle, OfxTime, OfxTime, ...) {
  return kOfxStatErrUnsupported;
}
OfxStatus paramSetValue(OfxParamHandle, ...) { return kOfxStatErrUnsupported; }
OfxStatus paramSetValueAtTime(OfxParamHandle, OfxTime, ...) { return kOfxStatErrUnsupported; }
OfxStatus paramGetNumKeys(OfxParamHandle, unsigned int*) { return kOfxStatErrUnsupported; }
OfxStatus paramGetKeyTime(OfxParamHandle, unsigned int, OfxTime*) {
  return kOfxStatErrUnsupported;
}
OfxStatus paramGetKeyIndex(OfxParamHandle, OfxTime, int, int*) { return kOfxStatErrUnsupported; }
OfxStatus paramDeleteKey(OfxParamHandle, OfxTime) { return kOfxStatErrUnsupported; }
OfxStatus paramDeleteAllKeys(OfxParamHandle) { return kOfxStatErrUnsupported; }
OfxStatus paramCopy(OfxParamHandle, OfxParamHandle, OfxTime, const OfxRangeD*) {
  return kOfxStatErrUnsupported;
}
OfxStatus paramEditBegin(OfxParamSetHandle, const char*) { return kOfxStatErrUnsupported; }
OfxStatus paramEditEnd(OfxParamSetHandle) { return kOfxStatErrUnsupported; }

// Value reads are recorded by the wrapper below, which knows the parameter set.
OfxStatus paramGetHandleRecorded(OfxParamSetHandle set, const char* name, OfxParamHandle* param,
                                 OfxPropertySetHandle* props) {
  // The name is logged when the handle is looked up and before the lookup is known to succeed, so
  // unknown names appear too, while reads through a handle fetched earlier add nothing. The flag
  // is read outside the lock, so set it before rendering starts.
  if (set != nullptr && params_of(set)->recordReads) {
    std::lock_guard<std::mutex> hold(params_of(set)->readsLock);
    params_of(set)->reads.push_back(name);
  }
  return paramGetHandle(set, name, param, props);
}

const OfxParameterSuiteV1 kParameterSuite = {
    paramDefine,        paramGetHandleRecorded, paramSetGetPropertySet, paramGetPropertySet,
    paramGetValue,      paramGetValueAtTime,    paramGetDerivative,     paramGetIntegral,
    paramSetValue,      paramSetValueAtTime,    paramGetNumKeys,        paramGetKeyTime,
    paramGetKeyIndex,   paramDeleteKey,         paramDeleteAllKeys,     paramCopy,
    paramEditBegin,     paramEditEnd};

// ---- Image effects ----

Effect* effect_of(OfxImageEffectHandle h) { return reinterpret_cast<Effect*>(h); }
Clip* clip_of(OfxImageClipHandle h) { return reinterpret_cast<Clip*>(h); }

OfxStatus getPropertySet(OfxImageEffectHandle e, OfxPropertySetHandle* props) {
  if (e == nullptr) return kOfxStatErrBadHandle;
  *props = effect_of(e)->props.handle();
  return kOfxStatOK;
}
OfxStatus getParamSet(OfxImageEffectHandle e, OfxParamSetHandle* set) {
  if (e == nullptr) return kOfxStatErrBadHandle;
  *set = reinterpret_cast<OfxParamSetHandle>(&effect_of(e)->params);
  return kOfxStatOK;
}
// Unlike paramDefine, a repeated definition is no error: it returns the property set of the clip
// already there.
OfxStatus clipDefine(OfxImageEffectHandle e, const char* name, OfxPropertySetHandle* props) {
  if (e == nullptr) return kOfxStatErrBadHandle;
  // Indexing the map inserts a null pointer for a new name, which is what the test below detects.
  auto& clip = effect_of(e)->clips[name];
  if (!clip) {
    clip = std::make_unique<Clip>();
    clip->name = name;
  }
  if (props != nullptr) *props = clip->props.handle();
  return kOfxStatOK;
}
OfxStatus clipGetHandle(OfxImageEffectHandle e, const char* name, OfxImageClipHandle* clip,
                        OfxPropertySetHandle* props) {
  if (e == nullptr) return kOfxStatErrBadHandle;
  auto it = effect_of(e)->clips.find(name);
  if (it == effect_of(e)->clips.end()) return kOfxStatErrUnknown;
  *clip = reinterpret_cast<OfxImageClipHandle>(it->second.get());
  if (props != nullptr) *props = it->second->props.handle();
  return kOfxStatOK;
}
OfxStatus clipGetPropertySet(OfxImageClipHandle clip, OfxPropertySetHandle* props) {
  *props = clip_of(clip)->props.handle();
  return kOfxStatOK;
}
// Wraps the clip's image for the given time in a new property set that describes the pixels
// without copying them. The requested region is ignored and the full bounds are reported. Each
// call allocates its own set, so fetching one image twice needs two releases.
OfxStatus clipGetImage(OfxImageClipHandle h, OfxTime time, const OfxRectD*,
                       OfxPropertySetHandle* out) {
  Clip* clip = clip_of(h);
  auto it = clip->imageAt.find(time);
  // An entry for the exact time wins even when it is null, so a null entry makes the clip fail at
  // that one time although a general image is set.
  Image* image = it != clip->imageAt.end() ? it->second : clip->image;
  if (image == nullptr) return kOfxStatFailed;
  auto* props = new PropSet();
  props->set_pointer("OfxImagePropData", 0, image->data);
  props->set_ints("OfxImagePropBounds",
                  {image->bounds[0], image->bounds[1], image->bounds[2], image->bounds[3]});
  props->set_int("OfxImagePropRowBytes", 0, image->rowBytes);
  // An empty depth or components string leaves the property out altogether, so the plug-in finds
  // it missing rather than blank.
  if (!image->depth.empty()) props->set_string("OfxImageEffectPropPixelDepth", 0, image->depth);
  if (!image->components.empty()) {
    props->set_string("OfxImageEffectPropComponents", 0, image->components);
  }
  props->set_string("OfxImageEffectPropPreMultiplication", 0, image->premultiplication);
  ++Host::liveImages;
  *out = props->handle();
  return kOfxStatOK;
}
// Frees the property set made by clipGetImage, and must be given only such handles. The pixel
// memory belongs to the Image and is untouched.
OfxStatus clipReleaseImage(OfxPropertySetHandle image) {
  if (image == nullptr) return kOfxStatErrBadHandle;
  delete props_of(image);
  --Host::liveImages;
  return kOfxStatOK;
}
OfxStatus clipGetRegionOfDefinition(OfxImageClipHandle, OfxTime, OfxRectD*) {
  return kOfxStatErrUnsupported;
}
// Answers 1 once more than abortAfter calls have been counted. With abortAfter 2 the first two
// calls give 0 and the third gives 1; with 0 the very first gives 1; a negative value never
// aborts.
int abortQuery(OfxImageEffectHandle e) {
  Effect* effect = effect_of(e);
  // Deferred so that the mutex is taken only for a locking host. It has to be recursive: the
  // render thread already holds it in Host::render when the plug-in calls back here, and would
  // otherwise block on itself.
  std::unique_lock<std::recursive_mutex> hold(effect->renderLock, std::defer_lock);
  if (effect->lockingHost) {
    hold.lock();
    if (std::this_thread::get_id() != effect->renderThread.load()) {
      // Calls from other threads stay out of abortCalls, so they do not bring the abort point
      // nearer.
      ++effect->abortCallsElsewhere;
      return 0;
    }
  }
  // The incremented value is kept in a local so that threads calling at once each judge their own
  // call number.
  const int call = ++effect->abortCalls;
  return effect->abortAfter >= 0 && call > effect->abortAfter ? 1 : 0;
}
OfxStatus imageMemoryAlloc(OfxImageEffectHandle, size_t, OfxImageMemoryHandle*) {
  return kOfxStatErrUnsupported;
}
OfxStatus imageMemoryFree(OfxImageMemoryHandle) { return kOfxStatErrUnsupported; }
OfxStatus imageMemoryLock(OfxImageMemoryHandle, void**) { return kOfxStatErrUnsupported; }
OfxStatus imageMemoryUnlock(OfxImageMemoryHandle) { return kOfxStatErrUnsupported; }

const OfxImageEffectSuiteV1 kImageEffectSuite = {
    getPropertySet, getParamSet,      clipDefine,       clipGetHandle,
    clipGetPropertySet, clipGetImage, clipReleaseImage, clipGetRegionOfDefinition,
    abortQuery,     imageMemoryAlloc, imageMemoryFree,  imageMemoryLock,
    imageMemoryUnlock};

// Gives out a static table by name, or null if the suite is listed as missing, the version is not
// 1 or the name is unknown. missingSuites is consulted on each call, so it must be filled before
// the plug-in fetches its suites.
const void* fetchSuite(OfxPropertySetHandle, const char* name, int version) {
  if (gCurrent != nullptr) {
    const auto& missing = gCurrent->missingSuites;
    if (std::find(missing.begin(), missing.end(), name) != missing.end()) return nullptr;
  }
  if (version != 1) return nullptr;
  if (std::strcmp(name, "OfxPropertySuite") == 0) return &kPropertySuite;
  if (std::strcmp(name, "OfxParameterSuite") == 0) return &kParameterSuite;
  if (std::strcmp(name, "OfxImageEffectSuite") == 0) return &kImageEffectSuite;
  return nullptr;
}

}  // namespace

// ---- Property set helpers ----

int Prop::size() const {
  switch (type) {
    case kInt: return static_cast<int>(ints.size());
    case kDouble: return static_cast<int>(doubles.size());
    case kString: return static_cast<int>(strings.size());
    case kPointer: return static_cast<int>(pointers.size());
  }
  return 0;
}


// Looks a name up without creating it, which indexing the map would do. The result points into the
// set and lives no longer than it.
const Prop* PropSet::find(const std::string& name) const {
  auto it = props.find(name);
  return it == props.end() ? nullptr : &it->second;
}
// The set helpers go through the suite functions, so host-side writes obey the same type rule as
// the plug-in's. The status is dropped: a write of another type changes nothing and reports
// nothing.
void PropSet::set_int(const std::string& name, int index, int value) {
  propSetInt(handle(), name.c_str(), index, value);
}
void PropSet::set_double(const std::string& name, int index, double value) {
  propSetDouble(handle(), name.c_str(), index, value);
}
void PropSet::set_string(const std::string& name, int index, const std::string& value) {
  propSetString(handle(), name.c_str(), index, value.c_str());
}
void PropSet::set_pointer(const std::string& name, int index, void* value) {
  propSetPointer(handle(), name.c_str(), index, value);
}
// Writes from index 0 up. An empty list creates no property, and a list shorter than the stored
// one leaves the old tail in place.
void PropSet::set_ints(const std::string& name, const std::vector<int>& values) {
  for (std::size_t i = 0; i < values.size(); ++i) set_int(name, static_cast<int>(i), values[i]);
}
void PropSet::set_doubles(const std::string& name, const std::vector<double>& values) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    set_double(name, static_cast<int>(i), values[i]);
  }
}

Param* ParamSet::find(const std::string& name) const {
  for (const auto& p : params) {
    if (p->name == name) return p.get();
  }
  return nullptr;
}

// ---- Images ----

int Image::channels() const {
  if (components == "OfxImageComponentAlpha") return 1;
  if (components == "OfxImageComponentRGB") return 3;
  return 4;
}
// Anything but byte or short counts as four bytes, which sample and set_sample treat as a float.
int Image::sampleBytes() const {
  if (depth == "OfxBitDepthByte") return 1;
  if (depth == "OfxBitDepthShort") return 2;
  return 4;
}
// Turns picture coordinates into an address, counting rows from y1 and columns from x1. For byte
// RGBA with x1 10, y1 20 and rowBytes 64, pixel (12, 21) lies at 64 + 2 * 4 = 72 bytes after data;
// with rowBytes -64 it lies 56 bytes before it. The signed arithmetic is needed for that second
// case. Coordinates are not checked against the bounds.
unsigned char* Image::pixel(int x, int y) const {
  return data + static_cast<std::ptrdiff_t>(rowBytes) * (y - bounds[1]) +
         static_cast<std::ptrdiff_t>(x - bounds[0]) * channels() * sampleBytes();
}
// Returns the stored number without scaling, so a full byte sample reads as 255, not 1.
double Image::sample(int x, int y, int c) const {
  const unsigned char* p = pixel(x, y) + c * sampleBytes();
  switch (sampleBytes()) {
    case 1: return *p;
    case 2: {
      std::uint16_t s;
      // Copied by bytes because a row length given by the caller need not keep samples aligned for
      // their type.
      std::memcpy(&s, p, 2);
      return s;
    }
    default: {
      float f;
      std::memcpy(&f, p, 4);
      return f;
    }
  }
}
// Integer depths drop the fraction without rounding, so 127.9 is stored as 127. The value must
// already fit the sample type, as nothing is clamped.
void Image::set_sample(int x, int y, int c, double v) {
  unsigned char* p = pixel(x, y) + c * sampleBytes();
  switch (sampleBytes()) {
    case 1: *p = static_cast<unsigned char>(v); break;
    case 2: {
      const auto s = static_cast<std::uint16_t>(v);
      std::memcpy(p, &s, 2);
      break;
    }
    default: {
      const auto f = static_cast<float>(v);
      std::memcpy(p, &f, 4);
    }
  }
}

std::unique_ptr<Image> make_image(const std::string& depth, const std::string& components,
                                  int x1, int y1, int x2, int y2, int rowBytes,
                                  unsigned char fill) {
  auto image = std::make_unique<Image>();
  image->depth = depth;
  image->components = components;
  image->bounds[0] = x1;
  image->bounds[1] = y1;
  image->bounds[2] = x2;
  image->bounds[3] = y2;
  // For example, 4 pixels of byte RGBA pack into 4 * 4 * 1 = 16 bytes. A row length passed by the
  // caller is taken as it is, so its magnitude must be at least this.
  const int packed = (x2 - x1) * image->channels() * image->sampleBytes();
  if (rowBytes == 0) rowBytes = packed;
  const int rows = y2 - y1;
  // The allocation needs the magnitude, while the sign is kept in rowBytes. With -32 and 3 rows,
  // the buffer has 96 + 16 = 112 bytes and data starts at offset 64, so row y1 is at 64 and the
  // top row at 0.
  const std::size_t stride = static_cast<std::size_t>(rowBytes < 0 ? -rowBytes : rowBytes);
  // The 16 bytes beyond the rows get the fill value too. The buffer must not be resized after
  // this, since data points into it.
  image->memory.assign(stride * static_cast<std::size_t>(rows) + 16, fill);
  image->rowBytes = rowBytes;
  // Negative row bytes: the bottom row is stored last, so data points at the last row.
  image->data = image->memory.data() +
                (rowBytes < 0 ? stride * static_cast<std::size_t>(rows - 1) : 0);
  return image;
}

// ---- Host ----

Host::Host() {
  gCurrent = this;
  hostProps.set_string("OfxPropName", 0, "testhost");
  record_.host = hostProps.handle();
  record_.fetchSuite = fetchSuite;
}

Host::~Host() {
  // Plug-in records and function pointers obtained from the library are invalid from here on.
  if (library_ != nullptr) dlclose(library_);
  // Cleared only if no later Host has taken over, so destroying an older one does not disturb the
  // newer.
  if (gCurrent == this) gCurrent = nullptr;
}

bool Host::open(const char* path) {
  // RTLD_NOW resolves the functions at once, so an undefined symbol fails here with a message
  // instead of in the middle of an action. RTLD_LOCAL keeps the bundle's symbols from serving
  // libraries loaded later.
  library_ = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (library_ == nullptr) {
    error = dlerror();
    return false;
  }
  count_ = reinterpret_cast<int (*)()>(dlsym(library_, "OfxGetNumberOfPlugins"));
  get_ = reinterpret_cast<OfxPlugin* (*)(int)>(dlsym(library_, "OfxGetPlugin"));
  // On this path the library stays open and the destructor closes it.
  if (count_ == nullptr || get_ == nullptr) {
    error = "entry points missing";
    return false;
  }
  return true;
}

// Needs a successful open first, since the entry point is null until then; the same holds for
// plugin and everything that calls it.
int Host::plugin_count() const { return count_(); }
OfxPlugin* Host::plugin(int index) const { return get_(index); }

OfxStatus Host::load() {
  OfxPlugin* p = plugin(0);
  // setHost has to come before the load action, because the plug-in needs the record to fetch its
  // suites.
  p->setHost(&record_);
  return p->mainEntry("OfxActionLoad", nullptr, nullptr, nullptr);
}

// Sends an action to the bundle's first plug-in. Missing arguments become null handles, which
// actions without an effect or property sets expect.
OfxStatus Host::action(const char* name, Effect* effect, PropSet* in, PropSet* out) {
  return plugin(0)->mainEntry(name, effect != nullptr ? effect->handle() : nullptr,
                              in != nullptr ? in->handle() : nullptr,
                              out != nullptr ? out->handle() : nullptr);
}

// Runs both describe steps on one descriptor, so clips and parameters defined in either step
// collect there. Any status other than kOfxStatOK, even kOfxStatReplyDefault, yields null.
std::unique_ptr<Effect> Host::describe(const char* context) {
  auto descriptor = std::make_unique<Effect>();
  if (action("OfxActionDescribe", descriptor.get()) != kOfxStatOK) return nullptr;
  PropSet in;
  in.set_string("OfxImageEffectPropContext", 0, context);
  if (action("OfxImageEffectActionDescribeInContext", descriptor.get(), &in) != kOfxStatOK) {
    return nullptr;
  }
  return descriptor;
}

// Builds the instance piece by piece, since an Effect holds mutexes and atomics and cannot be
// copied. Clips get a copy of their properties but no images, so the caller must attach those
// before rendering. The instance shares nothing with the descriptor, which may be destroyed
// afterwards.
std::unique_ptr<Effect> Host::create_instance(const Effect& descriptor) {
  auto instance = std::make_unique<Effect>();
  for (const auto& [name, clip] : descriptor.clips) {
    auto copy = std::make_unique<Clip>();
    copy->name = name;
    copy->props = clip->props;
    instance->clips[name] = std::move(copy);
  }
  for (const auto& p : descriptor.params.params) {
    auto copy = std::make_unique<Param>(*p);
    // The default is chosen by the type of the property, not of the parameter: a double goes to
    // value and an int to choice. A default of 0.75 makes value 0.75, and without a default the
    // copied value stands.
    if (const Prop* d = p->props.find("OfxParamPropDefault")) {
      if (d->type == Prop::kDouble && !d->doubles.empty()) copy->value = d->doubles[0];
      if (d->type == Prop::kInt && !d->ints.empty()) copy->choice = d->ints[0];
    }
    instance->params.params.push_back(std::move(copy));
  }
  if (action("OfxActionCreateInstance", instance.get()) != kOfxStatOK) return nullptr;
  return instance;
}

OfxStatus Host::destroy_instance(Effect& instance) {
  return action("OfxActionDestroyInstance", &instance);
}

// Renders on the calling thread and returns the plug-in's status.
OfxStatus Host::render(Effect& instance, double time, const int* window, double scale) {
  PropSet in;
  in.set_double("OfxPropTime", 0, time);
  in.set_string("OfxImageEffectPropFieldToRender", 0, "OfxImageFieldNone");
  in.set_doubles("OfxImageEffectPropRenderScale", {scale, scale});
  std::vector<int> w(4, 0);
  if (window != nullptr) {
    w.assign(window, window + 4);
  } else {
    // Without a window the instance must have a clip named Output, or at() throws. The image is
    // picked as clipGetImage does it, by exact time first; bounds of 0, 0, 64, 32 become the
    // window, and with no image it stays all zeros.
    const Clip* out = instance.clips.at("Output").get();
    auto it = out->imageAt.find(time);
    const Image* image = it != out->imageAt.end() ? it->second : out->image;
    if (image != nullptr) w.assign(image->bounds, image->bounds + 4);
  }
  in.set_ints("OfxImageEffectPropRenderWindow", w);
  // Declared outside the branch so that the lock lasts until the action has returned. The thread
  // id is stored before the action starts, because abortQuery compares against it.
  std::unique_lock<std::recursive_mutex> hold(instance.renderLock, std::defer_lock);
  if (instance.lockingHost) {
    hold.lock();
    instance.renderThread = std::this_thread::get_id();
  }
  return action("OfxImageEffectActionRender", &instance, &in);
}

// Asks about a fixed window of 16 by 16 pixels at full scale, whatever the output's bounds. The
// plug-in writes its answer into out, and renderLock is not taken here.
OfxStatus Host::is_identity(Effect& instance, double time, PropSet& out) {
  PropSet in;
  in.set_double("OfxPropTime", 0, time);
  in.set_string("OfxImageEffectPropFieldToRender", 0, "OfxImageFieldNone");
  in.set_doubles("OfxImageEffectPropRenderScale", {1.0, 1.0});
  in.set_ints("OfxImageEffectPropRenderWindow", {0, 0, 16, 16});
  return action("OfxImageEffectActionIsIdentity", &instance, &in, &out);
}

std::size_t resident_bytes() { return kinoro::testing::resident_bytes(); }

}  // namespace testhost
