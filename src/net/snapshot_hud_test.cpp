/*
 * Tests the HUD-element and objective sections and the time functions of HUD elements. Exact bytes
 * pin the wire format, and round trips show that a decoded section equals what was written once
 * values are rounded to what the wire can carry. Damaged, truncated and random input must be
 * refused or still give a valid list. The random tests use fixed seeds, so a failure can be
 * repeated.
 */
#include "net/snapshot_hud.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "net/field_tables.h"
#include "net/testing/field.h"
#include "net/testing/snapshot.h"
#include "util/check.h"

namespace net {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::fill_random;
using testing::same_rows;
using testing::through_wire;

Bytes bytes_of(const BitWriter& writer) { return Bytes(writer.data().begin(), writer.data().end()); }

// Type 1 differs from the default element's type, so such an element costs one field when written
// against the default.
HudElemState element(std::uint16_t number, std::uint8_t type = 1) {
  HudElemState e;
  e.number = number;
  e.type = type;
  return e;
}

// The number is compared on its own because it travels as the list step and not as a field row:
// the golden case for element 5 counts a single field, its type. The size assertion comes first
// and leaves this helper early, so the loop cannot run past the shorter list.
void expect_same_list(const std::vector<HudElemState>& expected, const std::vector<HudElemState>& actual) {
  ASSERT_EQ(expected.size(), actual.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(expected[i].number, actual[i].number);
    EXPECT_TRUE(same_rows(field::hud_elem_fields(), expected[i], actual[i]));
  }
}

TEST(HudSection, GoldenSections) {
  struct Case {
    const char* what;
    std::vector<HudElemState> base;
    std::vector<HudElemState> next;
    Bytes bytes;
    std::size_t bit_count;
  };
  // Bits fill each byte from the lowest up. 0x46 is 0100 0110: the low five bits are varint 6, the
  // next is the 0 bit, and the top two begin the count. An element goes out as a step one past its
  // number, so 0 can end the list; an unchanged list is just that 5-bit end.
  const Case cases[] = {
      {"nothing changed", {element(2), element(9)}, {element(2), element(9)}, {0x00}, 5},
      // varint 6, bit 0, count 1 in 6 bits, bit 1, type 1 in 4 bits, varint 0.
      {"element 5 against the default", {}, {element(5)}, {0x46, 0x30, 0x00}, 22},
      // varint 1, bit 1, varint 0.
      {"element 0 removed", {element(0)}, {}, {0x21, 0x00}, 11},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BitWriter writer;
    snapshot::write_hud_elems(writer, c.base, c.next);
    EXPECT_EQ(bytes_of(writer), c.bytes);
    EXPECT_EQ(writer.bit_count(), c.bit_count);
    expect_same_list(c.next, through_wire(c.base, c.next));
  }
}

TEST(HudSection, MergesAgainstTheBaseList) {
  // Against `next`, 0 and 8 stay the same, 3 is removed, 4 is new, and 7 and 1023 change a field,
  // so one pass covers each way the two lists can meet.
  const std::vector<HudElemState> base = {element(0), element(3), element(7, 2), element(8), element(1023)};
  std::vector<HudElemState> next = {element(0), element(4), element(7, 5), element(8), element(1023)};
  next[4].x = 0.5f;
  expect_same_list(next, through_wire(base, next));
  expect_same_list({}, through_wire(base, {}));
  expect_same_list(base, through_wire({}, base));

  std::mt19937 rng(5);
  for (int trial = 0; trial < 50; ++trial) {
    std::vector<HudElemState> a;
    std::vector<HudElemState> b;
    for (std::uint16_t number = 0; number < 40; ++number) {
      if (rng() % 2) {
        a.push_back(element(number));
        fill_random(rng, field::hud_elem_fields(), a.back());
        field::quantize(field::hud_elem_fields(), a.back());
      }
      if (rng() % 2) {
        // A number that is also in `a` starts from `a`'s state, so the pair is related, as in
        // successive frames. The empty() test must come first, as back() needs an element.
        b.push_back(a.empty() || a.back().number != number ? element(number) : a.back());
        fill_random(rng, field::hud_elem_fields(), b.back(), 0.1);
      }
    }
    // The wire rounds values, so unrounded ones would not compare equal after the trip.
    for (auto& e : b) field::quantize(field::hud_elem_fields(), e);
    expect_same_list(b, through_wire(a, b));
  }
}

TEST(HudSection, WriterRefusesUnsortedLists) {
  // 4 before 2 breaks the ascending order that the steps between numbers depend on.
  const std::vector<HudElemState> unsorted = {element(4), element(2)};
  BitWriter writer;
  EXPECT_THROW(snapshot::write_hud_elems(writer, {}, unsorted), util::InternalFailure);
}

TEST(HudSection, ReaderRefusesBadEntries) {
  auto read = [](const BitWriter& writer, std::span<const HudElemState> base) {
    BitReader reader(writer.data());
    return snapshot::read_hud_elems(reader, base);
  };
  {
    BitWriter writer;
    bits::write_varint(writer, 1025);  // element 1024
    bits::write_bit(writer, true);
    bits::write_varint(writer, 0);
    EXPECT_EQ(read(writer, {}), std::nullopt);
  }
  {
    BitWriter writer;
    bits::write_varint(writer, 1024);  // element 1023 is the last there is
    bits::write_bit(writer, true);
    bits::write_varint(writer, 0);
    // The entry is a removal, so the base has to hold 1023; taking out its only element leaves a
    // valid, empty list.
    const std::vector<HudElemState> base = {element(1023)};
    const auto out = read(writer, base);
    ASSERT_TRUE(out);
    EXPECT_TRUE(out->empty());
  }
  {
    BitWriter writer;
    bits::write_varint(writer, 1);
    bits::write_bit(writer, true);
    // Added to the 1 before it, this makes 2^32, which 32 bits would turn into 0.
    bits::write_varint(writer, 0xFFFF'FFFF);  // wraps past 32 bits
    bits::write_bit(writer, true);
    bits::write_varint(writer, 0);
    EXPECT_EQ(read(writer, {}), std::nullopt);
  }
  {
    BitWriter writer;
    bits::write_varint(writer, 3);
    bits::write_bit(writer, false);
    bits::write_bits(writer, 40, 6);  // a count above the 39 rows
    bits::write_varint(writer, 0);
    EXPECT_EQ(read(writer, {}), std::nullopt);
  }
}

TEST(HudSection, TruncatedAtEveryByteIsRefused) {
  std::mt19937 rng(11);
  std::vector<HudElemState> base = {element(1), element(4), element(6)};
  std::vector<HudElemState> next = {element(2), element(4), element(6), element(900)};
  for (auto& e : next) fill_random(rng, field::hud_elem_fields(), e, 0.5);
  BitWriter writer;
  snapshot::write_hud_elems(writer, base, next);
  const auto whole = writer.data();
  // The end marker is the last thing written and the final byte holds some of its bits, so even
  // the longest prefix lacks a full marker.
  for (std::size_t length = 0; length < whole.size(); ++length) {
    BitReader reader(whole.first(length));
    EXPECT_EQ(snapshot::read_hud_elems(reader, base), std::nullopt) << length;
  }
}

TEST(HudSection, RandomBytesNeverReadPastTheBuffer) {
  std::mt19937 rng(13);
  const std::vector<HudElemState> base = {element(0), element(2), element(40)};
  for (int trial = 0; trial < 3000; ++trial) {
    // Lengths run from 0 to 63 bytes, so the empty buffer is tried as well.
    Bytes data(rng() % 64);
    for (auto& b : data) b = static_cast<std::uint8_t>(rng());
    BitReader reader(data);
    // Random bytes may happen to decode; the result must then still be strictly ascending and
    // below the limit.
    if (const auto out = snapshot::read_hud_elems(reader, base)) {
      for (std::size_t i = 1; i < out->size(); ++i) EXPECT_LT((*out)[i - 1].number, (*out)[i].number);
      for (const auto& e : *out) EXPECT_LT(e.number, snapshot::kHudElemLimit);
    }
    Objectives objectives{};
    BitReader objective_reader(data);
    (void)snapshot::read_objectives(objective_reader, objectives);
  }
}

TEST(ObjectiveSection, UnchangedChangedAndTruncated) {
  Objectives base{};
  {
    BitWriter writer;
    snapshot::write_objectives(writer, base, base);
    // One clear bit for each of the 16 objectives.
    EXPECT_EQ(writer.bit_count(), 16u);
    EXPECT_EQ(bytes_of(writer), (Bytes{0x00, 0x00}));
  }
  Objectives next = base;
  next[3] = Objective{{10.03f, -5.0f, 0.0f}, 1023, 12, 2};
  next[15].state = 1;
  next[7].origin[0] = 0.01f;  // below one step: unchanged on the wire
  BitWriter writer;
  snapshot::write_objectives(writer, base, next);
  {
    Objectives arrived = base;
    BitReader reader(writer.data());
    ASSERT_TRUE(snapshot::read_objectives(reader, arrived));
    // The reader must stop on the very bit where the writer did, or whatever follows this section
    // would be misread.
    EXPECT_EQ(reader.position(), writer.bit_count());
    for (std::size_t i = 0; i < kObjectiveCount; ++i) {
      // Rounding the expected value takes objective 7 back to the base's, matching the clear bit
      // it was sent with.
      Objective expected = next[i];
      field::quantize(field::objective_fields(), expected);
      EXPECT_TRUE(same_rows(field::objective_fields(), expected, arrived[i])) << i;
    }
    EXPECT_EQ(arrived[3].origin[0], 10.0f);
  }
  const auto whole = writer.data();
  for (std::size_t length = 0; length < whole.size(); ++length) {
    // Started afresh for each length, because a failed read leaves the objectives partly updated.
    Objectives arrived = base;
    BitReader reader(whole.first(length));
    EXPECT_FALSE(snapshot::read_objectives(reader, arrived)) << length;
  }
}

TEST(HudTime, ColourAtATime) {
  HudElemState e;
  e.from_color = 0x00FF'0000;  // blue 255, the rest 0
  e.color = 0xFF00'00FF;        // red 255, alpha 255
  e.fade_start_time = 1000;
  e.fade_time = 0;
  // A fade without length is over at any time, even before its start.
  EXPECT_EQ(snapshot::hud_color_at(e, 0), e.color);

  e.fade_time = 200;
  struct Case {
    std::int32_t time;
    std::uint32_t color;
  };
  // Times before the start hold the first colour and times past 1200 the last. At 1100 the fade is
  // half done: blue falls to 127.5 while red and alpha rise to it, and all three become 0x80.
  const Case cases[] = {
      {0, 0x00FF'0000},
      {1000, 0x00FF'0000},
      {1100, 0x8080'0080},  // 127.5 rounds to 128 up and down
      {1200, 0xFF00'00FF},
      {5000, 0xFF00'00FF},
  };
  for (const auto& c : cases) EXPECT_EQ(snapshot::hud_color_at(e, c.time), c.color) << c.time;

  // Times far apart do not overflow the difference.
  e.fade_start_time = INT32_MAX;
  // The true difference is -4294967295, which clamps to 0 and keeps the first colour. Wrapped to
  // 32 bits it would be 1, a fade 1/200 done, and the colour would come out as 0x01FE'0001.
  EXPECT_EQ(snapshot::hud_color_at(e, INT32_MIN), 0x00FF'0000u);
}

TEST(HudTime, MoveAndScaleProgress) {
  HudElemState e;
  e.move_start_time = 100;
  e.move_time = 400;
  e.scale_start_time = 0;
  // A negative length counts as finished, so the size change reports 1 at time 0.
  e.scale_time = -5;
  // The raw fractions are -0.25, 0.5 and 2, so the first and last show the clamping at both ends.
  EXPECT_EQ(snapshot::hud_timer_progress(e, 0), 0.0f);
  EXPECT_EQ(snapshot::hud_timer_progress(e, 300), 0.5f);
  EXPECT_EQ(snapshot::hud_timer_progress(e, 900), 1.0f);
  EXPECT_EQ(snapshot::hud_timer_progress_b(e, 0), 1.0f);
  e.scale_time = 10;
  EXPECT_EQ(snapshot::hud_timer_progress_b(e, 5), 0.5f);
}

}  // namespace
}  // namespace net
