/* Kinoro engine: the C interface.
 *
 * Recipes travel as NUL-terminated UTF-8 JSON text. Everything the engine returns belongs
 * to the caller and is released with the matching free function: texts with
 * kn_string_free, result buffers with kn_buffer_free, loaded images with kn_image_free,
 * audio processors with kn_audio_free. Every free function accepts NULL.
 *
 * Errors: the functions marked "clears" below empty the calling thread's last-error slot
 * on entry and, when they fail, store one message there; kn_last_error() returns it
 * (borrowed, valid until the same thread's next clearing call). The other functions
 * never touch the slot.
 *
 * Any function may be called from any thread; the engine takes no lock. */
#ifndef KINORO_H
#define KINORO_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__) || defined(__clang__)
#define KN_API __attribute__((visibility("default")))
#else
#define KN_API
#endif

/* Opaque handles. A loaded picture keeps the samples its file decoded to (8 or 16 bits,
 * one to four channels), not a frame of floats: a render reduces it straight to its size. */
#ifdef __cplusplus
namespace kinoro {
class DecodedImage; /* the engine's own type of a loaded picture */
}
typedef kinoro::DecodedImage ImageBuf;
#else
typedef struct ImageBuf ImageBuf;       /* a loaded picture */
#endif

#ifdef __cplusplus
#define KN_BOOL bool
extern "C" {
#else
#define KN_BOOL _Bool
#endif

typedef struct FrameBuffer FrameBuffer; /* an 8-bit RGBA result, rows packed, no padding */
typedef struct KNAudio KNAudio;         /* one tape-audio processor */

/* Frame byte order for the 8-bit frame calls: KN_FORMAT_BGRA = B, G, R, A; anything else
 * = R, G, B, A. */
#define KN_FORMAT_RGBA 0
#define KN_FORMAT_BGRA 1

/* Flags of kn_process_frame_f32_into. */
#define KN_F32_BOTTOM_UP 1u     /* row 0 in memory is the picture's bottom row */
#define KN_F32_PREMULTIPLIED 2u /* colour is premultiplied by alpha */
/* With KN_F32_PREMULTIPLIED, a pixel whose alpha is at most this (or NaN) comes out
 * exactly as it went in: transparent black stays transparent, glow stored at zero alpha
 * keeps its colour. Every other pixel is divided by its alpha before rendering and
 * multiplied by it after. */
#define KN_F32_ALPHA_FLOOR 0.0001f

/* Formats of kn_export. */
#define KN_EXPORT_JPEG 0
#define KN_EXPORT_PNG8 1
#define KN_EXPORT_PNG16 2

/* Status codes. 0 is success for every call that returns a status. */
#define KN_OK 0
/* kn_export */
#define KN_EXPORT_NO_IMAGE 1        /* image is NULL */
#define KN_EXPORT_BAD_RECIPE_TEXT 2 /* recipe_json is NULL or not UTF-8 */
#define KN_EXPORT_BAD_PATH_TEXT 3   /* path is NULL or not UTF-8 */
#define KN_EXPORT_BAD_RECIPE 4      /* the recipe cannot be read */
#define KN_EXPORT_BAD_FORMAT 5      /* an unknown format */
#define KN_EXPORT_NOT_WRITTEN 6     /* the file could not be written */
#define KN_EXPORT_FAULT 7           /* memory ran out, or an internal fault */
/* kn_process_frame_into and kn_process_frame_f32_into */
#define KN_FRAME_EMPTY 1           /* a NULL frame, or width or height 0 */
#define KN_FRAME_BAD_RECIPE_TEXT 2 /* recipe_json is NULL or not UTF-8 */
#define KN_FRAME_BAD_RECIPE 3      /* the recipe cannot be read */
#define KN_FRAME_REFUSED 4         /* the frame's layout is refused (see each call) */
#define KN_FRAME_FAULT 5           /* memory ran out, a frame larger than memory, or an
                                      internal fault */
/* kn_audio_process */
#define KN_AUDIO_REFUSED 1 /* no processor or samples, or a block larger than memory */
/* kn_set_max_threads */
#define KN_POOL_BUILT 0   /* this call built the pool */
#define KN_POOL_EXISTED 1 /* the pool already existed */

/* ---- Errors, texts, version ---- */

/* The calling thread's last error, or NULL. Borrowed: never free it. */
KN_API const char* kn_last_error(void);
/* Frees a text returned by the engine. NULL does nothing. */
KN_API void kn_string_free(char* text);
/* The static text "0.1.0". */
KN_API const char* kn_engine_version(void);

/* ---- Loaded pictures ---- */

/* Decodes a PNG or JPEG file held in memory. Clears. */
KN_API ImageBuf* kn_image_load(const uint8_t* bytes, size_t len);
/* Reads and decodes a PNG or JPEG file. Clears. */
KN_API ImageBuf* kn_image_load_path(const char* path);
/* As kn_image_load_path, asking cancelled(context) on the calling thread before each row
 * of the picture is decoded: once it returns true, the call frees what it read and fails
 * with "загрузка отменена". cancelled may be NULL. Clears. */
KN_API ImageBuf* kn_image_load_path_cancellable(const char* path,
                                                KN_BOOL (*cancelled)(void* context),
                                                void* context);
KN_API uint32_t kn_image_width(const ImageBuf* image);
KN_API uint32_t kn_image_height(const ImageBuf* image);
KN_API void kn_image_free(ImageBuf* image);

/* ---- Result buffers ---- */

KN_API const uint8_t* kn_buffer_data(const FrameBuffer* buffer);
KN_API size_t kn_buffer_len(const FrameBuffer* buffer);
KN_API uint32_t kn_buffer_width(const FrameBuffer* buffer);
KN_API uint32_t kn_buffer_height(const FrameBuffer* buffer);
KN_API void kn_buffer_free(FrameBuffer* buffer);

/* ---- Rendering ---- */

/* Renders frame 0 at 30 fps; max_side 0 = full size, else the longer side is reduced to
 * at most max_side. Clears. */
KN_API FrameBuffer* kn_render(const ImageBuf* image, const char* recipe_json, uint32_t max_side);
/* As kn_render at the given frame; an fps that is not finite or is at most 0.1 means 30.
 * Clears. */
KN_API FrameBuffer* kn_render_frame(const ImageBuf* image, const char* recipe_json,
                                    uint32_t max_side, int64_t frame_index, float fps);
/* Renders at full size and writes a file (format KN_EXPORT_JPEG, KN_EXPORT_PNG8 or
 * KN_EXPORT_PNG16). The file replaces the destination only once it is complete; a
 * destination that exists and is not a regular file (a device, a pipe, a folder) is
 * refused ("io error: not a regular file"), one the caller may not write likewise ("io
 * error: Permission denied"); a symbolic link to a file writes that file.
 * Status KN_OK (0) written; 1 no image; 2 bad recipe text; 3 bad path text; 4 recipe
 * unreadable; 5 unknown format; 6 the file could not be written, the system's reason in
 * the last error ("io error: Read-only file system"); 7 memory ran out or an internal
 * fault (KN_EXPORT_*). Clears. */
KN_API int32_t kn_export(const ImageBuf* image, const char* recipe_json, const char* path,
                         int32_t format, uint8_t quality);

/* ---- Caller frames ---- */

/* Renders an 8-bit frame (stride in bytes, 0 = width * 4) into a new RGBA result. Clears. */
KN_API FrameBuffer* kn_process_frame(const uint8_t* pixels, uint32_t width, uint32_t height,
                                     uint32_t stride, int32_t format, const char* recipe_json,
                                     int64_t frame_index, uint32_t max_side, float fps);
/* Renders an 8-bit frame into dst (which may be src), same byte order. Status KN_OK (0)
 * done; 1 empty frame; 2 bad recipe text; 3 recipe unreadable; 4 frame refused (a source
 * stride or a non-zero destination stride below width * 4); 5 memory ran out, a frame
 * larger than memory, or an internal fault (KN_FRAME_*). Clears. */
KN_API int32_t kn_process_frame_into(const uint8_t* src, uint32_t src_stride, uint8_t* dst,
                                     uint32_t dst_stride, uint32_t width, uint32_t height,
                                     int32_t format, const char* recipe_json,
                                     int64_t frame_index, float fps);
/* Renders a frame of RGBA floats (strides in floats, 0 = width * 4) into dst (which may be
 * src). Status KN_OK (0) done; 1 empty frame; 2 bad recipe text; 3 recipe unreadable; 4 a
 * stride below width * 4; 5 memory ran out, a frame larger than memory, or an internal
 * fault (KN_FRAME_*). Clears. */
KN_API int32_t kn_process_frame_f32_into(const float* src, uint32_t src_stride, float* dst,
                                         uint32_t dst_stride, uint32_t width, uint32_t height,
                                         const char* recipe_json, int64_t frame_index,
                                         uint32_t flags, float fps);

/* ---- Presets and recipe texts (all clear; results freed with kn_string_free) ---- */

KN_API char* kn_factory_presets_json(void);
/* One line per factory preset: id, tab, name, tab, category; lines joined by a line feed. */
KN_API char* kn_preset_index(void);
KN_API char* kn_neutral_recipe_json(void);
KN_API char* kn_normalize_recipe_json(const char* recipe_json);
/* A factory preset ("original" or "" = the neutral recipe) with an edits document
 * {"set": {...}, "trim": {...}, "mul": {...}} merged in; edits_json may be NULL. */
KN_API char* kn_recipe_from_preset(const char* preset_id, const char* edits_json);
/* The recipe with its overlay modules replaced by those of the factory preset overlay_id. */
KN_API char* kn_recipe_add_overlay(const char* recipe_json, const char* overlay_id);

/* ---- Tape audio ---- */

/* Clears. */
KN_API KNAudio* kn_audio_create(const char* recipe_json, uint32_t channels, float sample_rate);
KN_API void kn_audio_free(KNAudio* audio);
/* True for NULL. */
KN_API KN_BOOL kn_audio_is_neutral(const KNAudio* audio);
/* Treats channels * frames interleaved samples in place. Status KN_OK (0), or
 * KN_AUDIO_REFUSED (1). Clears. */
KN_API int32_t kn_audio_process(KNAudio* audio, float* samples, size_t frames,
                                uint64_t start_frame);

/* ---- Worker pool and GPU ---- */

/* Builds the worker pool with count threads (0 = 1; more than 8 per hardware thread, or
 * more than 1024, count as that limit). KN_POOL_BUILT (0) when this call built it,
 * KN_POOL_EXISTED (1) when it already existed. */
KN_API int32_t kn_set_max_threads(uint32_t count);
/* Switches the GPU path on (non-zero) or off; returns kn_gpu_available() afterwards. */
KN_API KN_BOOL kn_set_gpu(int32_t enabled);
/* Whether the calling thread renders on the GPU. */
KN_API KN_BOOL kn_gpu_available(void);
/* The calling thread's GPU device name, or NULL. Clears. */
KN_API char* kn_gpu_name(void);

#ifdef __cplusplus
}
#endif

#endif /* KINORO_H */
