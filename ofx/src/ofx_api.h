/* The OpenFX image-effect C interface as this plug-in uses it: handles, the host and
 * plug-in records, status codes, the property, parameter and image-effect suites
 * (version 1), and the names of actions, properties and values.
 *
 * A host that loads the plug-in knows nothing of this file: it hands over its suites as
 * tables of function pointers and reads our plug-in record by position. The member order
 * of every record below is therefore fixed by the OpenFX standard, and the assertions at
 * the end pin each member's position so that an edit cannot move one by accident. */
#ifndef OBVARA_OFX_API_H
#define OBVARA_OFX_API_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Basic types and opaque handles ---- */

typedef int OfxStatus;
/* Times are fractional frame numbers: a host may ask for 2.5, and frame_index in pixels.cpp turns
   that into frame 3, rounding halves away from zero. */
typedef double OfxTime;

/* The handles point to structs that this header declares but does not define, so their contents
   stay private to the host. The separate tags let the compiler reject, say, a clip handle passed
   where a parameter handle is expected. */
typedef struct OfxPropertySetStruct* OfxPropertySetHandle;
typedef struct OfxParamSetStruct* OfxParamSetHandle;
typedef struct OfxParamStruct* OfxParamHandle;
/* The entry point receives this handle as const void*, so it needs a cast that also drops the
   const before any suite call accepts it. */
typedef struct OfxImageEffectStruct* OfxImageEffectHandle;
typedef struct OfxImageClipStruct* OfxImageClipHandle;
typedef struct OfxImageMemoryStruct* OfxImageMemoryHandle;

typedef struct OfxRangeD {
  double min, max;
} OfxRangeD;

/* Corners as doubles at byte offsets 0, 8, 16 and 24, which the host reads and writes by position.
   Image bounds and render windows are integers instead and arrive as properties, not in this
   record. */
typedef struct OfxRectD {
  double x1, y1, x2, y2;
} OfxRectD;

/* ---- Status codes ---- */

#define kOfxStatOK 0
/* Host and plug-in are compiled apart and exchange bare numbers, so these values must not be
   renumbered. */
#define kOfxStatFailed 1
#define kOfxStatErrFatal 2
#define kOfxStatErrUnknown 3
#define kOfxStatErrMissingHostFeature 4
#define kOfxStatErrUnsupported 5
#define kOfxStatErrExists 6
#define kOfxStatErrFormat 7
#define kOfxStatErrMemory 8
#define kOfxStatErrBadHandle 9
#define kOfxStatErrBadIndex 10
#define kOfxStatErrValue 11
/* The three replies are non-zero without being errors, so a test against kOfxStatOK alone misreads
   them. An action the plug-in does not handle is answered with kOfxStatReplyDefault, and the host
   then applies its own default behaviour. */
#define kOfxStatReplyYes 12
#define kOfxStatReplyNo 13
#define kOfxStatReplyDefault 14

/* ---- Host and plug-in records ---- */

/* What the host hands to setHost: its own property set and the suite lookup. */
typedef struct OfxHost {
  /* This is passed back as the first argument of fetchSuite, so the two members are used together. */
  OfxPropertySetHandle host;
  /* The result is untyped: the cast must match both the name and the version asked for, because
     the compiler cannot notice a wrong pairing. kOfxPropertySuite with version 1, for instance,
     yields an OfxPropertySuiteV1. A host without that suite returns null, so test the pointer
     before the first call through it. */
  const void* (*fetchSuite)(OfxPropertySetHandle host, const char* suiteName, int suiteVersion);
} OfxHost;

/* This is a function type, not a pointer type, which is why mainEntry in OfxPlugin is declared
   with a star. The action must be compared by content, as with strcmp: the host's copy of the text
   has a different address from the literals below. */
typedef OfxStatus(OfxPluginEntryPoint)(const char* action, const void* handle,
                                       OfxPropertySetHandle inArgs,
                                       OfxPropertySetHandle outArgs);

