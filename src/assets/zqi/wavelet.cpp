/*
 * Decodes a chain of image levels, smallest first, into one surface per level and face. Levels
 * with a side under two pixels are stored plain at the front of the data. The larger ones follow
 * as one bit stream, each built from the next smaller level of its face: decode reads whether the
 * low-pass values get corrections, then rebuild_level turns each low-pass pixel into a 2 x 2 block
 * from a parity bit and three prefix-coded details per channel. The lookup tables are built once
 * and shared, and BitStream carries the read position across faces and levels, so values must be
 * read in exactly the stored order.
 */
#include "assets/zqi/detail/wavelet.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "util/bytes.h"
#include "util/check.h"

namespace assets::zqi::wavelet {
namespace {

// A code word is written in reading order; every magnitude word is followed by a sign bit (1 negative).
struct MagnitudeWord {
  std::int16_t magnitude;
  // Leaves out the sign bit, so an 11-character word takes 12 bits in the stream, the most one
  // lookup can hold.
  std::string_view bits;
};

// The zero and escape words have no sign bit: zero needs a single form, and an escape gets its
// sign when the bias is subtracted from its field.
struct CodeList {
  std::string_view zero;
  std::string_view escape;
  std::span<const MagnitudeWord> magnitudes;
  std::uint8_t escape_bits;
  // Subtracted from the raw field, which is unsigned. With 9 bits and a bias of 255, the fields 0
  // to 511 mean -255 to 256; with 10 bits and 510, they mean -510 to 513.
  std::int16_t escape_bias;
};

// First channel's details.
constexpr MagnitudeWord kMagnitudesA[] = {
    {1, "1110"}, {2, "1010"}, {3, "0101"}, {4, "0010"}, {5, "11111"}, {6, "11010"}, {7, "11000"}, {8, "01111"},
    {9, "01100"}, {10, "01000"}, {11, "00011"}, {12, "00000"}, {13, "111100"}, {14, "110110"}, {15, "101111"},
    {16, "101101"}, {17, "011101"}, {18, "011010"}, {19, "010010"}, {20, "001101"}, {21, "000101"},
    {22, "000011"}, {23, "1111010"}, {24, "1101110"}, {25, "1100110"}, {26, "1100100"}, {27, "1011100"},
    {28, "1011000"}, {29, "0111000"}, {30, "0100111"}, {31, "0011101"}, {32, "0011001"}, {33, "0001001"},
    {34, "0001000"}, {35, "11110111"}, {36, "11011111"}, {37, "11011110"}, {38, "11001011"}, {39, "10111011"},
    {40, "10110011"}, {41, "01110011"}, {42, "01101111"}, {43, "01101110"}, {44, "01101100"}, {45, "01001100"},
    {46, "00111000"}, {47, "00110000"}, {48, "00001010"}, {49, "00001001"}, {50, "111101101"},
    {51, "110011111"}, {52, "110011101"}, {53, "110010101"}, {54, "101110101"}, {55, "101110100"},
    {56, "101100100"}, {57, "011100100"}, {58, "011011011"}, {59, "010011011"}, {60, "001110011"},
    {61, "001110010"}, {62, "001100010"}, {63, "000010111"}, {64, "000010001"}, {65, "000010000"},
    {66, "1111011000"}, {67, "1100111101"}, {68, "1100111001"}, {69, "1100111000"}, {70, "1100101000"},
    {71, "1011001011"}, {72, "0111001011"}, {73, "0111001010"}, {74, "0110110101"}, {75, "0110110100"},
    {76, "0100110101"}, {77, "0100110100"}, {78, "0011000111"}, {79, "0011000110"}, {80, "0000101101"},
    {81, "0000101100"}, {82, "11110110011"}, {83, "11110110010"}, {84, "11001111001"}, {85, "11001111000"},
    {86, "11001010011"}, {87, "11001010010"}, {88, "10110010101"}, {89, "10110010100"},
};

// Second and third channels' details, as differences from the first channel's.
constexpr MagnitudeWord kMagnitudesB[] = {
    {1, "01"}, {2, "100"}, {3, "1011"}, {4, "0010"}, {5, "10101"}, {6, "00110"}, {7, "00001"}, {8, "101001"},
    {9, "001110"}, {10, "000110"}, {11, "000001"}, {12, "1010001"}, {13, "0011111"}, {14, "0001110"},
    {15, "0001001"}, {16, "0000001"}, {17, "10100001"}, {18, "00111101"}, {19, "00011111"}, {20, "00010101"},
    {21, "00010001"}, {22, "00000001"}, {23, "101000001"}, {24, "001111001"}, {25, "001111000"},
    {26, "000111100"}, {27, "000101001"}, {28, "000100001"}, {29, "000000001"}, {30, "000000000"},
    {31, "1010000000"}, {32, "0001111011"}, {33, "0001111010"}, {34, "0001010001"}, {35, "0001010000"},
    {36, "0001000001"}, {37, "0001000000"}, {38, "10100000011"}, {39, "10100000010"},
};

// The last channel, a lone channel, and refinement.
constexpr MagnitudeWord kMagnitudesC[] = {
    {1, "010"}, {2, "0011"}, {3, "01101"}, {4, "00011"}, {5, "011101"}, {6, "001011"}, {7, "001000"},
    {8, "0111111"}, {9, "0111100"}, {10, "0110011"}, {11, "0110000"}, {12, "0010100"}, {13, "0001011"},
    {14, "0001000"}, {15, "0001001"}, {16, "01111011"}, {17, "01110001"}, {18, "01100011"}, {19, "01100010"},
    {20, "00101010"}, {21, "00100111"}, {22, "00100101"}, {23, "00010100"}, {24, "00010101"},
    {25, "011111001"}, {26, "011110101"}, {27, "011100111"}, {28, "011100100"}, {29, "011100000"},
    {30, "011001001"}, {31, "011001000"}, {32, "011111010"}, {33, "001010110"}, {34, "001001101"},
    {35, "001001100"}, {36, "001001001"}, {37, "001001000"}, {38, "0111110111"}, {39, "0111110110"},
    {40, "0111110001"}, {41, "0111110000"}, {42, "0111101001"}, {43, "0111101000"}, {44, "0111001101"},
    {45, "0111001011"}, {46, "0111000011"}, {47, "0110010101"}, {48, "0111001100"}, {49, "0111000010"},
    {50, "0110010100"}, {64, "0111001010"}, {127, "011001011"}, {128, "001010111"},
};

constexpr CodeList kCodeA{"100", "001111", kMagnitudesA, 9, 255};
constexpr CodeList kCodeB{"11", "0001011", kMagnitudesB, 10, 510};
// A magnitude missing from the list has to use the escape: this code jumps from 50 to 64, so 51
// takes the field 51 + 255 = 306.
constexpr CodeList kCodeC{"1", "0000", kMagnitudesC, 9, 255};

// The longest magnitude words have 11 bits and gain a sign bit, so 12 bits let a single lookup
// find any code word. A longer word in a list would fail the check in add_word.
constexpr unsigned kLookupBits = 12;
constexpr std::uint64_t kLookupMask = (1u << kLookupBits) - 1;

// One entry per possible next 12 bits. An escape entry has escape_bits set; its value comes from the field
// that follows the code word.
struct Entry {
  std::int16_t value = 0;
  // Bits of the code word including its sign, without the escape field. Zero marks a slot that no
  // word has claimed, which is how overlaps and gaps are found while building.
  std::uint8_t length = 0;
  std::uint8_t escape_bits = 0;
};

struct Table {
  std::array<Entry, 1u << kLookupBits> entries{};
  std::int32_t escape_bias = 0;
  std::uint32_t escape_mask = 0;
  unsigned shortest = kLookupBits;
};

// Enters a word in each slot whose low bits match it, whatever the bits above are, since those
// belong to what follows. The word 11100 gives low = 7 and fills 2^7 = 128 slots: 7, 39, 71 and so
// on.
void add_word(Table& table, std::string_view bits, Entry entry) {
  ORVIK_CHECK(!bits.empty() && bits.size() <= kLookupBits, "prefix code word of a bad length");
  std::uint32_t low = 0;
  for (std::size_t i = 0; i < bits.size(); ++i) low |= static_cast<std::uint32_t>(bits[i] == '1') << i;
  entry.length = static_cast<std::uint8_t>(bits.size());
  for (std::uint32_t high = 0; high < (1u << (kLookupBits - bits.size())); ++high) {
    Entry& slot = table.entries[low | (high << bits.size())];
    ORVIK_CHECK(slot.length == 0, "prefix code words overlap");
    slot = entry;
  }
  table.shortest = std::min<unsigned>(table.shortest, entry.length);
}

Table build_table(const CodeList& code) {
  Table table;
  table.escape_bias = code.escape_bias;
  table.escape_mask = (1u << code.escape_bits) - 1;
  add_word(table, code.zero, Entry{});
  add_word(table, code.escape, Entry{0, 0, code.escape_bits});
  std::string word;
  for (const auto& m : code.magnitudes) {
    word.assign(m.bits);
    word.push_back('0');
    add_word(table, word, Entry{m.magnitude, 0, 0});
    word.back() = '1';
    add_word(table, word, Entry{static_cast<std::int16_t>(-m.magnitude), 0, 0});
  }
  // With the overlap check, this proves that each 12-bit pattern matches exactly one word. A
  // lookup therefore cannot return length 0 and leave the reader standing still, even on corrupt
  // data.
  for (const auto& slot : table.entries) ORVIK_CHECK(slot.length != 0, "prefix code is not complete");
  return table;
}

struct Tables {
  Table a = build_table(kCodeA);
  Table b = build_table(kCodeB);
  Table c = build_table(kCodeC);
};

const Tables& tables() {
  // C++ runs this initializer once even if several threads arrive together, and the tables are
  // const afterwards, so all decodes can share them.
  static const Tables built;
  return built;
}

// Least significant bit first; bits past the end of the data read as 0.
class BitStream {
 public:
  BitStream(std::span<const std::uint8_t> data, std::uint64_t position)
      : data_(data.data()), size_(data.size()), position_(position) {}

