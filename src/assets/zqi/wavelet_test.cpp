#include "assets/zqi/detail/wavelet.h"

#include <gtest/gtest.h>

#include <random>
#include <string_view>
#include <vector>

#include "testkit/zqi_writer.h"

namespace assets::zqi {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Packs a bit string written in reading order (blanks ignored), least significant bit first.
Bytes pack_bits(std::string_view bits) {
  Bytes out;
  std::size_t count = 0;
  for (const char c : bits) {
    if (c == ' ') continue;
    if (count % 8 == 0) out.push_back(0);
    if (c == '1') out.back() |= static_cast<std::uint8_t>(1u << (count % 8));
    ++count;
  }
  return out;
}

Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A 4 x 4 one-channel image of three levels, coded by hand: the 2 x 2 level from the plain 1 x 1 level
// without refinement, then the 4 x 4 level after refining all four low-pass values (one by an escape that
// wraps past 255), with an escape detail of -255 whose sums go negative.
const Bytes& hand_coded_4x4() {
  static const Bytes data = concat(
      {100},
      pack_bits("0 1 1 0100 00111"                   // 2x2: no refinement; parity 1, details 0, +1, -2
                "1 011010 1 0000111000111 0101"      // 4x4: refine by +3, 0, +200 (escape), -1
                "0 1 1 1"                            // block (0,0): parity 0, details 0, 0, 0
                "1 0111010 1 1"                      // block (1,0): parity 1, +5, 0, 0
                "0 01110010101 1 1"                  // block (0,1): parity 0, -64, 0, 0
                "1 0000000000000 1 1"));             // block (1,1): parity 1, -255 (escape), 0, 0
  return data;
}

const Bytes kHandLevel0{103, 103, 103, 102, 103, 103, 97, 97, 13, 13, 226, 225, 77, 77, 224, 224};
const Bytes kHandLevel1{100, 100, 101, 98};  // refining its copy must not change it

TEST(Wavelet, HandCodedStream) {
  const auto surfaces = wavelet::decode(hand_coded_4x4(), {4, 4, 3, 0, 1, 1});
  ASSERT_TRUE(surfaces) << surfaces.error().text();
  ASSERT_EQ(surfaces->size(), 3u);
  EXPECT_EQ((*surfaces)[0].pixels, kHandLevel0);
  EXPECT_EQ((*surfaces)[1].pixels, kHandLevel1);
  EXPECT_EQ((*surfaces)[2].pixels, Bytes{100});
  EXPECT_EQ((*surfaces)[0].width, 4u);
  EXPECT_EQ((*surfaces)[1].height, 2u);
}

TEST(Wavelet, DroppedLevelsAreNeverRead) {
  // Only the 2x2 level's 12 bits are left; the 4x4 level's stream is gone.
  Bytes data(hand_coded_4x4().begin(), hand_coded_4x4().begin() + 3);
  const auto kept = wavelet::decode(data, {4, 4, 3, 1, 1, 1});
  ASSERT_TRUE(kept) << kept.error().text();
  ASSERT_EQ(kept->size(), 2u);
  EXPECT_EQ((*kept)[0].pixels, kHandLevel1);
  const auto smallest = wavelet::decode(Bytes{100}, {4, 4, 3, 2, 1, 1});
  ASSERT_TRUE(smallest);
  EXPECT_EQ((*smallest)[0].pixels, Bytes{100});
}

// One block of four channels coded by hand: the first channel with code A, the second and third as
// differences from the first channel's details with code B (one an escape that takes the sums below zero:
// channel 1's details become 3, 0 and -303), the last channel with code C.
TEST(Wavelet, HandCodedFourChannelBlock) {
  const Bytes data = concat({100, 50, 200, 255},
                            pack_bits("0"                               // no refinement
                                      "1 11100 100 01011"               // channel 0: parity 1, +1, 0, -3
                                      "0 1000 11 0001011 0100101100"    // channel 1: parity 0, +2, 0, 210 - 510
                                      "1 011 11 11"                     // channel 2: parity 1, -1, 0, 0
                                      "0 1 0100 1"));                   // channel 3: parity 0, 0, +1, 0
  const auto surfaces = wavelet::decode(data, {2, 2, 2, 0, 1, 4});
  ASSERT_TRUE(surfaces) << surfaces.error().text();
  ASSERT_EQ(surfaces->size(), 2u);
  EXPECT_EQ((*surfaces)[0].pixels,
            (Bytes{100, 156, 199, 255, 102, 203, 201, 254, 101, 200, 201, 255, 98, 153, 198, 254}));
  EXPECT_EQ((*surfaces)[1].pixels, (Bytes{100, 50, 200, 255}));
  // The 54 bits end in the seventh byte; without it the stream runs past the data.
  const Bytes cut(data.begin(), data.end() - 1);
  const auto short_stream = wavelet::decode(cut, {2, 2, 2, 0, 1, 4});
  ASSERT_FALSE(short_stream);
  EXPECT_EQ(short_stream.error(), (ZqiError{ZqiErrorKind::Truncated, {}}));
}

TEST(Wavelet, SumsWrapAtTheByte) {
  // Low-pass 255 with details 2, 2, 2 and parity 1: (510 + 6) >> 1 = 258, low byte 2, plus 1.
  const Bytes data = concat({255}, pack_bits("0 1 00110 00110 00110"));
  const auto surfaces = wavelet::decode(data, {2, 2, 2, 0, 1, 1});
  ASSERT_TRUE(surfaces) << surfaces.error().text();
  EXPECT_EQ((*surfaces)[0].pixels, (Bytes{3, 254, 254, 254}));
}

TEST(Wavelet, Failures) {
  struct Case {
    const char* name;
    Bytes data;
    wavelet::Shape shape;
    ZqiError error;
  };
  const ZqiError truncated{ZqiErrorKind::Truncated, {}};
  const Case cases[] = {
      {"odd coded level", Bytes(64, 0), {6, 4, 3, 0, 1, 1}, {ZqiErrorKind::Malformed, "wavelet level with odd size"}},
      {"no mip chain", Bytes(64, 0), {64, 64, 1, 0, 1, 1}, {ZqiErrorKind::Malformed, "wavelet image without mip chain"}},
      {"plain level short", Bytes{1, 2, 3}, {1, 1, 1, 0, 1, 4}, truncated},
      {"second face's plain level short", Bytes{1, 2, 3, 4, 5}, {1, 1, 1, 0, 6, 1}, truncated},
      {"stream ends inside the last face",
       Bytes(hand_coded_4x4().begin(), hand_coded_4x4().end() - 1), {4, 4, 3, 0, 1, 1}, truncated},
      {"no stream at all", Bytes{100}, {4, 4, 3, 0, 1, 1}, truncated},
      // A header may promise any size; a few bytes must not make the decoder allocate for it.
      {"huge level, tiny stream", Bytes(40, 0xFF), {32768, 32768, 16, 0, 1, 1}, truncated},
      {"huge cube, tiny stream", Bytes(40, 0xFF), {32768, 32768, 16, 0, 6, 4}, truncated},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = wavelet::decode(c.data, c.shape);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
  }
}

testkit::WaveletLevels random_image(std::uint32_t width, std::uint32_t height, std::uint32_t channels,
                                    std::uint32_t faces, std::uint32_t levels, bool consistent, std::mt19937& rng) {
  testkit::WaveletLevels image{width, height, channels, faces, {}};
  const std::uint32_t g = channels == 3 ? 4 : channels;
  image.levels.resize(levels);
  for (std::uint32_t n = 0; n < levels; ++n) {
    if (consistent && n > 0) break;
    const std::uint32_t w = std::max<std::uint32_t>(width >> n, 1), h = std::max<std::uint32_t>(height >> n, 1);
    for (std::uint32_t face = 0; face < faces; ++face) {
      Bytes pixels(std::size_t{w} * h * g, 255);
      for (std::size_t i = 0; i < pixels.size(); ++i) {
        if (i % g < channels) pixels[i] = static_cast<std::uint8_t>(rng());
      }
      image.levels[n].push_back(std::move(pixels));
    }
  }
  if (consistent) testkit::fill_wavelet_chain(image, levels);
  return image;
}

std::uint32_t mip_levels(std::uint32_t w, std::uint32_t h) {
  std::uint32_t levels = 1;
  while ((std::max(w, h) >> levels) != 0) ++levels;
  return levels;
}

// Every channel count, odd level shapes (plain strips before the first coded level), cube faces, and chains
// whose smaller levels need refining.
TEST(Wavelet, RoundTripsThroughTheTestEncoder) {
  struct Case {
    std::uint32_t width, height, faces;
    bool consistent;
  };
  const Case cases[] = {
      {1, 1, 1, true}, {2, 2, 1, true}, {8, 2, 1, true}, {2, 16, 1, false}, {16, 16, 1, true},
      {16, 16, 1, false}, {32, 8, 6, false}, {64, 64, 1, true}, {24, 8, 1, false}, {6, 2, 1, true},
  };
  std::mt19937 rng(1234);
  for (std::uint32_t channels = 1; channels <= 4; ++channels) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << channels << " channels, " << c.width << "x" << c.height << " x"
                                      << c.faces << (c.consistent ? "" : ", refined"));
      const std::uint32_t levels = mip_levels(c.width, c.height);
      const auto image = random_image(c.width, c.height, channels, c.faces, levels, c.consistent, rng);
      const Bytes data = testkit::encode_wavelet(image);
      const auto surfaces = wavelet::decode(data, {c.width, c.height, levels, 0, c.faces, channels});
      ASSERT_TRUE(surfaces) << surfaces.error().text();
      ASSERT_EQ(surfaces->size(), std::size_t{levels} * c.faces);
      for (std::uint32_t n = 0; n < levels; ++n) {
        for (std::uint32_t face = 0; face < c.faces; ++face) {
          const auto& got = (*surfaces)[n * c.faces + face];
          ASSERT_EQ(got.pixels, image.levels[n][face]) << "level " << n << " face " << face;
          ASSERT_EQ(got.width, std::max<std::uint32_t>(c.width >> n, 1));
          ASSERT_GE(got.pixels.capacity(), std::size_t{got.width} * got.height * 4);
        }
      }
    }
  }
}