/* What OfxGetPlugin returns. */
typedef struct OfxPlugin {
  const char* pluginApi;
  /* With 8-byte pointers, four bytes of padding follow this int and bring pluginIdentifier to
     offset 16. */
  int apiVersion;
  /* Hosts use this text to find the effect again in saved projects, so changing it orphans
     existing uses of the effect. */
  const char* pluginIdentifier;
  /* The two version numbers share one 8-byte slot, at offsets 24 and 28, which puts setHost at 32.
     The check on setHost therefore holds only where a pointer is as large as two unsigned ints. */
  unsigned int pluginVersionMajor;
  unsigned int pluginVersionMinor;
  /* The host calls this before the first action, so the pointer has to be kept for the suite
     lookups that follow. */
  void (*setHost)(OfxHost* host);
  OfxPluginEntryPoint* mainEntry;
} OfxPlugin;

/* ---- Property suite, version 1 ---- */

typedef struct OfxPropertySuiteV1 {
  /* The index counts from 0 within one property. Several supported contexts, for example, are
     stored under the same name at indices 0, 1 and so on. */
  OfxStatus (*propSetPointer)(OfxPropertySetHandle properties, const char* property, int index,
                              void* value);
  OfxStatus (*propSetString)(OfxPropertySetHandle properties, const char* property, int index,
                             const char* value);
  OfxStatus (*propSetDouble)(OfxPropertySetHandle properties, const char* property, int index,
                             double value);
  OfxStatus (*propSetInt)(OfxPropertySetHandle properties, const char* property, int index,
                          int value);
  /* The N forms transfer values 0 to count - 1 in one call, so the array must hold at least count
     elements. */
  OfxStatus (*propSetPointerN)(OfxPropertySetHandle properties, const char* property, int count,
                               void* const* value);
  OfxStatus (*propSetStringN)(OfxPropertySetHandle properties, const char* property, int count,
                              const char* const* value);
  OfxStatus (*propSetDoubleN)(OfxPropertySetHandle properties, const char* property, int count,
                              const double* value);
  OfxStatus (*propSetIntN)(OfxPropertySetHandle properties, const char* property, int count,
                           const int* value);
  /* Getters report through the last argument. Check the status before using the value, since a
     failed call need not have written it. */
  OfxStatus (*propGetPointer)(OfxPropertySetHandle properties, const char* property, int index,
                              void** value);
  /* The text belongs to the host and must not be freed. Copy it if it has to outlive the property
     set, as the std::string depthName in Plane allows. */
  OfxStatus (*propGetString)(OfxPropertySetHandle properties, const char* property, int index,
                             char** value);
  OfxStatus (*propGetDouble)(OfxPropertySetHandle properties, const char* property, int index,
                             double* value);
  OfxStatus (*propGetInt)(OfxPropertySetHandle properties, const char* property, int index,
                          int* value);
  OfxStatus (*propGetPointerN)(OfxPropertySetHandle properties, const char* property, int count,
                               void** value);
  OfxStatus (*propGetStringN)(OfxPropertySetHandle properties, const char* property, int count,
                              char** value);
  OfxStatus (*propGetDoubleN)(OfxPropertySetHandle properties, const char* property, int count,
                              double* value);
  OfxStatus (*propGetIntN)(OfxPropertySetHandle properties, const char* property, int count,
                           int* value);
  OfxStatus (*propReset)(OfxPropertySetHandle properties, const char* property);
  /* Gives the number of values held, which sizes the array for an N getter when the property has
     no fixed length. */
  OfxStatus (*propGetDimension)(OfxPropertySetHandle properties, const char* property,
                                int* count);
} OfxPropertySuiteV1;

/* ---- Parameter suite, version 1 ---- */

/* The value calls are variadic: a double parameter takes double (or double*), a choice or
 * integer parameter int (or int*), after the handle and any times. */