  std::uint64_t position() const { return position_; }

  // At least 57 valid bits starting at the current position.
  std::uint64_t peek() const {
    const std::uint64_t byte = position_ >> 3;
    // Eight bytes are loaded at once only if they all lie inside the data. Near the end the loop
    // below gathers what is left, and past the end the word is 0.
    if (byte + 8 <= size_) [[likely]] {
      // Up to 7 bits of the first byte are already consumed; shifting them out leaves at least 64
      // - 7 = 57.
      return util::load_le<std::uint64_t>(data_ + byte) >> (position_ & 7);
    }
    std::uint64_t word = 0;
    for (std::uint64_t k = 0; k < 8 && byte + k < size_; ++k) word |= std::uint64_t{data_[byte + k]} << (8 * k);
    return word >> (position_ & 7);
  }

  int bit() {
    const int value = static_cast<int>(peek() & 1);
    ++position_;
    return value;
  }

  // The position may run past the data without complaint here; decode compares it with the data
  // size after each level and face.
  void advance(unsigned bits) { position_ += bits; }

  int value(const Table& table) {
    unsigned length = 0;
    const int v = value_in(peek(), table, length);
    position_ += length;
    return v;
  }

  // Decodes one value from the front of `bits`, which must hold at least the longest code word and its
  // escape field (22 bits).
  static int value_in(std::uint64_t bits, const Table& table, unsigned& length) {
    const Entry entry = table.entries[bits & kLookupMask];
    if (entry.escape_bits == 0) [[likely]] {
      length = entry.length;
      return entry.value;
    }
    // The caller must skip the field along with the word, so both count in the length.
    length = entry.length + entry.escape_bits;
    // In code C, the escape 0000 followed by 111000111 gives the field 455, lowest bit first, and
    // 455 - 255 = 200.
    return static_cast<int>((bits >> entry.length) & table.escape_mask) - table.escape_bias;
  }

