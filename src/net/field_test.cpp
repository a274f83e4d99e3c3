/*
 * Checks the field tables and the delta coding built on them by pinning table shapes, exact bits
 * and exact rounding. In most cases a hand-built or random record is written against a base, read
 * back onto a copy of that base and compared with the quantised form of what was sent. The golden
 * cases fix single layouts by hand, while the broad ones pass one generic lambda to
 * for_each_table. The random generators have fixed seeds, so a failing trial can be repeated.
 * Tests share no state beyond the constant tables.
 */
#include "net/field.h"

#include <gtest/gtest.h>

#include <bit>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "net/field_tables.h"
#include "net/testing/field.h"

namespace net {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::fill_random;
using testing::for_each_table;
using testing::quantized;
using testing::same_rows;

Bytes bytes_of(const BitWriter& writer) { return Bytes(writer.data().begin(), writer.data().end()); }

template <class Record>
std::size_t delta_bits(const FieldTable<Record>& table, const Record& base, const Record& next) {
  BitWriter writer;
  field::write_delta(writer, table, base, next);
  return writer.bit_count();
}

// Writes a delta, reads it onto a copy of the base and returns what arrived.
template <class Record>
Record through_wire(const FieldTable<Record>& table, const Record& base, const Record& next) {
  BitWriter writer;
  field::write_delta(writer, table, base, next);
  BitReader reader(writer.data());
  // Unchanged rows carry no value on the wire, so the reader must start from the same base the
  // writer compared against.
  Record out = base;
  EXPECT_TRUE(field::read_delta(reader, table, out));
  // Equal positions matter because records follow one another in a stream: one bit too many or too
  // few would shift whatever is read next.
  EXPECT_EQ(reader.position(), writer.bit_count());
  return out;
}

TEST(FieldTables, ShapesAndNames) {
  struct Case {
    const char* name;
    std::span<const NetField> rows;
    int count_bits;
    std::size_t row_count;
  };
  const Case cases[] = {
      {"entity", field::entity_state_fields().rows, field::entity_state_fields().count_bits, 74},
      {"player", field::player_state_fields().rows, field::player_state_fields().count_bits, 122},
      {"hud", field::hud_elem_fields().rows, field::hud_elem_fields().count_bits, 39},
      {"objective", field::objective_fields().rows, field::objective_fields().count_bits, 6},
      {"usercmd", field::usercmd_fields().rows, field::usercmd_fields().count_bits, 20},
  };
  // Matched to the cases by index. Each width must hold every count from 0 to the number of rows:
  // 39 rows need 6 bits (up to 63), 6 rows need 3 (up to 7).
  const int widths[] = {7, 7, 6, 3, 5};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.rows.size(), c.row_count);
    EXPECT_EQ(c.count_bits, widths[i]);
    std::set<std::string_view> names;
    for (const auto& row : c.rows) EXPECT_TRUE(names.insert(row.name).second) << row.name;
  }
}

// Each row reaches its own member: setting one row through its setter changes that row's getter and no
// other row's.
TEST(FieldTables, RowsReachDistinctMembers) {
  auto check = [](const auto& table, auto record) {
    for (std::size_t i = 0; i < table.rows.size(); ++i) {
      auto changed = record;
      // Flipping the lowest bit gives a word that differs from the old one whatever it was: 0
      // becomes 1, and 1023 becomes 1022.
      table.rows[i].set(&changed, table.rows[i].get(&record) ^ 1);
      // Comparing with i == j tests both directions at once: row i must change, and a row bound to
      // the same member by mistake would show up as a second change.
      for (std::size_t j = 0; j < table.rows.size(); ++j)
        EXPECT_EQ(table.rows[j].get(&changed) != table.rows[j].get(&record), i == j)
            << table.rows[i].name << " touches " << table.rows[j].name;
    }
  };
  for_each_table(check);
}

TEST(FieldTables, NewPlayerStateDefaults) {
  const PlayerState state;
  EXPECT_EQ(state.gravity, 800);
  EXPECT_EQ(state.speed, 190);
  EXPECT_EQ(state.view_height_target, 60);
  EXPECT_EQ(state.view_height, 60.0f);
  EXPECT_EQ(state.death_yaw, 999);
  EXPECT_EQ(state.ground_entity, 1023);
  EXPECT_EQ(state.throwback_entity, 1023);
  EXPECT_EQ(state.carried_entity, 1023);
  EXPECT_EQ(state.turret_pitch_arc, 180.0f);
  EXPECT_EQ(state.turret_yaw_arc, 180.0f);
  EXPECT_EQ(state.move_speed_scale, 1.0f);
  EXPECT_EQ(state.cursor_hint_string, -1);
  // Every other row is zero.
  std::size_t non_zero = 0;
  for (const auto& row : field::player_state_fields().rows) non_zero += row.get(&state) != 0;
  // The twelve fields checked above account for every non-zero row, so a new default other than
  // zero fails here until it is listed.
  EXPECT_EQ(non_zero, 12u);
}