typedef struct OfxParameterSuiteV1 {
  /* Only describes a parameter; the returned property set is where its label, default and limits
     are then written. The name is the key that paramGetHandle later looks up on an instance, so
     both calls must spell it alike. */
  OfxStatus (*paramDefine)(OfxParamSetHandle paramSet, const char* paramType, const char* name,
                           OfxPropertySetHandle* propertySet);
  OfxStatus (*paramGetHandle)(OfxParamSetHandle paramSet, const char* name, OfxParamHandle* param,
                              OfxPropertySetHandle* propertySet);
  OfxStatus (*paramSetGetPropertySet)(OfxParamSetHandle paramSet,
                                      OfxPropertySetHandle* propHandle);
  OfxStatus (*paramGetPropertySet)(OfxParamHandle param, OfxPropertySetHandle* propHandle);
  /* Nothing after the handle is type-checked. Passing a float* for a double parameter compiles,
     yet the host would write eight bytes into four. */
  OfxStatus (*paramGetValue)(OfxParamHandle paramHandle, ...);
  OfxStatus (*paramGetValueAtTime)(OfxParamHandle paramHandle, OfxTime time, ...);
  OfxStatus (*paramGetDerivative)(OfxParamHandle paramHandle, OfxTime time, ...);
  OfxStatus (*paramGetIntegral)(OfxParamHandle paramHandle, OfxTime time1, OfxTime time2, ...);
  /* Values here undergo only the default promotions: a float arrives as a double, but a literal 1
     stays an int. Write 1.0 for a double parameter. */
  OfxStatus (*paramSetValue)(OfxParamHandle paramHandle, ...);
  OfxStatus (*paramSetValueAtTime)(OfxParamHandle paramHandle, OfxTime time, ...);
  OfxStatus (*paramGetNumKeys)(OfxParamHandle paramHandle, unsigned int* numberOfKeys);
  /* Keys are numbered from 0, so nthKey must be below the count from paramGetNumKeys. */
  OfxStatus (*paramGetKeyTime)(OfxParamHandle paramHandle, unsigned int nthKey, OfxTime* time);
  OfxStatus (*paramGetKeyIndex)(OfxParamHandle paramHandle, OfxTime time, int direction,
                                int* index);
  OfxStatus (*paramDeleteKey)(OfxParamHandle paramHandle, OfxTime time);
  OfxStatus (*paramDeleteAllKeys)(OfxParamHandle paramHandle);
  /* The destination comes first, and both handles have the same type, so swapped arguments still
     compile. The offset is added to key times: a key at 10 copied with offset 5 lands at 15. */
  OfxStatus (*paramCopy)(OfxParamHandle paramTo, OfxParamHandle paramFrom, OfxTime dstOffset,
                         const OfxRangeD* frameRange);
  /* Groups the changes up to paramEditEnd into one edit for the user. Each begin needs its end, on
     early returns too. */
  OfxStatus (*paramEditBegin)(OfxParamSetHandle paramSet, const char* name);
  OfxStatus (*paramEditEnd)(OfxParamSetHandle paramSet);
} OfxParameterSuiteV1;

/* ---- Image-effect suite, version 1 ---- */

