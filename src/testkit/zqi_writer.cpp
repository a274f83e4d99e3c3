/*
 * Builds zqi test data: a header, plain pixels in several channel layouts, and a wavelet form in
 * which each level is coded against the next smaller one. For the wavelet form, fill_wavelet_chain
 * derives the smaller levels from level 0, and encode_wavelet then walks the levels from smallest
 * to largest. Each 2x2 block of a channel becomes one parity bit and three details, written with
 * one of three prefix codes. Both steps rely on plan_block, so a chain filled here needs no
 * low-pass corrections, while levels from elsewhere get them from encode_face.
 */
#include "testkit/zqi_writer.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "util/bytes.h"
#include "util/check.h"

namespace testkit {
namespace {

// The three prefix codes as "magnitude word" lists; each magnitude word is followed by a sign bit.
struct CodeText {
  std::string_view zero;
  std::string_view escape;
  // An escaped value v is sent as v + escape_bias in this many bits. With 9 bits and bias 255 that
  // reaches -255 to 256, exactly the range centred gives modulo 512.
  unsigned escape_bits;
  int escape_bias;
  std::string_view magnitudes;
};

// Used for channel 0 of images with two or more channels.
constexpr CodeText kFirstChannel{
    "100", "001111", 9, 255,
    "1 1110, 2 1010, 3 0101, 4 0010, 5 11111, 6 11010, 7 11000, 8 01111, 9 01100, 10 01000, 11 00011, "
    "12 00000, 13 111100, 14 110110, 15 101111, 16 101101, 17 011101, 18 011010, 19 010010, 20 001101, "
    "21 000101, 22 000011, 23 1111010, 24 1101110, 25 1100110, 26 1100100, 27 1011100, 28 1011000, "
    "29 0111000, 30 0100111, 31 0011101, 32 0011001, 33 0001001, 34 0001000, 35 11110111, 36 11011111, "
    "37 11011110, 38 11001011, 39 10111011, 40 10110011, 41 01110011, 42 01101111, 43 01101110, "
    "44 01101100, 45 01001100, 46 00111000, 47 00110000, 48 00001010, 49 00001001, 50 111101101, "
    "51 110011111, 52 110011101, 53 110010101, 54 101110101, 55 101110100, 56 101100100, 57 011100100, "
    "58 011011011, 59 010011011, 60 001110011, 61 001110010, 62 001100010, 63 000010111, 64 000010001, "
    "65 000010000, 66 1111011000, 67 1100111101, 68 1100111001, 69 1100111000, 70 1100101000, "
    "71 1011001011, 72 0111001011, 73 0111001010, 74 0110110101, 75 0110110100, 76 0100110101, "
    "77 0100110100, 78 0011000111, 79 0011000110, 80 0000101101, 81 0000101100, 82 11110110011, "
    "83 11110110010, 84 11001111001, 85 11001111000, 86 11001010011, 87 11001010010, 88 10110010101, "
    "89 10110010100"};

// Used for channels 1 and 2 when there are at least three channels, where details are sent
// relative to channel 0.
constexpr CodeText kDifference{
    "11", "0001011", 10, 510,
    "1 01, 2 100, 3 1011, 4 0010, 5 10101, 6 00110, 7 00001, 8 101001, 9 001110, 10 000110, 11 000001, "
    "12 1010001, 13 0011111, 14 0001110, 15 0001001, 16 0000001, 17 10100001, 18 00111101, 19 00011111, "
    "20 00010101, 21 00010001, 22 00000001, 23 101000001, 24 001111001, 25 001111000, 26 000111100, "
    "27 000101001, 28 000100001, 29 000000001, 30 000000000, 31 1010000000, 32 0001111011, "
    "33 0001111010, 34 0001010001, 35 0001010000, 36 0001000001, 37 0001000000, 38 10100000011, "
    "39 10100000010"};

// Serves single-channel images, any channel the other two codes do not cover, and the low-pass
// corrections. The list has gaps, for instance 51 to 63, and magnitudes in them go through the
// escape.
constexpr CodeText kLastChannel{
    "1", "0000", 9, 255,
    "1 010, 2 0011, 3 01101, 4 00011, 5 011101, 6 001011, 7 001000, 8 0111111, 9 0111100, 10 0110011, "
    "11 0110000, 12 0010100, 13 0001011, 14 0001000, 15 0001001, 16 01111011, 17 01110001, 18 01100011, "
    "19 01100010, 20 00101010, 21 00100111, 22 00100101, 23 00010100, 24 00010101, 25 011111001, "
    "26 011110101, 27 011100111, 28 011100100, 29 011100000, 30 011001001, 31 011001000, 32 011111010, "
    "33 001010110, 34 001001101, 35 001001100, 36 001001001, 37 001001000, 38 0111110111, "
    "39 0111110110, 40 0111110001, 41 0111110000, 42 0111101001, 43 0111101000, 44 0111001101, "
    "45 0111001011, 46 0111000011, 47 0110010101, 48 0111001100, 49 0111000010, 50 0110010100, "
    "64 0111001010, 127 011001011, 128 001010111"};

struct Code {
  std::string zero;
  std::string escape;
  unsigned escape_bits;
  int escape_bias;
  std::map<int, std::string> words;  // by signed value, sign bit included
};

// Splits the list on ", " and each item on its blank, so the text must keep exactly that spacing.
// Both signs of a magnitude are entered: "1 1110" yields 11100 for +1 and 11101 for -1. Zero has
// its own word without a sign bit.
Code parse_code(const CodeText& text) {
  Code code{std::string(text.zero), std::string(text.escape), text.escape_bits, text.escape_bias, {}};
  std::string_view rest = text.magnitudes;
  while (!rest.empty()) {
    const auto comma = rest.find(", ");
    const std::string_view item = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 2);
    const auto blank = item.find(' ');
    const int magnitude = std::atoi(std::string(item.substr(0, blank)).c_str());
    const std::string bits(item.substr(blank + 1));
    code.words[magnitude] = bits + "0";
    code.words[-magnitude] = bits + "1";
  }
  return code;
}

// The table is parsed on the first call and shared by all later ones, so callers may hold the
// reference.
const Code& first_channel_code() {
  static const Code code = parse_code(kFirstChannel);
  return code;
}
const Code& difference_code() {
  static const Code code = parse_code(kDifference);
  return code;
}
const Code& last_channel_code() {
  static const Code code = parse_code(kLastChannel);
  return code;
}

// Packs bits into bytes starting at the lowest bit of each byte. Nothing aligns the position
// between calls, so a word may straddle bytes.
class BitWriter {
 public:
  void bit(unsigned value) {
    // A zero byte is added whenever the previous one is full, so unused high bits of the last byte
    // stay 0.
    if (count_ % 8 == 0) bytes_.push_back(0);
    if (value != 0) bytes_.back() |= static_cast<std::uint8_t>(1u << (count_ % 8));
    ++count_;
  }
  // Writes the characters from left to right, so the first character of a prefix word lands in the
  // lowest free bit.
  void word(std::string_view bits) {
    for (const char c : bits) bit(c == '1' ? 1 : 0);
  }
  // Sends the least significant bit first, unlike the left-to-right order of word.
  void field(unsigned value, unsigned width) {
    for (unsigned i = 0; i < width; ++i) bit((value >> i) & 1);
  }
  // Tries the zero word, then the table, then the escape. For example, 90 is not in the
  // first-channel table, so it becomes 001111 followed by 90 + 255 = 345 in nine bits, lowest
  // first: 100110101.
  void value(const Code& code, int v) {
    if (v == 0) return word(code.zero);
    if (const auto found = code.words.find(v); found != code.words.end()) return word(found->second);
    const int biased = v + code.escape_bias;
    ORVIK_CHECK(biased >= 0 && biased < (1 << code.escape_bits), "value outside the escape range");
    word(code.escape);
    field(static_cast<unsigned>(biased), code.escape_bits);
  }
  // Gives the buffer away but leaves count_ as it was, so this must be the last call on a writer.
  std::vector<std::uint8_t> take() { return std::move(bytes_); }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t count_ = 0;
};

// The representative of v modulo m in [-m/2 + 1, m/2].
int centred(int v, int m) {
  // The remainder of a negative v is negative in C++, hence the added m and second modulo. With m
  // = 512, 300 becomes -212 and -256 becomes 256.
  int r = ((v % m) + m) % m;
  if (r > m / 2) r -= m;
  return r;
}

// Three-channel pixels occupy four bytes, the last of which is not coded. Offsets into a level
// must step by this, not by the channel count.
std::uint32_t pixel_bytes(std::uint32_t channels) { return channels == 3 ? 4 : channels; }

struct BlockChannel {
  // Lowest bit of the sum of the four bytes; written ahead of the details.
  int parity;
  int e;              // the common low bit of the four sums
  int low_pass_mod;   // what the low-pass byte must be, modulo 64
};

// For the four target bytes a (top left), b (top right), c (bottom left), d (bottom right), the parity and
// low-pass residue that make the rebuild exact.
BlockChannel plan_block(int a, int b, int c, int d) {
  // The remainder picks e and p so that adding 2e - p makes the sum divisible by 4. Remainders 0,
  // 1, 2 and 3 add 0, -1, 2 and 1. For 200, 201, 202, 203 the sum is 806, the remainder 2, so 808
  // / 4 = 202 and the residue is 202 % 64 = 10.
  const int s = (a + b + c + d) % 4;
  static constexpr int kE[] = {0, 0, 1, 1};
  static constexpr int kP[] = {0, 1, 0, 1};
  const int e = kE[s];
  const int p = kP[s];
  const int sum = a + b + c + d + 2 * e - p;
  return BlockChannel{p, e, (sum / 4) % 64};
}

struct Details {
  int d1, d2, d3;
};

// Byte a is not needed: 4 * low_pass equals a + b + c + d + 2e - p modulo 256, which fixes it once
// the others are known. That is also why the low-pass byte matters only modulo 64. For 200, 201,
// 202, 203 with low_pass 202 and e 1, the details are -2, -1 and 0.
Details details_for(int low_pass, int b, int c, int d, int e) {
  return Details{centred(2 * low_pass - c - d - e, 512), centred(2 * low_pass - b - d - e, 512),
                 centred(2 * low_pass - b - c - e, 512)};
}

const std::uint8_t* at(const std::vector<std::uint8_t>& level, std::uint32_t width, std::uint32_t x, std::uint32_t y,
                       std::uint32_t g) {
  return level.data() + (std::size_t{y} * width + x) * g;
}

// Writes one face: a flag bit, the corrections for the whole face if any is needed, then parity
// and details block by block. The low level must hold w/2 by h/2 pixels, and w and h must be even
// for every pixel to be covered.
void encode_face(BitWriter& out, const std::vector<std::uint8_t>& target, const std::vector<std::uint8_t>& low,
                 std::uint32_t w, std::uint32_t h, std::uint32_t channels) {
  const std::uint32_t g = pixel_bytes(channels);
  const std::uint32_t lw = w / 2, lh = h / 2;
  // What each low-pass byte must be (modulo 64), and the block plans.
  std::vector<BlockChannel> plans(std::size_t{lw} * lh * channels);
  for (std::uint32_t y = 0; y < lh; ++y) {
    for (std::uint32_t x = 0; x < lw; ++x) {
      for (std::uint32_t ch = 0; ch < channels; ++ch) {
        plans[(std::size_t{y} * lw + x) * channels + ch] =
            plan_block(at(target, w, 2 * x, 2 * y, g)[ch], at(target, w, 2 * x + 1, 2 * y, g)[ch],
                       at(target, w, 2 * x, 2 * y + 1, g)[ch], at(target, w, 2 * x + 1, 2 * y + 1, g)[ch]);
      }
    }
  }
  std::vector<int> deltas(plans.size());
  bool refine = false;
  for (std::size_t i = 0; i < plans.size(); ++i) {
    // plans is packed by channel count while low is spaced by g bytes per pixel, so the index is
    // split into pixel and channel.
    const int have = low[(i / channels) * g + i % channels];
    // The shortest step to the required residue, from -31 to 32. All of these have words in the
    // last-channel table, so corrections never use the escape.
    deltas[i] = centred(plans[i].low_pass_mod - have, 64);
    refine = refine || deltas[i] != 0;
  }
  out.bit(refine ? 1 : 0);
  if (refine) {
    for (const int delta : deltas) out.value(last_channel_code(), delta);
  }
  for (std::uint32_t y = 0; y < lh; ++y) {
    for (std::uint32_t x = 0; x < lw; ++x) {
      Details first{};
      for (std::uint32_t ch = 0; ch < channels; ++ch) {
        const std::size_t i = (std::size_t{y} * lw + x) * channels + ch;
        // Masking to a byte may wrap past 0 or 255, which keeps the residue because 256 is a
        // multiple of 64.
        const int low_pass = (low[(i / channels) * g + ch] + deltas[i]) & 0xFF;
        const Details det = details_for(low_pass, at(target, w, 2 * x + 1, 2 * y, g)[ch],
                                        at(target, w, 2 * x, 2 * y + 1, g)[ch],
                                        at(target, w, 2 * x + 1, 2 * y + 1, g)[ch], plans[i].e);
        out.bit(static_cast<unsigned>(plans[i].parity));
        const bool is_difference = channels >= 3 && (ch == 1 || ch == 2);
        const Code& code = channels == 1                     ? last_channel_code()
                           : ch == 0                         ? first_channel_code()
                           : is_difference                   ? difference_code()
                                                             : last_channel_code();
        // Must be stored before channels 1 and 2 are reached, since they subtract it.
        if (ch == 0) first = det;
        if (is_difference) {
          // The difference of two details can leave the centred range, so it is folded back: 200
          // against -100 gives 300, sent as -212.
          out.value(code, centred(det.d1 - first.d1, 512));
          out.value(code, centred(det.d2 - first.d2, 512));
          out.value(code, centred(det.d3 - first.d3, 512));
        } else {
          out.value(code, det.d1);
          out.value(code, det.d2);
          out.value(code, det.d3);
        }
      }
    }
  }
}

}  // namespace

