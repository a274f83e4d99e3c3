// A snapshot reader that knows the wire alone: its row tables are written out here, kind and width per row,
// and share nothing with the field tables of net/field_tables.cpp, so a table that grows or shifts a row
// there no longer reads as a peer built from the published format reads it. Records are kept as one word per
// row. Only the bit coding of a single value (bits::read_field, varints) is borrowed.
//
//   WireReader reader;
//   if (auto frame = reader.read(bits)) ... frame->player[76] ...
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "net/bits.h"

namespace net::testing {

// Feed it messages in the order a peer would get them: each frame read in full is kept and can
// serve as the base of a later one. The first message has to be a full frame, because the ring
// starts empty. A message that fails to read leaves the ring as it was.
class WireReader {
 public:
  // Each row count must equal the sum of the runs in the matching table below. `read_delta` checks
  // the wire's count against the table but writes into a record of this size, so a longer table
  // would write past the record's end.
  static constexpr std::size_t kPlayerRows = 122;
  static constexpr std::size_t kEntityRows = 74;
  static constexpr std::size_t kHudRows = 39;
  static constexpr std::size_t kObjectiveRows = 6;
  static constexpr std::size_t kInventoryWords = 345;

  using Words = std::vector<std::uint32_t>;
  struct Frame {
    std::uint32_t number = 0;
    std::int32_t server_time = 0;
    Words player;
    std::array<std::int32_t, kInventoryWords> inventory{};
    // Keyed by entity number. A number missing from the map is not in the frame, which differs
    // from a record whose words are all zero.
    std::map<std::uint16_t, Words> entities;
    std::map<std::uint16_t, Words> compass;
    std::map<std::uint16_t, Words> hud;
    std::array<Words, 16> objectives;
    bool follow = false;
  };

  // The frame the bits hold against this reader's ring, or nothing: malformed, or its base is not held.
  std::optional<Frame> read(BitReader& bits) {
    const auto number = bits::read_bits(bits, 32);
    // 0 marks a full frame; any other value is how many frame numbers back the base lies.
    const auto delta = bits::read_bits(bits, 6);
    if (!number || !delta) return std::nullopt;
    Frame frame = new_frame();
    if (*delta != 0) {
      // The subtraction wraps in 32 bits: number 2 with delta 5 gives base 4294967293, slot 29. As
      // 32 divides 2^32, slots stay in sequence across the wrap.
      const auto base_number = static_cast<std::uint32_t>(*number - *delta);
      const std::optional<Frame>& slot = ring_[base_number % ring_.size()];
      // Numbers 68 and 100 share slot 4, so the stored number has to match too; otherwise the
      // delta would be applied to the wrong frame.
      if (!slot || slot->number != base_number) return std::nullopt;
      const auto step = bits::read_varint(bits);
      if (!step) return std::nullopt;
      // Starts as a copy of the base, so whatever the message does not mention carries over. The
      // base itself must stay intact, as other frames may still refer to it.
      frame = *slot;
      // Added as unsigned words, so a time that passes the signed limit wraps instead of being
      // undefined behaviour.
      frame.server_time = static_cast<std::int32_t>(static_cast<std::uint32_t>(slot->server_time) + unzigzag(*step));
    } else {
      const auto time = bits::read_bits(bits, 32);
      if (!time) return std::nullopt;
      frame.server_time = static_cast<std::int32_t>(*time);
    }
    // Set after the copy above, which brought in the base's number.
    frame.number = static_cast<std::uint32_t>(*number);
    // The sections carry no tags or lengths, so they have to be read in exactly this order; one
    // wrong width shifts everything after it.
    if (!read_delta(bits, player_kinds(), 7, frame.player)) return std::nullopt;
    if (!read_inventory(bits, frame.inventory)) return std::nullopt;
    if (!read_list(bits, entity_kinds(), 7, frame.entities, {}) || !read_list(bits, entity_kinds(), 7, frame.compass, {}))
      return std::nullopt;
    if (!read_hud_section(bits, frame.hud) || !read_objectives(bits, frame.objectives)) return std::nullopt;
    const auto follow = bits::read_bit(bits);
    if (!follow) return std::nullopt;
    frame.follow = *follow;
    // The five values are dropped, but they must be consumed so that the reader ends at the end of
    // the message.
    for (int i = 0; frame.follow && i < 5; ++i)
      if (!bits::read_varint(bits)) return std::nullopt;
    // Stored last, once every part has been read. With delta 32 the base sits in this same slot,
    // and it has already been copied by now.
    ring_[frame.number % ring_.size()] = frame;
    return frame;
  }

  // Turns a signed row's word back into its number: 0xFFFFFFFF gives -1.
  static std::int32_t signed_word(std::uint32_t word) { return static_cast<std::int32_t>(word); }

 private:
  // Undoes zigzag coding, where the low bit holds the sign: 0, 1, 2, 3 become 0, -1, 1, -2, the
  // negatives as two's complement words.
  static std::uint32_t unzigzag(std::uint32_t u) { return (u >> 1) ^ (0u - (u & 1)); }