typedef struct OfxImageEffectSuiteV1 {
  OfxStatus (*getPropertySet)(OfxImageEffectHandle imageEffect, OfxPropertySetHandle* propHandle);
  OfxStatus (*getParamSet)(OfxImageEffectHandle imageEffect, OfxParamSetHandle* paramSet);
  OfxStatus (*clipDefine)(OfxImageEffectHandle imageEffect, const char* name,
                          OfxPropertySetHandle* propertySet);
  OfxStatus (*clipGetHandle)(OfxImageEffectHandle imageEffect, const char* name,
                             OfxImageClipHandle* clip, OfxPropertySetHandle* propertySet);
  OfxStatus (*clipGetPropertySet)(OfxImageClipHandle clip, OfxPropertySetHandle* propHandle);
  /* An image comes back as a property set, from which the data pointer, bounds and row bytes are
     read. The pixels may be used only until clipReleaseImage, so a release must wait until
     read_source and write_back have returned. */
  OfxStatus (*clipGetImage)(OfxImageClipHandle clip, OfxTime time, const OfxRectD* region,
                            OfxPropertySetHandle* imageHandle);
  /* Due once for each image successfully obtained, including when the render fails or is aborted. */
  OfxStatus (*clipReleaseImage)(OfxPropertySetHandle imageHandle);
  OfxStatus (*clipGetRegionOfDefinition)(OfxImageClipHandle clip, OfxTime time,
                                         OfxRectD* bounds);
  /* Returns a plain flag, not an OfxStatus: non-zero means stop. AbortCheck in pixels.h follows
     the same convention, and write_back asks only on its calling thread. */
  int (*abort)(OfxImageEffectHandle imageEffect);
  /* The handle is not an address. Memory becomes usable through imageMemoryLock, and should be
     unlocked before it is freed. */
  OfxStatus (*imageMemoryAlloc)(OfxImageEffectHandle instanceHandle, size_t nBytes,
                                OfxImageMemoryHandle* memoryHandle);
  OfxStatus (*imageMemoryFree)(OfxImageMemoryHandle memoryHandle);
  OfxStatus (*imageMemoryLock)(OfxImageMemoryHandle memoryHandle, void** returnedPtr);
  OfxStatus (*imageMemoryUnlock)(OfxImageMemoryHandle memoryHandle);
} OfxImageEffectSuiteV1;

/* ---- Names ---- */

#define kOfxImageEffectPluginApi "OfxImageEffectPluginAPI"
/* The name carries no version; that goes to fetchSuite separately, as 1 for the records above. */
#define kOfxPropertySuite "OfxPropertySuite"
#define kOfxParameterSuite "OfxParameterSuite"
#define kOfxImageEffectSuite "OfxImageEffectSuite"

/* Actions. */
#define kOfxActionLoad "OfxActionLoad"
#define kOfxActionUnload "OfxActionUnload"
#define kOfxActionDescribe "OfxActionDescribe"
#define kOfxImageEffectActionDescribeInContext "OfxImageEffectActionDescribeInContext"
#define kOfxActionCreateInstance "OfxActionCreateInstance"
/* The last chance to free whatever the plug-in stored under kOfxPropInstanceData, because the host
   keeps only the pointer. */
#define kOfxActionDestroyInstance "OfxActionDestroyInstance"
#define kOfxImageEffectActionGetClipPreferences "OfxImageEffectActionGetClipPreferences"
#define kOfxImageEffectActionIsIdentity "OfxImageEffectActionIsIdentity"
#define kOfxImageEffectActionRender "OfxImageEffectActionRender"

/* General properties. */
#define kOfxPropLabel "OfxPropLabel"
#define kOfxPropName "OfxPropName"
#define kOfxPropTime "OfxPropTime"
#define kOfxPropInstanceData "OfxPropInstanceData"

/* Effect description. */
#define kOfxImageEffectPluginPropGrouping "OfxImageEffectPluginPropGrouping"
#define kOfxImageEffectPropSupportedContexts "OfxImageEffectPropSupportedContexts"
#define kOfxImageEffectPropSupportedPixelDepths "OfxImageEffectPropSupportedPixelDepths"
/* With tiles, a render window may cover just part of the output. write_back clips to it, while
   direct_path_fits refuses any window that does not cover the whole output. */
#define kOfxImageEffectPropSupportsTiles "OfxImageEffectPropSupportsTiles"
#define kOfxImageEffectPropSupportsMultiResolution "OfxImageEffectPropSupportsMultiResolution"
#define kOfxImageEffectPropTemporalClipAccess "OfxImageEffectPropTemporalClipAccess"
#define kOfxImageEffectPropMultipleClipDepths "OfxImageEffectPropMultipleClipDepths"
#define kOfxImageEffectPropSupportsMultipleClipPARs "OfxImageEffectPropSupportsMultipleClipPARs"
#define kOfxImageEffectPluginPropSingleInstance "OfxImageEffectPluginPropSingleInstance"
#define kOfxImageEffectPluginRenderThreadSafety "OfxImageEffectPluginRenderThreadSafety"
/* A value for the property above, not a property itself. It permits simultaneous renders of one
   instance, so state shared between renders then needs its own protection. */
