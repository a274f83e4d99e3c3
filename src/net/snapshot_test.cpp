/*
 * Exercises the snapshot codec from both ends: frames are written to bits, read back through the
 * client's readers and compared with what was sent. Random frames are quantised before an exact
 * comparison, because the wire holds less than the floats in memory. A delta frame needs a base
 * the reader can find, in its SnapshotRing slot or as the previous demo frame, so the tests place
 * it there before reading. Limits are probed with bits composed by hand, since the frame writer
 * throws on entity lists and base numbers that break its rules.
 */
#include "net/snapshot.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "logging/capture.h"
#include "net/field_tables.h"
#include "net/testing/field.h"
#include "net/testing/snapshot.h"
#include "net/snapshot_hud.h"
#include "util/check.h"

namespace net {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::entity;
using testing::fill_random;
using testing::hud;
using testing::random_frame;
using testing::same_entities;
using testing::same_frame;
using testing::same_rows;

// Encodes one frame in a writer of its own and copies the bytes out; a null base gives a frame
// that stands alone. The last byte may hold unused bits, so comparing two results compares that
// padding too.
Bytes written(const SnapshotFrame* base, const SnapshotFrame& frame) {
  BitWriter writer;
  snapshot::write_frame(writer, base, frame);
  return Bytes(writer.data().begin(), writer.data().end());
}

// Copies each frame into the slot its number selects, where the reader will look for it. Numbers
// with the same remainder share a slot, and the later frame in the list wins. Slots not named stay
// value-initialised.
std::unique_ptr<SnapshotRing> ring_with(std::initializer_list<const SnapshotFrame*> frames) {
  auto ring = std::make_unique<SnapshotRing>();
  for (const SnapshotFrame* frame : frames) (*ring)[frame->number % kSnapshotRingSize] = *frame;
  return ring;
}

// The opening of a frame without a base, up to and including an unchanged player state.
void write_standalone_head(BitWriter& writer, std::uint32_t number) {
  bits::write_bits(writer, number, 32);
  // Six bits give the distance back to the base, 0 standing for none; a distance from 1 to 63
  // would send the reader looking for a base.
  bits::write_bits(writer, 0, 6);
  bits::write_bits(writer, 1000, 32);
  // Equal old and new states leave just a row count of 0, which takes 7 bits.
  field::write_player_state_delta(writer, PlayerState{}, PlayerState{});
}

// Everything after the inventory of an otherwise empty frame.
void write_empty_tail(BitWriter& writer) {
  // Step 0 ends an entity list, so a lone varint 0 is a complete empty list.
  bits::write_varint(writer, 0);  // entities
  bits::write_varint(writer, 0);  // compass entities
  snapshot::write_hud_elems(writer, {}, {});
  const Objectives zero{};
  snapshot::write_objectives(writer, zero, zero);
  // No follow record; a true bit here would promise five more varints.
  bits::write_bit(writer, false);
}

// Reads with no base at hand, so only a frame whose base distance is 0 can succeed.
std::expected<SnapshotFrame, SnapshotFailure> read_alone(const BitWriter& writer) {
  BitReader reader(writer.data());
  return client::read_demo_snapshot(reader, nullptr);
}

// Bits in the order they travel, '0' and '1' (blanks ignored), packed lowest bit first: a writer of its
// own, so that the frame writer and reader cannot share a mistake with the fixture.
class WireBits {
 public:
  // A varint up to 15 is spelled as four value bits, lowest first, and a closing 0: 5 is 0101 in
  // binary and is written 1010 0.
  WireBits& bits(std::string_view text) {
    for (const char c : text)
      if (c == '0' || c == '1') order_.push_back(c == '1');
    return *this;
  }
  // Appends the low count bits of v, lowest first, so value(6, 4) adds 0, 1, 1, 0. The count must
  // stay within the 64 bits of v.
  WireBits& value(std::uint64_t v, int count) {
    for (int i = 0; i < count; ++i) order_.push_back(((v >> i) & 1) != 0);
    return *this;
  }
  Bytes bytes() const {
    // Rounds up to whole bytes and leaves the spare high bits zero: 9 bits take (9 + 7) / 8 = 2
    // bytes. The frame writer has to pad the same way for the golden bytes to match.
    Bytes out((order_.size() + 7) / 8);
    for (std::size_t i = 0; i < order_.size(); ++i)
      if (order_[i]) out[i / 8] |= static_cast<std::uint8_t>(1u << (i % 8));
    return out;
  }