  // Row kinds from runs of (count, kind).
  static std::vector<FieldKind> runs(std::initializer_list<std::pair<int, FieldKind>> list) {
    std::vector<FieldKind> out;
    for (const auto& [count, kind] : list) out.insert(out.end(), static_cast<std::size_t>(count), kind);
    return out;
  }
  static const std::vector<FieldKind>& player_kinds() {
    const FieldKind F = kind_float();
    static const std::vector<FieldKind> kinds = runs({
        {1, kind_int(32)},  {1, kind_uint(4)},  {1, kind_uint(8)},  {1, kind_uint(21)}, {1, kind_int(24)},   // 0-4
        {8, F},             {1, kind_int(32)},  {1, kind_int(16)},  {1, F},             {1, kind_int(16)},   // 5-16
        {3, F},             {1, kind_uint(10)}, {3, F},             {1, kind_int(32)},  {1, F},              // 17-25
        {1, kind_int(32)},  {1, kind_uint(7)},  {3, kind_uint(8)},  {1, kind_uint(10)}, {1, F},              // 26-32
        {1, kind_uint(16)}, {1, kind_int(8)},   {1, kind_uint(32)}, {1, kind_uint(5)},  {1, kind_uint(10)},  // 33-37
        {9, kind_uint(8)},  {1, kind_uint(9)},  {1, kind_uint(6)},  {2, kind_int(24)},  {1, kind_uint(12)},  // 38-51
        {1, F},             {1, kind_int(32)},  {1, kind_uint(9)},  {3, F},             {1, kind_int(16)},   // 52-58
        {1, F},             {1, kind_int(32)},  {1, kind_int(16)},  {1, kind_uint(1)},  {12, F},             // 59-74
        {3, kind_int(16)},  {1, kind_uint(16)}, {3, F},             {2, kind_uint(1)},  {3, kind_int(32)},   // 75-86
        {4, F},             {1, kind_int(32)},  {1, kind_int(16)},  {1, kind_uint(8)},  {1, F},              // 87-94
        {1, kind_int(16)},  {1, kind_int(32)},  {1, kind_uint(32)}, {1, F},             {1, kind_int(8)},    // 95-99
        {1, kind_uint(9)},  {1, kind_uint(2)},  {1, kind_int(32)},  {1, kind_uint(10)}, {3, kind_int(32)},   // 100-106
        {1, kind_uint(2)},  {1, kind_uint(10)}, {1, kind_uint(8)},  {1, kind_int(8)},   {4, kind_uint(2)},   // 107-114
        {5, kind_uint(9)},  {1, kind_uint(6)},  {1, kind_uint(1)},                                           // 115-121
    });
    return kinds;
  }
  static const std::vector<FieldKind>& entity_kinds() {
    const FieldKind A = kind_angle();
    const FieldKind P = kind_quantized(22, 1.0f / 16);
    static const std::vector<FieldKind> kinds = runs({
        {1, kind_uint(4)},  {3, P},            {3, A},              {1, kind_uint(24)}, {2, kind_uint(32)},  // 0-9
        {1, kind_uint(10)}, {1, kind_uint(9)}, {1, kind_uint(10)},  {3, kind_quantized(17, 1.0f / 4)},       // 10-15
        {1, kind_uint(4)},  {1, kind_uint(21)}, {1, kind_uint(6)},  {1, kind_uint(8)},  {1, kind_int(8)},    // 16-20
        {9, kind_uint(8)},  {2, A},            {2, kind_uint(16)},  {5, kind_uint(8)},  {3, P},              // 21-41
        {1, kind_uint(20)}, {1, kind_uint(8)}, {1, kind_uint(2)},   {1, kind_uint(10)}, {1, kind_uint(4)},   // 42-46
        {4, kind_uint(32)}, {19, kind_uint(18)}, {3, A},            {1, kind_uint(4)},                       // 47-73
    });
    return kinds;
  }
  static const std::vector<FieldKind>& hud_kinds() {
    const FieldKind F = kind_float();
    static const std::vector<FieldKind> kinds = runs({
        {1, kind_uint(4)},  {3, F},             {1, kind_uint(10)}, {1, F},             {1, kind_uint(3)},   // 0-6
        {1, kind_uint(4)},  {1, kind_uint(6)},  {4, kind_uint(32)}, {1, kind_uint(10)}, {2, kind_uint(16)},  // 7-15
        {2, kind_uint(10)}, {2, kind_uint(16)}, {2, kind_uint(32)}, {2, F},             {1, kind_uint(4)},   // 16-24
        {1, kind_uint(6)},  {4, kind_uint(32)}, {1, F},             {1, kind_uint(10)}, {1, F},              // 25-32
        {5, kind_uint(32)}, {1, kind_uint(4)},                                                               // 33-38
    });
    return kinds;
  }
  static const std::vector<FieldKind>& objective_kinds() {
    static const std::vector<FieldKind> kinds =
        runs({{1, kind_uint(2)}, {3, kind_quantized(22, 1.0f / 16)}, {2, kind_uint(10)}});
    return kinds;
  }

