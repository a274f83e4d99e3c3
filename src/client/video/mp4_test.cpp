/*
 * Checks the MP4 writer at three levels: the pure timing and `av1C` functions against tables of
 * inputs, the `moov` bytes built from an in-memory track, and whole files written to a temporary
 * directory and read back. `track_with` makes a track as if its samples had been appended, without
 * touching a file. `find_box` then locates a box in the bytes and `be32` reads its fields at fixed
 * offsets, so the layout is checked independently of the writer's own helpers.
 */
#include "client/video/mp4.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <string_view>
#include <vector>

#include "testkit/temp_dir.h"

namespace mp4 {
namespace {

// Reads a big-endian 32-bit number, the byte order of MP4 boxes. There is no bounds check: `at +
// 3` must be inside `b`.
std::uint32_t be32(const Bytes& b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

// The payload offset of the first box of `type` at any depth, found by walking the container boxes.
std::optional<std::size_t> find_box(const Bytes& b, std::string_view type, std::size_t from, std::size_t to) {
  static constexpr std::string_view kContainers[] = {"moov", "trak", "mdia", "minf", "stbl", "dinf"};
  while (from + 8 <= to) {
    const std::uint32_t size = be32(b, from);
    // A size below 8 could not cover the box's own header, and a size of 0 would keep the loop on
    // the same box forever. A box reaching past its parent ends the search as well.
    if (size < 8 || from + size > to) return std::nullopt;
    const std::string_view here(reinterpret_cast<const char*>(b.data() + from + 4), 4);
    // Offsets returned are past the 8-byte header, so callers read the box's size at the result
    // minus 8.
    if (here == type) return from + 8;
    for (const auto container : kContainers) {
      if (here == container) {
        if (auto inner = find_box(b, type, from + 8, from + size)) return inner;
      }
    }
    if (here == "stsd") {
      // entry count, then av01 with 78 bytes of fields before its children
      if (auto inner = find_box(b, type, from + 16, from + size)) return inner;
      // Skips version and flags, entry count, the `av01` header and its 78 field bytes. The search
      // before this one starts at `av01` itself, so that type is found there and `av1C` or `colr`
      // here.
      if (auto inner = find_box(b, type, from + 16 + 8 + 78, from + size)) return inner;
    }
    from += size;
  }
  return std::nullopt;
}

// Each slot becomes a 10-byte sample placed directly after the one before: three slots give
// offsets 40, 50 and 60 and an end offset of 70. Key samples and the `av1C` record stay empty for
// the test to fill in.
Mp4Track track_with(std::vector<std::uint64_t> slots) {
  Mp4Track t;
  t.width = 1280;
  t.height = 720;
  t.fps = 30;
  for (const std::uint64_t s : slots) {
    t.sizes.push_back(10);
    t.offsets.push_back(t.end_offset);
    t.slots.push_back(s);
    t.end_offset += 10;
  }
  return t;
}

TEST(Mp4Timing, DeltasComeFromCaptureSlots) {
  struct Case {
    std::vector<std::uint64_t> slots;
    std::vector<SttsEntry> entries;
    std::uint32_t duration;
  };
  // Slots 10, 11, 13 give differences 1 and 2, and the last sample adds one tick, hence 4 in
  // total. In the wrapping row the low halves are 0xFFFFFFFF and 1, whose 32-bit difference is 2.
  const Case cases[] = {
      {{}, {}, 0},
      {{10, 11, 13}, {{1, 1}, {1, 2}, {1, 1}}, 4},
      {{5, 6, 7, 8}, {{4, 1}}, 4},
      {{7}, {{1, 1}}, 1},
      // Differences are taken on the low 32 bits.
      {{0xFFFFFFFFull, 0x100000001ull}, {{1, 2}, {1, 1}}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.slots));
    EXPECT_EQ(stts_entries(c.slots), c.entries);
    EXPECT_EQ(duration(c.slots), c.duration);
  }
}

TEST(Mp4Av1c, RecordFromTheSequenceHeader) {
  struct Case {
    std::vector<std::uint8_t> header;
    std::array<std::uint8_t, 4> record;
  };
  // In the first row the fourth payload byte is 0x48, whose top five bits are 9, the level in the
  // record's second byte. In 0x6C those bits are 13 and the next bit is set, which gives 0x0D and
  // turns 0x0C into 0x8C. A header without payload yields zeros for profile and level.
  const Case cases[] = {
      {{0x0A, 0x0B, 0x00, 0x00, 0x00, 0x48, 0x01}, {0x81, 0x09, 0x0C, 0x00}},
      {{0x0A, 0x0B}, {0x81, 0x00, 0x0C, 0x00}},
      {{0x0A, 0x0B, 0x20, 0x00, 0x00}, {0x81, 0x20, 0x0C, 0x00}},  // no level byte
      {{0x0A, 0x0B, 0x48, 0x00, 0x00, 0x00}, {0x81, 0x48, 0x0C, 0x00}},  // timing info: level 8, profile 2
      {{0x0A, 0x0B, 0x00, 0x00, 0x00, 0x6C}, {0x81, 0x0D, 0x8C, 0x00}},  // level 13, high tier
      {{0x0A, 0x0B, 0x00, 0x00, 0x00, 0x3C}, {0x81, 0x07, 0x0C, 0x00}},  // tier bit below level 8 is not a tier
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.header));
    EXPECT_EQ(av1c_record(c.header), c.record);
  }
}

