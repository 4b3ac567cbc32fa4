// PNG decoding and encoding through libpng, C-style because of its longjmp errors.

#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "codec.h"

namespace kinoro::codec {
namespace {

// A file read a piece at a time.
struct FileInput {
  int fd = -1;
  unsigned char buffer[65536];
  std::size_t at = 0;    // the next byte of the buffer to hand out
  std::size_t held = 0;  // bytes in the buffer
  std::size_t read = 0;  // bytes read from the file so far
  int error = 0;         // the system's error number of a failed read
};

// Everything that must survive a longjmp lives here, outside the function that calls
// setjmp, so its values are well defined after the jump. A decode reads `size` bytes at
// `data`, or `file` when it is set.
struct PngState {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t pos;
  char* message;
  png_bytep* rows;
  void* pixels;
  Blob* blob;
  std::size_t capacity;
  FileInput* file;
  const CancelCheck* cancel;
};

void on_error(png_structp png, png_const_charp msg) {
  auto* st = static_cast<PngState*>(png_get_error_ptr(png));
  std::snprintf(st->message, kMessageSize, "%s", msg != nullptr ? msg : "PNG error");
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void read_bytes(png_structp png, png_bytep dst, png_size_t n) {
  auto* st = static_cast<PngState*>(png_get_io_ptr(png));
  if (n > st->size - st->pos) png_error(png, "unexpected end of file");
  std::memcpy(dst, st->data + st->pos, n);
  st->pos += n;
}

void read_file_bytes(png_structp png, png_bytep dst, png_size_t n) {
  FileInput* f = static_cast<PngState*>(png_get_io_ptr(png))->file;
  while (n > 0) {
    if (f->at == f->held) {
      if (f->read >= kMaxFileBytes) png_error(png, "file too large");
      const ssize_t got = ::read(f->fd, f->buffer, sizeof f->buffer);
      if (got < 0) {
        if (errno == EINTR) continue;
        f->error = errno;
        png_error(png, "read error");
      }
      if (got == 0) png_error(png, "unexpected end of file");
      f->at = 0;
      f->held = static_cast<std::size_t>(got);
      f->read += f->held;
    }
    const std::size_t take = n < f->held - f->at ? n : f->held - f->at;
    std::memcpy(dst, f->buffer + f->at, take);
    f->at += take;
    dst += take;
    n -= take;
  }
}

void write_bytes(png_structp png, png_bytep src, png_size_t n) {
  auto* st = static_cast<PngState*>(png_get_io_ptr(png));
  Blob* b = st->blob;
  if (n > st->capacity - b->size) {
    std::size_t cap = st->capacity == 0 ? 65536 : st->capacity;
    while (n > cap - b->size) {
      if (cap > SIZE_MAX / 2) png_error(png, "output too large");
      cap *= 2;
    }
    void* grown = std::realloc(b->data, cap);
    if (grown == nullptr) png_error(png, "out of memory");
    b->data = static_cast<unsigned char*>(grown);
    st->capacity = cap;
  }
  std::memcpy(b->data + b->size, src, n);
  b->size += n;
}

void flush_bytes(png_structp) {}

bool is_little_endian() {
  const std::uint16_t one = 1;
  unsigned char first = 0;
  std::memcpy(&first, &one, 1);
  return first == 1;
}

bool decode(PngState* st, std::uint64_t max_pixels, Decoded* out) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, st, on_error, on_warning);
  if (png == nullptr) {
    std::snprintf(st->message, kMessageSize, "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    std::snprintf(st->message, kMessageSize, "out of memory");
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::free(st->pixels);
    st->pixels = nullptr;
    return false;
  }
  png_set_read_fn(png, st, st->file != nullptr ? read_file_bytes : read_bytes);
  png_read_info(png, info);

  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  if (static_cast<std::uint64_t>(width) * height > max_pixels) png_error(png, kTooLargeOrDamaged);
  // Palettes, grey below 8 bits and transparency chunks become plain samples with
  // alpha; no gamma or colour-profile transform is requested.
  png_set_expand(png);
  if (png_get_bit_depth(png, info) == 16 && is_little_endian()) png_set_swap(png);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);

