/*
 * Checks the frame conversion from the single colour code up to the running thread. Synthetic
 * frames go through to_yuv420 and the planes are compared with fixed codes or with the formulas
 * repeated per pixel, while split_bands is also tested alone for its row counts. The last tests
 * run converter_thread between real channels and check the order of frames, their return over the
 * recycle channel and the closing of the neighbours' channels.
 */
#include "client/video/convert.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <thread>
#include <vector>

namespace video {
namespace {

struct Rgb {
  std::uint8_t r, g, b;
};

// A frame of one colour, with `stride` bytes per row and alpha 7 (ignored).
std::vector<std::uint8_t> solid(std::uint32_t width, std::uint32_t height, std::uint32_t stride, Rgb c, bool bgra) {
  // Padding bytes keep 0xEE, so a conversion that took them for pixels would show a wrong colour.
  std::vector<std::uint8_t> pixels(std::size_t{stride} * height, 0xEE);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint8_t* p = pixels.data() + y * stride + x * 4;
      p[0] = bgra ? c.b : c.r;
      p[1] = c.g;
      p[2] = bgra ? c.r : c.b;
      p[3] = 7;
    }
  }
  return pixels;
}

TEST(VideoConvert, ColoursGiveBt709LimitedCodes) {
  struct Case {
    Rgb rgb;
    std::uint8_t y, u, v;
  };
  // Red gives y = ((47 × 255 + 128) >> 8) + 16 = 63. Its u is (-6502 >> 8) + 128 = 102, because
  // the shift of a negative sum rounds down to -26. White and black have equal channels, whose
  // chroma weights cancel to 0, leaving 128.
  const Case cases[] = {
      {{255, 255, 255}, 235, 128, 128},
      {{0, 0, 0}, 16, 128, 128},
      {{255, 0, 0}, 63, 102, 240},
      {{0, 0, 255}, 32, 240, 118},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << int(c.rgb.r) << "," << int(c.rgb.g) << "," << int(c.rgb.b));
    for (const bool bgra : {false, true}) {
      const auto pixels = solid(4, 4, 64, c.rgb, bgra);
      const YuvPlanes planes = to_yuv420(64, 2, pixels, bgra, 4, 4);
      EXPECT_EQ(planes.y, std::vector<std::uint8_t>(16, c.y));
      EXPECT_EQ(planes.u, std::vector<std::uint8_t>(4, c.u));
      EXPECT_EQ(planes.v, std::vector<std::uint8_t>(4, c.v));
    }
  }
}

TEST(VideoConvert, ChromaAveragesEachBlockWithRounding) {
  // One red pixel and three black ones: R̄ = (255 + 2) >> 2 = 64.
  std::vector<std::uint8_t> pixels = solid(2, 2, 8, {0, 0, 0}, false);
  pixels[0] = 255;
  const YuvPlanes planes = to_yuv420(8, 1, pixels, false, 2, 2);
  // Luma is kept per pixel, so only the red one rises to 63, while the single chroma sample blends
  // all four: u is 122 and v is 156.
  EXPECT_EQ(planes.y, (std::vector<std::uint8_t>{63, 16, 16, 16}));
  EXPECT_EQ(planes.u, std::vector<std::uint8_t>{((-26 * 64 + 128) >> 8) + 128});
  EXPECT_EQ(planes.v, std::vector<std::uint8_t>{((112 * 64 + 128) >> 8) + 128});
}

// Every pixel of a noisy, padded frame against the formulas written out per pixel, in both channel orders:
// the row loops must take each channel from its own byte and each chroma sample from its own 2 × 2 block.
TEST(VideoConvert, NoiseMatchesThePerPixelFormulas) {
  // Ten pixels take 40 of the 64 bytes in a row, and six rows give three chroma rows, enough to
  // hand each of three workers one pair.
  const std::uint32_t width = 10, height = 6, stride = 64;
  std::vector<std::uint8_t> pixels(std::size_t{stride} * height);
  std::uint32_t seed = 12345;
  for (std::uint8_t& byte : pixels) {
    // A linear congruential generator with a fixed seed gives the same noise on every run;
    // unsigned wraparound is well defined. The top byte is used because the low bits of such a
    // generator repeat after short periods.
    seed = seed * 1664525u + 1013904223u;
    byte = static_cast<std::uint8_t>(seed >> 24);
  }
  for (const bool bgra : {false, true}) {
    SCOPED_TRACE(bgra);
    const auto channel = [&](std::uint32_t x, std::uint32_t y, int c) {
      // Red in BGRA and blue in RGBA both sit at byte 2; the comparison with bgra picks those two
      // cases, and the opposite pair falls to byte 0.
      const int at = c == 1 ? 1 : (c == 0) == bgra ? 2 : 0;  // c: 0 red, 1 green, 2 blue
      return std::int32_t{pixels[y * stride + x * 4 + static_cast<std::uint32_t>(at)]};
    };
    std::vector<std::uint8_t> y_plane, u_plane, v_plane;
    for (std::uint32_t y = 0; y < height; ++y) {
      for (std::uint32_t x = 0; x < width; ++x) {
        const std::int32_t luma = 47 * channel(x, y, 0) + 157 * channel(x, y, 1) + 16 * channel(x, y, 2);
        y_plane.push_back(static_cast<std::uint8_t>(((luma + 128) >> 8) + 16));
      }
    }
    for (std::uint32_t y = 0; y < height; y += 2) {
      for (std::uint32_t x = 0; x < width; x += 2) {
        std::array<std::int32_t, 3> mean{};
        for (int c = 0; c < 3; ++c) {
          mean[c] = (channel(x, y, c) + channel(x + 1, y, c) + channel(x, y + 1, c) + channel(x + 1, y + 1, c) + 2) >> 2;
        }
        u_plane.push_back(static_cast<std::uint8_t>(((-26 * mean[0] - 86 * mean[1] + 112 * mean[2] + 128) >> 8) + 128));
        v_plane.push_back(static_cast<std::uint8_t>(((112 * mean[0] - 102 * mean[1] - 10 * mean[2] + 128) >> 8) + 128));
      }
    }
    // One worker gets all six rows as a single band, three get two rows each; the planes must not
    // depend on the split.
    for (const std::uint32_t workers : {1u, 3u}) {
      const YuvPlanes planes = to_yuv420(stride, workers, pixels, bgra, width, height);
      EXPECT_EQ(planes.y, y_plane);
      EXPECT_EQ(planes.u, u_plane);
      EXPECT_EQ(planes.v, v_plane);
    }
  }
}

