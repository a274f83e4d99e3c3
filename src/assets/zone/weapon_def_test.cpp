/*
 * Tests the weapon record of a zone from three sides: the accessors that name its fields, the
 * table that lays out its header, and the decoder that reads it back. Most decoding cases follow
 * one path: a ZoneWeaponDef is emitted by body_of into a one-entry zone, read decodes it, and the
 * case checks either the error or the record. Raw header words can be laid over the emitted ones,
 * which is how the cases place bad pointers and odd counts at chosen offsets. A byte image built
 * by hand pins the writer itself, so that writer and reader cannot agree on a wrong layout
 * unnoticed.
 */
#include "assets/zone/weapon_def.h"

#include <bit>
#include <cstring>
#include <functional>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "assets/zone/effect.h"
#include "assets/zone/material.h"
#include "assets/zone/records_test.h"
#include "testkit/weapon/weapon_records.h"
#include "testkit/weapon/weapon_zone.h"

namespace assets::zone {
namespace {

namespace roles = weapon_roles;

// Every 32-bit role the simulation reads is a member of its own: writing each in turn leaves the others.
TEST(WeaponRoles, NoTwoRolesShareAField) {
  using StateTime = roles::StateTime;
  // The spelled-out return type matters: a lambda with a deduced one would return a copy, and the
  // writes below would not reach the record. A role is covered by this test only once it is listed
  // here.
  std::vector<std::function<std::uint32_t&(ZoneWeaponNumbers&)>> fields = {
      [](ZoneWeaponNumbers& n) -> std::uint32_t& { return roles::shared_ammo_cap(n); },
      [](ZoneWeaponNumbers& n) -> std::uint32_t& { return roles::reload_amount(n); },
      [](ZoneWeaponNumbers& n) -> std::uint32_t& { return roles::reload_start_add(n); },
      [](ZoneWeaponNumbers& n) -> std::uint32_t& { return roles::melee_damage(n); },
      [](ZoneWeaponNumbers& n) -> std::uint32_t& { return roles::fire_delay(n); },
      [](ZoneWeaponNumbers& n) -> std::uint32_t& { return roles::melee_delay(n); },
      [](ZoneWeaponNumbers& n) -> std::uint32_t& { return roles::melee_charge_delay(n); },
      [](ZoneWeaponNumbers& n) -> std::uint32_t& { return roles::detonate_delay(n); },
      [](ZoneWeaponNumbers& n) -> std::uint32_t& { return roles::ads_in_time(n); },
      [](ZoneWeaponNumbers& n) -> std::uint32_t& { return roles::ads_out_time(n); },
      [](ZoneWeaponNumbers& n) -> std::uint32_t& { return roles::ads_reload_lead_time(n); },
      [](ZoneWeaponNumbers& n) -> std::uint32_t& { return roles::spread_recovery_ads(n); },
      [](ZoneWeaponNumbers& n) -> std::uint32_t& { return roles::spread_recovery_hip(n); },
      [](ZoneWeaponNumbers& n) -> std::uint32_t& { return roles::segmented_reload(n); },
      [](ZoneWeaponNumbers& n) -> std::uint32_t& { return roles::ads_fire_only(n); },
      [](ZoneWeaponNumbers& n) -> std::uint32_t& { return roles::throw_while_held(n); },
      [](ZoneWeaponNumbers& n) -> std::uint32_t& { return roles::cookable(n); },
      [](ZoneWeaponNumbers& n) -> std::uint32_t& { return roles::remote_detonate(n); },
      [](ZoneWeaponNumbers& n) -> std::uint32_t& { return roles::steady_aim(n); },
      [](ZoneWeaponNumbers& n) -> std::uint32_t& { return roles::ads_capable(n); },
      [](ZoneWeaponNumbers& n) -> std::uint32_t& { return roles::no_empty_ads(n); },
      [](ZoneWeaponNumbers& n) -> std::uint32_t& { return roles::ads_during_rechamber(n); },
      [](ZoneWeaponNumbers& n) -> std::uint32_t& { return roles::fire_freezes_move(n); },
      [](ZoneWeaponNumbers& n) -> std::uint32_t& { return roles::move_flag(n); },
      [](ZoneWeaponNumbers& n) -> std::uint32_t& { return n.start_ammo; },
      [](ZoneWeaponNumbers& n) -> std::uint32_t& { return n.max_ammo; },
      [](ZoneWeaponNumbers& n) -> std::uint32_t& { return n.clip_size; },
      [](ZoneWeaponNumbers& n) -> std::uint32_t& { return n.clip_only; },
      [](ZoneWeaponNumbers& n) -> std::uint32_t& { return n.bolt_action; },
      [](ZoneWeaponNumbers& n) -> std::uint32_t& { return n.timed_detonation; },
  };
  // k is captured by value because the lambda runs after the loop has ended.
  for (std::size_t k = 0; k < 4; ++k) {
    fields.push_back([k](ZoneWeaponNumbers& n) -> std::uint32_t& { return roles::carried_flag(n, k); });
  }
  // These entries reach fire_time through StateTime::Fire, so fire_time must not be listed above
  // as well: two entries for one member would make the check below fail.
  for (std::size_t t = 0; t < roles::kStateTimeCount; ++t) {
    fields.push_back([t](ZoneWeaponNumbers& n) -> std::uint32_t& { return roles::state_time(n, t); });
  }
  ZoneWeaponNumbers numbers;
  // All writes come before all reads. If roles 3 and 7 shared a member, the later write of 8 would
  // stand where role 3 expects 4.
  for (std::size_t i = 0; i < fields.size(); ++i) fields[i](numbers) = static_cast<std::uint32_t>(i + 1);
  for (std::size_t i = 0; i < fields.size(); ++i) EXPECT_EQ(fields[i](numbers), i + 1) << "role " << i;
  EXPECT_EQ(roles::state_time(numbers, StateTime::Fire), numbers.fire_time);

  // The floats likewise.
  ZoneWeaponNumbers floats;
  // The two fills use different values, and the reads wait for both. An overlap at the seventh
  // spread value would show 3 instead of 2, and a fill reaching hip_spread_max_prone would disturb
  // its initial 0.
  roles::hip_spread_values(floats).fill(2.0f);
  roles::move_scales(floats).fill(3.0f);
  EXPECT_EQ(roles::hip_spread_values(floats)[6], 2.0f);
  EXPECT_EQ(roles::move_scales(floats)[0], 3.0f);
  EXPECT_EQ(floats.hip_spread_max_prone, 0.0f);
}

// The three texts differ and are all set before the first read, so a shared reference would show a
// later text, such as "pool" where "alt" is expected. The last check shows that none of them
// landed in the plain name members.
TEST(WeaponRoles, NamesAreTheirOwnReferences) {
  ZoneWeaponRefs refs;
  roles::alt_weapon_name(refs) = std::make_shared<const std::string>("alt");
  roles::shared_ammo_cap_name(refs) = std::make_shared<const std::string>("pool");
  roles::melee_raise(refs) = std::make_shared<const std::string>("raise");
  EXPECT_EQ(*roles::alt_weapon_name(refs), "alt");
  EXPECT_EQ(*roles::shared_ammo_cap_name(refs), "pool");
  EXPECT_FALSE(refs.name || refs.ammo_name || refs.clip_name);
}


using Kind = WeaponFieldKind;
constexpr std::uint32_t kNull = ZoneWriter::kNull;

SharedText text(std::string s) { return std::make_shared<const std::string>(std::move(s)); }

// Tells which rows hold pointer words. This is wider than the rows that have a slot: the graph
// names, the knots and the name list are pointers too, but their rows carry std::monostate. The
// two knot counts are plain numbers that are kept out of the Numeric kind.
bool is_pointer_row(const WeaponField& row) {
  return row.kind != Kind::Numeric && row.kind != Kind::GraphKnotCount && row.kind != Kind::GraphKnotCount2;
}

// Every byte of the header in exactly one row, in order; the numeric rows back to back in the numbers
// record; each pointer row's slots members of their own.
TEST(WeaponFields, TheTableCoversTheHeaderOnceInOrder) {
  // Two running offsets: at walks the header over all rows, numbers walks the numbers record over
  // the Numeric rows only. A gap, an overlap or a row out of order shows as a mismatch at the
  // first row after it.
  std::size_t at = 0;
  std::size_t numbers = 0;
  std::map<Kind, std::size_t> words;
  for (const WeaponField& row : weapon_fields()) {
    SCOPED_TRACE(row.offset);
    EXPECT_EQ(row.offset, at);
    at += std::size_t{row.count} * row.width;
    if (row.kind == Kind::Numeric) {
      EXPECT_EQ(row.numbers_offset, numbers);
      // Sixteen-bit numbers may stand only before 0x128; from there on a numeric row must be made
      // of 32-bit words.
      EXPECT_TRUE(row.width == 4 || (row.width == 2 && row.offset < 0x128));
      numbers += std::size_t{row.count} * row.width;
    } else {
      // Rows other than Numeric must be 4 wide; EveryPointerWordIsDecodedWhereItIs relies on this
      // when it steps by 4 * i.
      EXPECT_EQ(row.width, 4);
      words[row.kind] += row.count;
    }
    const bool has_slot = !std::holds_alternative<std::monostate>(row.slot);
    // Only these five kinds can be stored one value at a time through a slot. Tests that visit the
    // slots therefore have to check the name list and the graphs separately.
    EXPECT_EQ(has_slot, row.kind == Kind::Text || row.kind == Kind::Named || row.kind == Kind::Model ||
                            row.kind == Kind::Material || row.kind == Kind::Effect);
  }
  EXPECT_EQ(at, kWeaponHeaderSize);
  // Together with the back-to-back check above, this means the rows account for every byte of
  // ZoneWeaponNumbers, with no padding left over. That is what lets expect_same compare the
  // records with memcmp.
  EXPECT_EQ(numbers, sizeof(ZoneWeaponNumbers));
  EXPECT_EQ(words[Kind::Text], 46u);
  EXPECT_EQ(words[Kind::Model], 38u);
  EXPECT_EQ(words[Kind::Material], 8u);
  EXPECT_EQ(words[Kind::Effect], 10u);
  EXPECT_EQ(words[Kind::Named], 48u);
  EXPECT_EQ(words[Kind::NamedList], 1u);
  for (const Kind graph : {Kind::GraphName, Kind::GraphKnots, Kind::GraphKnots2, Kind::GraphKnotCount,
                           Kind::GraphKnotCount2}) {
    // Two of each, because the header keeps its two graphs side by side by field: the names at
    // 0x76C and 0x770, the knots at 0x774 and 0x778, the counts at 0x784 and 0x788.
    EXPECT_EQ(words[graph], 2u);
  }

  // Writing a distinct value through every slot in turn leaves all the others as they were.
  ZoneWeaponRefs refs;
  std::vector<std::function<const void*()>> readers;
  std::set<const void*> values;
  // One cell is used per slot, and the counts above give 46 + 38 + 8 + 10 + 48 = 150 slots. The
  // buffer must stay larger than that number if the table grows.
  const std::vector<char> cells(512);
  // Owns the control block that all the fake pointers share. Through the aliasing constructor they
  // point at a cell but release only this int, so no cell is ever destroyed as a Held.
  const auto anchor = std::make_shared<const int>(0);
  for (const WeaponField& row : weapon_fields()) {
    for (std::size_t i = 0; i < row.count; ++i) {
      std::visit(
          [&](auto slot) {
            if constexpr (!std::is_same_v<decltype(slot), std::monostate>) {
              using Held = typename std::remove_reference_t<decltype(slot(refs, i))>::element_type;
              // A distinct address for every slot, never dereferenced.
              const auto* cell = static_cast<const void*>(&cells[values.size()]);
              std::shared_ptr<Held> value(anchor, static_cast<Held*>(cell));
              slot(refs, i) = value;
              values.insert(value.get());
              // slot and i are copied because they end with the iteration; refs is held by
              // reference so that the reader sees what later writes did to it.
              readers.push_back([&refs, slot, i] { return static_cast<const void*>(slot(refs, i).get()); });
            }
          },
          row.slot);
    }
  }
  // If two slots shared a member, both readers would return the later address, leaving seen
  // smaller than readers.
  std::set<const void*> seen;
  for (const auto& read : readers) seen.insert(read());
  EXPECT_EQ(seen.size(), readers.size());
  EXPECT_EQ(seen, values);
}

// Builds a zone whose only entry is this weapon and returns its body. refs carries what the record
// itself cannot express, such as raw words for given header offsets.
std::vector<std::uint8_t> body_of(const ZoneWeaponDef& weapon, const testkit::WeaponZoneRefs& refs = {}) {
  ZoneWriter zw;
  zw.begin({}, {testkit::kWeapon});
  testkit::emit_weapon(zw, weapon, refs);
  return zw.body();
}

struct Read {
  Decoded decoded;
  std::shared_ptr<const ZoneWeaponDef> weapon;
  // The pointer leads into decoded, so it is valid only as long as this Read lives. Null means the
  // decode succeeded.
  const ZoneError* error() const { return decoded.summary ? nullptr : &decoded.summary.error(); }
};

// Decodes the weapon that body_of has just written. Check error() before using weapon.
Read read(const ZoneWeaponDef& weapon, const testkit::WeaponZoneRefs& refs = {}) {
  Read r{decode_body(body_of(weapon, refs)), nullptr};
  r.weapon = r.decoded.get<ZoneWeaponDef>(0);
  return r;
}

// The writer writes every field of the record, so a record read back writes the bytes it was read from.
void expect_same(const ZoneWeaponDef& read_back, const ZoneWeaponDef& written) {
  // Compares bits, not values, so a float that came back as an equal number with other bits would
  // still fail.
  EXPECT_EQ(std::memcmp(&read_back.numbers, &written.numbers, sizeof(ZoneWeaponNumbers)), 0);
  // The references live in separate allocations and cannot be compared by address, so both records
  // are written out again and their bytes compared.
  EXPECT_TRUE(body_of(read_back) == body_of(written)) << "the weapon read back differs from the one written";
}

// The record that hand_written_weapon spells out in bytes; the two must be changed together. It
// has one text, one anim name, one named reference, the name list and graph 0, so each of these
// inline forms is read once.
ZoneWeaponDef small_weapon() {
  ZoneWeaponDef w;
  w.refs.name = text("w");
  w.refs.anim_names[1] = text("fire");
  w.refs.named_refs[0] = text("n");
  std::array<SharedText, kWeaponNamedRefList> list{};
  // The first and last of the 29 places are filled, so a list read too short or shifted by one is
  // noticed.
  list[0] = text("a");
  list[28] = text("b");
  w.refs.named_ref_list = std::make_shared<const std::array<SharedText, kWeaponNamedRefList>>(list);
  w.refs.accuracy_graphs[0].name = text("g");
  w.refs.accuracy_graphs[0].knots = std::make_shared<const std::vector<AccuracyKnot>>(std::vector<AccuracyKnot>{{{1, 2}}});
  w.refs.accuracy_graphs[0].knots_2 = std::make_shared<const std::vector<AccuracyKnot>>(std::vector<AccuracyKnot>{{{3, 4}}});
  // Differs on purpose from the one knot in knots_2: this number is only stored, while the length
  // of both knot arrays comes from the first count.
  w.refs.accuracy_graphs[0].knot_count_2 = 5;
  w.numbers.u16_0x0d8[0] = 0x1234;
  w.numbers.weapon_type = 2;
  w.numbers.clip_size = 30;
  // Word 18 of the row lies at 0x81C + 18 * 4 = 0x864.
  w.numbers.bits_0x81c[18] = 0xDEADBEEFu;
  w.numbers.f32_0x870[1] = 1.5f;
  return w;
}

// Builds the expected zone body without ZoneWriter. After the header the data follow in the order
// the reader takes them, and the Virtual addresses in the comments include alignment: "fire" ends
// at 15, so the name record after it begins at 16. No call here writes bytes for such gaps.
std::vector<std::uint8_t> hand_written_weapon() {
  // Starting from zeros makes each word that is not set below a null pointer or a zero number.
  std::vector<std::uint8_t> header(kWeaponHeaderSize, 0);
  // The type of the value decides how many bytes are written, hence the explicit std::uint16_t and
  // std::uint32_t: a plain 0x1234 would be an int and would also overwrite the two bytes after the
  // field.
  const auto put = [&](std::size_t offset, auto value) { std::memcpy(header.data() + offset, &value, sizeof(value)); };
  put(0x000, kInline);                  // name
  put(0x050 + 4, kInline);              // anim slot 1
  put(0x0D8, std::uint16_t{0x1234});
  put(0x12C, std::uint32_t{2});         // weapon type
  put(0x154, kInline);                  // the first named reference
  put(0x208, kInline);                  // the name list
  put(0x338, std::uint32_t{30});        // clip size
  put(0x76C, kInline);                  // graph 0: name, knots, second knots, counts
  put(0x774, kInline);
  put(0x77C, kInline);
  // The first count sizes both knot arrays, so one knot of two words is written for each; the 5 in
  // the next line adds no data.
  put(0x784, std::uint32_t{1});
  put(0x78C, std::uint32_t{5});
  put(0x81C + 18 * 4, std::uint32_t{0xDEADBEEFu});
  put(0x874, 1.5f);
  Hand h = zone_of({testkit::kWeapon});  // Virtual 0: the entry
  for (const auto b : header) h.u8(b);    // Temp 0
  h.text("w");                            // Virtual 8
  h.text("fire");                         // Virtual 10
  h.u32(kInline).text("n");               // Virtual 16: a name record, its name at 20
  // The list is written whole before the names it points to: one inline word, 27 nulls and one
  // inline word. That is 29 * 4 = 116 bytes, so the first name record lands at 24 + 116 = 140.
  h.u32(kInline);                         // Virtual 24: the list's 29 words
  for (int i = 1; i < 28; ++i) h.u32(kNull);
  h.u32(kInline);
  h.u32(kInline).text("a");               // Virtual 140, its name at 144
  h.u32(kInline).text("b");               // Virtual 148, its name at 152
  h.text("g");                            // Virtual 154
  h.u32(1).u32(2);                        // Virtual 156: the knots
  h.u32(3).u32(4);                        // Virtual 164: the second knots
  // The sizes of the nine blocks: the header in the first, and 172 in Virtual, which is where the
  // second knots end (164 + 8).
  return h.body({static_cast<std::uint32_t>(kWeaponHeaderSize), 0, 0, 0, 172, 0, 0, 0, 0});
}

TEST(Weapons, AHandWrittenWeaponWithNamesTheNameListAndAGraph) {
  const auto body = hand_written_weapon();
  const auto written = body_of(small_weapon());
  // The sizes must match before the loop indexes both bodies; the loop then stops at the first
  // differing byte and names it.
  ASSERT_EQ(written.size(), body.size());
  for (std::size_t i = 0; i < body.size(); ++i) ASSERT_EQ(written[i], body[i]) << "byte " << i;
  const auto decoded = decode_body(body);
  ASSERT_TRUE(decoded.summary.has_value()) << decoded.summary.error().text();
  ASSERT_EQ(decoded.assets.size(), 1u);
  EXPECT_EQ(decoded.assets[0].kind, ZoneAssetKind::ZoneWeaponDef);
  const auto w = decoded.get<ZoneWeaponDef>(0);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(text_of(w->refs.name), "w");
  EXPECT_EQ(w->refs.anim_names[0], nullptr);
  EXPECT_EQ(text_of(w->refs.anim_names[1]), "fire");
  EXPECT_EQ(text_of(w->refs.named_refs[0]), "n");
  ASSERT_NE(w->refs.named_ref_list, nullptr);
  EXPECT_EQ(text_of((*w->refs.named_ref_list)[0]), "a");
  EXPECT_EQ((*w->refs.named_ref_list)[1], nullptr);
  EXPECT_EQ(text_of((*w->refs.named_ref_list)[28]), "b");
  const AccuracyGraph& g = w->refs.accuracy_graphs[0];
  EXPECT_EQ(text_of(g.name), "g");
  ASSERT_EQ(g.knots->size(), 1u);
  EXPECT_EQ((*g.knots)[0].bits, (std::array<std::uint32_t, 2>{1, 2}));
  EXPECT_EQ((*g.knots_2)[0].bits, (std::array<std::uint32_t, 2>{3, 4}));
  EXPECT_EQ(g.knot_count_2, 5u);
  // A graph without knots reads back as an empty vector, not a null pointer, so its knots can be
  // dereferenced without a check.
  EXPECT_TRUE(w->refs.accuracy_graphs[1].knots->empty());
  EXPECT_EQ(w->numbers.u16_0x0d8[0], 0x1234);
  EXPECT_EQ(w->numbers.weapon_type, 2u);
  EXPECT_EQ(w->numbers.clip_size, 30u);
  EXPECT_EQ(w->numbers.bits_0x81c[18], 0xDEADBEEFu);
  EXPECT_EQ(w->numbers.f32_0x870[1], 1.5f);
  expect_same(*w, small_weapon());
}

TEST(Weapons, AnAllNullWeaponReadsNothingBeyondItsHeader) {
  const Read r = read(ZoneWeaponDef{});
  ASSERT_EQ(r.error(), nullptr) << r.error()->text();
  EXPECT_EQ(r.decoded.summary->consumed, 44u + 16u + 8u + kWeaponHeaderSize);
  // The 8 bytes are the zone's entry; a null weapon adds nothing to Virtual.
  EXPECT_EQ(r.decoded.summary->high_water[static_cast<std::size_t>(ZoneBlock::Virtual)], 8u);
  // A copy, because the decoded weapon is const and the slots are applied here to a mutable
  // record.
  ZoneWeaponRefs refs = r.weapon->refs;
  for (const WeaponField& row : weapon_fields()) {
    for (std::size_t i = 0; i < row.count; ++i) {
      std::visit(
          [&](auto slot) {
            if constexpr (!std::is_same_v<decltype(slot), std::monostate>) {
              EXPECT_EQ(slot(refs, i), nullptr) << row.offset;
            }
          },
          row.slot);
    }
  }
  // The name list and the graphs have no slot in the table, so the loop above did not reach them.
  EXPECT_EQ(refs.named_ref_list, nullptr);
  for (const auto& g : refs.accuracy_graphs) {
    EXPECT_EQ(g.name, nullptr);
    EXPECT_TRUE(g.knots->empty() && g.knots_2->empty());
  }
}

TEST(Weapons, TheStandardWeaponsReadBackWhole) {
  auto weapons = testkit::standard_weapons();
  // Values no user accepts are stored as read all the same.
  testkit::WeaponRecord odd = testkit::rifle("odd_mp");
  odd.numbers().weapon_class = 10;
  odd.numbers().bolt_action = 0xFFFFFFFFu;
  odd.numbers().max_damage_range = 0;
  odd.numbers().min_damage_range = 0;
  // Only the presence of this material counts. It has no name here, yet it reads back with one, as
  // the end of the test shows.
  odd.record().refs.kill_icon = std::make_shared<const Material>();
  weapons.push_back(odd.shared());
  const auto decoded = decode_body([&] {
    ZoneWriter zw;
    // The entries are declared up front, one per weapon, and the weapons must then be emitted in
    // the same number and order.
    zw.begin({}, std::vector<std::uint32_t>(weapons.size(), testkit::kWeapon));
    for (const auto& w : weapons) testkit::emit_weapon(zw, *w);
    return zw.body();
  }());
  ASSERT_TRUE(decoded.summary.has_value()) << decoded.summary.error().text();
  ASSERT_EQ(decoded.assets.size(), weapons.size());
  for (std::size_t k = 0; k < weapons.size(); ++k) {
    const auto w = decoded.get<ZoneWeaponDef>(k);
    ASSERT_NE(w, nullptr);
    SCOPED_TRACE(text_of(w->refs.name));
    EXPECT_EQ(text_of(w->refs.ammo_name), text_of(weapons[k]->refs.ammo_name));
    EXPECT_EQ(text_of(w->refs.clip_name), text_of(weapons[k]->refs.clip_name));
    for (std::size_t m = 0; m < kWeaponModelSlots; ++m) {
      // Only presence is compared, since the decoded models are new objects with addresses of
      // their own.
      EXPECT_EQ(w->refs.view_models[m] != nullptr, weapons[k]->refs.view_models[m] != nullptr);
    }
    expect_same(*w, *weapons[k]);
  }
  // The odd weapon was pushed last, so it is the last entry.
  const auto odd_read = decoded.get<ZoneWeaponDef>(weapons.size() - 1);
  EXPECT_EQ(odd_read->numbers.weapon_class, 10u);
  EXPECT_EQ(odd_read->numbers.bolt_action, 0xFFFFFFFFu);
  EXPECT_EQ(odd_read->numbers.max_damage_range, 0.0f);
  ASSERT_NE(odd_read->refs.kill_icon, nullptr);
  // The material's name is made from the weapon's name and the header offset of the word in
  // decimal: kill_icon is at 0x518, which is 1304.
  EXPECT_EQ(text_of(odd_read->refs.kill_icon->name), "odd_mp_1304");
}

// Puts one bad word at a time into an otherwise null weapon, so the error can come only from that
// word. A pointer row the decoder skipped would decode without an error and fail the first
// assertion.
TEST(Weapons, EveryPointerWordIsDecodedWhereItIs) {
  for (const WeaponField& row : weapon_fields()) {
    if (!is_pointer_row(row)) continue;
    for (std::size_t i = 0; i < row.count; ++i) {
      const auto offset = static_cast<std::uint32_t>(row.offset + 4 * i);
      SCOPED_TRACE(offset);
      // An address word is the address plus one, with the block in the top four bits. 0x90000001
      // less one is 0x90000000, which is block 9, and the last block is 8.
      const Read bad = read(ZoneWeaponDef{}, {.words = {{offset, 0x90000001u}}});
      ASSERT_NE(bad.error(), nullptr);
      EXPECT_EQ(*bad.error(), ZoneError::bad_pointer(0x90000001u));
    }
  }
  // 0x90000000 is the last address: block 8, offset 0x0FFFFFFF.
  const Read last = read(ZoneWeaponDef{}, {.words = {{0x000, 0x90000000u}}});
  // This word is well formed, so it is refused for its offset, where nothing has been read, and
  // not as a bad pointer.
  ASSERT_NE(last.error(), nullptr);
  EXPECT_EQ(*last.error(), ZoneError::bad_offset({ZoneBlock::Index, 0x0FFFFFFFu}));
  // Insert words where a text, a name record, the name list or knots are expected.
  for (const std::uint32_t offset : {0x000u, 0x154u, 0x208u, 0x6C8u, 0x774u, 0x780u, 0x76Cu}) {
    SCOPED_TRACE(offset);
    // Both graphs get a count of 1, so that the knot words at 0x774 (graph 0) and 0x780 (graph 1)
    // stand where a knot is really due.
    const Read insert = read(ZoneWeaponDef{}, {.words = {{offset, kInsert}, {0x784, 1}, {0x788, 1}}});
    ASSERT_NE(insert.error(), nullptr);
    EXPECT_EQ(*insert.error(), ZoneError::bad_pointer(kInsert));
  }
}

TEST(Weapons, AccuracyGraphKnots) {
  ZoneWeaponDef w;
  std::vector<AccuracyKnot> three{{{1, 2}}, {{3, 4}}, {{5, 6}}};
  w.refs.accuracy_graphs[1].knots = std::make_shared<const std::vector<AccuracyKnot>>(three);
  w.refs.accuracy_graphs[1].knots_2 = std::make_shared<const std::vector<AccuracyKnot>>(three);
  // Five is stored although three second knots are written; the 24 bytes expected for them below
  // show that the reader does not use this number as a length.
  w.refs.accuracy_graphs[1].knot_count_2 = 5;
  const Read r = read(w);
  ASSERT_EQ(r.error(), nullptr) << r.error()->text();
  // The entry takes 8 bytes, and each array takes three knots of two words, 3 * 8 = 24.
  EXPECT_EQ(r.decoded.summary->high_water[static_cast<std::size_t>(ZoneBlock::Virtual)], 8u + 24u + 24u);
  EXPECT_EQ(r.weapon->refs.accuracy_graphs[1].knot_count_2, 5u);
  EXPECT_EQ(*r.weapon->refs.accuracy_graphs[1].knots, three);

  // Knot count 0 behind inline words reads no knots but rounds the cursor up to 4.
  ZoneWeaponDef odd;
  odd.refs.name = text("ab");  // Virtual 8 to 11
  const Read empty = read(odd, {.words = {{0x774, kInline}, {0x77C, kInline}}});
  ASSERT_EQ(empty.error(), nullptr) << empty.error()->text();
  // "ab" with its terminator fills 8 to 10 and leaves the cursor at 11; the alignment for the
  // absent knots moves it to 12.
  EXPECT_EQ(empty.decoded.summary->high_water[static_cast<std::size_t>(ZoneBlock::Virtual)], 12u);
  EXPECT_TRUE(empty.weapon->refs.accuracy_graphs[0].knots->empty());

  // A negative count is refused before the graph's name is read (that name word would fail too).
  for (const std::uint32_t count : {0xFFFFFFFFu, 0x80000000u}) {
    // Both words are wrong, so the error returned shows which is looked at first. The counts are
    // the signed values -1 and the lowest 32-bit integer.
    const Read bad = read(ZoneWeaponDef{}, {.words = {{0x76C, kInsert}, {0x784, count}}});
    ASSERT_NE(bad.error(), nullptr);
    EXPECT_EQ(bad.error()->text(), "invalid zone data: negative accuracy knot count");
  }
  // Graph 1's count is checked only once graph 0 has been read.
  const Read second = read(ZoneWeaponDef{}, {.words = {{0x76C, kInsert}, {0x788, 0xFFFFFFFFu}}});
  ASSERT_NE(second.error(), nullptr);
  // The error is that of graph 0's name, although graph 1's count is negative as well. Checking
  // both counts up front would change which error is reported.
  EXPECT_EQ(*second.error(), ZoneError::bad_pointer(kInsert));
  // The second counts size nothing.
  const Read big = read(ZoneWeaponDef{}, {.words = {{0x78C, 0xFFFFFFFFu}}});
  ASSERT_EQ(big.error(), nullptr) << big.error()->text();
  EXPECT_EQ(big.weapon->refs.accuracy_graphs[0].knot_count_2, 0xFFFFFFFFu);
}

TEST(Weapons, ModelsAndMaterialsInlineAndSharedByAddress) {
  ZoneWriter zw;
  zw.begin({}, {W::kXModel, testkit::kWeapon});
  zw.xmodel(testkit::model_of("viewmodel_rifle", {{}}, {-1, -1, -1}, {1, 1, 1}));
  // The address of the model's entry, not of the model's data. The model is the first entry, so it
  // has already been read when the weapon refers to it.
  const std::uint32_t model_word = zw.entry_slot(0).word();
  ZoneWeaponDef w;
  w.refs.name = text("rifle_mp");
  testkit::WeaponZoneRefs refs{
      .words = {{0x00C, model_word}, {0x010, model_word}},
      .models = {{0x04C, W::Ref<W::XModel>::of(testkit::model_of("hands", {{}}, {0, 0, 0}, {1, 1, 1}))}},
      .materials = {{0x518, W::Ref<W::Material>::of({.name = "hud_rifle", .textures_word = 0, .constants_word = 0,
                                                       .state_bits_word = 0})}},
  };
  testkit::emit_weapon(zw, w, refs);
  const auto decoded = decode(zw);
  ASSERT_TRUE(decoded.summary.has_value()) << decoded.summary.error().text();
  const auto model = decoded.get<XModel>(0);
  const auto weapon = decoded.get<ZoneWeaponDef>(1);
  ASSERT_NE(weapon, nullptr);
  // Compares pointers: both slots must share the very object of entry 0, not equal copies of it.
  EXPECT_EQ(weapon->refs.view_models[0], model);
  EXPECT_EQ(weapon->refs.view_models[1], model);
  EXPECT_EQ(weapon->refs.view_models[2], nullptr);
  EXPECT_EQ(text_of(weapon->refs.hand_model->name), "hands");
  EXPECT_EQ(text_of(weapon->refs.kill_icon->name), "hud_rifle");

  // An effect named by an address with nothing there fails.
  EXPECT_EQ(*read(ZoneWeaponDef{}, {.words = {{0x6C4, ZoneWriter::address_word(Block::Virtual, 8)}}}).error(),
            ZoneError::bad_offset({ZoneBlock::Virtual, 8}));
}

TEST(Weapons, EffectsAreSharedByTheAddressOfTheirEntry) {
  ZoneWriter zw;
  zw.begin({}, {W::kFx, testkit::kWeapon});
  zw.effect({.name = "fx/muzzle", .elems = {W::FxElem{.flags = 3}}});
  const std::uint32_t effect_word = zw.entry_slot(0).word();
  ZoneWeaponDef w;
  w.refs.name = text("rifle_mp");
  // The same address goes into two separate effect rows, 0x14C and 0x6C4. The word at 0x150, right
  // after the first, is left null to show that the effect does not spill into its neighbour.
  testkit::emit_weapon(zw, w, {.words = {{0x14C, effect_word}, {0x6C4, effect_word}}});
  const auto decoded = decode(zw);
  ASSERT_TRUE(decoded.summary.has_value()) << decoded.summary.error().text();
  const auto effect = decoded.get<FxEffectDef>(0);
  const auto weapon = decoded.get<ZoneWeaponDef>(1);
  ASSERT_NE(weapon, nullptr);
  EXPECT_EQ(weapon->refs.effect_0x14c, effect);
  EXPECT_EQ(weapon->refs.effect_0x6c4, effect);
  EXPECT_EQ(weapon->refs.effect_0x150, nullptr);
}

}  // namespace
}  // namespace assets::zone