// The stream may end exactly at the last coded bit; one byte less is truncated, whatever the cut.
TEST(Wavelet, TruncationBoundary) {
  std::mt19937 rng(99);
  for (std::uint32_t channels = 1; channels <= 4; ++channels) {
    SCOPED_TRACE(channels);
    const auto image = random_image(8, 8, channels, 1, 4, false, rng);
    const Bytes data = testkit::encode_wavelet(image);
    ASSERT_TRUE(wavelet::decode(data, {8, 8, 4, 0, 1, channels}));
    for (std::size_t cut = 1; cut < data.size(); ++cut) {
      const Bytes shorter(data.begin(), data.end() - static_cast<std::ptrdiff_t>(cut));
      const auto result = wavelet::decode(shorter, {8, 8, 4, 0, 1, channels});
      ASSERT_FALSE(result) << "cut " << cut;
      ASSERT_EQ(result.error().kind, ZqiErrorKind::Truncated) << "cut " << cut;
    }
  }
}

TEST(Wavelet, ThreeChannelsAlwaysHaveAnOpaqueFourthByte) {
  std::mt19937 rng(5);
  auto image = random_image(8, 2, 3, 1, 4, false, rng);
  const Bytes data = testkit::encode_wavelet(image);
  const auto surfaces = wavelet::decode(data, {8, 2, 4, 0, 1, 3});
  ASSERT_TRUE(surfaces) << surfaces.error().text();
  for (const auto& surface : *surfaces) {
    for (std::size_t i = 3; i < surface.pixels.size(); i += 4) ASSERT_EQ(surface.pixels[i], 255);
  }
}

}  // namespace
}  // namespace assets::zqi