TEST(Mp4Boxes, MoovFieldsAndTables) {
  Mp4Track t = track_with({10, 11, 13});
  t.av1c = {0x81, 0x09, 0x0C, 0x00};
  t.key_samples = {1};
  const Bytes moov = moov_box(t);
  ASSERT_EQ(be32(moov, 0), moov.size());

  const auto tkhd = find_box(moov, "tkhd", 0, moov.size());
  ASSERT_TRUE(tkhd);
  EXPECT_EQ(be32(moov, *tkhd - 8), 92u);
  EXPECT_EQ(be32(moov, *tkhd), 3u);               // version 0, flags 3
  EXPECT_EQ(be32(moov, *tkhd + 20), 4u);          // duration
  // Track width and height are 16.16 fixed point, so 1280 (0x500) is stored shifted left by 16.
  EXPECT_EQ(be32(moov, *tkhd + 76), 0x05000000u);  // width 1280
  EXPECT_EQ(be32(moov, *tkhd + 80), 720u << 16);

  struct Fixed {
    std::string_view type;
    std::uint32_t size;
  };
  // These sizes do not depend on the number of samples. The `av01` size includes its children: 8
  // header bytes, 78 field bytes, 12 for `av1C` and 19 for `colr` make 117.
  for (const Fixed& f : {Fixed{"mvhd", 108}, Fixed{"mdhd", 32}, Fixed{"hdlr", 38}, Fixed{"vmhd", 20}, Fixed{"dinf", 36},
                         Fixed{"stsc", 28}, Fixed{"av01", 117}, Fixed{"av1C", 12}, Fixed{"colr", 19}}) {
    SCOPED_TRACE(f.type);
    const auto at = find_box(moov, f.type, 0, moov.size());
    ASSERT_TRUE(at);
    EXPECT_EQ(be32(moov, *at - 8), f.size);
  }
  const auto hdlr = *find_box(moov, "hdlr", 0, moov.size());
  EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(moov.data() + hdlr + 8), 4), "vide");
  // The explicit length 6 keeps the terminating zero in the comparison; without it the view would
  // end after five characters.
  EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(moov.data() + hdlr + 24), 6), std::string_view("video\0", 6));
  const auto av1c = *find_box(moov, "av1C", 0, moov.size());
  EXPECT_EQ(be32(moov, av1c), 0x81090C00u);
  EXPECT_FALSE(find_box(moov, "edts", 0, moov.size()));  // no edit list

  const auto stts = *find_box(moov, "stts", 0, moov.size());
  EXPECT_EQ(be32(moov, stts + 4), 3u);
  // Entries start 8 bytes into the payload and take 8 bytes each, count before delta.
  EXPECT_EQ(be32(moov, stts + 8 + 8 + 4), 2u);  // second entry's delta
  const auto stco = *find_box(moov, "stco", 0, moov.size());
  EXPECT_EQ(be32(moov, stco + 4), 3u);
  EXPECT_EQ(be32(moov, stco + 8), 40u);
  EXPECT_EQ(be32(moov, stco + 16), 60u);
  const auto stsz = *find_box(moov, "stsz", 0, moov.size());
  EXPECT_EQ(be32(moov, stsz + 8), 3u);
  EXPECT_EQ(be32(moov, stsz + 12), 10u);
}

