// JPEG decoding and encoding through libjpeg(-turbo), C-style because of its longjmp
// errors.

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// jpeglib.h needs FILE and size_t declared first.
#include <jerror.h>
#include <jpeglib.h>

#include "codec.h"

namespace kinoro::codec {
namespace {

// The decoder's work grows with the scans of a progressive file times the picture's
// blocks, while a hostile file can claim a huge picture in a few hundred bytes. So the
// scans are limited (as the library's own fuzzing does) and the first sign that the data
// does not describe the claimed picture ends the decoding at once: scan data running out
// (the file would be refused at the end anyway) or a progression that sends a scan no
// encoder writes (refinement before its first pass, a band twice).
constexpr int kMaxScans = 500;
// Ceiling of the codec's working memory (coefficient buffers of progressive files).
constexpr long kMaxCodecMemory = 1L << 30;

struct JpegError {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char* message;
};

[[noreturn]] void refuse(j_common_ptr cinfo, const char* text) {
  auto* err = reinterpret_cast<JpegError*>(cinfo->err);
  std::snprintf(err->message, kMessageSize, "%s", text);
  std::longjmp(err->jump, 1);
}

[[noreturn]] void on_error_exit(j_common_ptr cinfo) {
  char text[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, text);
  refuse(cinfo, text);
}

// Warnings (corrupt but decodable data) are not printed and most are let pass.
void on_output_message(j_common_ptr) {}
void on_emit_message(j_common_ptr cinfo, int level) {
  if (level >= 0) return;
  cinfo->err->num_warnings++;
  switch (cinfo->err->msg_code) {
    case JWRN_HIT_MARKER:
      // The entropy decoder needed bits the file does not have and would go on with
      // zeros: a picture with lost blocks is refused.
      cinfo->err->msg_code = JERR_INPUT_EOF;
      on_error_exit(cinfo);
    case JWRN_BOGUS_PROGRESSION:
      refuse(cinfo, kTooLargeOrDamaged);
    default:
      break;
  }
}

// The progress monitor of a decode, with its caller's cancel check.
struct Progress {
  jpeg_progress_mgr pub;
  const CancelCheck* cancel;
};

void on_progress(j_common_ptr cinfo) {
  if (cinfo->is_decompressor) {
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->progressive_mode && d->input_scan_number > kMaxScans) refuse(cinfo, kTooLargeOrDamaged);
    // Called as the scans of a multi-scan file are read, before any row comes out.
    if ((*reinterpret_cast<Progress*>(d->progress)->cancel)()) refuse(cinfo, kCancelled);
  }
}

// Memory source that treats running out of data as an error: a truncated file is
// refused instead of being padded with grey. Only while the rows of a single-scan file
// are decoded may the data end early: the decoder reads ahead of what it needs, and a
// file missing just its end marker loses nothing. If blocks really lack data, the
// decoder says so (JWRN_HIT_MARKER) and the file is refused then.
struct MemSource {
  jpeg_source_mgr pub;
  bool end_allowed;
};

const JOCTET kFakeEnd[2] = {0xFF, JPEG_EOI};

void src_init(j_decompress_ptr) {}
boolean src_fill(j_decompress_ptr cinfo) {
  auto* src = reinterpret_cast<MemSource*>(cinfo->src);
  if (!src->end_allowed) ERREXIT(cinfo, JERR_INPUT_EOF);
  WARNMS(cinfo, JWRN_JPEG_EOF);
  src->pub.next_input_byte = kFakeEnd;
  src->pub.bytes_in_buffer = 2;
  return TRUE;
}
void src_skip(j_decompress_ptr cinfo, long n) {
  if (n <= 0) return;
  jpeg_source_mgr* src = cinfo->src;
  if (static_cast<unsigned long>(n) > src->bytes_in_buffer) ERREXIT(cinfo, JERR_INPUT_EOF);
  src->next_input_byte += n;
  src->bytes_in_buffer -= static_cast<std::size_t>(n);
}
void src_term(j_decompress_ptr) {}

struct JpegDecodeState {
  jpeg_decompress_struct cinfo;
  JpegError err;
  MemSource src;
  Progress progress;
  unsigned char* pixels;
};

struct JpegEncodeState {
  jpeg_compress_struct cinfo;
  JpegError err;
  unsigned char* buffer;
  unsigned long buffer_size;
};

bool decode(JpegDecodeState* st, const std::uint8_t* data, std::size_t size,
            std::uint64_t max_pixels, const CancelCheck& cancel, Decoded* out) {
  j_decompress_ptr cinfo = &st->cinfo;
  cinfo->err = jpeg_std_error(&st->err.pub);
  st->err.pub.error_exit = on_error_exit;
  st->err.pub.output_message = on_output_message;
  st->err.pub.emit_message = on_emit_message;
  if (setjmp(st->err.jump)) {
    jpeg_destroy_decompress(cinfo);
    std::free(st->pixels);
    st->pixels = nullptr;
    return false;
  }
  jpeg_create_decompress(cinfo);
  cinfo->mem->max_memory_to_use = kMaxCodecMemory;
  st->src.pub.next_input_byte = data;
  st->src.pub.bytes_in_buffer = size;
  st->src.pub.init_source = src_init;
  st->src.pub.fill_input_buffer = src_fill;
  st->src.pub.skip_input_data = src_skip;
  st->src.pub.resync_to_restart = jpeg_resync_to_restart;
  st->src.pub.term_source = src_term;
  st->src.end_allowed = false;
  cinfo->src = &st->src.pub;
  st->progress.pub.progress_monitor = on_progress;
  st->progress.cancel = &cancel;
  cinfo->progress = &st->progress.pub;

  jpeg_read_header(cinfo, TRUE);
  // Before jpeg_start_decompress sets up the coefficient buffers of the whole picture.
  if (static_cast<std::uint64_t>(cinfo->image_width) * cinfo->image_height > max_pixels) {
    refuse(reinterpret_cast<j_common_ptr>(cinfo), kTooLargeOrDamaged);
  }
  if (cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK) {
    refuse(reinterpret_cast<j_common_ptr>(cinfo), "CMYK JPEG is not supported");
  }
  cinfo->out_color_space = JCS_RGB;
  jpeg_start_decompress(cinfo);
  if (cinfo->output_components != 3) ERREXIT(cinfo, JERR_CONVERSION_NOTIMPL);
  const std::size_t stride = static_cast<std::size_t>(cinfo->output_width) * 3;
  const std::size_t total = stride * cinfo->output_height;  // at most 3 × 2^28 here
  st->pixels = static_cast<unsigned char*>(std::malloc(total > 0 ? total : 1));
  if (st->pixels == nullptr) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
  // A multi-scan file was read whole by jpeg_start_decompress.
  st->src.end_allowed = !jpeg_has_multiple_scans(cinfo);
  while (cinfo->output_scanline < cinfo->output_height) {
    if (cancel()) refuse(reinterpret_cast<j_common_ptr>(cinfo), kCancelled);
    JSAMPROW row = st->pixels + static_cast<std::size_t>(cinfo->output_scanline) * stride;
    jpeg_read_scanlines(cinfo, &row, 1);
  }
  jpeg_finish_decompress(cinfo);
  out->pixels = st->pixels;
  out->width = cinfo->output_width;
  out->height = cinfo->output_height;
  out->channels = 3;
  out->depth = 8;
  st->pixels = nullptr;
  jpeg_destroy_decompress(cinfo);
  return true;
}

bool encode(JpegEncodeState* st, const std::uint8_t* rgb, std::size_t width, std::size_t height,
            int quality, Blob* out) {
  j_compress_ptr cinfo = &st->cinfo;
  cinfo->err = jpeg_std_error(&st->err.pub);
  st->err.pub.error_exit = on_error_exit;
  st->err.pub.output_message = on_output_message;
  if (setjmp(st->err.jump)) {
    jpeg_destroy_compress(cinfo);
    std::free(st->buffer);
    st->buffer = nullptr;
    return false;
  }
  jpeg_create_compress(cinfo);
  if (width == 0 || height == 0 || width > 65535 || height > 65535) {
    std::snprintf(st->err.message, kMessageSize, "invalid image size %zux%zu", width, height);
    std::longjmp(st->err.jump, 1);
  }
  jpeg_mem_dest(cinfo, &st->buffer, &st->buffer_size);
  cinfo->image_width = static_cast<JDIMENSION>(width);
  cinfo->image_height = static_cast<JDIMENSION>(height);
  cinfo->input_components = 3;
  cinfo->in_color_space = JCS_RGB;
  jpeg_set_defaults(cinfo);
  jpeg_set_quality(cinfo, quality, TRUE);
  jpeg_start_compress(cinfo, TRUE);
  const std::size_t stride = width * 3;
  while (cinfo->next_scanline < cinfo->image_height) {
    // libjpeg takes non-const rows but only reads them.
    JSAMPROW row = const_cast<JSAMPROW>(rgb + static_cast<std::size_t>(cinfo->next_scanline) * stride);
    jpeg_write_scanlines(cinfo, &row, 1);
  }
  jpeg_finish_compress(cinfo);
  jpeg_destroy_compress(cinfo);
  out->data = st->buffer;
  out->size = st->buffer_size;
  st->buffer = nullptr;
  return true;
}

// Exif data is a TIFF structure: a byte-order mark ("II" little-endian, "MM" big-endian),
// 42, the offset of the first directory; a directory is a count and entries of 12 bytes
// (tag, type, count, value). Every offset is checked against the block before it is read.
constexpr std::uint16_t kOrientationTag = 0x0112;
constexpr std::uint16_t kShortType = 3;
constexpr std::size_t kEntryBytes = 12;

int tiff_orientation(const std::uint8_t* tiff, std::size_t size) {
  if (size < 8) return 1;
  bool little = false;
  if (tiff[0] == 'I' && tiff[1] == 'I') {
    little = true;
  } else if (!(tiff[0] == 'M' && tiff[1] == 'M')) {
    return 1;
  }
  const auto u16 = [tiff, little](std::size_t at) {
    const unsigned a = tiff[at], b = tiff[at + 1];
    return static_cast<std::uint16_t>(little ? a | b << 8 : a << 8 | b);
  };
  const auto u32 = [&u16, little](std::size_t at) {
    const std::uint32_t a = u16(at), b = u16(at + 2);
    return little ? a | b << 16 : a << 16 | b;
  };
  if (u16(2) != 42) return 1;
  const std::uint32_t directory = u32(4);
  if (directory < 8 || directory > size - 2) return 1;
  const std::size_t count = u16(directory);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t entry = directory + 2 + i * kEntryBytes;
    if (size < kEntryBytes || entry > size - kEntryBytes) return 1;
    if (u16(entry) != kOrientationTag) continue;
    if (u16(entry + 2) != kShortType || u32(entry + 4) != 1) return 1;
    const std::uint16_t value = u16(entry + 8);
    return value >= 1 && value <= 8 ? value : 1;
  }
  return 1;
}

}  // namespace