#define kOfxImageEffectRenderFullySafe "OfxImageEffectRenderFullySafe"
#define kOfxImageEffectPluginPropHostFrameThreading "OfxImageEffectPluginPropHostFrameThreading"
#define kOfxImageEffectPluginPropFieldRenderTwiceAlways \
  "OfxImageEffectPluginPropFieldRenderTwiceAlways"
#define kOfxImageEffectPropSupportedComponents "OfxImageEffectPropSupportedComponents"
#define kOfxImageEffectFrameVarying "OfxImageEffectFrameVarying"

/* Contexts. */
#define kOfxImageEffectContextFilter "OfxImageEffectContextFilter"
#define kOfxImageEffectContextGeneral "OfxImageEffectContextGeneral"

/* Pixel depths, components and premultiplication. */
#define kOfxBitDepthByte "OfxBitDepthByte"
/* depth_from_name in pixels.cpp compares against its own literals, not these macros, so the
   spellings must agree. Samples of this depth are divided by 65535 on reading, so 65535 becomes
   1.0. */
#define kOfxBitDepthShort "OfxBitDepthShort"
#define kOfxBitDepthFloat "OfxBitDepthFloat"
/* components_from_name maps these three names to 1, 3 and 4 samples per pixel, again from its own
   literals. */
#define kOfxImageComponentAlpha "OfxImageComponentAlpha"
#define kOfxImageComponentRGB "OfxImageComponentRGB"
#define kOfxImageComponentRGBA "OfxImageComponentRGBA"
#define kOfxImageAlphaPremultiplied "OfxImageAlphaPremultiplied"

/* Images and render arguments. */
#define kOfxImagePropData "OfxImagePropData"
/* Four ints in the order x1, y1, x2, y2, with the last two exclusive: 0, 0, 1920, 1080 is 1920
   pixels wide. */
#define kOfxImagePropBounds "OfxImagePropBounds"
/* The distance between row starts, which may exceed width times pixel size and may be negative.
   pixel_at works with either sign, while direct_path_fits demands a positive multiple of 4. */
#define kOfxImagePropRowBytes "OfxImagePropRowBytes"
#define kOfxImageEffectPropPixelDepth "OfxImageEffectPropPixelDepth"
#define kOfxImageEffectPropComponents "OfxImageEffectPropComponents"
#define kOfxImageEffectPropPreMultiplication "OfxImageEffectPropPreMultiplication"
/* frame_rate in pixels.cpp substitutes 25 when the value read is not above 0. */
#define kOfxImageEffectPropFrameRate "OfxImageEffectPropFrameRate"
#define kOfxImageEffectPropRenderWindow "OfxImageEffectPropRenderWindow"
#define kOfxImageEffectPropRenderScale "OfxImageEffectPropRenderScale"

/* Parameters. */
#define kOfxParamTypeChoice "OfxParamTypeChoice"
#define kOfxParamTypeDouble "OfxParamTypeDouble"
#define kOfxParamTypeGroup "OfxParamTypeGroup"
#define kOfxParamPropHint "OfxParamPropHint"
/* Set once per option, with the index as the option's position. That position is also the
   parameter's int value, so inserting an option in the middle changes what stored values mean. */