TEST(VideoConvert, BandsCoverTheFrame) {
  struct Case {
    std::uint32_t height, workers;
    std::vector<std::uint32_t> luma_rows;
  };
  // For 718 rows, 359 chroma rows over 4 workers round up to 90, so a band has 180 luma rows and
  // the last keeps 718 - 540 = 178. A band never has less than one chroma row, so 6 rows make
  // three bands although four workers are offered.
  const Case cases[] = {
      {720, 4, {180, 180, 180, 180}},
      {718, 4, {180, 180, 180, 178}},
      {16, 4, {4, 4, 4, 4}},
      {2, 4, {2}},
      {6, 4, {2, 2, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.height);
    const std::uint32_t width = 8;
    YuvPlanes planes{std::vector<std::uint8_t>(width * c.height), std::vector<std::uint8_t>(width * c.height / 4),
                     std::vector<std::uint8_t>(width * c.height / 4)};
    const auto bands = split_bands(planes, width, c.height, c.workers);
    std::vector<std::uint32_t> rows;
    std::uint32_t next_row = 0;
    for (const Band& band : bands) {
      rows.push_back(static_cast<std::uint32_t>(band.y.size() / width));
      EXPECT_EQ(band.first_row, next_row);
      EXPECT_EQ(band.u.size() * 4, band.y.size());
      next_row += rows.back();
    }
    EXPECT_EQ(rows, c.luma_rows);
  }
}

TEST(VideoConvert, EveryBandLandsInItsRows) {
  // Rows of distinct grey levels across four bands of a padded frame: each Y row must hold its own level.
  const std::uint32_t width = 6, height = 14, stride = 256;
  std::vector<std::uint8_t> pixels(std::size_t{stride} * height, 0);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      for (int ch = 0; ch < 3; ++ch) pixels[y * stride + x * 4 + ch] = static_cast<std::uint8_t>(y * 16);
    }
  }
  const YuvPlanes planes = to_yuv420(stride, 4, pixels, false, width, height);
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint32_t g = y * 16;
    // For grey the three luma weights add up to 47 + 157 + 16 = 220.
    EXPECT_EQ(planes.y[y * width + width - 1], ((220 * g + 128) >> 8) + 16) << y;
  }
}

TEST(VideoConvert, AFrameTooShortForItsRowsFailsTheConversion) {
  // Row 3 would start at byte 192, the end of the buffer. The check fails inside a worker, which
  // stores the exception; run_chunks raises a failure of its own on the calling thread after
  // joining.
  const std::vector<std::uint8_t> pixels(64 * 3);  // four rows wanted
  EXPECT_THROW((void)to_yuv420(64, 2, pixels, false, 4, 4), util::InternalFailure);
}

TEST(VideoConvert, ThreadConvertsInOrderRecyclesAndCloses) {
  ConverterInput in{std::make_shared<FrameChannel>(kFrameChannelCapacity), std::make_shared<RecycleChannel>(8),
                    std::make_shared<YuvChannel>(kYuvChannelCapacity), 16, 2, 4, 2};
  std::jthread thread([&] { converter_thread(in); });
  ASSERT_TRUE(in.frames->send({solid(4, 2, 16, {255, 255, 255}, false), 5, false}));
  ASSERT_TRUE(in.frames->send({solid(4, 2, 16, {0, 0, 0}, true), 9, true}));
  // Closing must not drop what is queued: both frames are still converted before the thread sees
  // the end.
  in.frames->close();
  auto first = in.yuv->recv();
  auto second = in.yuv->recv();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->slot, 5u);
  EXPECT_EQ(first->y[0], 235);
  EXPECT_EQ(second->slot, 9u);
  EXPECT_EQ(second->y[0], 16);
  EXPECT_FALSE(in.yuv->recv());  // closed once the frames ran out
  thread.join();
  EXPECT_EQ(in.recycle->size(), 2u);
}

TEST(VideoConvert, ThreadEndsWhenTheEncoderIsGone) {
  ConverterInput in{std::make_shared<FrameChannel>(kFrameChannelCapacity), std::make_shared<RecycleChannel>(8),
                    std::make_shared<YuvChannel>(kYuvChannelCapacity), 16, 1, 4, 2};
  in.yuv->close();
  std::jthread thread([&] { converter_thread(in); });
  // The frame channel is still open here, since the thread waits for its first frame and notices
  // the closed YUV channel only when it sends the result.
  ASSERT_TRUE(in.frames->send({solid(4, 2, 16, {1, 2, 3}, false), 1, false}));
  thread.join();
  // The recorder learns of it at its next send.
  EXPECT_EQ(in.frames->try_send({}), util::SendResult::Closed);
}

}  // namespace
}  // namespace video