TEST(DeltaCoding, UnchangedRecordsCostOnlyTheCount) {
  EXPECT_EQ(delta_bits(field::usercmd_fields(), UserCmd{}, UserCmd{}), 5u);
  EXPECT_EQ(delta_bits(field::player_state_fields(), PlayerState{}, PlayerState{}), 7u);
  EXPECT_EQ(delta_bits(field::entity_state_fields(), EntityState{}, EntityState{}), 7u);
  EXPECT_EQ(delta_bits(field::hud_elem_fields(), HudElemState{}, HudElemState{}), 6u);
  EXPECT_EQ(delta_bits(field::objective_fields(), Objective{}, Objective{}), 3u);

  // The time is not a row of the table, so a command that differs only in time still looks
  // unchanged and costs the five count bits, padded to one zero byte.
  UserCmd timed;
  timed.time = 12'345;
  BitWriter writer;
  field::write_usercmd_delta(writer, UserCmd{}, timed);
  EXPECT_EQ(bytes_of(writer), Bytes{0x00});
  EXPECT_EQ(writer.bit_count(), 5u);
}

TEST(DeltaCoding, FirstRowOnlyIsCountBitAndValue) {
  EntityState next;
  next.type = 3;
  BitWriter writer;
  field::write_entity_delta(writer, EntityState{}, next);
  // count 1 in 7 bits, changed bit 1, then 4 bits of 3.
  EXPECT_EQ(bytes_of(writer), (Bytes{0x81, 0x03}));
  EXPECT_EQ(writer.bit_count(), 12u);
}

TEST(DeltaCoding, GoldenUserCmdDelta) {
  UserCmd next;
  next.buttons = 1;
  next.float_params[0] = 0.5f;
  BitWriter writer;
  field::write_usercmd_delta(writer, UserCmd{}, next);
  // count 12 in 5 bits; row 0: bit 1 and 24 bits of 1; rows 1 to 10: ten 0 bits; row 11: bit 1, the raw
  // float flag 0 and the 32 bits of 0.5.
  EXPECT_EQ(bytes_of(writer), (Bytes{0x6C, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0xFC, 0x00}));
  EXPECT_EQ(writer.bit_count(), 74u);
}

TEST(DeltaCoding, ChangedMeansChangedOnTheWire) {
  PlayerState base;
  PlayerState next = base;
  next.origin[0] = -0.0f;
  // Negative zero equals zero as a float but has other bits, so the comparison has to be made on
  // words. The result is the position of the last changed row counted from one, here 6 for row
  // index 5.
  EXPECT_EQ(field::changed_count(field::player_state_fields(), base, next), 6u);

  EntityState entity;
  EntityState moved = entity;
  // Entity origins travel in steps of 1/16: 0.01 is 0.16 of a step and rounds to 0, so nothing
  // changed, while 0.04 is 0.64 of a step and rounds up to 0.0625.
  moved.origin[2] = 0.01f;
  EXPECT_EQ(field::changed_count(field::entity_state_fields(), entity, moved), 0u);
  moved.origin[2] = 0.04f;
  EXPECT_EQ(field::changed_count(field::entity_state_fields(), entity, moved), 4u);

  PlayerState low = base;
  // The two counts differ by 256 and share their low eight bits, which is all that arrives, so
  // sending the row would change nothing for the reader.
  low.shot_count = 1;
  PlayerState high = base;
  high.shot_count = 257;
  EXPECT_EQ(field::changed_count(field::player_state_fields(), low, high), 0u);

  // Only the rows up to the last difference are mentioned; the middle unchanged ones cost one bit each.
  PlayerState two = base;
  two.command_time = 5;
  two.perks = 1;
  EXPECT_EQ(field::changed_count(field::player_state_fields(), base, two), 98u);
}