int jpeg_orientation(const std::uint8_t* data, std::size_t size) {
  if (!is_jpeg(data, size)) return 1;
  static constexpr std::uint8_t kExif[] = {'E', 'x', 'i', 'f', 0, 0};
  // The segments after the start marker, up to the first scan: each is 0xFF, a marker
  // (any number of 0xFF before it fill), a big-endian length that counts itself, and
  // its payload.
  std::size_t at = 2;
  while (at + 4 <= size) {
    if (data[at] != 0xFF) return 1;
    const std::uint8_t marker = data[at + 1];
    if (marker == 0xFF) {
      ++at;
      continue;
    }
    if (marker == JPEG_EOI || marker == 0xDA) return 1;  // end of picture, start of scan
    const bool stands_alone = marker == 0x01 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7);
    if (stands_alone) {
      at += 2;
      continue;
    }
    const std::size_t length = std::size_t{data[at + 2]} << 8 | data[at + 3];
    if (length < 2 || length > size - at - 2) return 1;
    const std::uint8_t* payload = data + at + 4;
    const std::size_t payload_size = length - 2;
    if (marker == JPEG_APP0 + 1 && payload_size >= sizeof kExif &&
        std::memcmp(payload, kExif, sizeof kExif) == 0) {
      return tiff_orientation(payload + sizeof kExif, payload_size - sizeof kExif);
    }
    at += 2 + length;
  }
  return 1;
}