std::vector<std::uint8_t> zqi_header(const ZqiHeaderFields& header) {
  util::ByteWriter out;
  out.bytes(header.tag).u8(header.format).u8(header.flags).u16(header.width).u16(header.height).u16(header.depth);
  for (const auto word : header.words) out.u32(word);
  return out.take();
}

// Pieces are joined back to back in the given order, with no padding or lengths between them.
std::vector<std::uint8_t> zqi_file(const ZqiHeaderFields& header, std::span<const std::vector<std::uint8_t>> pieces) {
  auto out = zqi_header(header);
  for (const auto& piece : pieces) out.insert(out.end(), piece.begin(), piece.end());
  return out;
}

// Input is four bytes per pixel, and a trailing partial pixel is dropped. The format is examined
// per pixel, so empty input returns empty output for any format.
std::vector<std::uint8_t> zqi_plain_pixels(std::uint8_t format, std::span<const std::uint8_t> rgba) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 4 <= rgba.size(); i += 4) {
    const std::uint8_t r = rgba[i], g = rgba[i + 1], b = rgba[i + 2], a = rgba[i + 3];
    switch (format) {
      case 1: out.insert(out.end(), {b, g, r, a}); break;
      case 2: out.insert(out.end(), {b, g, r}); break;
      case 3: out.insert(out.end(), {r, a}); break;
      case 4: out.push_back(r); break;
      case 5: out.push_back(a); break;
      default: ORVIK_CHECK(false, "not a plain zqi format");
    }
  }
  return out;
}

