/*
 * Builds weapon definitions for tests by chaining setters on a record, with presets for common
 * kinds of weapon. The constructor fills in a plain baseline, each setter overwrites its own
 * fields and returns the same builder, and a later call replaces what an earlier one wrote. Most
 * presets therefore apply the shared handling times and view model values first and their own
 * numbers afterwards. Fields without a setter are reached through numbers() and the role
 * accessors. When a record is finished, shared() copies it into an immutable definition that no
 * longer follows the builder.
 */
#include "testkit/weapon/weapon_records.h"

#include "assets/zone/weapon_reticle.h"

#include "assets/zone/material.h"

#include <bit>
#include <string>

namespace testkit {
namespace {

namespace roles = assets::zone::weapon_roles;
using roles::StateTime;
using namespace weapon_raw;

// Makes a new string for each call, so the caller's view only has to live until the call returns.
assets::zone::SharedText text(std::string_view s) { return std::make_shared<const std::string>(s); }
// Signed values keep their bit pattern in the unsigned fields: -1 is stored as 0xFFFFFFFF.
std::uint32_t raw(std::int32_t v) { return static_cast<std::uint32_t>(v); }

// Ordinary handling times, ms, for every weapon that does not say otherwise.
void common_times(WeaponRecord& w) {
  // Fire and reload times are not set here; a preset adds them itself, and anything it sets after
  // this call replaces the value given here.
  w.time(StateTime::Drop, 300).time(StateTime::Raise, 400).time(StateTime::QuickDrop, 150)
      .time(StateTime::QuickRaise, 200).time(StateTime::FirstRaise, 900).time(StateTime::EmptyRaise, 500)
      .time(StateTime::EmptyDrop, 250).time(StateTime::SprintIn, 200).time(StateTime::SprintOut, 250)
      .time(StateTime::Melee, 450).time(StateTime::AltDrop, 250).time(StateTime::AltRaise, 300);
  // The delay of 150 ms falls inside the 450 ms melee time set above.
  roles::melee_delay(w.numbers()) = 150;
}

// Some offset fields hold floats as raw 32-bit words. The cast keeps the pattern, so 1.0f becomes
// 0x3F800000; an ordinary conversion would store the integer 1 and drop fractions.
std::array<std::uint32_t, 3> bits(float x, float y, float z) {
  return {std::bit_cast<std::uint32_t>(x), std::bit_cast<std::uint32_t>(y), std::bit_cast<std::uint32_t>(z)};
}

// A hand-held weapon's view model: it dips and turns a little with movement and stance, sways when the
// view turns, idles, bobs less while aimed and springs back; shell shock triples the turning sway.
void common_view(WeaponRecord& w) {
  using roles::ViewPair;
  // This is a reference into the record, so the writes below change the weapon itself; a copy
  // would lose them.
  auto& n = w.numbers();
  // Each view pair has two values, picked by a flag: false selects the hip value and true the
  // aimed one.
  const auto pair = [&n](ViewPair p, float hip, float aimed) {
    roles::view_pair(n, p, false) = hip;
    roles::view_pair(n, p, true) = aimed;
  };
  pair(ViewPair::SpringPull, 400, 300);
  pair(ViewPair::SpringSpeedLimit, 200, 150);
  pair(ViewPair::SpringDamping, 4, 6);
  pair(ViewPair::SpringFriction, 1, 2);
  pair(ViewPair::SwayMax, 4, 2);
  pair(ViewPair::SwayLerp, 6, 8);
  pair(ViewPair::SwayPitchScale, 1, 0.3f);
  pair(ViewPair::SwayYawScale, 1, 0.3f);
  pair(ViewPair::SwayHorScale, 0.5f, 0.1f);
  pair(ViewPair::SwayVertScale, 0.5f, 0.1f);
  roles::crouch_offset(n) = bits(-1.0f, 0.5f, -0.5f);
  roles::prone_offset(n) = bits(-2.0f, 0.0f, -1.0f);
  constexpr std::array<float, 3> kThresholds = {50.0f, 40.0f, 20.0f};
  for (std::size_t k = 0; k < 3; ++k) {
    // The offsets shrink with k, the shares being 1, 0.7 and 0.4, so the first angle component
    // goes from -1.5 to -1.05 to -0.6.
    const float share = 1.0f - 0.3f * static_cast<float>(k);
    roles::angle_move_offset(n, k) = bits(-1.5f * share, 2.0f * share, 3.0f * share);
    roles::pos_move_offset(n, k) = bits(-0.5f * share, 0.3f * share, -0.4f * share);
    roles::angle_move_threshold(n, k) = kThresholds[k];
    // The position threshold is stored as float bits while the angle threshold above is a plain
    // float, so only this one needs the cast although both hold the same number.
    roles::pos_move_threshold(n, k) = std::bit_cast<std::uint32_t>(kThresholds[k]);
  }
  roles::angle_move_rate(n, 0) = roles::pos_move_rate(n, 0) = 6.0f;
  roles::angle_move_rate(n, 1) = roles::pos_move_rate(n, 1) = 4.0f;
  roles::ads_pitch_offset(n) = 0.5f;
  roles::ads_bob_factor(n) = 0.2f;
  roles::ads_bob_scale(n) = 0.1f;
  roles::idle_amplitude(n, false) = 10.0f;
  roles::idle_amplitude(n, true) = 4.0f;
  roles::idle_rate(n, false) = 1.0f;
  roles::idle_rate(n, true) = 0.5f;
  roles::idle_stance_factor(n, 0) = 0.6f;
  roles::idle_stance_factor(n, 1) = 0.3f;
  roles::spring_limit(n, 0) = roles::spring_limit(n, 1) = 8.0f;
  roles::view_fade_time(n) = 300;
  roles::shock_sway_scale(n) = 3.0f;
}

}  // namespace

WeaponRecord::WeaponRecord(std::string_view name) {
  record_.refs.name = text(name);
  // Only the lowest bit is set, so a new weapon has a model in view slot 0 and null in the others.
  model_slots(0x1);
  // The hit-location multipliers of an ordinary weapon and its damage falloff ranges.
  roles::location_damage(record_.numbers).fill(std::bit_cast<std::uint32_t>(1.0f));
  // These are defaults for weapons that set no ranges; the pellets preset replaces them with 200
  // and 600.
  record_.numbers.max_damage_range = 1024.0f;
  record_.numbers.min_damage_range = 2048.0f;
  roles::move_scales(record_.numbers) = {1.0f, 0.5f, 1.0f};
}

WeaponRecord& WeaponRecord::kind(std::uint32_t weapon_type, std::uint32_t weapon_class, std::uint32_t inventory_type) {
  record_.numbers.weapon_type = weapon_type;
  record_.numbers.weapon_class = weapon_class;
  record_.numbers.inventory_type = inventory_type;
  return *this;
}

WeaponRecord& WeaponRecord::fire_type(std::uint32_t fire_type) {
  record_.numbers.fire_type = fire_type;
  return *this;
}

WeaponRecord& WeaponRecord::offhand(std::uint32_t offhand_class) {
  record_.numbers.offhand_class = offhand_class;
  return *this;
}

// The name is stored apart from the counts, so no_ammo_name can drop it later and leave both
// counts as they are.
WeaponRecord& WeaponRecord::ammo(std::string_view ammo_name, std::int32_t start_ammo, std::int32_t max_ammo) {
  record_.refs.ammo_name = text(ammo_name);
  record_.numbers.start_ammo = raw(start_ammo);
  record_.numbers.max_ammo = raw(max_ammo);
  return *this;
}

// Resets the pointer to null, which differs from an ammo name that is present but empty.
WeaponRecord& WeaponRecord::no_ammo_name() {
  record_.refs.ammo_name.reset();
  return *this;
}

WeaponRecord& WeaponRecord::clip(std::string_view clip_name, std::int32_t clip_size) {
  record_.refs.clip_name = text(clip_name);
  record_.numbers.clip_size = raw(clip_size);
  return *this;
}

// The cap belongs to the named pool and is kept apart from the weapon's own max_ammo, which this
// does not change.
WeaponRecord& WeaponRecord::pool(std::string_view pool_name, std::int32_t cap) {
  roles::shared_ammo_cap_name(record_.refs) = text(pool_name);
  roles::shared_ammo_cap(record_.numbers) = raw(cap);
  return *this;
}

// The link is by name and in one direction only; for a pair that switches both ways, each record
// has to name the other, as rifle_with_launcher does.
WeaponRecord& WeaponRecord::alt(std::string_view alt_name) {
  roles::alt_weapon_name(record_.refs) = text(alt_name);
  return *this;
}

// Bit i of the mask decides slot i: 0x5 fills slots 0 and 2 and sets the rest to null. The whole
// set is rewritten, so models from an earlier call do not survive. Each filled slot gets its own
// default-constructed model, enough to make the slot non-null.
WeaponRecord& WeaponRecord::model_slots(std::uint16_t mask) {
  for (std::size_t i = 0; i < record_.refs.view_models.size(); ++i) {
    record_.refs.view_models[i] = (mask >> i & 1) != 0 ? std::make_shared<const assets::zone::XModel>() : nullptr;
  }
  return *this;
}

// Writes the one time chosen by the state and leaves the others alone, so calls can be chained in
// any order as long as no state is given twice.
WeaponRecord& WeaponRecord::time(StateTime time, std::int32_t ms) {
  roles::state_time(record_.numbers, time) = raw(ms);
  return *this;
}

WeaponRecord& WeaponRecord::clip_only() {
  record_.numbers.clip_only = 1;
  return *this;
}

WeaponRecord& WeaponRecord::bolt_action() {
  record_.numbers.bolt_action = 1;
  return *this;
}

WeaponRecord& WeaponRecord::remote_detonate() {
  roles::remote_detonate(record_.numbers) = 1;
  return *this;
}

// The slot is bounds-checked, so an index past the end throws instead of writing over a
// neighbouring field.
WeaponRecord& WeaponRecord::anim(std::size_t slot, std::string_view name) {
  record_.refs.anim_names.at(slot) = text(name);
  return *this;
}

WeaponRecord& WeaponRecord::rifle_bullets() {
  roles::rifle_bullet(record_.numbers) = 1;
  return *this;
}

// The multiplier is stored as float bits, as in the constructor, which gives each location 1.0f;
// 2.0f is written as 0x40000000. A location outside the table throws.
WeaponRecord& WeaponRecord::location_damage(std::uint8_t location, float multiplier) {
  roles::location_damage(record_.numbers).at(location) = std::bit_cast<std::uint32_t>(multiplier);
  return *this;
}

WeaponRecord& WeaponRecord::penetrate(std::uint32_t penetrate_type) {
  record_.numbers.penetrate_type = penetrate_type;
  return *this;
}

WeaponRecord& WeaponRecord::melee(std::int32_t damage) {
  roles::melee_damage(record_.numbers) = raw(damage);
  return *this;
}

// The order in the record is speed, up, forward, and the three are written together, so a second
// call replaces all of them.
WeaponRecord& WeaponRecord::projectile_speed(std::int32_t speed, std::int32_t up, std::int32_t forward) {
  auto& speeds = roles::projectile_speeds(record_.numbers);
  speeds[0] = raw(speed);
  speeds[1] = raw(up);
  speeds[2] = raw(forward);
  return *this;
}

// The sixteen ranges are copied as given, and the two scales go in with aiming first and hip
// second.
WeaponRecord& WeaponRecord::view_kick(const std::array<float, 16>& ranges, float aiming_percent, float hip_percent) {
  roles::view_kick_ranges(record_.numbers) = ranges;
  roles::view_kick_scales(record_.numbers) = {aiming_percent, hip_percent};
  return *this;
}

// Both flags are written on each call, so turning one on in a second call also sets the other
// again.
WeaponRecord& WeaponRecord::view_blend(bool ads_view_values, bool aim_idle_sway) {
  roles::ads_view_values(record_.numbers) = ads_view_values ? 1 : 0;
  roles::aim_idle_sway(record_.numbers) = aim_idle_sway ? 1 : 0;
  return *this;
}

WeaponRecord& WeaponRecord::shock_sway_scale(float scale) {
  roles::shock_sway_scale(record_.numbers) = scale;
  return *this;
}

// The arcs are stored in the order top, right, bottom, left, and the spread goes to a field of its
// own.
WeaponRecord& WeaponRecord::turret_arcs(float top, float right, float bottom, float left, float player_spread) {
  auto& arcs = roles::turret_arcs(record_.numbers);
  arcs[0] = top;
  arcs[1] = right;
  arcs[2] = bottom;
  arcs[3] = left;
  roles::turret_player_spread(record_.numbers) = player_spread;
  return *this;
}

WeaponRecord& WeaponRecord::turret_stance(std::uint32_t kind) {
  roles::turret_stance_kind(record_.numbers) = kind;
  return *this;
}

// The hint offered to a player comes first and the one shown on the turret second; both are
// replaced together.
WeaponRecord& WeaponRecord::turret_hints(std::string_view offer, std::string_view on_turret) {
  roles::turret_hints(record_.refs) = {text(offer), text(on_turret)};
  return *this;
}

WeaponRecord& WeaponRecord::give_all() {
  roles::give_all(record_.numbers) = 1;
  return *this;
}

WeaponRecord& WeaponRecord::item_ammo(std::int32_t low, std::int32_t high) {
  roles::item_ammo_low(record_.numbers) = static_cast<std::uint32_t>(low);
  roles::item_ammo_high(record_.numbers) = static_cast<std::uint32_t>(high);
  return *this;
}

WeaponRecord& WeaponRecord::keep_dropped() {
  roles::keep_dropped(record_.numbers) = 1;
  return *this;
}

WeaponRecord& WeaponRecord::display_name(std::string_view name) {
  roles::display_name(record_.refs) = text(name);
  return *this;
}

// The model carries nothing but its name, and only the first world model slot is set. The name has
// to be filled in before the pointer is moved into the record, since the local one is null
// afterwards.
WeaponRecord& WeaponRecord::world_model(std::string_view model_name) {
  auto model = std::make_shared<assets::zone::XModel>();
  model->name = text(model_name);
  roles::world_models(record_.refs)[0] = std::move(model);
  return *this;
}

// A new material is made even when the name is empty, unlike in reticle, where an empty name means
// no material.
WeaponRecord& WeaponRecord::kill_icon(std::string_view material_name, std::int32_t aspect, bool flip) {
  auto material = std::make_shared<assets::zone::Material>();
  material->name = text(material_name);
  record_.refs.kill_icon = std::move(material);
  roles::kill_icon_aspect(record_.numbers) = raw(aspect);
  roles::kill_icon_flip(record_.numbers) = flip ? 1 : 0;
  return *this;
}

WeaponRecord& WeaponRecord::reticle(std::string_view centre_material, std::string_view side_material,
                                    std::int32_t centre_size, std::int32_t side_size, std::int32_t minimum_offset,
                                    bool cook_grows, float side_offset_factor) {
  const auto material = [](std::string_view name) -> assets::zone::SharedMaterial {
    // An empty name gives a null material, so a test can have a reticle with only a centre or only
    // sides.
    if (name.empty()) return nullptr;
    auto m = std::make_shared<assets::zone::Material>();
    m->name = text(name);
    return m;
  };
  roles::reticle_centre_material(record_.refs) = material(centre_material);
  roles::reticle_side_material(record_.refs) = material(side_material);
  auto& n = record_.numbers;
  roles::reticle_centre_size(n) = raw(centre_size);
  roles::reticle_side_size(n) = raw(side_size);
  roles::reticle_minimum_offset(n) = raw(minimum_offset);
  roles::reticle_cook_grows(n) = cook_grows ? 1 : 0;
  roles::reticle_side_offset_factor(n) = side_offset_factor;
  return *this;
}

// The effect is taken by value and moved into the slot its role selects, which avoids a second
// reference count change.
WeaponRecord& WeaponRecord::effect(Effect role, assets::zone::SharedEffect def) {
  auto& refs = record_.refs;
  // There is no default case, so compilers that check enum switches can report a role added
  // without a slot here.
  switch (role) {
    case Effect::ViewFlash: roles::view_flash_effect(refs) = std::move(def); break;
    case Effect::WorldFlash: roles::world_flash_effect(refs) = std::move(def); break;
    case Effect::ViewEject: roles::view_shell_eject_effect(refs) = std::move(def); break;
    case Effect::WorldEject: roles::world_shell_eject_effect(refs) = std::move(def); break;
    case Effect::ViewAltEject: roles::view_alt_eject_effect(refs) = std::move(def); break;
    case Effect::WorldAltEject: roles::world_alt_eject_effect(refs) = std::move(def); break;
    case Effect::Explosion: roles::proj_explosion_effect(refs) = std::move(def); break;
    case Effect::Dud: roles::proj_dud_effect(refs) = std::move(def); break;
    case Effect::Trail: roles::proj_trail_effect(refs) = std::move(def); break;
  }
  return *this;
}

WeaponRecord& WeaponRecord::impact(std::uint32_t impact_type) {
  record_.numbers.impact_type = impact_type;
  return *this;
}

WeaponRecord& WeaponRecord::proj_explosion(std::uint32_t kind) {
  record_.numbers.proj_explosion = kind;
  return *this;
}

WeaponRecord& WeaponRecord::no_eject() {
  roles::no_eject(record_.numbers) = 1;
  return *this;
}

WeaponRecord& WeaponRecord::force_normal_up() {
  roles::force_normal_up(record_.numbers) = 1;
  return *this;
}

// The record is copied, so later setters on this builder do not reach definitions already handed
// out. Names and models are shared between the copies, which works because setters put in new
// pointers and do not edit what the old ones point to.
std::shared_ptr<const assets::zone::ZoneWeaponDef> WeaponRecord::shared() const {
  return std::make_shared<const assets::zone::ZoneWeaponDef>(record_);
}

WeaponRecord rifle(std::string_view name) {
  WeaponRecord w(name);
  w.kind(kBullet, kRifle, kPrimary).fire_type(kSingle).ammo("rifle_ammo", 90, 180).clip("rifle_clip", 30);
  // The shared values have to come before the rifle's own, or they would overwrite anything the
  // two have in common.
  common_times(w);
  common_view(w);
  w.view_blend(true);
  w.time(StateTime::Fire, 100).time(StateTime::Reload, 2000).time(StateTime::ReloadEmpty, 2500);
  // Damage goes from 40 down to 30, over the falloff ranges of 1024 and 2048 left by the
  // constructor.
  w.numbers().damage = 40;
  w.numbers().min_damage = 30;
  roles::fire_delay(w.numbers()) = 0;
  roles::melee_damage(w.numbers()) = 135;
  roles::ads_capable(w.numbers()) = 1;
  roles::ads_in_time(w.numbers()) = 200;
  roles::ads_out_time(w.numbers()) = 150;
  return w;
}

// Built like the rifle but with faster reloads and a smaller clip. It can aim down sights too, yet
// sets no aim-in or aim-out time, so those keep the record's defaults.
WeaponRecord pistol(std::string_view name) {
  WeaponRecord w(name);
  w.kind(kBullet, kPistol, kPrimary).fire_type(kSingle).ammo("pistol_ammo", 30, 45).clip("pistol_clip", 15);
  common_times(w);
  common_view(w);
  w.view_blend(true);
  w.time(StateTime::Fire, 120).time(StateTime::Reload, 1500).time(StateTime::ReloadEmpty, 1800);
  w.numbers().damage = 30;
  w.numbers().min_damage = 20;
  roles::melee_damage(w.numbers()) = 135;
  roles::ads_capable(w.numbers()) = 1;
  return w;
}

WeaponRecord grenade(std::string_view name) {
  WeaponRecord w(name);
  w.kind(kGrenade, kGrenadeClass, kOffhand).offhand(kFragOffhand).ammo("frag_ammo", 2, 3).clip("frag_clip", 3);
  // The clip size of 3 equals the maximum ammo set above, so the whole supply fits in the clip of
  // this clip-only weapon; no reload time is set.
  w.clip_only();
  common_times(w);
  common_view(w);
  // The fuse of 3500 ms is much longer than the hold of 800 ms and the throw of 600 ms, which
  // leaves time to cook the grenade before it goes off.
  w.time(StateTime::Fire, 600).time(StateTime::HoldFire, 800).time(StateTime::Fuse, 3500);
  roles::fire_delay(w.numbers()) = 300;
  roles::cookable(w.numbers()) = 1;
  w.numbers().proj_explosion = 0;
  return w;
}

// Shares its type, class and explosion kind with rocket, but sets damage and an empty reload time
// and no projectile speed. Use rocket where the flight speed matters.
WeaponRecord launcher(std::string_view name) {
  WeaponRecord w(name);
  w.kind(kProjectile, kRocketLauncher, kPrimary).fire_type(kSingle).ammo("rocket_ammo", 2, 3)
      .clip("rocket_clip", 1);
  common_times(w);
  common_view(w);
  w.time(StateTime::Fire, 1000).time(StateTime::Reload, 3000).time(StateTime::ReloadEmpty, 3000);
  w.numbers().damage = 300;
  w.numbers().proj_explosion = 2;
  return w;
}

WeaponRecord pellets(std::string_view name) {
  WeaponRecord w(name);
  w.kind(kBullet, kSpread, kPrimary).fire_type(kSingle).ammo("shotgun_ammo", 16, 32).clip("shotgun_clip", 8);
  common_times(w);
  common_view(w);
  w.time(StateTime::Fire, 800);
  w.numbers().pellet_count = 8;
  w.numbers().damage = 50;
  w.numbers().min_damage = 10;
  // Both ranges are shorter than the constructor's 1024 and 2048, and must be set after
  // construction to replace them.
  w.numbers().max_damage_range = 200.0f;
  w.numbers().min_damage_range = 600.0f;
  // With the standing minimum and maximum both 5, the hip spread has no room to grow, so a test of
  // the pattern can count on one value.
  w.numbers().hip_spread_min_stand = w.numbers().hip_spread_max_stand = 5.0f;
  return w;
}

// Pairs the projectile type with the grenade class, where the thrown grenade uses the grenade type
// and the offhand slot.
WeaponRecord grenade_launcher(std::string_view name) {
  WeaponRecord w(name);
  w.kind(kProjectile, kGrenadeClass, kPrimary).fire_type(kSingle).ammo("gl_ammo", 4, 8).clip("gl_clip", 1);
  common_times(w);
  common_view(w);
  w.time(StateTime::Fire, 700).time(StateTime::Reload, 2500);
  // Besides the speed of 1200 it gets an upward 100, which rocket leaves at the default.
  w.projectile_speed(1200, 100);
  return w;
}

WeaponRecord rocket(std::string_view name) {
  WeaponRecord w(name);
  w.kind(kProjectile, kRocketLauncher, kPrimary).fire_type(kSingle).ammo("rpg_ammo", 2, 3).clip("rpg_clip", 1);
  common_times(w);
  common_view(w);
  w.time(StateTime::Fire, 1000).time(StateTime::Reload, 3000);
  w.projectile_speed(600);
  w.numbers().proj_explosion = 2;
  return w;
}

// Skips the shared times and view values, since a turret is not carried in the hands. Fire is the
// only time set here, and the others stay as the record starts them.
WeaponRecord turret(std::string_view name) {
  WeaponRecord w(name);
  w.kind(kBullet, kTurret, kPrimary).fire_type(kFullAuto).ammo("turret_ammo", 999, 999).clip("turret_clip", 999);
  w.time(StateTime::Fire, 100);
  // The arcs are 30 up and down and 60 to either side, with a player spread of 2.
  w.turret_arcs(30, 60, 30, 60, 2);
  return w;
}

// Returns the rifle first and its launcher second, each naming the other as its alternate. A test
// should register both, or one name leads nowhere.
std::vector<WeaponRecord> rifle_with_launcher(std::string_view rifle_name, std::string_view alt_name) {
  WeaponRecord main = rifle(rifle_name);
  // These calls replace the ammo and clip names that rifle() set, so the pair does not share
  // ammunition with a plain rifle in the same set.
  main.ammo("carbine_ammo", 60, 120).clip("carbine_clip", 30).alt(alt_name);
  WeaponRecord under(alt_name);
  // The alternate-mode inventory type marks this as the rifle's second mode; it has its own ammo
  // and clip names, with one round in each.
  under.kind(kProjectile, kRocketLauncher, kAltMode).fire_type(kSingle).ammo("carbine_gl_ammo", 1, 1)
      .clip("carbine_gl_clip", 1).alt(rifle_name);
  common_times(under);
  common_view(under);
  under.time(StateTime::Fire, 500).time(StateTime::Reload, 2500);
  under.numbers().proj_explosion = 2;
  return {main, under};
}

// The order is fixed: rifle, pistol, grenade, launcher, then the rifle with its launcher, six in
// all at indices 0 to 5. Add new weapons at the end so that tests relying on an index keep
// working.
std::vector<std::shared_ptr<const assets::zone::ZoneWeaponDef>> standard_weapons() {
  std::vector<std::shared_ptr<const assets::zone::ZoneWeaponDef>> out{
      rifle().shared(), pistol().shared(), grenade().shared(), launcher().shared()};
  // The loop keeps the temporary vector alive until it ends, and shared() copies each record, so
  // the results outlive it.
  for (const auto& w : rifle_with_launcher()) out.push_back(w.shared());
  return out;
}

}  // namespace testkit
