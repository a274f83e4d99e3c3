/*
 * Checks how weapon_info turns zone records into WeaponDef: copied values, derived rates and
 * flags, replacements for unusable values, warnings for bad enum numbers, and the default
 * definition. The record tests build a record with testkit, overwrite single rows through the
 * roles accessors, convert it and compare the result. The enum tests run inside
 * logging::capture_events and pass the events through warnings_of. Some expected values are set by
 * no test and come from the testkit records, so changing those records changes what must hold
 * here.
 */
#include "sim/weapon/info.h"

#include <array>
#include <bit>
#include <limits>

#include <gtest/gtest.h>

#include "logging/capture.h"
#include "testkit/weapon/weapon_records.h"

namespace sim::weapon {
namespace {

namespace roles = assets::zone::weapon_roles;
using roles::StateTime;

// Keeps only warnings with the converter's own log target, in the order captured, so that events
// from other code or of another level cannot upset the exact counts the enum tests check.
std::vector<logging::CapturedEvent> warnings_of(const std::vector<logging::CapturedEvent>& events) {
  std::vector<logging::CapturedEvent> out;
  for (const auto& e : events) {
    if (e.level == logging::Level::Warn && e.target == "sim::weapon::info") out.push_back(e);
  }
  return out;
}

TEST(WeaponInfo, ConvertsEveryRoleOfAZoneRecord) {
  // Rows this test does not set, such as the clip size of 30 and the reload time of 2000, come
  // from testkit::rifle.
  testkit::WeaponRecord record = testkit::rifle("Rifle_MP");
  record.alt("rifle_gl_mp").pool("rifle_pool", 400).time(StateTime::Rechamber, 700).time(StateTime::Fuse, 3000);
  record.bolt_action().anim(roles::kMeleeChargeAnim, "melee_charge");
  roles::fire_delay(record.numbers()) = 25;
  roles::reload_amount(record.numbers()) = 1;
  // The flag is a whole 32-bit word; with all bits set it must still read as true, not only when
  // it holds 1.
  roles::segmented_reload(record.numbers()) = 0xFFFFFFFF;
  // The text is arbitrary: the check below asks only whether the converted value tests true.
  roles::melee_raise(record.record().refs) = std::make_shared<const std::string>("x");
  record.numbers().weapon_class = 4;
  record.numbers().fire_type = 3;
  record.numbers().u32_0x128 = 77;
  auto& n = record.numbers();
  n.pellet_count = 8;
  n.damage = 40;
  // The row is an unsigned word that carries a signed number: -5 is stored as 0xFFFFFFFB and must
  // come back as -5.
  n.min_damage = static_cast<std::uint32_t>(-5);
  n.max_damage_range = 700;
  n.min_damage_range = 1400;
  // Six different numbers, so a swap between stances, or between a minimum and a maximum, shows in
  // the array comparison near the end.
  n.hip_spread_min_stand = 1;
  n.hip_spread_min_crouch = 2;
  n.hip_spread_min_prone = 3;
  n.hip_spread_max_stand = 4;
  n.hip_spread_max_crouch = 5;
  n.hip_spread_max_prone = 6;
  n.ads_spread = 0.25f;
  record.location_damage(2, 1.5f);

  const WeaponDef def = weapon_info::convert_weapon_def(record.record());
  EXPECT_EQ(def.name, "Rifle_MP");
  EXPECT_EQ(def.alt_weapon_name, "rifle_gl_mp");
  EXPECT_EQ(def.ammo_name, "rifle_ammo");
  EXPECT_EQ(def.clip_name, "rifle_clip");
  EXPECT_EQ(def.shared_ammo_cap_name, "rifle_pool");
  EXPECT_EQ(def.shared_ammo_cap, 400);
  EXPECT_EQ(def.start_ammo, 90);
  EXPECT_EQ(def.max_ammo, 180);
  EXPECT_EQ(def.clip_size, 30);
  EXPECT_EQ(def.reload_amount, 1);
  EXPECT_EQ(def.fire_time, 100);
  EXPECT_EQ(def.fire_delay, 25);
  EXPECT_EQ(def.rechamber_time, 700);
  EXPECT_EQ(def.reload_time, 2000);
  EXPECT_EQ(def.reload_empty_time, 2500);
  EXPECT_EQ(def.first_raise_time, 900);
  EXPECT_EQ(def.fuse_time, 3000);
  EXPECT_EQ(def.melee_damage, 135);
  EXPECT_TRUE(def.bolt_action);
  EXPECT_TRUE(def.segmented_reload);
  EXPECT_TRUE(def.has_melee_charge);
  EXPECT_TRUE(def.melee_raise);
  EXPECT_TRUE(def.ads_capable);
  EXPECT_FALSE(def.clip_only);
  // Enum rows hold plain numbers: the class 4 set above is Pistol and the fire type 3 is Burst3.
  EXPECT_EQ(def.weapon_class, WeaponClass::Pistol);
  EXPECT_EQ(def.fire_type, FireType::Burst3);
  // A rate is one over its time, here 200 and 150 from the rifle record, so a time of 0 has no
  // rate and needs the fallback that the next test covers.
  EXPECT_FLOAT_EQ(def.ads_in_rate, 1.0f / 200.0f);
  EXPECT_FLOAT_EQ(def.ads_out_rate, 1.0f / 150.0f);
  EXPECT_EQ(def.params.u32_0x128, 77u);
  EXPECT_EQ(def.pellet_count, 8);
  EXPECT_EQ(def.damage, 40);
  EXPECT_EQ(def.min_damage, -5);
  EXPECT_EQ(def.full_damage_range, 700);
  EXPECT_EQ(def.min_damage_range, 1400);
  EXPECT_EQ(def.location_damage[2], 1.5f) << "the head";
  // A location this test does not set keeps the multiplier 1, which leaves damage unscaled.
  EXPECT_EQ(def.location_damage[4], 1.0f);
  EXPECT_EQ((std::array{def.hip_spread_stand_min, def.hip_spread_duck_min, def.hip_spread_prone_min,
                        def.hip_spread_stand_max, def.hip_spread_duck_max, def.hip_spread_prone_max, def.ads_spread}),
            (std::array{1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 0.25f}));
  // Conversion sees one record at a time, so the index numbers stay at 0 and the pool stays unset,
  // although the pool's name and its cap of 400 were carried over.
  EXPECT_EQ(def.index, 0);
  EXPECT_EQ(def.ammo_index, 0);
  EXPECT_FALSE(def.shared_ammo_pool);
}

TEST(WeaponInfo, ModelMaskAndAdsRateFallbacks) {
  testkit::WeaponRecord record("w");
  // Bits 0 and 3: a mask with a gap shows that the slots keep their positions instead of being
  // counted or packed together.
  record.model_slots(0x0009);
  roles::ads_in_time(record.numbers()) = 0;
  // Stored as 4294967276. Read as unsigned it would pass for a very long time, so expecting the
  // fallback of 500 also pins that the row is read as signed. The 0 above falls back to 300.
  roles::ads_out_time(record.numbers()) = static_cast<std::uint32_t>(-20);
  const WeaponDef def = weapon_info::convert_weapon_def(record.record());
  EXPECT_EQ(def.model_mask, 0x0009);
  EXPECT_FLOAT_EQ(def.ads_in_rate, 1.0f / 300.0f);
  EXPECT_FLOAT_EQ(def.ads_out_rate, 1.0f / 500.0f);
  EXPECT_FALSE(def.has_melee_charge);

  // An animation slot holding an empty name names no animation.
  record.anim(roles::kMeleeChargeAnim, "");
  EXPECT_FALSE(weapon_info::convert_weapon_def(record.record()).has_melee_charge);
}

// A record's range of 0 or less is no falloff at that end: the table's two far ranges take its place.
TEST(WeaponInfo, DamageRangesOfZeroOrLessReachFar) {
  struct Case {
    // What the record stores, then what the definition must hold, each for the full-damage end and
    // the minimum-damage end.
    float stored_full, stored_min;
    float full, min;
  };
  // NaN compares false with every number, so a check written as range <= 0 would let it through;
  // it must be replaced just like a range of 0.
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  // The ends are replaced independently: {0, 500} gives 999999 and 500, with no attempt to put
  // them in order. When both are replaced they differ by 0.125, which a float of this size still
  // holds exactly (its step is 0.0625), so the minimum range stays the greater one and exact
  // comparison works.
  const Case cases[] = {
      {0, 0, 999999.0f, 999999.125f},
      {0, 500, 999999.0f, 500},
      {-3, 1400, 999999.0f, 1400},
      {kNaN, -0.5f, 999999.0f, 999999.125f},
      {200, 600, 200, 600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored_full);
    testkit::WeaponRecord record = testkit::pellets();
    record.numbers().max_damage_range = c.stored_full;
    record.numbers().min_damage_range = c.stored_min;
    const WeaponDef def = weapon_info::convert_weapon_def(record.record());
    EXPECT_EQ(def.full_damage_range, c.full);
    EXPECT_EQ(def.min_damage_range, c.min);
    // The parameter block must carry the replaced ranges as well, so that code reading either copy
    // gets the same number.
    EXPECT_EQ(def.params.max_damage_range, c.full);
    EXPECT_EQ(def.params.min_damage_range, c.min);
  }
}

// Every view row holds its own number, so a value read from the wrong row or the wrong end of a pair shows.
TEST(WeaponInfo, ViewValuesComeFromTheirRows) {
  using roles::ViewPair;
  testkit::WeaponRecord record("w");
  auto& n = record.numbers();
  // Whole numbers from 1 up, each used once and exact as floats. The expected values follow from
  // the order of the writes, so inserting or moving a write shifts the numbers after it.
  float next = 1;
  // Takes the next three numbers as bit patterns, because the triple rows are made of unsigned
  // words: 1.0f is stored as 0x3F800000.
  const auto bits = [&next] {
    std::array<std::uint32_t, 3> out{};
    for (auto& b : out) b = std::bit_cast<std::uint32_t>(next++);
    return out;
  };
  // Pair p gets 2p + 1 for the hip and 2p + 2 for the aimed end, so the fifth pair, sway_max, gets
  // 9 and 10. Ten pairs use up 1 to 20, which is why the crouch offset starts at 21.
  for (std::size_t p = 0; p < roles::kViewPairCount; ++p) {
    roles::view_pair(n, static_cast<ViewPair>(p), false) = next++;
    roles::view_pair(n, static_cast<ViewPair>(p), true) = next++;
  }
  roles::crouch_offset(n) = bits();
  roles::prone_offset(n) = bits();
  for (std::size_t k = 0; k < 3; ++k) roles::angle_move_offset(n, k) = bits();
  for (std::size_t k = 0; k < 3; ++k) roles::pos_move_offset(n, k) = bits();
  for (std::size_t k = 0; k < 2; ++k) roles::angle_move_rate(n, k) = next++;
  for (std::size_t k = 0; k < 2; ++k) roles::pos_move_rate(n, k) = next++;
  roles::ads_pitch_offset(n) = next++;
  roles::ads_bob_factor(n) = next++;
  roles::ads_bob_scale(n) = next++;
  roles::idle_amplitude(n, false) = next++;
  roles::idle_amplitude(n, true) = next++;
  roles::idle_rate(n, false) = next++;
  roles::idle_rate(n, true) = next++;
  for (std::size_t k = 0; k < 2; ++k) roles::idle_stance_factor(n, k) = next++;
  for (std::size_t k = 0; k < 2; ++k) roles::spring_limit(n, k) = next++;
  for (std::size_t k = 0; k < 3; ++k) roles::angle_move_threshold(n, k) = next++;
  // Unlike the angle thresholds, these rows are unsigned words. Assigning the float directly would
  // store the integer 63 instead of the bits of 63.0f, which read back as a float is almost 0.
  for (std::size_t k = 0; k < 3; ++k) roles::pos_move_threshold(n, k) = std::bit_cast<std::uint32_t>(next++);
  roles::shock_sway_scale(n) = next++;
  // An integer row, so it takes no number from the counter; the negative value shows that the sign
  // survives.
  roles::view_fade_time(n) = static_cast<std::uint32_t>(-250);
  roles::ads_view_values(n) = 0xFFFFFFFF;

  const WeaponViewDef view = weapon_info::convert_weapon_def(record.record()).view;
  const WeaponViewParams& p = view.params;
  const auto pair = [](const HipAimed& h) { return std::array{h.hip, h.aimed}; };
  EXPECT_EQ(pair(p.spring_pull), (std::array{1.0f, 2.0f}));
  EXPECT_EQ(pair(p.spring_speed_limit), (std::array{3.0f, 4.0f}));
  EXPECT_EQ(pair(p.spring_damping), (std::array{5.0f, 6.0f}));
  EXPECT_EQ(pair(p.spring_friction), (std::array{7.0f, 8.0f}));
  EXPECT_EQ(pair(p.sway_max), (std::array{9.0f, 10.0f}));
  EXPECT_EQ(pair(p.sway_lerp), (std::array{11.0f, 12.0f}));
  EXPECT_EQ(pair(p.sway_pitch_scale), (std::array{13.0f, 14.0f}));
  EXPECT_EQ(pair(p.sway_yaw_scale), (std::array{15.0f, 16.0f}));
  EXPECT_EQ(pair(p.sway_hor_scale), (std::array{17.0f, 18.0f}));
  EXPECT_EQ(pair(p.sway_vert_scale), (std::array{19.0f, 20.0f}));
  EXPECT_EQ(p.crouch_offset, (Vec3{21, 22, 23}));
  EXPECT_EQ(p.prone_offset, (Vec3{24, 25, 26}));
  EXPECT_EQ(p.angle_move_offset, (std::array{Vec3{27, 28, 29}, Vec3{30, 31, 32}, Vec3{33, 34, 35}}));
  EXPECT_EQ(p.pos_move_offset, (std::array{Vec3{36, 37, 38}, Vec3{39, 40, 41}, Vec3{42, 43, 44}}));
  EXPECT_EQ(p.angle_move_rate, (std::array{45.0f, 46.0f}));
  EXPECT_EQ(p.pos_move_rate, (std::array{47.0f, 48.0f}));
  EXPECT_EQ((std::array{p.ads_pitch_offset, p.ads_bob_factor, p.ads_bob_scale}), (std::array{49.0f, 50.0f, 51.0f}));
  EXPECT_EQ(pair(p.idle_amplitude), (std::array{52.0f, 53.0f}));
  EXPECT_EQ(pair(p.idle_rate), (std::array{54.0f, 55.0f}));
  EXPECT_EQ(p.idle_stance_factor, (std::array{56.0f, 57.0f}));
  EXPECT_EQ(p.spring_limit, (std::array{58.0f, 59.0f}));
  EXPECT_EQ(p.angle_move_threshold, (std::array{60.0f, 61.0f, 62.0f}));
  EXPECT_EQ(p.pos_move_threshold, (std::array{63.0f, 64.0f, 65.0f}));
  EXPECT_EQ(view.shock_sway_scale, 66.0f);
  EXPECT_EQ(p.fade_time, -250);
  EXPECT_TRUE(p.ads_view_values);
  // Nothing here sets this flag, so the all-ones word written for ads_view_values must not switch
  // it on.
  EXPECT_FALSE(p.aim_idle_sway);
}

// A record's infinities and NaNs become 0 in every kind of view row, so none can reach the aim angles.
TEST(WeaponInfo, ViewValuesThatAreNotFiniteBecomeZero) {
  constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  // A row is described by a setter on the record and a getter on the converted view, so one loop
  // can drive rows that are stored differently. The lambdas capture nothing, which is what lets
  // them convert to plain function pointers.
  struct Case {
    std::string_view row;
    void (*set)(assets::zone::ZoneWeaponNumbers&, float);
    float (*get)(const WeaponViewDef&);
  };
  const Case cases[] = {
      {"pair", [](auto& n, float v) { roles::view_pair(n, roles::ViewPair::SwayMax, true) = v; },
       [](const WeaponViewDef& d) { return d.params.sway_max.aimed; }},
      {"plain", [](auto& n, float v) { roles::ads_pitch_offset(n) = v; },
       [](const WeaponViewDef& d) { return d.params.ads_pitch_offset; }},
      {"triple", [](auto& n, float v) { roles::pos_move_offset(n, 2)[1] = std::bit_cast<std::uint32_t>(v); },
       [](const WeaponViewDef& d) { return d.params.pos_move_offset[2][1]; }},
      {"threshold bits", [](auto& n, float v) { roles::pos_move_threshold(n, 0) = std::bit_cast<std::uint32_t>(v); },
       [](const WeaponViewDef& d) { return d.params.pos_move_threshold[0]; }},
      {"idle", [](auto& n, float v) { roles::idle_rate(n, false) = v; },
       [](const WeaponViewDef& d) { return d.params.idle_rate.hip; }},
      {"shock", [](auto& n, float v) { roles::shock_sway_scale(n) = v; },
       [](const WeaponViewDef& d) { return d.shock_sway_scale; }},
  };
  for (const auto& c : cases) {
    for (const float bad : {kNan, kInf, -kInf}) {
      SCOPED_TRACE(testing::Message() << c.row << " " << bad);
      // A fresh record for each value, so the bad value is the only difference from the plain
      // rifle.
      testkit::WeaponRecord record = testkit::rifle();
      c.set(record.numbers(), bad);
      const WeaponDef def = weapon_info::convert_weapon_def(record.record());
      EXPECT_EQ(c.get(def.view), 0.0f);
      EXPECT_EQ(def.view.params.spring_limit[0], 8.0f) << "the other rows stay";
    }
    // Finite negative values must pass unchanged: the replacement concerns only infinities and NaN
    // and is not a clamp at 0.
    testkit::WeaponRecord record = testkit::rifle();
    c.set(record.numbers(), -1.5f);
    EXPECT_EQ(c.get(weapon_info::convert_weapon_def(record.record()).view), -1.5f) << c.row;
  }
}

TEST(WeaponInfo, EnumConvertersTakeTheFirstValueOutOfRange) {
  struct Case {
    std::string_view kind;
    // How many values the enum has: count - 1 is the last number accepted and count the first one
    // refused.
    std::uint32_t count;
    std::uint32_t (*convert)(std::uint32_t);
  };
  // Casting each result back to its number gives the converters one signature despite their
  // different enum types.
  const Case cases[] = {
      {"WeaponType", 4, [](std::uint32_t v) { return std::uint32_t(weapon_info::weapon_type(v)); }},
      {"WeaponClass", 10, [](std::uint32_t v) { return std::uint32_t(weapon_info::weapon_class(v)); }},
      {"InventoryType", 4, [](std::uint32_t v) { return std::uint32_t(weapon_info::inventory_type(v)); }},
      {"FireType", 5, [](std::uint32_t v) { return std::uint32_t(weapon_info::fire_type(v)); }},
      {"OffhandClass", 4, [](std::uint32_t v) { return std::uint32_t(weapon_info::offhand_class(v)); }},
      {"PenetrateType", 4, [](std::uint32_t v) { return std::uint32_t(weapon_info::penetrate_type(v)); }},
      {"ImpactType", 9, [](std::uint32_t v) { return std::uint32_t(weapon_info::impact_type(v)); }},
      {"ProjExplosion", 7, [](std::uint32_t v) { return std::uint32_t(weapon_info::proj_explosion(v)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    // For FireType, 4 must come back as 4 in silence, while 5 must come back as 0 with one warning
    // whose value field reads 5.
    auto [last, events] = logging::capture_events([&] { return c.convert(c.count - 1); });
    EXPECT_EQ(last, c.count - 1);
    EXPECT_TRUE(warnings_of(events).empty());

    auto [first, faults] = logging::capture_events([&] { return c.convert(c.count); });
    EXPECT_EQ(first, 0u);
    const auto warnings = warnings_of(faults);
    // ASSERT ends the test on a wrong count, because the lines after it index the first warning.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].message, "weapon enum value out of range, using the first");
    EXPECT_EQ(warnings[0].field("kind"), c.kind);
    EXPECT_EQ(warnings[0].field("value"), std::to_string(c.count));
  }
}

TEST(WeaponInfo, RepeatedEnumFaultsAreDeduplicatedByKind) {
  testkit::WeaponRecord record("w");
  // WeaponType has four values, 0 to 3, so 4 is the first one out of range.
  record.numbers().weapon_type = 4;
  const auto zone = record.shared();
  // One record listed five times gives five identical faults, one for each conversion.
  const std::vector<std::shared_ptr<const assets::zone::ZoneWeaponDef>> list{zone, zone, zone, zone, zone};
  auto [defs, events] = logging::capture_events([&] { return weapon_info::convert_all(list); });
  ASSERT_EQ(defs.size(), 5u);
  // The fifth conversion writes no warning yet still falls back to the first value: dropping a
  // repeated message must not skip the replacement.
  EXPECT_EQ(defs[4].weapon_type, WeaponType::Bullet);
  // Written at the first, second and fourth occurrence of the key.
  const auto warnings = warnings_of(events);
  ASSERT_EQ(warnings.size(), 3u);
  EXPECT_EQ(warnings[0].field("kind"), "WeaponType");
  EXPECT_EQ(warnings[0].field("value"), "4");
  EXPECT_EQ(warnings[0].field("seen"), "1");
  EXPECT_EQ(warnings[2].field("seen"), "4");
}

TEST(WeaponInfo, DefaultDefinition) {
  const WeaponDef def = weapon_info::default_def();
  EXPECT_TRUE(def.name.empty());
  EXPECT_EQ(def.model_mask, 1);
  // The same rates that a record with unusable aim times receives.
  EXPECT_FLOAT_EQ(def.ads_in_rate, 1.0f / 300.0f);
  EXPECT_FLOAT_EQ(def.ads_out_rate, 1.0f / 500.0f);
  EXPECT_EQ(def.hip_move_speed_scale, 1.0f);
  EXPECT_EQ(def.ads_move_speed_scale, 0.0f);
  EXPECT_EQ(def.sprint_duration_scale, 1.0f);
  // The same far ranges that replace stored ranges of 0, again in both the parameter block and the
  // definition's own fields.
  EXPECT_EQ(def.params.max_damage_range, 999999.0f);
  EXPECT_EQ(def.params.min_damage_range, 999999.125f);
  EXPECT_EQ(def.full_damage_range, 999999.0f);
  EXPECT_EQ(def.min_damage_range, 999999.125f);
  // These words hold float bits and must be cast back before the comparison; an integer 1 stored
  // here would fail it.
  for (const auto bits : def.params.bits_0x81c) EXPECT_EQ(std::bit_cast<float>(bits), 1.0f);
  for (const float multiplier : def.location_damage) EXPECT_EQ(multiplier, 1.0f);
  EXPECT_EQ(def.clip_size, 0);
  EXPECT_EQ(def.weapon_class, WeaponClass::Rifle);
}

TEST(WeaponInfo, BuiltinNames) {
  // The names are fixed spellings that no single rule derives from the enumerators: NonPlayer gets
  // a hyphen, while RocketLauncher and AltMode are run together.
  EXPECT_EQ(name_of(WeaponType::Binoculars), "binoculars");
  EXPECT_EQ(name_of(WeaponClass::NonPlayer), "non-player");
  EXPECT_EQ(name_of(WeaponClass::RocketLauncher), "rocketlauncher");
  EXPECT_EQ(name_of(InventoryType::AltMode), "altmode");
}

}  // namespace
}  // namespace sim::weapon
