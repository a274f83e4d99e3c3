/*
 * Converts zone weapon records into WeaponDef values. convert_all walks the records and hands each
 * to convert_weapon_def, which reads named fields directly and the rest through the weapon_roles
 * accessors, then passes them through small helpers that copy texts, reinterpret signed numbers,
 * check enumerations and turn times into rates. view_def fills the view part from the same numbers
 * and can be called alone. The only state kept between calls is the log site that counts repeated
 * enumeration warnings. The name_of functions turn checked enumerations back into text.
 */
#include "sim/weapon/info.h"

#include <bit>
#include <cmath>

#include "logging/log.h"

namespace sim::weapon {
namespace {

namespace roles = assets::zone::weapon_roles;
using assets::zone::ZoneWeaponDef;
using assets::zone::ZoneWeaponNumbers;
using StateTime = roles::StateTime;

constexpr std::string_view kTarget = "sim::weapon::info";

// All converters share one call site keyed by the enumeration, so a second faulty record of the same kind is
// counted rather than repeated.
logging::dedup::DedupSite enum_site;

// The count must equal the number of enumerators in E, which have to run from 0 without gaps. The
// comparison is unsigned, so a stored -1 is out of range as well. For a WeaponType with count 4,
// raw 3 gives Binoculars, while raw 4 logs a warning and gives Bullet.
template <class E>
E convert_enum(std::uint32_t raw, std::uint32_t count, std::string_view kind) {
  if (raw < count) return static_cast<E>(raw);
  logging::warn(enum_site, kind, kTarget, "weapon enum value out of range, using the first",
                {{"kind", kind}, {"value", raw}});
  return static_cast<E>(0);
}

// Copies the characters, so the definition does not depend on the zone's text staying alive. A
// null reference becomes an empty string.
std::string text(const assets::zone::SharedText& shared) { return shared ? *shared : std::string(); }

// Records store signed numbers in unsigned fields. The bits are kept, so 0xFFFFFFFF comes out as
// -1.
std::int32_t as_i32(std::uint32_t raw) { return static_cast<std::int32_t>(raw); }

std::int32_t time_of(const ZoneWeaponNumbers& n, StateTime time) { return as_i32(roles::state_time(n, time)); }

// A range of 0 or less (NaN too) in a record means the weapon keeps its damage that far.
float damage_range(float raw, float none) { return raw > 0 ? raw : none; }

// Gives the share of the aiming movement done per millisecond: a time of 200 gives 0.005. Zero and
// negative times take the fallback, which also keeps zero out of the division.
float ads_rate(std::uint32_t raw_time, float fallback) {
  const std::int32_t time = as_i32(raw_time);
  return time > 0 ? 1.0f / static_cast<float>(time) : fallback;
}

// A record's infinity or NaN would reach the aim angles and stay in every view state it touches.
float finite_or_zero(float value) { return std::isfinite(value) ? value : 0.0f; }
// For fields that hold a float's bit pattern in an integer: 0x3F800000 gives 1.0, and the infinity
// 0x7F800000 gives 0.
float finite_bits(std::uint32_t bits) { return finite_or_zero(std::bit_cast<float>(bits)); }
// Each component is checked on its own, so one bad value becomes 0 and the other two survive.
Vec3 finite_triple(const std::array<std::uint32_t, 3>& bits) {
  return {finite_bits(bits[0]), finite_bits(bits[1]), finite_bits(bits[2])};
}

HipAimed view_pair(const ZoneWeaponNumbers& n, roles::ViewPair pair) {
  return {finite_or_zero(roles::view_pair(n, pair, false)), finite_or_zero(roles::view_pair(n, pair, true))};
}

}  // namespace

// The text is looked up by the enumerator's number without a range check, so the list must keep
// the order of the enumeration. Values from the converters below are in range by construction. A
// new enumerator needs a text here and a higher count in its converter.
std::string_view name_of(WeaponType type) {
  constexpr std::string_view kNames[] = {"bullet", "grenade", "projectile", "binoculars"};
  return kNames[static_cast<std::size_t>(type)];
}

std::string_view name_of(WeaponClass weapon_class) {
  constexpr std::string_view kNames[] = {"rifle",  "mg",      "smg",    "spread",     "pistol",
                                         "grenade", "rocketlauncher", "turret", "non-player", "item"};
  return kNames[static_cast<std::size_t>(weapon_class)];
}

std::string_view name_of(InventoryType type) {
  constexpr std::string_view kNames[] = {"primary", "offhand", "item", "altmode"};
  return kNames[static_cast<std::size_t>(type)];
}

namespace weapon_info {

// The counts in these converters are written by hand and must follow the enumerations in the
// header. One too high would let through a value with no enumerator, and for types with a name_of,
// a read past its list. One too low would turn a valid last value into the first.
WeaponType weapon_type(std::uint32_t raw) { return convert_enum<WeaponType>(raw, 4, "WeaponType"); }
WeaponClass weapon_class(std::uint32_t raw) { return convert_enum<WeaponClass>(raw, 10, "WeaponClass"); }
InventoryType inventory_type(std::uint32_t raw) { return convert_enum<InventoryType>(raw, 4, "InventoryType"); }
FireType fire_type(std::uint32_t raw) { return convert_enum<FireType>(raw, 5, "FireType"); }
OffhandClass offhand_class(std::uint32_t raw) { return convert_enum<OffhandClass>(raw, 4, "OffhandClass"); }
PenetrateType penetrate_type(std::uint32_t raw) { return convert_enum<PenetrateType>(raw, 4, "PenetrateType"); }
ImpactType impact_type(std::uint32_t raw) { return convert_enum<ImpactType>(raw, 9, "ImpactType"); }
ProjExplosion proj_explosion(std::uint32_t raw) { return convert_enum<ProjExplosion>(raw, 7, "ProjExplosion"); }

// Floats pass through the finite check one by one, so a damaged value costs only its own effect.
// The result depends on nothing but the numbers passed in.
WeaponViewDef view_def(const ZoneWeaponNumbers& n) {
  using roles::ViewPair;
  WeaponViewDef view;
  // A reference into the result, so every assignment through p lands in the view that is returned.
  WeaponViewParams& p = view.params;
  p.spring_pull = view_pair(n, ViewPair::SpringPull);
  p.spring_speed_limit = view_pair(n, ViewPair::SpringSpeedLimit);
  p.spring_damping = view_pair(n, ViewPair::SpringDamping);
  p.spring_friction = view_pair(n, ViewPair::SpringFriction);
  p.sway_max = view_pair(n, ViewPair::SwayMax);
  p.sway_lerp = view_pair(n, ViewPair::SwayLerp);
  p.sway_pitch_scale = view_pair(n, ViewPair::SwayPitchScale);
  p.sway_yaw_scale = view_pair(n, ViewPair::SwayYawScale);
  p.sway_hor_scale = view_pair(n, ViewPair::SwayHorScale);
  p.sway_vert_scale = view_pair(n, ViewPair::SwayVertScale);
  p.crouch_offset = finite_triple(roles::crouch_offset(n));
  p.prone_offset = finite_triple(roles::prone_offset(n));
  for (std::size_t k = 0; k < 2; ++k) {
    p.angle_move_rate[k] = finite_or_zero(roles::angle_move_rate(n, k));
    p.pos_move_rate[k] = finite_or_zero(roles::pos_move_rate(n, k));
    p.idle_stance_factor[k] = finite_or_zero(roles::idle_stance_factor(n, k));
    p.spring_limit[k] = finite_or_zero(roles::spring_limit(n, k));
  }
  p.ads_pitch_offset = finite_or_zero(roles::ads_pitch_offset(n));
  p.ads_bob_factor = finite_or_zero(roles::ads_bob_factor(n));
  p.ads_bob_scale = finite_or_zero(roles::ads_bob_scale(n));
  p.idle_amplitude = {finite_or_zero(roles::idle_amplitude(n, false)), finite_or_zero(roles::idle_amplitude(n, true))};
  p.idle_rate = {finite_or_zero(roles::idle_rate(n, false)), finite_or_zero(roles::idle_rate(n, true))};
  for (std::size_t k = 0; k < 3; ++k) {
    p.angle_move_offset[k] = finite_triple(roles::angle_move_offset(n, k));
    p.angle_move_threshold[k] = finite_or_zero(roles::angle_move_threshold(n, k));
    p.pos_move_offset[k] = finite_triple(roles::pos_move_offset(n, k));
    // This accessor returns bits and not a float, unlike the angle threshold two lines up, so it
    // needs the variant that converts first.
    p.pos_move_threshold[k] = finite_bits(roles::pos_move_threshold(n, k));
  }
  // An integer time and two flags cannot be infinite or NaN, so they skip the finite check.
  p.fade_time = as_i32(roles::view_fade_time(n));
  p.ads_view_values = roles::ads_view_values(n) != 0;
  p.aim_idle_sway = roles::aim_idle_sway(n) != 0;
  view.shock_sway_scale = finite_or_zero(roles::shock_sway_scale(n));
  return view;
}

// Fills everything that can be known from one record alone. The weapon's own number, the alternate
// weapon and the ammunition, clip and shared pool indexes depend on the other weapons and keep
// their defaults here; only their names are copied.
WeaponDef convert_weapon_def(const ZoneWeaponDef& zone) {
  const auto& refs = zone.refs;
  const ZoneWeaponNumbers& n = zone.numbers;
  WeaponDef def;
  def.name = text(refs.name);
  def.alt_weapon_name = text(roles::alt_weapon_name(refs));
  def.ammo_name = text(refs.ammo_name);
  def.clip_name = text(refs.clip_name);
  def.shared_ammo_cap_name = text(roles::shared_ammo_cap_name(refs));

  def.start_ammo = as_i32(n.start_ammo);
  def.max_ammo = as_i32(n.max_ammo);
  def.clip_size = as_i32(n.clip_size);
  def.shared_ammo_cap = as_i32(roles::shared_ammo_cap(n));
  def.reload_amount = as_i32(roles::reload_amount(n));
  def.reload_start_add = as_i32(roles::reload_start_add(n));

  // Most times are picked from the record by a StateTime value, while several delays have an
  // accessor of their own. Both are read as signed and stored without a range check.
  def.fire_time = time_of(n, StateTime::Fire);
  def.fire_delay = as_i32(roles::fire_delay(n));
  def.rechamber_time = time_of(n, StateTime::Rechamber);
  def.rechamber_delay = time_of(n, StateTime::RechamberDelay);
  def.hold_fire_time = time_of(n, StateTime::HoldFire);
  def.melee_time = time_of(n, StateTime::Melee);
  def.melee_delay = as_i32(roles::melee_delay(n));
  def.melee_charge_time = time_of(n, StateTime::MeleeCharge);
  def.melee_charge_delay = as_i32(roles::melee_charge_delay(n));
  def.reload_time = time_of(n, StateTime::Reload);
  def.reload_empty_time = time_of(n, StateTime::ReloadEmpty);
  def.reload_add_time = time_of(n, StateTime::ReloadAdd);
  def.reload_start_time = time_of(n, StateTime::ReloadStart);
  def.reload_start_add_time = time_of(n, StateTime::ReloadStartAdd);
  def.reload_end_time = time_of(n, StateTime::ReloadEnd);
  def.drop_time = time_of(n, StateTime::Drop);
  def.raise_time = time_of(n, StateTime::Raise);
  def.alt_drop_time = time_of(n, StateTime::AltDrop);
  def.alt_raise_time = time_of(n, StateTime::AltRaise);
  def.quick_drop_time = time_of(n, StateTime::QuickDrop);
  def.quick_raise_time = time_of(n, StateTime::QuickRaise);
  def.first_raise_time = time_of(n, StateTime::FirstRaise);
  def.empty_raise_time = time_of(n, StateTime::EmptyRaise);
  def.empty_drop_time = time_of(n, StateTime::EmptyDrop);
  def.sprint_in_time = time_of(n, StateTime::SprintIn);
  def.sprint_out_time = time_of(n, StateTime::SprintOut);
  def.fuse_time = time_of(n, StateTime::Fuse);
  def.detonate_time = time_of(n, StateTime::Detonate);
  def.detonate_delay = as_i32(roles::detonate_delay(n));

  // Any nonzero number counts as true, so a stored 2 sets a flag just as 1 does.
  def.clip_only = n.clip_only != 0;
  def.bolt_action = n.bolt_action != 0;
  def.segmented_reload = roles::segmented_reload(n) != 0;
  def.ads_fire_only = roles::ads_fire_only(n) != 0;
  def.throw_while_held = roles::throw_while_held(n) != 0;
  def.cookable = roles::cookable(n) != 0;
  def.remote_detonate = roles::remote_detonate(n) != 0;
  def.detonation_timed = n.timed_detonation != 0;
  const auto& charge_anim = refs.anim_names[roles::kMeleeChargeAnim];
  // The null test has to come first, because the second half dereferences the text. A missing name
  // and an empty one both mean there is no charge.
  def.has_melee_charge = charge_anim && !charge_anim->empty();
  // Only the presence of the reference counts here; what it refers to is not looked at, unlike the
  // charge animation above.
  def.melee_raise = roles::melee_raise(refs) != nullptr;
  def.steady_aim = roles::steady_aim(n) != 0;
  def.ads_capable = roles::ads_capable(n) != 0;
  def.no_empty_ads = roles::no_empty_ads(n) != 0;
  def.ads_during_rechamber = roles::ads_during_rechamber(n) != 0;
  def.fire_freezes_move = roles::fire_freezes_move(n) != 0;
  def.move_flag = roles::move_flag(n) != 0;
  for (std::size_t k = 0; k < def.carried_flags.size(); ++k) def.carried_flags[k] = roles::carried_flag(n, k) != 0;

  // The six values are told apart by position alone, so this order must match the accessor's. The
  // same holds for the three movement scales further down.
  const auto& spread = roles::hip_spread_values(n);
  def.hip_spread_decay_rate = spread[0];
  def.hip_spread_duck_decay_scale = spread[1];
  def.hip_spread_prone_decay_scale = spread[2];
  def.hip_spread_turn_add = spread[3];
  def.hip_spread_move_add = spread[4];
  def.spread_per_shot = spread[5];
  def.spread_recovery_ads = as_i32(roles::spread_recovery_ads(n));
  def.spread_recovery_hip = as_i32(roles::spread_recovery_hip(n));
  // A time of 0 or less counts as 300 ms for aiming in and 500 ms for aiming out, the same rates a
  // default WeaponDef starts with.
  def.ads_in_rate = ads_rate(roles::ads_in_time(n), 1.0f / 300.0f);
  def.ads_out_rate = ads_rate(roles::ads_out_time(n), 1.0f / 500.0f);
  def.ads_reload_lead_time = as_i32(roles::ads_reload_lead_time(n));
  const auto& move = roles::move_scales(n);
  def.hip_move_speed_scale = move[0];
  def.ads_move_speed_scale = move[1];
  def.sprint_duration_scale = move[2];
  // The member starts as 1, which allows option 0. Without this reset, a weapon with no model in
  // slot 0 would still accept that option.
  def.model_mask = 0;
  for (std::size_t i = 0; i < refs.view_models.size(); ++i) {
    // Slot i sets bit i, so models in slots 0 and 2 give 0x0005. The mask has sixteen bits, for
    // options 0 to 15.
    if (refs.view_models[i]) def.model_mask |= static_cast<std::uint16_t>(1u << i);
  }
  def.melee_damage = as_i32(roles::melee_damage(n));
  def.pellet_count = as_i32(n.pellet_count);
  def.damage = as_i32(n.damage);
  def.min_damage = as_i32(n.min_damage);
  // A range of 1500 is kept, while 0 or -1 becomes the constant. The two constants differ by
  // 0.125, so the far range stays beyond the near one when both are replaced.
  def.full_damage_range = damage_range(n.max_damage_range, kNoFullDamageRange);
  def.min_damage_range = damage_range(n.min_damage_range, kNoMinDamageRange);
  for (std::size_t k = 0; k < def.location_damage.size(); ++k) {
    // The multipliers are stored as float bits. A numeric conversion would turn the pattern of 1.0
    // into 1065353216.
    def.location_damage[k] = std::bit_cast<float>(roles::location_damage(n)[k]);
  }
  def.hip_spread_stand_min = n.hip_spread_min_stand;
  def.hip_spread_duck_min = n.hip_spread_min_crouch;
  def.hip_spread_prone_min = n.hip_spread_min_prone;
  def.hip_spread_stand_max = n.hip_spread_max_stand;
  def.hip_spread_duck_max = n.hip_spread_max_crouch;
  def.hip_spread_prone_max = n.hip_spread_max_prone;
  def.ads_spread = n.ads_spread;

  // An out-of-range number is corrected only in these members. The copy in params below keeps the
  // raw number, so code that needs a valid enumeration must read it from here.
  def.weapon_type = weapon_type(n.weapon_type);
  def.weapon_class = weapon_class(n.weapon_class);
  def.inventory_type = inventory_type(n.inventory_type);
  def.fire_type = fire_type(n.fire_type);
  def.offhand_class = offhand_class(n.offhand_class);
  def.penetrate_type = penetrate_type(n.penetrate_type);
  def.impact_type = impact_type(n.impact_type);
  def.proj_explosion = proj_explosion(n.proj_explosion);

  def.view = view_def(n);
  // The copy has to come before the two range assignments. Done after them, it would bring back
  // the record's raw ranges, and params would disagree with the members of the definition.
  def.params = n;
  def.params.max_damage_range = def.full_damage_range;
  def.params.min_damage_range = def.min_damage_range;
  return def;
}

// Gives exactly one definition per entry, in the same order: three entries with a null in the
// middle still give three definitions, the second one nameless.
std::vector<WeaponDef> convert_all(std::span<const std::shared_ptr<const ZoneWeaponDef>> zone) {
  std::vector<WeaponDef> defs;
  defs.reserve(zone.size());
  for (const auto& record : zone) {
    // A missing record converts as an empty one; the table drops it for its empty name.
    defs.push_back(record ? convert_weapon_def(*record) : convert_weapon_def(ZoneWeaponDef{}));
  }
  return defs;
}

// Members not set here keep the defaults of WeaponDef: empty names, number 0, no ammunition and
// model option 0 allowed.
WeaponDef default_def() {
  WeaponDef def;
  // A new WeaponDef starts with ranges of 0, which the conversion would never leave in place. Both
  // the members and params are set so that readers of either see the same ranges.
  def.params.max_damage_range = def.full_damage_range = kNoFullDamageRange;
  def.params.min_damage_range = def.min_damage_range = kNoMinDamageRange;
  // The hit-location damage multipliers.
  roles::location_damage(def.params).fill(std::bit_cast<std::uint32_t>(1.0f));
  // The multipliers exist twice, as bits in params and as floats here, and both must say 1.0. Left
  // at their zero default, they would cancel any damage multiplied by them.
  def.location_damage.fill(1.0f);
  return def;
}

}  // namespace weapon_info
}  // namespace sim::weapon