// Health and its maximum travel in rows 76 and 77, two signed 16-bit rows: a hit is written with a count of
// 77, one unchanged bit for each row before and the 16 bits of the new value, read here bit by bit rather
// than through the table.
TEST(DeltaCoding, HealthTravelsInTwoSignedSixteenBitRows) {
  PlayerState base;
  base.health = 100;
  base.max_health = 100;
  PlayerState hit = base;
  hit.health = -999;
  BitWriter writer;
  field::write_player_state_delta(writer, base, hit);
  BitReader reader(writer.data());
  EXPECT_EQ(bits::read_bits(reader, 7), 77u);
  std::size_t set_before = 0;
  // A failed read counts as a set bit, so a delta that ends too early cannot pass as 76 unchanged
  // rows.
  for (int row = 0; row < 76; ++row) set_before += bits::read_bit(reader).value_or(true);
  EXPECT_EQ(set_before, 0u);
  EXPECT_EQ(bits::read_bit(reader), true);
  // On the wire -999 is 65536 - 999 = 64537; the reader has to extend the sign to get -999 back,
  // which the round trip below confirms.
  EXPECT_EQ(bits::read_bits(reader, 16), static_cast<std::uint16_t>(-999));
  EXPECT_EQ(writer.bit_count(), 7u + 76u + 1u + 16u);

  const PlayerState arrived = through_wire(field::player_state_fields(), base, hit);
  EXPECT_EQ(arrived.health, -999);
  EXPECT_EQ(arrived.max_health, 100);
  PlayerState raised = base;
  raised.max_health = 250;
  BitWriter raised_writer;
  field::write_player_state_delta(raised_writer, PlayerState{}, raised);
  BitReader raised_reader(raised_writer.data());
  EXPECT_LE(bits::read_bits(raised_reader, 7), 122u);
  EXPECT_EQ(through_wire(field::player_state_fields(), PlayerState{}, raised).max_health, 250);
}

TEST(DeltaCoding, ReaderRefusesBadCountsAndTruncation) {
  {
    Objective objective;
    objective.icon = 7;
    // The low three bits are all set, a count of 7. The field can express it but the table has
    // only 6 rows, so it must be refused before any row is looked up.
    const Bytes count_seven = {0x07};
    BitReader reader(count_seven);
    EXPECT_FALSE(field::read_delta(reader, field::objective_fields(), objective));
  }
  {
    const Objective base{{1, 2, 3}, 4, 5, 1};
    Objective copy = base;
    const Bytes count_zero = {0x00};
    BitReader reader(count_zero);
    ASSERT_TRUE(field::read_delta(reader, field::objective_fields(), copy));
    EXPECT_TRUE(same_rows(field::objective_fields(), base, copy));
    // Only the count is consumed; the other five bits of the byte are left for whoever reads next.
    EXPECT_EQ(reader.position(), 3u);
  }
  {
    BitWriter writer;
    // Six rows need at least six changed bits. The five padding bits read as unchanged rows, and
    // the sixth read runs out of data.
    bits::write_bits(writer, 6, 3);  // a count of 6, and only the five padding bits of its byte after it
    Objective copy;
    BitReader reader(writer.data());
    EXPECT_FALSE(field::read_delta(reader, field::objective_fields(), copy));
  }
  {
    const Bytes nothing;
    BitReader reader(nothing);
    UserCmd cmd;
    EXPECT_FALSE(field::read_delta(reader, field::usercmd_fields(), cmd));
  }
}