#define kOfxParamPropChoiceOption "OfxParamPropChoiceOption"
/* The setter depends on the parameter's type: propSetInt for a choice, propSetDouble for a double. */
#define kOfxParamPropDefault "OfxParamPropDefault"
#define kOfxParamPropDoubleType "OfxParamPropDoubleType"
#define kOfxParamDoubleTypePlain "OfxParamDoubleTypePlain"
#define kOfxParamPropMin "OfxParamPropMin"
#define kOfxParamPropMax "OfxParamPropMax"
/* The display pair sets the range of the slider; kOfxParamPropMin and kOfxParamPropMax limit the
   value itself. */
#define kOfxParamPropDisplayMin "OfxParamPropDisplayMin"
#define kOfxParamPropDisplayMax "OfxParamPropDisplayMax"
#define kOfxParamPropIncrement "OfxParamPropIncrement"
#define kOfxParamPropDigits "OfxParamPropDigits"
/* Takes the name of a group parameter as a string, not a handle. */
#define kOfxParamPropParent "OfxParamPropParent"

/* ---- Member positions ---- */

#ifdef __cplusplus
#define OFX_ASSERT static_assert
#else
#define OFX_ASSERT _Static_assert
#endif
/* Slots count pointer sizes: OFX_PIN(OfxHost, fetchSuite, 1) requires offset 8 with 8-byte
   pointers, and a failure stops the build with "OfxHost.fetchSuite must be at pointer slot 1". */