TEST(Mp4File, EmptyRecordingIsAValidFile) {
  const testkit::TempDir dir;
  const auto path = dir.path() / "empty.mp4";
  auto file = File::create(path);
  ASSERT_TRUE(file) << file.error();
  Mp4Track t = track_with({});
  auto start = start_file(*file);
  ASSERT_TRUE(start) << start.error();
  EXPECT_EQ(*start, kMdatStart);
  t.mdat_start = *start;
  auto length = finish_file(*file, t);
  ASSERT_TRUE(length) << length.error();

  // The `File` is still open here, so the read sees the whole file only because `finish_file`
  // flushes the write buffer.
  std::ifstream in(path, std::ios::binary);
  const Bytes bytes((std::istreambuf_iterator<char>(in)), {});
  ASSERT_EQ(bytes.size(), *length);
  const std::uint8_t ftyp[] = {0, 0, 0, 32, 'f', 't', 'y', 'p', 'i', 's', 'o', 'm', 0, 0, 0, 0,
                               'i', 's', 'o', 'm', 'i', 's', 'o', '2', 'a', 'v', '0', '1', 'm', 'p', '4', '1'};
  EXPECT_TRUE(std::equal(std::begin(ftyp), std::end(ftyp), bytes.begin()));
  EXPECT_EQ(be32(bytes, 32), 8u);
  EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(bytes.data() + 36), 4), "mdat");
  for (const std::string_view table : {"stts", "stss", "stsz", "stco"}) {
    SCOPED_TRACE(table);
    const auto at = find_box(bytes, table, 40, bytes.size());
    ASSERT_TRUE(at);
    // In `stsz` a common sample size comes before the count, which moves the count from offset 4
    // to 8.
    EXPECT_EQ(be32(bytes, *at + (table == "stsz" ? 8 : 4)), 0u);
  }
  EXPECT_EQ(be32(bytes, *find_box(bytes, "mvhd", 40, bytes.size()) + 16), 0u);  // duration
}

TEST(Mp4File, SamplesFollowTheMdatHeaderAndItsSizeIsWrittenBack) {
  const testkit::TempDir dir;
  const auto path = dir.path() / "two.mp4";
  auto file = File::create(path);
  ASSERT_TRUE(file);
  Mp4Track t = track_with({});
  // The returned `mdat` start need not be stored, since a new track already defaults to 32 and to
  // a first sample at 40.
  ASSERT_TRUE(start_file(*file));
  const std::uint8_t a[] = {1, 2, 3};
  ASSERT_TRUE(append_sample(*file, t, a, 4, true));
  ASSERT_TRUE(append_sample(*file, t, {}, 5, false));  // an empty packet is a sample of size 0
  ASSERT_TRUE(finish_file(*file, t));
  EXPECT_EQ(t.offsets, (std::vector<std::uint64_t>{40, 43}));
  EXPECT_EQ(t.key_samples, std::vector<std::uint32_t>{1});
  std::ifstream in(path, std::ios::binary);
  const Bytes bytes((std::istreambuf_iterator<char>(in)), {});
  // The 8-byte header plus 3 bytes of samples. `moov` therefore starts at 32 + 11 = 43, and its
  // type at 47.
  EXPECT_EQ(be32(bytes, 32), 11u);
  EXPECT_EQ(bytes[40], 1);
  EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(bytes.data() + 47), 4), "moov");
}

TEST(Mp4File, StopsFittingNearFourGibibytes) {
  Mp4Track t = track_with({1, 2});
  EXPECT_TRUE(fits(t, 1'000'000));
  t.end_offset = 0xFFFFFFFFull - 2000;
  EXPECT_TRUE(fits(t, 100));
  // Only 500 bytes would remain after this sample, too few for the reserve, while the 100-byte
  // sample leaves 1900.
  EXPECT_FALSE(fits(t, 1500));
  // A finished file of such a track still has 32-bit offsets everywhere: moov fits in what fits() kept free.
  t.end_offset = 0xFFFFFFFFull - 1024 - 20 * 3;
  // The space left is 1084 bytes: 1024 plus 20 for each of three samples, the two in the track and
  // the one asked about.
  EXPECT_TRUE(fits(t, 0));
  EXPECT_LE(t.end_offset + moov_box(t).size(), 0xFFFFFFFFull);
}

TEST(Mp4File, CreateReportsTheFileSystemsError) {
  const testkit::TempDir dir;
  // The parent directory does not exist, so opening the file fails.
  auto file = File::create(dir.path() / "missing" / "x.mp4");
  ASSERT_FALSE(file);
  EXPECT_NE(file.error().find("No such file"), std::string::npos) << file.error();
}

}  // namespace
}  // namespace mp4