TEST(DeltaCoding, EntityStateEdges) {
  EntityState state = snapshot::new_entity_state(77);
  state.origin[0] = 131'072.0f;
  state.origin[1] = -131'072.0f;
  state.origin[2] = 1e9f;
  state.velocity[0] = 0.1f;
  state.velocity[1] = 0.125f;
  state.velocity[2] = -0.125f;
  state.angles[0] = -90.0f;
  state.flags = 0x0100'0101;
  state.move_word = 2'097'152 + 5;
  const EntityState arrived = through_wire(field::entity_state_fields(), snapshot::new_entity_state(500), state);
  // The number is not a row: the reader keeps the 500 of its base and the sender's 77 is not
  // transmitted.
  EXPECT_EQ(arrived.number, 500);
  // Origins are clamped to the range -131072 to 131072 - 1/16 and do not wrap, so too large a
  // coordinate stays at the near edge of the world.
  EXPECT_EQ(arrived.origin[0], 131'071.9375f);
  EXPECT_EQ(arrived.origin[1], -131'072.0f);
  EXPECT_EQ(arrived.origin[2], 131'071.9375f);
  // Velocities travel in quarter steps, with halves rounded away from zero: 0.1 is 0.4 of a step
  // and becomes 0, while 0.125 is half a step and becomes 0.25.
  EXPECT_EQ(arrived.velocity[0], 0.0f);
  EXPECT_EQ(arrived.velocity[1], 0.25f);
  EXPECT_EQ(arrived.velocity[2], -0.25f);
  EXPECT_EQ(arrived.angles[0], 270.0f);
  // Integers, unlike origins, lose their high bits: bit 24 of the flags is dropped, and the move
  // word 2^21 + 5 keeps only the 5.
  EXPECT_EQ(arrived.flags, 0x101u);
  EXPECT_EQ(arrived.move_word, 5u);
  EXPECT_TRUE(same_rows(field::entity_state_fields(), field::quantize_entity_state(state), arrived));
}

TEST(DeltaCoding, ObjectivesQuantiseAsTheyArrive) {
  Objectives objectives{};
  objectives[0] = {{0.3f, -0.04f, 1e9f}, 0xFFFF, 1024, 7};
  objectives[15] = {{-131'073.0f, 2.0f, 0.0f}, 1023, 5, 1};
  const Objectives quantized = field::quantize_objectives(objectives);
  EXPECT_EQ(quantized[0].origin[0], 0.3125f);
  EXPECT_EQ(quantized[0].origin[1], -0.0625f);
  EXPECT_EQ(quantized[0].origin[2], 131'071.9375f);
  // The entity keeps its low ten bits, so 0xFFFF becomes 1023; the icon 1024 has none of those
  // bits set and becomes 0; the state 7 keeps two bits and becomes 3.
  EXPECT_EQ(quantized[0].entity, 1023);
  EXPECT_EQ(quantized[0].icon, 0);
  EXPECT_EQ(quantized[0].state, 3);
  // Quantising on the server must match what a client decodes, or later deltas would be computed
  // against a base the client does not hold. Default entries are compared as well.
  for (std::size_t i = 0; i < kObjectiveCount; ++i) {
    const Objective arrived = through_wire(field::objective_fields(), Objective{}, objectives[i]);
    EXPECT_TRUE(same_rows(field::objective_fields(), quantized[i], arrived)) << i;
  }
}

TEST(DeltaCoding, PlayerStateEdges) {
  PlayerState state;
  state.move_type = 9;
  state.spread_override_mode = 3;
  state.gravity = 70'000;
  state.view_height_lerp_down = true;
  PlayerState base;
  // The base differs from the default of 1023 so that the row is really sent; with equal values it
  // would merely be copied from the base.
  base.ground_entity = 0;
  const PlayerState arrived = through_wire(field::player_state_fields(), base, state);
  // Values beyond the last enumerator fall back to 0 when set: 9 and 3 are refused here, while 8
  // and 2 below are the highest tested values that survive.
  EXPECT_EQ(arrived.move_type, 0);
  EXPECT_EQ(arrived.spread_override_mode, 0);
  // Gravity keeps sixteen bits: 70000 - 65536 = 4464.
  EXPECT_EQ(arrived.gravity, 4'464);
  EXPECT_EQ(arrived.ground_entity, 1023);
  EXPECT_TRUE(arrived.view_height_lerp_down);

  PlayerState kept;
  kept.move_type = 8;
  kept.spread_override_mode = 2;
  const PlayerState kept_arrived = through_wire(field::player_state_fields(), PlayerState{}, kept);
  EXPECT_EQ(kept_arrived.move_type, 8);
  EXPECT_EQ(kept_arrived.spread_override_mode, 2);

  // An enumerated setter judges the whole word, not its low bits.
  PlayerState direct;
  // Masked to four bits, 17 would turn into 1; the setter has to see the whole word to fall back
  // to 0.
  field::player_state_fields().rows[1].set(&direct, 17);
  EXPECT_EQ(direct.move_type, 0);
}

// The generated scan agrees with the plain rule: the last row whose decoded words differ, plus one.
TEST(DeltaCoding, ScanAgreesWithTheRowRule) {
  std::mt19937 rng(3);
  auto run = [&rng](const auto& table, auto record) {
    for (int trial = 0; trial < 300; ++trial) {
      auto base = record;
      fill_random(rng, table, base);
      auto next = base;
      // Starting from a copy of the base with a low rate of change leaves long unchanged tails,
      // which is where a scan for the last difference can go wrong.
      fill_random(rng, table, next, 0.05);
      std::size_t expected = 0;
      for (std::size_t i = 0; i < table.rows.size(); ++i) {
        const auto& row = table.rows[i];
        // Decoded words are compared because two raw words may differ and still arrive as the same
        // value. Later rows overwrite the result, so the last difference wins, and 0 stays when
        // there is none.
        if (bits::decoded_word(row.kind, row.get(&base)) != bits::decoded_word(row.kind, row.get(&next)))
          expected = i + 1;
      }
      ASSERT_EQ(field::changed_count(table, base, next), expected);
    }
  };
  for_each_table(run);
}

// Random records through every table: what arrives is the quantised new record, the reader takes exactly
// the bits the writer wrote, and quantising twice changes nothing.
TEST(DeltaCoding, RandomRoundTripsThroughEveryTable) {
  std::mt19937 rng(29);
  auto run = [&rng](const auto& table, auto record) {
    for (int trial = 0; trial < 300; ++trial) {
      auto base = record;
      fill_random(rng, table, base);
      // The base must already be in decoded form. An unchanged row is taken from it as it stands,
      // so a raw origin of 0.01 would arrive as 0.01 while the expected record holds 0.
      field::quantize(table, base);
      auto next = base;
      // Every third trial uses the full rate of change and the others a sparse one, to cover both
      // dense deltas and long runs of unchanged bits.
      fill_random(rng, table, next, trial % 3 == 0 ? 1.0 : 0.1);
      const auto arrived = through_wire(table, base, next);
      const auto expected = quantized(table, next);
      ASSERT_TRUE(same_rows(table, expected, arrived));
      ASSERT_TRUE(same_rows(table, expected, quantized(table, expected)));
      ASSERT_EQ(field::changed_count(table, expected, arrived), 0u);
    }
  };
  for_each_table(run);
}

TEST(DeltaCoding, TruncatedAtEveryByteIsRefused) {
  std::mt19937 rng(7);
  auto run = [&rng](const auto& table, auto record) {
    auto next = record;
    fill_random(rng, table, next);
    BitWriter writer;
    field::write_delta(writer, table, record, next);
    const auto whole = writer.data();
    // The last byte holds at least one bit of the delta, so every shorter prefix, the empty one
    // included, must run out before the reader finishes.
    for (std::size_t length = 0; length < whole.size(); ++length) {
      BitReader reader(whole.first(length));
      auto copy = record;
      EXPECT_FALSE(field::read_delta(reader, table, copy)) << length;
    }
  };
  for_each_table(run);
}

// Hostile bytes: every reader either fails or stops inside the buffer (the sanitizers watch the reads).
TEST(DeltaCoding, RandomBytesNeverReadPastTheBuffer) {
  std::mt19937 rng(99);
  auto run = [&rng](const auto& table, auto record) {
    for (int trial = 0; trial < 2000; ++trial) {
      // Lengths run from 0 to 39 bytes, so the empty buffer is covered too.
      Bytes data(rng() % 40);
      for (auto& b : data) b = static_cast<std::uint8_t>(rng());
      BitReader reader(data);
      auto copy = record;
      (void)field::read_delta(reader, table, copy);
      // The result is discarded because random bytes may happen to form a valid delta; only the
      // final position is judged.
      EXPECT_LE(reader.position(), data.size() * 8);
    }
  };
  for_each_table(run);
  for (int trial = 0; trial < 2000; ++trial) {
    Bytes data(rng() % 12);
    for (auto& b : data) b = static_cast<std::uint8_t>(rng());
    // Both reads share one reader, so the second starts wherever the first stopped, even if that
    // one failed.
    BitReader reader(data);
    (void)bits::read_varint(reader);
    (void)bits::read_bytes(reader);
    EXPECT_LE(reader.position(), data.size() * 8);
  }
}

// The tables are constants: threads that reach them first at the same time see one finished table.
TEST(FieldTables, FirstUseFromManyThreads) {
  // Sized before any thread starts: each thread writes only its own element, so the vector never
  // reallocates and needs no lock.
  std::vector<const NetField*> seen(8);
  {
    // The inner scope ends by joining every jthread, so all writes are finished before the
    // pointers are compared below.
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i)
      threads.emplace_back([&seen, i] { seen[i] = field::player_state_fields().rows.data(); });
  }
  for (const auto* rows : seen) EXPECT_EQ(rows, field::player_state_fields().rows.data());
}

}  // namespace
}  // namespace net