bool is_jpeg(const std::uint8_t* data, std::size_t size) {
  return size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

bool jpeg_decode(const std::uint8_t* data, std::size_t size, std::uint64_t max_pixels,
                 const CancelCheck& cancel, Decoded* out, char* message) {
  *out = Decoded{};
  message[0] = '\0';
  auto* st = static_cast<JpegDecodeState*>(std::calloc(1, sizeof(JpegDecodeState)));
  if (st == nullptr) {
    std::snprintf(message, kMessageSize, "out of memory");
    return false;
  }
  st->err.message = message;
  const bool ok = decode(st, data, size, max_pixels, cancel, out);
  std::free(st);
  if (ok) out->orientation = jpeg_orientation(data, size);
  return ok;
}

bool jpeg_encode(const std::uint8_t* rgb, std::size_t width, std::size_t height, int quality,
                 Blob* out, char* message) {
  *out = Blob{};
  message[0] = '\0';
  auto* st = static_cast<JpegEncodeState*>(std::calloc(1, sizeof(JpegEncodeState)));
  if (st == nullptr) {
    std::snprintf(message, kMessageSize, "out of memory");
    return false;
  }
  st->err.message = message;
  const bool ok = encode(st, rgb, width, height, quality, out);
  std::free(st);
  return ok;
}

}  // namespace kinoro::codec