#define OFX_PIN(Record, member, slot)                                                  \
  OFX_ASSERT(offsetof(Record, member) == (slot) * sizeof(void*),                       \
             #Record "." #member " must be at pointer slot " #slot)

OFX_PIN(OfxHost, host, 0);
OFX_PIN(OfxHost, fetchSuite, 1);
/* The offset checks would not notice a member appended at the end; the size check does. */
OFX_ASSERT(sizeof(OfxHost) == 2 * sizeof(void*), "OfxHost holds two pointers");

/* The integer members are checked by hand because not all of them start on a whole slot. */
OFX_ASSERT(offsetof(OfxPlugin, pluginApi) == 0, "OfxPlugin.pluginApi first");
OFX_ASSERT(offsetof(OfxPlugin, apiVersion) == sizeof(void*), "OfxPlugin.apiVersion second");
OFX_ASSERT(offsetof(OfxPlugin, pluginIdentifier) == 2 * sizeof(void*),
           "OfxPlugin.pluginIdentifier third");
OFX_ASSERT(offsetof(OfxPlugin, pluginVersionMajor) == 3 * sizeof(void*),
           "OfxPlugin.pluginVersionMajor fourth");
/* With 8-byte pointers this is 3 * 8 + 4 = 28. */
OFX_ASSERT(offsetof(OfxPlugin, pluginVersionMinor) ==
               3 * sizeof(void*) + sizeof(unsigned int),
           "OfxPlugin.pluginVersionMinor fifth");
OFX_PIN(OfxPlugin, setHost, 4);
OFX_PIN(OfxPlugin, mainEntry, 5);

OFX_PIN(OfxPropertySuiteV1, propSetPointer, 0);
OFX_PIN(OfxPropertySuiteV1, propSetString, 1);
OFX_PIN(OfxPropertySuiteV1, propSetDouble, 2);
OFX_PIN(OfxPropertySuiteV1, propSetInt, 3);
OFX_PIN(OfxPropertySuiteV1, propSetPointerN, 4);
OFX_PIN(OfxPropertySuiteV1, propSetStringN, 5);
OFX_PIN(OfxPropertySuiteV1, propSetDoubleN, 6);
OFX_PIN(OfxPropertySuiteV1, propSetIntN, 7);
OFX_PIN(OfxPropertySuiteV1, propGetPointer, 8);
OFX_PIN(OfxPropertySuiteV1, propGetString, 9);
OFX_PIN(OfxPropertySuiteV1, propGetDouble, 10);
OFX_PIN(OfxPropertySuiteV1, propGetInt, 11);
OFX_PIN(OfxPropertySuiteV1, propGetPointerN, 12);
OFX_PIN(OfxPropertySuiteV1, propGetStringN, 13);
OFX_PIN(OfxPropertySuiteV1, propGetDoubleN, 14);
OFX_PIN(OfxPropertySuiteV1, propGetIntN, 15);
OFX_PIN(OfxPropertySuiteV1, propReset, 16);
OFX_PIN(OfxPropertySuiteV1, propGetDimension, 17);
OFX_ASSERT(sizeof(OfxPropertySuiteV1) == 18 * sizeof(void*), "18 property functions");

/* Names matter here as well as sizes: paramGetValue and paramSetValue have the same type, so
   exchanging them would still compile without these checks, and reads would call the host's
   setter. */
OFX_PIN(OfxParameterSuiteV1, paramDefine, 0);
OFX_PIN(OfxParameterSuiteV1, paramGetHandle, 1);
OFX_PIN(OfxParameterSuiteV1, paramSetGetPropertySet, 2);
OFX_PIN(OfxParameterSuiteV1, paramGetPropertySet, 3);
OFX_PIN(OfxParameterSuiteV1, paramGetValue, 4);
OFX_PIN(OfxParameterSuiteV1, paramGetValueAtTime, 5);
OFX_PIN(OfxParameterSuiteV1, paramGetDerivative, 6);
OFX_PIN(OfxParameterSuiteV1, paramGetIntegral, 7);
OFX_PIN(OfxParameterSuiteV1, paramSetValue, 8);
OFX_PIN(OfxParameterSuiteV1, paramSetValueAtTime, 9);
OFX_PIN(OfxParameterSuiteV1, paramGetNumKeys, 10);
OFX_PIN(OfxParameterSuiteV1, paramGetKeyTime, 11);
OFX_PIN(OfxParameterSuiteV1, paramGetKeyIndex, 12);
OFX_PIN(OfxParameterSuiteV1, paramDeleteKey, 13);
OFX_PIN(OfxParameterSuiteV1, paramDeleteAllKeys, 14);
OFX_PIN(OfxParameterSuiteV1, paramCopy, 15);
OFX_PIN(OfxParameterSuiteV1, paramEditBegin, 16);
OFX_PIN(OfxParameterSuiteV1, paramEditEnd, 17);
OFX_ASSERT(sizeof(OfxParameterSuiteV1) == 18 * sizeof(void*), "18 parameter functions");

OFX_PIN(OfxImageEffectSuiteV1, getPropertySet, 0);
OFX_PIN(OfxImageEffectSuiteV1, getParamSet, 1);
OFX_PIN(OfxImageEffectSuiteV1, clipDefine, 2);
OFX_PIN(OfxImageEffectSuiteV1, clipGetHandle, 3);
OFX_PIN(OfxImageEffectSuiteV1, clipGetPropertySet, 4);
OFX_PIN(OfxImageEffectSuiteV1, clipGetImage, 5);
OFX_PIN(OfxImageEffectSuiteV1, clipReleaseImage, 6);
OFX_PIN(OfxImageEffectSuiteV1, clipGetRegionOfDefinition, 7);
/* The differing return type does not affect the layout, since the slot holds a function pointer
   like its neighbours. */
OFX_PIN(OfxImageEffectSuiteV1, abort, 8);
OFX_PIN(OfxImageEffectSuiteV1, imageMemoryAlloc, 9);
OFX_PIN(OfxImageEffectSuiteV1, imageMemoryFree, 10);
OFX_PIN(OfxImageEffectSuiteV1, imageMemoryLock, 11);
OFX_PIN(OfxImageEffectSuiteV1, imageMemoryUnlock, 12);
/* That is 104 bytes with 8-byte pointers. A new member would need its own pin and a new total
   here. */
OFX_ASSERT(sizeof(OfxImageEffectSuiteV1) == 13 * sizeof(void*), "13 image-effect functions");

#undef OFX_PIN
#undef OFX_ASSERT

#ifdef __cplusplus
}
#endif

#endif /* OBVARA_OFX_API_H */