 private:
  std::vector<bool> order_;
};

TEST(SnapshotFrame, GoldenStandaloneFrame) {
  SnapshotFrame frame = snapshot::new_frame();
  frame.number = 1;
  frame.server_time = 0x100;
  frame.inventory[0] = 1;
  frame.entities.push_back(entity(2, 1));
  frame.follow = FollowView{5, 6, 0, -1, std::nullopt};
  // Indices travel as steps from the previous one, starting at -1, which leaves 0 free to end a
  // list: word 0 is step 1 and entity 2 is step 3. Signed values are zigzagged first, +1 to 2 and
  // -1 to 1.
  const Bytes expected = WireBits()
                             .value(1, 32)      // number
                             .value(0, 6)       // no base
                             .value(0x100, 32)  // server time
                             .value(0, 7)       // player state unchanged from its defaults
                             .bits("1000 0")    // inventory: step 1 to word 0
                             .bits("0100 0")    // zigzag(+1)
                             .bits("0000 0")    // end
                             .bits("1100 0")    // entity 2: step 3
                             .bits("0")         // kept
                             .value(1, 7)       // one row: type
                             .bits("1 1000")    // changed, 1 in four bits
                             .bits("0000 0")    // end of entities
                             .bits("0000 0")    // compass entities
                             .bits("0000 0")    // HUD elements
                             .value(0, 16)      // objectives unchanged
                             .bits("1")         // follow record
                             .bits("1010 0")    // client 5
                             .bits("0110 0")    // spectatorclient 6
                             .bits("0000 0")    // archive 0
                             .bits("1000 0")    // zigzag(-1)
                             .bits("0000 0")    // no kill-cam entity
                             .bytes();
  EXPECT_EQ(written(nullptr, frame), expected);
  BitReader reader(expected);
  const auto got = client::read_demo_snapshot(reader, nullptr);
  ASSERT_TRUE(got);
  EXPECT_TRUE(same_frame(frame, *got));
}

TEST(SnapshotFrame, NewFrameDefaults) {
  const SnapshotFrame frame = snapshot::new_frame();
  EXPECT_TRUE(frame.entities.empty() && frame.compass_entities.empty() && frame.hud_elems.empty());
  EXPECT_FALSE(frame.follow);
  EXPECT_EQ(frame.inventory, InventoryWords{});
  EXPECT_EQ(frame.number, 0u);
  EXPECT_EQ(frame.server_time, 0);
  // Compared through the wire's field table. The two values checked after it show that the
  // defaults are not all zero, so a standalone frame must be decoded from PlayerState{} and not
  // from zeroed fields.
  EXPECT_TRUE(same_rows(field::player_state_fields(), PlayerState{}, frame.player_state));
  EXPECT_EQ(frame.player_state.gravity, 800);
  EXPECT_EQ(frame.player_state.cursor_hint_string, -1);
}

TEST(SnapshotFrame, WithoutBaseReadsBackTheQuantisedFrame) {
  std::mt19937 rng(1);
  // The cases take in no record at all, a negative value, every field at an extreme, and kill-cam
  // entity 0, which must stay distinct from having none.
  const std::optional<FollowView> follows[] = {
      std::nullopt,
      FollowView{3, 7, 0, -250, std::nullopt},
      FollowView{65535, 65535, 0xFFFF'FFFF, INT32_MIN, std::uint16_t{65535}},
      FollowView{1, 2, 1, 5, std::uint16_t{0}},
  };
  for (const auto& follow : follows) {
    SnapshotFrame frame = random_frame(rng, 900);
    frame.follow = follow;
    const SnapshotFrame sent = snapshot::quantize_frame(frame);
    const Bytes bytes = written(nullptr, sent);
    BitReader reader(bytes);
    const auto got = client::read_demo_snapshot(reader, nullptr);
    ASSERT_TRUE(got);
    EXPECT_TRUE(same_frame(sent, *got));
    // Only the padding up to the next whole byte may be left: a frame that ends at bit 13 leaves
    // 3. Anything more would mean that part of the frame was never read.
    EXPECT_EQ(reader.bits_left(), (8 - reader.position() % 8) % 8);
    // Quantising is what the wire does: the frame as read is already quantised.
    EXPECT_TRUE(same_frame(snapshot::quantize_frame(*got), *got));
  }
}

TEST(SnapshotFrame, AgainstABaseAddsChangesAndRemoves) {
  std::mt19937 rng(2);
  const SnapshotFrame base = snapshot::quantize_frame(random_frame(rng, 40));
  SnapshotFrame next = base;
  next.number = 45;
  next.server_time = base.server_time + 50;
  next.player_state.origin[0] += 3.5f;
  next.player_state.command_time += 50;
  // The indices count on the edits before them: once 3 is gone, index 2 is entity 17, and
  // inserting at index 3 puts 100 right behind it, which keeps the list ascending.
  next.entities.erase(next.entities.begin() + 1);                   // 3 removed
  next.entities[2].origin[2] = 77.0f;                                // 17 moved
  next.entities.insert(next.entities.begin() + 3, entity(100, 6));  // 100 added
  next.compass_entities.clear();
  next.hud_elems.push_back(hud(31));
  next.objectives[3].state = 2;
  next.inventory[0] += 1;
  next.inventory[344] = 12345;
  next.follow = FollowView{2, 9, 1500, -3, std::uint16_t{17}};
  // Quantised again because the edits may have left values the wire cannot carry exactly, and the
  // comparison below is exact.
  next = snapshot::quantize_frame(next);

  const auto ring = ring_with({&base});
  const Bytes bytes = written(&base, next);
  // Without this check a writer that ignored the base and sent everything would still pass the
  // round trip.
  EXPECT_LT(bytes.size(), written(nullptr, next).size());
  BitReader reader(bytes);
  const auto got = client::read_snapshot(reader, *ring);
  ASSERT_TRUE(got);
  EXPECT_TRUE(same_frame(next, *got));
  EXPECT_EQ(snapshot::find_entity(*got, 3), nullptr);
  ASSERT_NE(snapshot::find_entity(*got, 100), nullptr);
  EXPECT_EQ(snapshot::find_entity(*got, 100)->type, 6);
}

// Every entity keyed with one version.
void key_entities(SnapshotFrame& frame, std::uint64_t version) {
  // Keys run parallel to the entities, key i for entity i, so they are rebuilt whenever the list
  // has changed.
  frame.entity_keys.clear();
  for (const EntityState& e : frame.entities) frame.entity_keys.push_back(snapshot::entity_key(e.number, version));
}

TEST(SnapshotFrame, KeyedEntitiesAreWrittenAsTheirRecordsWouldBe) {
  std::mt19937 rng(12);
  SnapshotFrame base = snapshot::quantize_frame(random_frame(rng, 60));
  SnapshotFrame next = base;
  next.number = 61;
  // Erasing at index 4 and later inserting at index 4 leaves the lower indices alone, which is why
  // keys 1, 2 and 4 below belong to entities 3, 4 and 900.
  next.entities.erase(next.entities.begin() + 4);                   // 200 removed
  next.entities[1].origin[0] += 17.0f;                               // 3 moved
  next.entities[2].angles[1] = 90.0f;                                // 4 turned
  next.entities.insert(next.entities.begin() + 4, entity(900, 3));  // 900 added
  next = snapshot::quantize_frame(next);
  const Bytes plain = written(&base, next);

  // Unchanged entities share the base's key, changed and added ones have a version of their own; an
  // unversioned key falls back to comparing the records.
  key_entities(base, 1);
  key_entities(next, 1);
  // Version 2 against the base's 1 marks entity 3 as changed. With the base's key left on it, the
  // writer could take it for unchanged and the move would be lost.
  next.entity_keys[1] = snapshot::entity_key(3, 2);
  // Version 0 says nothing about sameness, so the turn of entity 4 has to be found by comparing
  // its fields.
  next.entity_keys[2] = snapshot::entity_key(4, 0);
  next.entity_keys[4] = snapshot::entity_key(900, 3);
  EXPECT_EQ(written(&base, next), plain);
  SnapshotFrame unkeyed = next;
  unkeyed.entity_keys.clear();
  // With no base there is nothing to match the keys against, so they must not alter a single byte.
  EXPECT_EQ(written(nullptr, next), written(nullptr, unkeyed));

  // Records that are not quantised cost rows that were equal on the wire, never a wrong value.
  SnapshotFrame raw = random_frame(rng, 20);
  key_entities(raw, 1);
  SnapshotFrame moved = raw;
  moved.number = raw.number + 1;
  // This is less than the 1/16 step of an origin, so an entity can quantise to the same value in
  // both frames although its versions differ.
  for (EntityState& e : moved.entities) e.origin[1] += 0.01f;
  key_entities(moved, 2);
  // The reader holds the quantised base while the writer below is given the raw one, so a field
  // the writer skips must still be right when taken from the quantised copy.
  const SnapshotFrame sent_base = snapshot::quantize_frame(raw);
  const auto ring = ring_with({&sent_base});
  const Bytes bytes = written(&raw, moved);
  BitReader reader(bytes);
  const auto got = client::read_snapshot(reader, *ring);
  ASSERT_TRUE(got);
  EXPECT_TRUE(same_entities(snapshot::quantize_frame(moved).entities, got->entities));
}

TEST(SnapshotFrame, ServerTimeDifferenceWraps) {
  SnapshotFrame base = snapshot::new_frame();
  base.number = 7;
  base.server_time = INT32_MAX;
  SnapshotFrame next = base;
  next.number = 8;
  // INT32_MIN minus INT32_MAX is 1 modulo 2^32, so the difference sent is a small one, and the
  // reader's addition has to wrap in the same way.
  next.server_time = INT32_MIN;
  const auto ring = ring_with({&base});
  const Bytes bytes = written(&base, next);
  BitReader reader(bytes);
  const auto got = client::read_snapshot(reader, *ring);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->server_time, INT32_MIN);
}

// Header 32 + 6, time difference 0 as one varint (5), an unchanged player state (a 7-bit count), one
// varint 0 each for the inventory and both entity lists, the HUD list's end (5), sixteen unchanged
// objective bits and the follow bit.
TEST(SnapshotFrame, UnchangedFrameCostsOnlyItsMarkers) {
  std::mt19937 rng(3);
  const SnapshotFrame base = snapshot::quantize_frame(random_frame(rng, 10));
  SnapshotFrame next = base;
  next.number = 11;
  BitWriter writer;
  snapshot::write_frame(writer, &base, next);
  // The sum is 87 bits. It is checked in bits because a byte count would round up to 11 bytes, or
  // 88 bits, and hide one stray bit.
  EXPECT_EQ(writer.bit_count(), 32u + 6 + 5 + 7 + 5 + 5 + 5 + 5 + 16 + 1);
}

TEST(SnapshotFrame, MissingBaseIsNotMalformed) {
  std::mt19937 rng(4);
  const SnapshotFrame base = snapshot::quantize_frame(random_frame(rng, 100));
  SnapshotFrame next = base;
  next.number = 103;
  // Number 103 on base 100 sends a distance of 3, from which the reader works out the number it
  // wants.
  const Bytes bytes = written(&base, next);

  SnapshotFrame newer = base;
  // The slot is filled, but with another frame, so the reader must compare the stored number as
  // well as find the slot. The empty ring covers a slot that was never filled.
  newer.number = 132;  // the same slot, 32 snapshots on
  const auto wrong_slot = ring_with({&newer});
  const auto empty = std::make_unique<SnapshotRing>();
  for (const SnapshotRing* ring : {wrong_slot.get(), empty.get()}) {
    auto [got, events] = logging::capture_events([&] {
      // Each ring gets a fresh reader, since reading moves the position and the second pass has to
      // start at the header again.
      BitReader reader(bytes);
      return client::read_snapshot(reader, *ring);
    });
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), SnapshotFailure::MissingBase);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].level, logging::Level::Warn);
    EXPECT_EQ(events[0].target, "net::snapshot");
    EXPECT_EQ(events[0].message, "snapshot delta from a base that is not available");
    EXPECT_EQ(events[0].field("num"), "103");
    EXPECT_EQ(events[0].field("want"), "100");
    EXPECT_EQ(events[0].field("seen"), "1");
  }

  // A demo's base is its previous frame, and only that one.
  BitReader reader(bytes);
  // The demo reader is handed a single frame instead of a ring, and refuses 132 because the delta
  // asks for 100.
  auto demo = logging::capture_events([&] { return client::read_demo_snapshot(reader, &newer); });
  EXPECT_EQ(demo.first.error(), SnapshotFailure::MissingBase);
  BitReader again(bytes);
  const auto got = client::read_demo_snapshot(again, &base);
  ASSERT_TRUE(got);
  EXPECT_TRUE(same_frame(next, *got));
}