  static std::uint32_t float_word(float value) { return std::bit_cast<std::uint32_t>(value); }
  // The record a full frame is a delta onto. Rows the message leaves out keep these values, so
  // they have to match what the sending side starts from. Float rows hold the bit pattern of the
  // float, and row 110 holds -1 as a whole word.
  static Frame new_frame() {
    Frame frame;
    frame.player.assign(kPlayerRows, 0);
    for (const auto& [row, word] : std::initializer_list<std::pair<std::size_t, std::uint32_t>>{
             {14, 800}, {16, 190}, {20, 1023}, {58, 60}, {59, float_word(60.0f)}, {65, float_word(180.0f)},
             {66, float_word(180.0f)}, {75, 999}, {89, float_word(1.0f)}, {103, 1023}, {108, 1023}, {110, 0xFFFFFFFFu}})
      frame.player[row] = word;
    for (Words& objective : frame.objectives) objective.assign(kObjectiveRows, 0);
    return frame;
  }
  static Words default_hud() {
    Words words(kHudRows, 0);
    words[4] = 1023;
    words[9] = 0xFFFFFFFFu;
    words[38] = 8;
    return words;
  }

  // `count` covers the leading rows, each with a changed bit; rows from `count` on keep their
  // value. With count 3 and bits 0, 1, 0, only row 1 is replaced. The new word replaces the old
  // one and is not added to it. A failure can leave the record half updated, so callers must
  // discard it.
  static bool read_delta(BitReader& bits, const std::vector<FieldKind>& kinds, int count_bits, Words& record) {
    const auto count = bits::read_bits(bits, count_bits);
    if (!count || *count > kinds.size()) return false;
    for (std::size_t row = 0; row < *count; ++row) {
      const auto changed = bits::read_bit(bits);
      if (!changed) return false;
      if (!*changed) continue;
      const auto word = bits::read_field(bits, kinds[row]);
      if (!word) return false;
      record[row] = *word;
    }
    return true;
  }
  // Pairs of a step and a zigzag difference, ended by step 0. From the start, step 3 with value 2
  // adds 1 to `words[2]`; a following step 1 reaches `words[3]`.
  static bool read_inventory(BitReader& bits, std::array<std::int32_t, kInventoryWords>& words) {
    std::uint32_t index = 0;
    for (;;) {
      const auto step = bits::read_varint(bits);
      if (!step) return false;
      if (*step == 0) return true;
      const auto value = bits::read_varint(bits);
      // Compared with the words that remain, so a huge step cannot overflow the index. After the
      // last word, only the ending 0 is accepted.
      if (!value || *step > kInventoryWords - index) return false;
      index += *step;
      words[index - 1] = static_cast<std::int32_t>(static_cast<std::uint32_t>(words[index - 1]) + unzigzag(*value));
    }
  }
  // An entity list or the HUD section: steps to numbers, a removal bit, a delta onto the held record or onto
  // `fresh` (an all-zero record when empty).
  static bool read_list(BitReader& bits, const std::vector<FieldKind>& kinds, int count_bits,
                        std::map<std::uint16_t, Words>& list, const Words& fresh) {
    // Lowest number that may still come, so numbers strictly rise and none appears twice. Steps 1
    // and 4 name entries 0 and 4. Once 1023 has been read, any further step except 0 is refused.
    std::uint32_t next = 0;
    for (;;) {
      const auto step = bits::read_varint(bits);
      if (!step) return false;
      if (*step == 0) return true;
      if (*step > 1024 - next) return false;
      const auto number = static_cast<std::uint16_t>(next + *step - 1);
      next = number + 1u;
      const auto removed = bits::read_bit(bits);
      if (!removed) return false;
      if (*removed) {
        // Removing a number that is not held changes nothing and is not an error.
        list.erase(number);
        continue;
      }
      auto held = list.find(number);
      // Works on a copy, which goes into the list only when its delta has been read in full. A new
      // entry with a count of 0 is still added, holding just the starting values.
      Words record = held != list.end() ? held->second : (fresh.empty() ? Words(kinds.size(), 0) : fresh);
      if (!read_delta(bits, kinds, count_bits, record)) return false;
      list[number] = std::move(record);
    }
  }
  static bool read_hud_section(BitReader& bits, std::map<std::uint16_t, Words>& hud) {
    return read_list(bits, hud_kinds(), 6, hud, default_hud());
  }
  static bool read_objectives(BitReader& bits, std::array<Words, 16>& objectives) {
    // All 16 objectives send a changed bit, even in a full frame; a 0 bit keeps the base's words,
    // or zeros when there is no base.
    for (Words& objective : objectives) {
      const auto changed = bits::read_bit(bits);
      if (!changed) return false;
      if (*changed && !read_delta(bits, objective_kinds(), 3, objective)) return false;
    }
    return true;
  }

  // Indexed by frame number modulo 32; a newer frame overwrites the one that shares its slot.
  std::array<std::optional<Frame>, 32> ring_;
};

}  // namespace net::testing