  const int channels = png_get_channels(png, info);
  const int depth = png_get_bit_depth(png, info);
  const png_size_t rowbytes = png_get_rowbytes(png, info);
  if (channels < 1 || channels > 4 || (depth != 8 && depth != 16) ||
      rowbytes != static_cast<png_size_t>(width) * static_cast<png_size_t>(channels) *
                      static_cast<png_size_t>(depth / 8)) {
    png_error(png, "unsupported PNG layout");
  }
  std::size_t total = 0;
  if (__builtin_mul_overflow(rowbytes, static_cast<std::size_t>(height), &total)) {
    png_error(png, "image too large");
  }
  st->pixels = std::malloc(total > 0 ? total : 1);
  if (st->pixels == nullptr) png_error(png, "out of memory");
  // Row by row into the picture's own memory, each interlace pass over the same rows (as
  // png_read_image does), so the caller can stop the decode between any two rows.
  for (int pass = 0; pass < passes; ++pass) {
    for (png_uint_32 y = 0; y < height; ++y) {
      if ((*st->cancel)()) png_error(png, kCancelled);
      png_read_row(png, static_cast<png_bytep>(st->pixels) + static_cast<std::size_t>(y) * rowbytes,
                   nullptr);
    }
  }
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);

  out->pixels = st->pixels;
  st->pixels = nullptr;
  out->width = width;
  out->height = height;
  out->channels = channels;
  out->depth = depth;
  return true;
}

bool encode(PngState* st, const void* samples, std::size_t width, std::size_t height, int depth) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, st, on_error, on_warning);
  if (png == nullptr) {
    std::snprintf(st->message, kMessageSize, "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    std::snprintf(st->message, kMessageSize, "out of memory");
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::free(st->rows);
    st->rows = nullptr;
    std::free(st->blob->data);
    st->blob->data = nullptr;
    st->blob->size = 0;
    return false;
  }
  if (width == 0 || height == 0 || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu) {
    png_error(png, "invalid image size");
  }
  png_set_write_fn(png, st, write_bytes, flush_bytes);
  // Large pictures are legitimate output; lift the reader-side size limits.
  png_set_user_limits(png, 0x7FFFFFFFu, 0x7FFFFFFFu);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
               depth, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  if (depth == 16 && is_little_endian()) png_set_swap(png);
  const std::size_t rowbytes = width * 4 * static_cast<std::size_t>(depth / 8);
  st->rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * height));
  if (st->rows == nullptr) png_error(png, "out of memory");
  for (std::size_t y = 0; y < height; ++y) {
    // libpng takes non-const rows but does not change them when writing.
    st->rows[y] = const_cast<png_bytep>(static_cast<const png_byte*>(samples)) + y * rowbytes;
  }
  png_write_image(png, st->rows);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::free(st->rows);
  st->rows = nullptr;
  return true;
}

}  // namespace

bool is_png(const std::uint8_t* data, std::size_t size) {
  return size >= 8 && png_sig_cmp(data, 0, 8) == 0;
}

bool png_decode(const std::uint8_t* data, std::size_t size, std::uint64_t max_pixels,
                const CancelCheck& cancel, Decoded* out, char* message) {
  *out = Decoded{};
  message[0] = '\0';
  PngState st{data, size, 0, message, nullptr, nullptr, nullptr, 0, nullptr, &cancel};
  return decode(&st, max_pixels, out);
}

bool png_decode_file(int fd, std::uint64_t max_pixels, const CancelCheck& cancel, Decoded* out,
                     char* message, int* read_errno) {
  *out = Decoded{};
  message[0] = '\0';
  *read_errno = 0;
  // The read buffer is too large to sit comfortably on the stack of a worker thread.
  const std::unique_ptr<FileInput> file(new (std::nothrow) FileInput());
  if (file == nullptr) {
    std::snprintf(message, kMessageSize, "out of memory");
    return false;
  }
  file->fd = fd;
  PngState st{nullptr, 0, 0, message, nullptr, nullptr, nullptr, 0, file.get(), &cancel};
  const bool ok = decode(&st, max_pixels, out);
  *read_errno = file->error;
  return ok;
}

bool png_encode(const void* samples, std::size_t width, std::size_t height, int depth,
                Blob* out, char* message) {
  *out = Blob{};
  message[0] = '\0';
  PngState st{nullptr, 0, 0, message, nullptr, nullptr, out, 0, nullptr, nullptr};
  return encode(&st, samples, width, height, depth);
}

}  // namespace kinoro::codec