// Level 0 must be filled for every face beforehand. Each further level is made from the one just
// above it, so the loop has to run from large to small.
void fill_wavelet_chain(WaveletLevels& image, std::uint32_t level_count) {
  const std::uint32_t g = pixel_bytes(image.channels);
  image.levels.resize(level_count);
  for (std::uint32_t n = 0; n + 1 < level_count; ++n) {
    const std::uint32_t w = std::max<std::uint32_t>(image.width >> n, 1);
    const std::uint32_t h = std::max<std::uint32_t>(image.height >> n, 1);
    const std::uint32_t sw = std::max<std::uint32_t>(image.width >> (n + 1), 1);
    const std::uint32_t sh = std::max<std::uint32_t>(image.height >> (n + 1), 1);
    // Uses the unclamped sizes, matching the test in encode_wavelet that decides between coded and
    // plain levels.
    const bool coded = (image.width >> n) >= 2 && (image.height >> n) >= 2;
    image.levels[n + 1].resize(image.faces);
    for (std::uint32_t face = 0; face < image.faces; ++face) {
      const auto& big = image.levels[n][face];
      auto& small = image.levels[n + 1][face];
      // The fill value remains in the fourth byte of three-channel pixels, which the channel loop
      // does not touch.
      small.assign(std::size_t{sw} * sh * g, 255);
      for (std::uint32_t y = 0; y < sh; ++y) {
        for (std::uint32_t x = 0; x < sw; ++x) {
          for (std::uint32_t ch = 0; ch < image.channels; ++ch) {
            std::uint8_t& out = small[(std::size_t{y} * sw + x) * g + ch];
            if (!coded) {
              // The larger level is stored plain, so no residue has to match and one sample is
              // enough.
              out = at(big, w, std::min(2 * x, w - 1), std::min(2 * y, h - 1), g)[ch];
              continue;
            }
            const int a = at(big, w, 2 * x, 2 * y, g)[ch], b = at(big, w, 2 * x + 1, 2 * y, g)[ch];
            const int c = at(big, w, 2 * x, 2 * y + 1, g)[ch], d = at(big, w, 2 * x + 1, 2 * y + 1, g)[ch];
            const int residue = plan_block(a, b, c, d).low_pass_mod;
            const int average = (a + b + c + d) / 4;
            int best = residue;
            // Among the bytes with the required residue, takes the one nearest the average. For
            // 200, 201, 202, 203 the residue is 10 and the average 201, so 10, 74, 138 and 202 are
            // tried and 202 wins.
            for (int k = residue; k < 256; k += 64) {
              if (std::abs(k - average) < std::abs(best - average)) best = k;
            }
            out = static_cast<std::uint8_t>(best);
          }
        }
      }
    }
  }
}

