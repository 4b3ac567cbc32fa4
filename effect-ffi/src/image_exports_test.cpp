// Loaded pictures through the C interface: the memory the largest accepted picture takes
// to open and preview.

#include <png.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "kinoro.h"
#include "kinoro/testing/resident.h"

namespace {

// The largest picture the decoder accepts, 2^28 pixels, written a row at a time (the test
// never holds it whole): 8-bit RGBA, quick to compress.
bool write_largest_png(const std::string& path) {
  constexpr std::uint32_t side = 16384;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::vector<png_byte> row(std::size_t{side} * 4);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_compression_level(png, 1);
  png_set_IHDR(png, info, side, side, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (std::uint32_t y = 0; y < side; ++y) {
    for (std::uint32_t x = 0; x < side; ++x) {
      png_byte* p = row.data() + std::size_t{x} * 4;
      p[0] = static_cast<png_byte>(x >> 6);
      p[1] = static_cast<png_byte>(y >> 6);
      p[2] = static_cast<png_byte>((x ^ y) >> 4);
      p[3] = 255;
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0;
}

// The process's peak resident memory (VmHWM) in bytes, or 0.
std::size_t peak_resident_bytes() {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) return 0;
  char line[256];
  std::size_t kib = 0;
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::sscanf(line, "VmHWM: %zu kB", &kib) == 1) break;
  }
  std::fclose(f);
  return kib * 1024;
}

// Starts the peak again from the memory resident now.
bool reset_peak() {
  std::FILE* f = std::fopen("/proc/self/clear_refs", "w");
  if (f == nullptr) return false;
  const bool written = std::fputs("5", f) >= 0;
  return std::fclose(f) == 0 && written;
}

TEST(LargePicture, OpensAndPreviewsInBoundedMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers' allocators hold memory of their own";
#endif
  // The picture is kept as its 8-bit samples (1 GiB) and reduced as it is read, the file
  // decoded as it is read too: a frame of floats at full size (4 GiB), or the file and the
  // picture held together (2 GiB), would pass the bound.
  const std::string path = ::testing::TempDir() + "kinoro_largest_picture.png";
  ASSERT_TRUE(write_largest_png(path));
  ASSERT_TRUE(reset_peak());
  const std::size_t before = kinoro::testing::resident_bytes();
  ImageBuf* image = kn_image_load_path(path.c_str());
  std::remove(path.c_str());
  ASSERT_NE(image, nullptr) << kn_last_error();
  EXPECT_EQ(kn_image_width(image), 16384u);
  // As the application shows a picture: the preview with a look, the neutral picture and
  // a thumbnail.
  char* neutral = kn_neutral_recipe_json();
  char* look = kn_recipe_from_preset("rental-tape-1993", nullptr);
  const std::pair<const char*, std::uint32_t> renders[] = {{look, 1600}, {neutral, 1600}, {look, 220}};
  for (const auto& [recipe, side] : renders) {
    FrameBuffer* shown = kn_render(image, recipe, side);
    ASSERT_NE(shown, nullptr) << kn_last_error();
    EXPECT_EQ(kn_buffer_width(shown), side);
    kn_buffer_free(shown);
  }
  kn_string_free(look);
  kn_string_free(neutral);
  kn_image_free(image);
  const std::size_t grown = peak_resident_bytes() - before;
  EXPECT_LT(grown, std::size_t{3} << 29) << "peak grew by " << (grown >> 20) << " MiB";
}

}  // namespace
