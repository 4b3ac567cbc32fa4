#pragma once
// Test helpers that write and read PNG and JPEG files directly through libpng and
// libjpeg, to build fixtures of every layout and to inspect what the engine wrote.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <vector>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>
#include <png.h>

namespace kinoro::testpng {

struct Raw {
  std::uint32_t width = 0, height = 0;
  int color_type = -1, bit_depth = 0, interlace = 0;
  std::vector<std::uint8_t> bytes;  // rows as stored (16-bit big-endian)
};

struct Options {
  std::vector<png_color> palette;
  std::vector<std::uint8_t> trns_alpha;  // for palettes
  bool interlace = false;
};

inline void append(png_structp png, png_bytep data, png_size_t n) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}

// `rows` holds the stored bytes of every row, packed (16-bit big-endian).
inline std::vector<std::uint8_t> write(std::uint32_t w, std::uint32_t h, int color_type, int depth,
                                       const std::vector<std::uint8_t>& rows, const Options& opt = {}) {
  std::vector<std::uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) std::abort();
  png_set_write_fn(png, &out, append, nullptr);
  png_set_IHDR(png, info, w, h, depth, color_type,
               opt.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!opt.palette.empty()) {
    png_set_PLTE(png, info, opt.palette.data(), static_cast<int>(opt.palette.size()));
  }
  if (!opt.trns_alpha.empty()) {
    png_set_tRNS(png, info, opt.trns_alpha.data(), static_cast<int>(opt.trns_alpha.size()), nullptr);
  }
  png_write_info(png, info);
  const std::size_t rowbytes = png_get_rowbytes(png, info);
  std::vector<png_bytep> ptrs(h);
  for (std::uint32_t y = 0; y < h; ++y) ptrs[y] = const_cast<png_bytep>(rows.data()) + y * rowbytes;
  png_write_image(png, ptrs.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

struct Reader {
  const std::vector<std::uint8_t>* data;
  std::size_t pos;
};

inline void take(png_structp png, png_bytep dst, png_size_t n) {
  auto* r = static_cast<Reader*>(png_get_io_ptr(png));
  if (r->pos + n > r->data->size()) png_error(png, "short");
  std::copy(r->data->begin() + static_cast<long>(r->pos), r->data->begin() + static_cast<long>(r->pos + n), dst);
  r->pos += n;
}

// Reads a PNG without any transform.
inline Raw read(const std::vector<std::uint8_t>& file) {
  Raw raw;
  Reader reader{&file, 0};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return Raw{};
  }
  png_set_read_fn(png, &reader, take);
  png_read_info(png, info);
  raw.width = png_get_image_width(png, info);
  raw.height = png_get_image_height(png, info);
  raw.color_type = png_get_color_type(png, info);
  raw.bit_depth = png_get_bit_depth(png, info);
  raw.interlace = png_get_interlace_type(png, info);
  const std::size_t rowbytes = png_get_rowbytes(png, info);
  raw.bytes.resize(rowbytes * raw.height);
  std::vector<png_bytep> ptrs(raw.height);
  for (std::uint32_t y = 0; y < raw.height; ++y) ptrs[y] = raw.bytes.data() + y * rowbytes;
  png_read_image(png, ptrs.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return raw;
}

}  // namespace kinoro::testpng

namespace kinoro::testjpeg {

// Encodes packed samples (3 components RGB, or 1 grey) with libjpeg's defaults.
inline std::vector<std::uint8_t> write(std::uint32_t w, std::uint32_t h, int components,
                                       const std::vector<std::uint8_t>& samples, int quality,
                                       bool progressive = false) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buf, &size);
  cinfo.image_width = w;
  cinfo.image_height = h;
  cinfo.input_components = components;
  cinfo.in_color_space = components == 3 ? JCS_RGB : JCS_GRAYSCALE;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  if (progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < h) {
    JSAMPROW row = const_cast<JSAMPROW>(samples.data()) +
                   static_cast<std::size_t>(cinfo.next_scanline) * w * static_cast<std::size_t>(components);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::vector<std::uint8_t> out(buf, buf + size);
  std::free(buf);
  return out;
}

struct Decoded {
  std::uint32_t width = 0, height = 0;
  int components = 0;
  std::vector<std::uint8_t> rgb;
};

// Decodes to RGB with libjpeg's defaults.
inline Decoded read(const std::vector<std::uint8_t>& file) {
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, file.data(), file.size());
  jpeg_read_header(&cinfo, TRUE);
  Decoded d;
  d.components = cinfo.num_components;
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  d.width = cinfo.output_width;
  d.height = cinfo.output_height;
  d.rgb.resize(static_cast<std::size_t>(d.width) * d.height * 3);
  while (cinfo.output_scanline < d.height) {
    JSAMPROW row = d.rgb.data() + static_cast<std::size_t>(cinfo.output_scanline) * d.width * 3;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return d;
}

// ---- Exif segments ----

using Bytes = std::vector<std::uint8_t>;

// A TIFF block as an Exif APP1 segment carries it: the byte order, 42, the first
// directory at offset 8 holding `entries`.
struct Entry {
  std::uint16_t tag, type;
  std::uint32_t count, value;
};

inline Bytes tiff(bool little, const std::vector<Entry>& entries) {
  Bytes t;
  const auto u16 = [&](std::uint32_t v) {
    if (little) {
      t.insert(t.end(), {std::uint8_t(v), std::uint8_t(v >> 8)});
    } else {
      t.insert(t.end(), {std::uint8_t(v >> 8), std::uint8_t(v)});
    }
  };
  const auto u32 = [&](std::uint32_t v) {
    if (little) {
      u16(v & 0xFFFF);
      u16(v >> 16);
    } else {
      u16(v >> 16);
      u16(v & 0xFFFF);
    }
  };
  t.insert(t.end(), little ? std::initializer_list<std::uint8_t>{'I', 'I'}
                           : std::initializer_list<std::uint8_t>{'M', 'M'});
  u16(42);
  u32(8);
  u16(static_cast<std::uint32_t>(entries.size()));
  for (const Entry& e : entries) {
    u16(e.tag);
    u16(e.type);
    u32(e.count);
    if (e.type == 3) {  // a short sits in the first two bytes of the value field
      u16(e.value);
      u16(0);
    } else {
      u32(e.value);
    }
  }
  u32(0);  // no next directory
  return t;
}

// A camera make (inline text), then the orientation.
inline Bytes orientation_tiff(bool little, std::uint32_t orientation) {
  return tiff(little, {{0x010F, 2, 4, 0x4B696E00}, {0x0112, 3, 1, orientation}});
}

// A marker segment: 0xFF, the marker, the length counting itself, the payload.
inline Bytes segment(std::uint8_t marker, const Bytes& payload) {
  const std::size_t length = payload.size() + 2;
  Bytes s = {0xFF, marker, std::uint8_t(length >> 8), std::uint8_t(length)};
  s.insert(s.end(), payload.begin(), payload.end());
  return s;
}

inline Bytes exif(const Bytes& tiff_block) {
  Bytes payload = {'E', 'x', 'i', 'f', 0, 0};
  payload.insert(payload.end(), tiff_block.begin(), tiff_block.end());
  return segment(0xE1, payload);
}

// The JPEG with `segments` inserted right after its start marker, where cameras put them.
inline Bytes with_segments(const Bytes& jpeg, const Bytes& segments) {
  Bytes out(jpeg.begin(), jpeg.begin() + 2);
  out.insert(out.end(), segments.begin(), segments.end());
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

}  // namespace kinoro::testjpeg