TEST(SnapshotFrame, ClientNumberOfAFollowedView) {
  SnapshotFrame frame = snapshot::new_frame();
  frame.player_state.client_num = 12;  // the player the state belongs to
  EXPECT_EQ(snapshot::client_num(frame), 12);
  // With a follow record its first value, 4, is the answer, and the 12 in the player state is
  // passed over.
  frame.follow = FollowView{4, 12, 0, 0, std::nullopt};
  EXPECT_EQ(snapshot::client_num(frame), 4);
}

TEST(SnapshotFrame, FindEntityBySearch) {
  SnapshotFrame frame = snapshot::new_frame();
  // Pushed in ascending order, as a frame's entity list has to be.
  for (std::uint16_t n : {0, 2, 9, 1023}) frame.entities.push_back(entity(n, static_cast<std::uint8_t>(n % 16)));
  for (std::uint16_t n : {0, 2, 9, 1023}) {
    ASSERT_NE(snapshot::find_entity(frame, n), nullptr);
    EXPECT_EQ(snapshot::find_entity(frame, n)->number, n);
  }
  // The misses lie right beside the hits, 1 between 0 and 2, 10 just past 9 and 1022 just below
  // 1023, where an off-by-one search would hand back a neighbour.
  for (std::uint16_t n : {1, 10, 1022}) EXPECT_EQ(snapshot::find_entity(frame, n), nullptr);
}