 private:
  const std::uint8_t* data_;
  std::uint64_t size_;
  std::uint64_t position_;
};

struct Group {
  int parity;
  int d1;
  int d2;
  int d3;
};

// One peek holds at least 57 bits: the parity and two values; the third needs a second look.
Group read_group(BitStream& stream, const Table& table) {
  Group group;
  // The longest value is code B's escape with 7 + 10 = 17 bits, so the parity and two values use
  // at most 35 of the peeked bits.
  std::uint64_t bits = stream.peek();
  group.parity = static_cast<int>(bits & 1);
  bits >>= 1;
  unsigned used = 1;
  unsigned length = 0;
  group.d1 = BitStream::value_in(bits, table, length);
  bits >>= length;
  used += length;
  group.d2 = BitStream::value_in(bits, table, length);
  used += length;
  // The stream itself has not moved until now; it must stand at the third value before value()
  // peeks again.
  stream.advance(used);
  group.d3 = stream.value(table);
  return group;
}

// Adds the first channel's details to the decoded differences, while the parity is the channel's
// own and stays as read. First details 1, 0, -3 with differences 2, 0, -300 give 3, 0, -303.
Group read_difference_group(BitStream& stream, const Table& table, const Group& first) {
  Group group = read_group(stream, table);
  group.d1 += first.d1;
  group.d2 += first.d2;
  group.d3 += first.d3;
  return group;
}

// Each result is bits 1 to 8 of its sum; the parity goes on after the shift.
inline void rebuild(std::uint8_t low_pass, const Group& g, std::uint8_t* top, std::uint8_t* bottom,
                    std::size_t stride) {
  // The four sums differ only in the signs of the details, so they are all even or all odd and the
  // shift drops the same half from each. Low-pass 100 with parity 1 and details 0, 1, -2 gives the
  // sums 199, 201, 203 and 197, and so the pixels 99 + 1, 100, 101 and 98.
  const int twice = 2 * low_pass;
  // Negative sums round down and then wrap: low-pass 97 with parity 1 and details -255, 0, 0 gives
  // -61, shifted -31, plus 1 is -30, stored as 226.
  top[0] = static_cast<std::uint8_t>(g.parity + ((twice + g.d1 + g.d2 + g.d3) >> 1));
  top[stride] = static_cast<std::uint8_t>((twice + g.d1 - g.d2 - g.d3) >> 1);
  bottom[0] = static_cast<std::uint8_t>((twice - g.d1 + g.d2 - g.d3) >> 1);
  bottom[stride] = static_cast<std::uint8_t>((twice - g.d1 - g.d2 + g.d3) >> 1);
}

// Three-channel pixels take four bytes in memory; the stream has no data for the fourth, which is
// filled with 255.
template <unsigned kChannels>
constexpr unsigned kPixelBytes = kChannels == 3 ? 4 : kChannels;

// Rebuilds a w x h level from the (w / 2) x (h / 2) low-pass level.
template <unsigned kChannels>
void rebuild_level(BitStream& stream, const std::uint8_t* low_pass, std::uint32_t width, std::uint32_t height,
                   std::uint8_t* out) {
  constexpr std::size_t g = kPixelBytes<kChannels>;
  const Tables& t = tables();
  const std::size_t row_bytes = std::size_t{width} * g;
  for (std::uint32_t y = 0; y < height / 2; ++y) {
    std::uint8_t* top = out + 2 * std::size_t{y} * row_bytes;
    std::uint8_t* bottom = top + row_bytes;
    const std::uint8_t* ll = low_pass + std::size_t{y} * (width / 2) * g;
    // Blocks come row by row and the channels of a block one after another. Each read_group call
    // moves the shared stream, so neither the loops nor the calls can be reordered.
    for (std::uint32_t x = 0; x < width / 2; ++x, top += 2 * g, bottom += 2 * g, ll += g) {
      if constexpr (kChannels == 1) {
        rebuild(ll[0], read_group(stream, t.c), top, bottom, g);
      } else if constexpr (kChannels == 2) {
        rebuild(ll[0], read_group(stream, t.a), top, bottom, g);
        rebuild(ll[1], read_group(stream, t.c), top + 1, bottom + 1, g);
      } else {
        // Kept for the whole block because the next two channels are both differences from these
        // details, not from each other.
        const Group first = read_group(stream, t.a);
        rebuild(ll[0], first, top, bottom, g);
        rebuild(ll[1], read_difference_group(stream, t.b, first), top + 1, bottom + 1, g);
        rebuild(ll[2], read_difference_group(stream, t.b, first), top + 2, bottom + 2, g);
        if constexpr (kChannels == 4) {
          rebuild(ll[3], read_group(stream, t.c), top + 3, bottom + 3, g);
        } else {
          top[3] = top[g + 3] = bottom[3] = bottom[g + 3] = 255;
        }
      }
    }
  }
}

// The fewest bits one block can take, for refusing a level before its pixels are allocated.
unsigned shortest_block_bits(std::uint32_t channels) {
  // Counts each value as its code's shortest word, the zero word of 3, 2 or 1 bits, which makes
  // 10, 7 and 4 bits for a channel with its parity. Four channels need at least 10 + 2 * 7 + 4 =
  // 28 bits a block.
  const Tables& t = tables();
  const unsigned a = 1 + 3 * t.a.shortest;
  const unsigned b = 1 + 3 * t.b.shortest;
  const unsigned c = 1 + 3 * t.c.shortest;
  switch (channels) {
    case 1: return c;
    case 2: return a + c;
    case 3: return a + 2 * b;
    default: return a + 2 * b + c;
  }
}

ZqiError truncated() { return ZqiError{ZqiErrorKind::Truncated, {}}; }
ZqiError malformed(std::string_view reason) { return ZqiError{ZqiErrorKind::Malformed, std::string(reason)}; }

}  // namespace

// Returns the kept levels largest first, with the faces of a level next to each other, although
// decoding runs the other way. An error discards the surfaces already finished.
std::expected<std::vector<ZqiSurface>, ZqiError> decode(std::span<const std::uint8_t> data, const Shape& shape) {
  ORVIK_CHECK(shape.channels >= 1 && shape.channels <= 4, "wavelet channel count out of range");
  ORVIK_CHECK(shape.faces >= 1 && shape.dropped < shape.levels && shape.levels <= 32, "wavelet level counts");
  const std::uint32_t channels = shape.channels;
  const std::size_t g = channels == 3 ? 4 : channels;
  const std::uint32_t kept = shape.levels - shape.dropped;
  const std::uint64_t data_bits = std::uint64_t{data.size()} * 8;

  // Gets its full size before decoding starts, because previous holds pointers to its elements and
  // a reallocation would invalidate them.
  std::vector<ZqiSurface> surfaces(std::size_t{kept} * shape.faces);
  // The previous level of each face is the surface made for it last; a refinement works on a copy.
  std::vector<const ZqiSurface*> previous(shape.faces, nullptr);
  std::vector<std::uint8_t> refined;
  std::size_t plain_offset = 0;
  bool stream_started = false;
  BitStream stream(data, 0);

  // Stops at the largest kept level. Dropped levels come after it in the data, so their bytes are
  // not looked at, and leftover bytes are no error.
  for (std::uint32_t n = shape.levels; n-- > shape.dropped;) {
    // w and h may reach 0 and decide between plain and coded, while the surface uses the sizes
    // clamped to 1. Level 2 of an 8 x 2 image has w = 2 and h = 0, so it is stored plain as 2 x 1.
    const std::uint32_t w = n < 32 ? shape.width >> n : 0;
    const std::uint32_t h = n < 32 ? shape.height >> n : 0;
    const std::uint32_t out_w = std::max<std::uint32_t>(w, 1);
    const std::uint32_t out_h = std::max<std::uint32_t>(h, 1);
    const std::size_t pixel_count = std::size_t{out_w} * out_h;
    for (std::uint32_t face = 0; face < shape.faces; ++face) {
      ZqiSurface& surface = surfaces[std::size_t{n - shape.dropped} * shape.faces + face];
      surface.width = out_w;
      surface.height = out_h;
      // Sides only grow as n falls, so no plain level can follow a coded one and plain_offset is
      // final once the stream starts.
      if (w < 2 || h < 2) {
        const std::size_t need = pixel_count * channels;
        // plain_offset advances only after this test has passed, so it cannot exceed the data size
        // and the subtraction cannot wrap.
        if (data.size() - plain_offset < need) return std::unexpected(truncated());
        const std::uint8_t* in = data.data() + plain_offset;
        plain_offset += need;
        // Room for four bytes a pixel lets the caller widen the surface to RGBA inside its own
        // buffer; rgba_in_place checks for this capacity.
        surface.pixels.reserve(pixel_count * 4);
        // Stored with three bytes a pixel but kept with four, the layout rebuild_level expects of
        // its low-pass input.
        if (channels == 3) {
          surface.pixels.resize(pixel_count * 4);
          for (std::size_t i = 0; i < pixel_count; ++i) {
            std::copy_n(in + 3 * i, 3, surface.pixels.data() + 4 * i);
            surface.pixels[4 * i + 3] = 255;
          }
        } else {
          surface.pixels.assign(in, in + need);
        }
        previous[face] = &surface;
        continue;
      }
      // A coded level consists of whole 2 x 2 blocks, so each side must be exactly twice that of
      // the level below. A 6 x 4 image fails at its 3 x 2 level.
      if (w % 2 != 0 || h % 2 != 0) return std::unexpected(malformed("wavelet level with odd size"));
      // Reached when even the smallest level has both sides of at least 2, as in a 64 x 64 image
      // with one level.
      if (previous[face] == nullptr) return std::unexpected(malformed("wavelet image without mip chain"));
      // The stream begins at the byte after the last plain level and is set up once. Later faces
      // and levels go on from the very next bit, without alignment.
      if (!stream_started) {
        stream = BitStream(data, std::uint64_t{plain_offset} * 8);
        stream_started = true;
      }
      const std::uint64_t blocks = std::uint64_t{w / 2} * (h / 2);
      // A lower bound made of the refinement bit and the shortest possible blocks: 1 + 4 * 4 = 17
      // bits for a 4 x 4 level of one channel. Passing it does not prove the level complete, hence
      // the second test after the rebuild.
      if (stream.position() + 1 + blocks * shortest_block_bits(channels) > data_bits) {
        return std::unexpected(truncated());
      }

      const ZqiSurface& low = *previous[face];
      ORVIK_CHECK(low.width == w / 2 && low.height == h / 2, "wavelet low-pass level of the wrong size");
      const std::uint8_t* low_pass = low.pixels.data();
      if (stream.bit() == 1) {
        // The lower level is itself part of the result, so the corrections must not reach its
        // pixels.
        refined.assign(low.pixels.begin(), low.pixels.end());
        const Table& c = tables().c;
        // Steps by stored pixel but reads one value per coded channel, so the fourth byte of
        // three-channel pixels stays 255. Sums wrap: 101 + 200 = 301 is stored as 45.
        for (std::size_t i = 0; i < refined.size(); i += g) {
          for (std::uint32_t ch = 0; ch < channels; ++ch) {
            refined[i + ch] = static_cast<std::uint8_t>(refined[i + ch] + stream.value(c));
          }
        }
        low_pass = refined.data();
      }

      surface.pixels.reserve(pixel_count * 4);
      surface.pixels.resize(pixel_count * g);
      switch (channels) {
        case 1: rebuild_level<1>(stream, low_pass, w, h, surface.pixels.data()); break;
        case 2: rebuild_level<2>(stream, low_pass, w, h, surface.pixels.data()); break;
        case 3: rebuild_level<3>(stream, low_pass, w, h, surface.pixels.data()); break;
        default: rebuild_level<4>(stream, low_pass, w, h, surface.pixels.data()); break;
      }
      // Reading past the end yields zeros instead of failing, and the position only grows, so one
      // test here catches an overrun anywhere in the level.
      if (stream.position() > data_bits) return std::unexpected(truncated());
      previous[face] = &surface;
    }
  }
  return surfaces;
}

}  // namespace assets::zqi::wavelet