std::vector<std::uint8_t> encode_wavelet(const WaveletLevels& image) {
  const std::uint32_t g = pixel_bytes(image.channels);
  const auto level_count = static_cast<std::uint32_t>(image.levels.size());
  std::vector<std::uint8_t> plain;
  BitWriter stream;
  // Going from smallest to largest means level n + 1 has passed its size checks before it serves
  // as the low-pass input for level n.
  for (std::uint32_t n = level_count; n-- > 0;) {
    const std::uint32_t w = image.width >> n, h = image.height >> n;
    // A shifted dimension can reach 0 in a long chain, yet such a level still holds one pixel in
    // that direction.
    const std::uint32_t size = std::max<std::uint32_t>(w, 1) * std::max<std::uint32_t>(h, 1);
    ORVIK_CHECK(image.levels[n].size() == image.faces, "wavelet level without all its faces");
    for (std::uint32_t face = 0; face < image.faces; ++face) {
      const auto& pixels = image.levels[n][face];
      ORVIK_CHECK(pixels.size() == std::size_t{size} * g, "wavelet level of the wrong size");
      if (w < 2 || h < 2) {
        for (std::uint32_t i = 0; i < size; ++i) {
          // Copies only the real channels, leaving out the filler byte of three-channel pixels.
          plain.insert(plain.end(), pixels.begin() + std::size_t{i} * g, pixels.begin() + std::size_t{i} * g + image.channels);
        }
        continue;
      }
      ORVIK_CHECK(w % 2 == 0 && h % 2 == 0 && n + 1 < level_count, "wavelet level cannot be coded");
      // All faces and levels share one bit stream, so a face can begin in the middle of a byte.
      encode_face(stream, pixels, image.levels[n + 1][face], w, h, image.channels);
    }
  }
  auto bits = stream.take();
  // The coded bits come after the plain bytes of all small levels.
  plain.insert(plain.end(), bits.begin(), bits.end());
  return plain;
}

}  // namespace testkit