TEST(SnapshotFrame, QuantisingLeavesTheUncodedPartsAlone) {
  SnapshotFrame frame = snapshot::new_frame();
  frame.player_state.move_flags = 0xFFFF'FFFF;       // 21 bits on the wire
  frame.entities.push_back(entity(4));
  frame.entities[0].origin[0] = 1.03f;                // 1/16 steps
  frame.objectives[0].origin[0] = 0.3f;
  frame.hud_elems.push_back(hud(2));
  frame.hud_elems[0].x = 0.123456f;
  frame.inventory[9] = -77;
  const SnapshotFrame q = snapshot::quantize_frame(frame);
  // The low 21 bits set make 0x1FFFFF; the upper 11 are lost.
  EXPECT_EQ(q.player_state.move_flags, 0x1F'FFFFu);
  // 1.03 × 16 is 16.48, which becomes 16 steps and so 1.0.
  EXPECT_EQ(q.entities[0].origin[0], 1.0f);
  EXPECT_EQ(q.entities[0].number, 4);
  // HUD floats and inventory words must come through bit for bit, with no rounding at all.
  EXPECT_EQ(q.hud_elems[0].x, 0.123456f);
  EXPECT_EQ(q.inventory[9], -77);
  EXPECT_EQ(q.objectives[0].origin[0], field::quantize_objectives(frame.objectives)[0].origin[0]);
}

TEST(SnapshotEntities, NumbersUpTo1023) {
  {
    BitWriter writer;
    bits::write_varint(writer, 1024);  // entity 1023
    // False keeps the entity, and its field delta follows; true, as used in the loop below,
    // removes it and nothing follows.
    bits::write_bit(writer, false);
    field::write_entity_delta(writer, EntityState{}, entity(1023, 2));
    bits::write_varint(writer, 0);
    BitReader reader(writer.data());
    const auto list = snapshot::read_entities(reader, {});
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ((*list)[0].number, 1023);
    EXPECT_EQ((*list)[0].type, 2);
  }
  // A 0 ends a row early. Step 1025 reaches entity 1024 at once, 1 and then 1024 reach it by way
  // of entity 0, and the largest step must not wrap round to a small number. All are sent as
  // removals, so the limit holds for those as well.
  const std::uint32_t too_far[][2] = {{1025, 0}, {1, 1024}, {0xFFFF'FFFF, 0}};
  for (const auto& steps : too_far) {
    BitWriter writer;
    for (const std::uint32_t step : steps) {
      if (step == 0) break;
      bits::write_varint(writer, step);
      bits::write_bit(writer, true);
    }
    bits::write_varint(writer, 0);
    BitReader reader(writer.data());
    EXPECT_EQ(snapshot::read_entities(reader, {}), std::nullopt) << steps[0] << " " << steps[1];
  }
}

TEST(SnapshotEntities, RemovalOfAnEntityTheBaseLacksIsIgnored) {
  // The writer sends one removal, for 5, since 2 and 8 match its base. The reader's base has no 5
  // to drop, and its extra 9 stays because nothing in the bits names it.
  const std::vector<EntityState> writer_base = {entity(2), entity(5), entity(8)};
  const std::vector<EntityState> next = {entity(2), entity(8)};
  BitWriter writer;
  snapshot::write_entity_list(writer, writer_base, next);
  const std::vector<EntityState> reader_base = {entity(2), entity(8), entity(9)};
  BitReader reader(writer.data());
  const auto list = snapshot::read_entities(reader, reader_base);
  ASSERT_TRUE(list);
  EXPECT_TRUE(same_entities(reader_base, *list));
}

TEST(SnapshotEntities, WritersCheckTheirInvariants) {
  BitWriter writer;
  // Steps only go forward, so a list that falls from 5 to 3 cannot be expressed.
  const std::vector<EntityState> unsorted = {entity(5), entity(3)};
  EXPECT_THROW(snapshot::write_entity_list(writer, {}, unsorted), util::InternalFailure);
  const std::vector<EntityState> beyond = {entity(1024)};
  EXPECT_THROW(snapshot::write_entity_list(writer, {}, beyond), util::InternalFailure);
  SnapshotFrame base = snapshot::new_frame();
  base.number = 10;
  // A distance of 0 would read as having no base, and the 64 tried next does not fit in six bits,
  // whose largest value is 63.
  SnapshotFrame same_number = base;
  EXPECT_THROW(snapshot::write_frame(writer, &base, same_number), util::InternalFailure);
  SnapshotFrame too_new = base;
  too_new.number = 10 + 64;
  EXPECT_THROW(snapshot::write_frame(writer, &base, too_new), util::InternalFailure);
}

TEST(SnapshotFrame, InventoryIndexLimit) {
  struct Case {
    std::uint32_t first_step;
    std::uint32_t second_step;
    bool reads;
  };
  const Case cases[] = {
      {345, 0, true},    // the last word
      {346, 0, false},   // one past it
      {300, 45, true},   // 300 then 345
      {300, 46, false},  // 300 then 346
      {0xFFFF'FFFF, 0xFFFF'FFFF, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first_step);
    BitWriter writer;
    write_standalone_head(writer, 5);
    bits::write_varint(writer, c.first_step);
    bits::write_varint(writer, 2);  // zigzag(+1)
    // A step of 0 would be read as the end of the list, so cases without a second word write no
    // second pair.
    if (c.second_step != 0) {
      bits::write_varint(writer, c.second_step);
      bits::write_varint(writer, 3);  // zigzag(-2)
    }
    bits::write_varint(writer, 0);
    write_empty_tail(writer);
    const auto got = read_alone(writer);
    ASSERT_EQ(got.has_value(), c.reads);
    if (!c.reads) {
      EXPECT_EQ(got.error(), SnapshotFailure::Malformed);
      continue;
    }
    // The index is the sum of the steps less one: 345 gives word 344, and so does 300 + 45. The
    // word equals the bare difference because a standalone frame starts from zeros.
    EXPECT_EQ(got->inventory[c.first_step - 1], 1);
    if (c.second_step != 0) {
      EXPECT_EQ(got->inventory[c.first_step + c.second_step - 1], -2);
    }
  }
}

TEST(SnapshotFrame, FollowRecordLimits) {
  struct Case {
    std::uint32_t client, spectator, killcam;
    bool reads;
  };
  // The kill-cam entity travels as its number plus one, 0 meaning none, so 65536 is entity 65535
  // and still fits in 16 bits, while 65537 does not.
  const Case cases[] = {
      {65535, 65535, 65536, true},
      {65536, 0, 0, false},
      {0, 65536, 0, false},
      {0, 0, 65537, false},
  };
  for (const Case& c : cases) {
    BitWriter writer;
    write_standalone_head(writer, 9);
    bits::write_varint(writer, 0);  // inventory
    bits::write_varint(writer, 0);
    bits::write_varint(writer, 0);
    snapshot::write_hud_elems(writer, {}, {});
    const Objectives zero{};
    snapshot::write_objectives(writer, zero, zero);
    bits::write_bit(writer, true);
    // The order is that of the record; the two fixed zeros fill the archive and the zigzagged
    // value that precede the kill-cam entity.
    for (const std::uint32_t v : {c.client, c.spectator, 0u, 0u, c.killcam}) bits::write_varint(writer, v);
    const auto got = read_alone(writer);
    EXPECT_EQ(got.has_value(), c.reads) << c.client << " " << c.spectator << " " << c.killcam;
    if (got) {
      EXPECT_EQ(got->follow->killcamentity, std::uint16_t{65535});
    }
  }
}

TEST(SnapshotFrame, TruncatedAtEveryByteIsMalformed) {
  std::mt19937 rng(5);
  const SnapshotFrame base = snapshot::quantize_frame(random_frame(rng, 60));
  SnapshotFrame next = snapshot::quantize_frame(random_frame(rng, 61));
  next.follow = FollowView{1, 2, 3, 4, std::uint16_t{5}};
  const auto ring = ring_with({&base});
  // The cast gives both elements one type, without which the type of the braced list could not be
  // deduced.
  for (const SnapshotFrame* from : {static_cast<const SnapshotFrame*>(nullptr), &base}) {
    const Bytes bytes = written(from, next);
    // Stops one byte short of the whole frame. The last byte holds at least one bit of the frame,
    // so each of these prefixes lacks something.
    for (std::size_t length = 0; length < bytes.size(); ++length) {
      BitReader reader(std::span<const std::uint8_t>(bytes).first(length));
      const auto got = client::read_snapshot(reader, *ring);
      ASSERT_FALSE(got) << length;
      // The base is in the ring throughout, so a cut frame must not be reported as MissingBase.
      EXPECT_EQ(got.error(), SnapshotFailure::Malformed) << length;
    }
  }
}

// Hostile bytes: a reader either fails or hands out a frame that keeps the invariants (the sanitizers
// watch the reads).
TEST(SnapshotFrame, RandomBytesNeverBreakTheReader) {
  std::mt19937 rng(6);
  const SnapshotFrame base = snapshot::quantize_frame(random_frame(rng, 64));
  const auto ring = ring_with({&base});
  const Bytes good = written(&base, snapshot::quantize_frame(random_frame(rng, 65)));
  for (int trial = 0; trial < 3000; ++trial) {
    Bytes data = good;
    if (trial % 2 == 0) {
      data.resize(rng() % 200);
      for (auto& b : data) b = static_cast<std::uint8_t>(rng());
    } else {
      // The first 6 bytes, 48 bits, cover the 38 bits of number and base distance. Leaving them
      // alone keeps base 64 within reach, so the damage lands in the parts decoded after it. Two
      // flips may hit the same bit and cancel out.
      for (int flips = 0; flips < 4; ++flips) data[6 + rng() % (data.size() - 6)] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
    }
    BitReader reader(data);
    const auto got = logging::capture_events([&] { return client::read_snapshot(reader, *ring); }).first;
    // Checked before the result is looked at, so it holds for failed reads too.
    EXPECT_LE(reader.position(), data.size() * 8);
    if (!got) continue;
    for (const auto* list : {&got->entities, &got->compass_entities}) {
      // Starts at 1 to compare neighbours, which also copes with empty lists; the strict
      // comparison rules out duplicates.
      for (std::size_t i = 1; i < list->size(); ++i) EXPECT_LT((*list)[i - 1].number, (*list)[i].number);
      for (const auto& e : *list) EXPECT_LT(e.number, snapshot::kEntityLimit);
    }
  }
}

}  // namespace
}  // namespace net
