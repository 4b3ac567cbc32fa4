#include "export_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace kinoro::app::exporting {
namespace {

// A BGRA picture with detail in every channel and every row, so a wrong row, a wrong
// chroma filter or a wrong matrix shows in the bytes.
void paint(BgraFrame& picture) {
  std::uint32_t state = 12345;
  for (int y = 0; y < picture.height; ++y) {
    std::uint8_t* row = picture.data + y * picture.stride;
    for (int x = 0; x < picture.width; ++x) {
      state = state * 1664525u + 1013904223u;
      row[4 * x + 0] = static_cast<std::uint8_t>((x * 7 + (state >> 24)) & 0xFF);
      row[4 * x + 1] = static_cast<std::uint8_t>((y * 5 + (state >> 16)) & 0xFF);
      row[4 * x + 2] = static_cast<std::uint8_t>(((x + y) * 3 + (state >> 8)) & 0xFF);
      row[4 * x + 3] = 255;
    }
  }
}

// The bytes of every plane of `picture`, row by row without the padding.
std::vector<std::uint8_t> planes(const AVFrame& picture) {
  const auto* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(picture.format));
  std::vector<std::uint8_t> bytes;
  for (int p = 0; p < 3; ++p) {
    const int shiftX = p == 0 ? 0 : desc->log2_chroma_w;
    const int shiftY = p == 0 ? 0 : desc->log2_chroma_h;
    const int width = AV_CEIL_RSHIFT(picture.width, shiftX) * desc->comp[p].step;
    const int height = AV_CEIL_RSHIFT(picture.height, shiftY);
    for (int y = 0; y < height; ++y) {
      const std::uint8_t* row = picture.data[p] + y * picture.linesize[p];
      bytes.insert(bytes.end(), row, row + width);
    }
  }
  return bytes;
}

// The conversion as one scaler on one thread makes it over the whole picture: the bytes
// the encoder has always been given.
std::vector<std::uint8_t> oneThread(const BgraFrame& picture, AVPixelFormat format) {
  SwsPtr scaler(sws_getContext(picture.width, picture.height, AV_PIX_FMT_BGRA, picture.width,
                               picture.height, format, SWS_BILINEAR, nullptr, nullptr, nullptr));
  const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
  sws_setColorspaceDetails(scaler.get(), bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
  FramePtr out(av_frame_alloc());
  out->format = format;
  out->width = picture.width;
  out->height = picture.height;
  EXPECT_GE(av_frame_get_buffer(out.get(), 0), 0);
  const std::uint8_t* src[4] = {picture.data, nullptr, nullptr, nullptr};
  const int srcStride[4] = {static_cast<int>(picture.stride), 0, 0, 0};
  sws_scale(scaler.get(), src, srcStride, 0, picture.height, out->data, out->linesize);
  return planes(*out);
}

// The encoder is given the bytes of the one-thread conversion, whatever the number of
// threads, for every encoder format and for sides that do not divide into equal bands.
TEST(PictureConverter, GivesTheBytesOfOneThreadForEveryFormatAndThreadCount) {
  struct Case {
    AVPixelFormat format;
    int width, height;
  };
  const Case cases[] = {
      {AV_PIX_FMT_YUV420P, 320, 180},
      {AV_PIX_FMT_YUV420P, 322, 134},
      {AV_PIX_FMT_YUV422P10LE, 320, 180},
      {AV_PIX_FMT_YUV422P10LE, 98, 62},
  };
  for (const Case& c : cases) {
    FramePool pool(c.width, c.height);
    const FrameRef picture = pool.acquire();
    paint(*picture);
    const std::vector<std::uint8_t> expected = oneThread(*picture, c.format);
    for (const int threads : {1, 2, 3, 6, 8}) {
      SCOPED_TRACE(std::string(av_get_pix_fmt_name(c.format)) + " " + std::to_string(c.width) +
                   "x" + std::to_string(c.height) + ", threads " + std::to_string(threads));
      PictureConverter converter(c.width, c.height, c.format, threads);
      const PictureRef out = converter.convert(*picture);
      ASSERT_TRUE(out);
      EXPECT_EQ(out->width, c.width);
      EXPECT_EQ(out->height, c.height);
      EXPECT_EQ(out->format, c.format);
      EXPECT_TRUE(planes(*out) == expected);
    }
  }
}

// A picture still held (by the encoder's queue) is never written over by the next one.
TEST(PictureConverter, AHeldPictureKeepsItsBytes) {
  FramePool pool(64, 32);
  const FrameRef first = pool.acquire();
  const FrameRef second = pool.acquire();
  paint(*first);
  std::memset(second->data, 0x80, static_cast<std::size_t>(second->stride) * 32);
  PictureConverter converter(64, 32, AV_PIX_FMT_YUV420P, 2);
  const PictureRef held = converter.convert(*first);
  const std::vector<std::uint8_t> before = planes(*held);
  const PictureRef next = converter.convert(*second);
  EXPECT_NE(held.get(), next.get());
  EXPECT_TRUE(planes(*held) == before);
  EXPECT_TRUE(planes(*held) == oneThread(*first, AV_PIX_FMT_YUV420P));
}

}  // namespace
}  // namespace kinoro::app::exporting
