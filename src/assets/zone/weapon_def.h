// A weapon definition as the fastfile holds it, in memory: shared, reference-counted and never changed after
// loading. The 2168-byte header becomes two records. `ZoneWeaponRefs` holds what its pointer words resolve
// to (texts, models, materials, effects, name records, the accuracy graphs); `ZoneWeaponNumbers` holds every
// numeric field as read, unchecked and unconverted, so a user copies it whole. Both keep header order.
// Members whose role the format leaves open are named after their header offset and their kind (`u32_`,
// `f32_`, `u16_`, `bits_` for 32-bit values whose kind is unknown and whose bits are kept); a row of several
// values is one fixed array. Enumerated fields hold the raw number: the simulation checks the range.
//
// The header's layout is written down once, in weapon_fields(): every reader and writer of the record walks
// that table, row by row, in header order.
//
//   auto weapon = zone_stream::read_weapon_asset(stream, pointer);
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <type_traits>
#include <variant>
#include <vector>

#include "assets/zone/stream.h"
#include "assets/zone/xmodel.h"

namespace assets::zone {

struct Material;
struct FxEffectDef;

using SharedModel = std::shared_ptr<const XModel>;
using SharedMaterial = std::shared_ptr<const Material>;
using SharedEffect = std::shared_ptr<const FxEffectDef>;

inline constexpr std::size_t kWeaponHeaderSize = 2168;
inline constexpr std::size_t kWeaponModelSlots = 16;
inline constexpr std::size_t kWeaponAnimSlots = 33;
inline constexpr std::size_t kWeaponNamedRefs = 45;
inline constexpr std::size_t kWeaponNamedRefList = 29;

// One knot of an accuracy graph: two 32-bit values, bits as read.
struct AccuracyKnot {
  std::array<std::uint32_t, 2> bits{};
  bool operator==(const AccuracyKnot&) const = default;
};

struct AccuracyGraph {
  SharedText name;
  SharedArray<AccuracyKnot> knots = std::make_shared<const std::vector<AccuracyKnot>>();
  SharedArray<AccuracyKnot> knots_2 = std::make_shared<const std::vector<AccuracyKnot>>();
  // As read; the second array is as long as the first whatever this says.
  std::uint32_t knot_count_2 = 0;
};

struct ZoneWeaponRefs {
  SharedText name;                                            // 0x000
  SharedText text_0x004;
  SharedText text_0x008;
  std::array<SharedModel, kWeaponModelSlots> view_models{};   // 0x00C; one per model option
  SharedModel hand_model;                                     // 0x04C
  std::array<SharedText, kWeaponAnimSlots> anim_names{};      // 0x050
  SharedText text_0x0d4;
  SharedEffect effect_0x14c;
  SharedEffect effect_0x150;
  std::array<SharedText, kWeaponNamedRefs> named_refs{};      // 0x154
  // 0x208; absent when its pointer word is null.
  std::shared_ptr<const std::array<SharedText, kWeaponNamedRefList>> named_ref_list;
  std::array<SharedEffect, 4> effects_0x20c{};
  std::array<SharedMaterial, 2> materials_0x21c{};
  std::array<SharedModel, kWeaponModelSlots> models_0x2bc{};
  std::array<SharedModel, 4> models_0x2fc{};
  SharedMaterial material_0x30c;
  SharedMaterial material_0x314;
  SharedText ammo_name;                                       // 0x324
  SharedText clip_name;                                       // 0x32C
  SharedText text_0x340;
  std::array<SharedMaterial, 2> materials_0x430{};
  SharedMaterial kill_icon;                                   // 0x518
  SharedMaterial material_0x524;
  SharedText text_0x53c;
  SharedModel model_0x584;
  SharedEffect effect_0x58c;
  SharedEffect effect_0x594;
  std::array<SharedText, 2> named_0x598{};
  SharedEffect effect_0x6a8;
  SharedEffect effect_0x6c4;
  SharedText named_0x6c8;
  std::array<AccuracyGraph, 2> accuracy_graphs{};             // 0x76C to 0x793
  std::array<SharedText, 2> texts_0x7dc{};
  SharedText text_0x7f4;
  std::array<SharedText, 2> texts_0x868{};
};

// Every numeric field of the header, in header order (the accuracy graphs' counts live in the graphs).
struct ZoneWeaponNumbers {
  std::array<std::uint16_t, 8> u16_0x0d8{};
  std::array<std::uint16_t, 16> u16_0x0e8{};
  std::array<std::uint16_t, 16> u16_0x108{};
  std::uint32_t u32_0x128 = 0;
  std::uint32_t weapon_type = 0;     // 0x12C
  std::uint32_t weapon_class = 0;    // 0x130
  std::uint32_t penetrate_type = 0;  // 0x134
  std::uint32_t impact_type = 0;     // 0x138
  std::uint32_t inventory_type = 0;  // 0x13C
  std::uint32_t fire_type = 0;       // 0x140
  std::uint32_t offhand_class = 0;   // 0x144
  std::uint32_t u32_0x148 = 0;
  std::array<std::uint32_t, 4> u32_0x224{};
  std::array<std::array<std::uint32_t, 3>, 8> bits_0x234{};
  std::array<float, 10> f32_0x294{};
  std::uint32_t u32_0x310 = 0;
  std::array<std::uint32_t, 2> u32_0x318{};
  std::uint32_t start_ammo = 0;  // 0x320
  std::uint32_t u32_0x328 = 0;
  std::uint32_t u32_0x330 = 0;
  std::uint32_t max_ammo = 0;      // 0x334
  std::uint32_t clip_size = 0;     // 0x338
  std::uint32_t pellet_count = 0;  // 0x33C
  std::array<std::uint32_t, 2> u32_0x344{};
  std::uint32_t damage = 0;  // 0x34C
  std::array<std::uint32_t, 7> u32_0x350{};
  std::uint32_t fire_time = 0;  // 0x36C; the first of the per-state times
  std::array<std::uint32_t, 33> u32_0x370{};
  std::uint32_t u32_0x3f4 = 0;
  std::uint32_t u32_0x3f8 = 0;
  std::uint32_t u32_0x3fc = 0;
  std::array<float, 5> f32_0x400{};
  std::uint32_t u32_0x414 = 0;
  std::array<float, 6> f32_0x418{};
  std::uint32_t u32_0x438 = 0;
  std::uint32_t u32_0x43c = 0;
  std::array<float, 4> f32_0x440{};
  float hip_spread_min_stand = 0;   // 0x450
  float hip_spread_min_crouch = 0;  // 0x454
  float hip_spread_min_prone = 0;   // 0x458
  float hip_spread_max_stand = 0;   // 0x45C
  float hip_spread_max_crouch = 0;  // 0x460
  float hip_spread_max_prone = 0;   // 0x464
  std::array<float, 7> f32_0x468{};
  std::array<std::uint32_t, 2> u32_0x484{};
  std::array<float, 21> f32_0x48c{};
  std::uint32_t u32_0x4e0 = 0;
  std::uint32_t u32_0x4e4 = 0;
  std::uint32_t bolt_action = 0;  // 0x4E8
  std::uint32_t u32_0x4ec = 0;
  std::uint32_t u32_0x4f0 = 0;
  std::array<float, 2> f32_0x4f4{};
  std::uint32_t u32_0x4fc = 0;
  std::uint32_t clip_only = 0;  // 0x500
  std::uint32_t u32_0x504 = 0;
  std::array<std::uint32_t, 4> u32_0x508{};
  std::uint32_t u32_0x51c = 0;  // passed with the kill icon
  std::uint32_t u32_0x520 = 0;  // a flag passed with the kill icon
  std::uint32_t u32_0x528 = 0;
  std::uint32_t u32_0x52c = 0;
  std::array<std::uint32_t, 3> u32_0x530{};
  std::array<std::uint32_t, 3> u32_0x540{};
  std::uint32_t u32_0x54c = 0;
  std::uint32_t u32_0x550 = 0;
  std::array<std::uint32_t, 4> u32_0x554{};
  float f32_0x564 = 0;
  std::array<std::uint32_t, 4> u32_0x568{};
  std::array<float, 3> f32_0x578{};
  std::uint32_t proj_explosion = 0;  // 0x588
  std::uint32_t u32_0x590 = 0;
  std::uint32_t u32_0x5a0 = 0;
  std::uint32_t u32_0x5a4 = 0;
  std::uint32_t u32_0x5a8 = 0;
  std::uint32_t timed_detonation = 0;  // 0x5AC
  std::uint32_t u32_0x5b0 = 0;
  std::uint32_t u32_0x5b4 = 0;
  std::uint32_t u32_0x5b8 = 0;
  float f32_0x5bc = 0;
  std::array<std::uint32_t, 29> bits_0x5c0{};
  std::array<std::uint32_t, 29> bits_0x634{};
  std::array<std::uint32_t, 3> bits_0x6ac{};
  std::uint32_t u32_0x6b8 = 0;
  float f32_0x6bc = 0;
  std::uint32_t u32_0x6c0 = 0;
  std::array<float, 3> f32_0x6cc{};
  std::uint32_t u32_0x6d8 = 0;
  std::array<float, 16> f32_0x6dc{};
  float ads_spread = 0;  // 0x71C
  std::uint32_t u32_0x720 = 0;
  std::array<float, 18> f32_0x724{};
  std::uint32_t u32_0x794 = 0;
  std::array<float, 7> f32_0x798{};
  std::array<std::array<std::uint32_t, 2>, 2> bits_0x7b4{};
  std::array<float, 6> f32_0x7c4{};
  std::array<std::uint32_t, 2> u32_0x7e4{};
  std::array<float, 2> f32_0x7ec{};
  std::array<std::uint32_t, 2> bits_0x7f8{};
  std::uint32_t min_damage = 0;  // 0x800
  std::uint32_t u32_0x804 = 0;
  float max_damage_range = 0;  // 0x808
  float min_damage_range = 0;  // 0x80C
  std::array<float, 2> f32_0x810{};
  std::uint32_t u32_0x818 = 0;
  std::array<std::uint32_t, 19> bits_0x81c{};
  std::array<float, 2> f32_0x870{};
};

// 1,524 bytes: the header's 2,168 less its pointer words and the accuracy graphs' counts, with no padding.
static_assert(sizeof(ZoneWeaponNumbers) == 1524);
static_assert(std::is_trivially_copyable_v<ZoneWeaponNumbers>);

struct ZoneWeaponDef {
  ZoneWeaponRefs refs;
  ZoneWeaponNumbers numbers;
};

// One row of the header: `count` values of `width` bytes from `offset` on. A numeric row is copied into
// ZoneWeaponNumbers at `numbers_offset`; a pointer row resolves each of its words into `slot(refs, i)`. The
// accuracy graphs' ten words and the name list are read by the rows' kinds alone.
enum class WeaponFieldKind : std::uint8_t {
  Numeric,
  Text,
  Model,
  Material,
  Effect,
  Named,
  NamedList,
  GraphName,
  GraphKnots,
  GraphKnots2,
  GraphKnotCount,
  GraphKnotCount2,
};

template <class T>
using WeaponRefSlot = T& (*)(ZoneWeaponRefs&, std::size_t);
using WeaponSlot = std::variant<std::monostate, WeaponRefSlot<SharedText>, WeaponRefSlot<SharedModel>,
                                WeaponRefSlot<SharedMaterial>, WeaponRefSlot<SharedEffect>>;

struct WeaponField {
  std::uint16_t offset = 0;
  std::uint16_t count = 1;
  std::uint8_t width = 4;
  WeaponFieldKind kind = WeaponFieldKind::Numeric;
  WeaponSlot slot;
  std::uint16_t numbers_offset = 0;
};

// The 2168-byte header, every byte in exactly one row, in offset order.
std::span<const WeaponField> weapon_fields();

// Roles the simulation, the view model and the HUD read among the members the format leaves unnamed. This
// is the one place that says where they sit; the reader, the converters and the test records go through it.
namespace weapon_roles {

// The four icon materials the UI takes into its store: the four single material references, the kill icon
// among them (the others placed by kind, unconfirmed).
template <class R> auto icon_materials(R& refs) {
  return std::array{&refs.material_0x30c, &refs.material_0x314, &refs.kill_icon, &refs.material_0x524};
}

// Names.
template <class R> auto& alt_weapon_name(R& refs) { return refs.text_0x53c; }
template <class R> auto& shared_ammo_cap_name(R& refs) { return refs.text_0x340; }
// Set when present: the weapon is raised again after a melee attack.
template <class R> auto& melee_raise(R& refs) { return refs.text_0x7f4; }
// The ninth animation; when named, the weapon has the charged melee attack.
inline constexpr std::size_t kMeleeChargeAnim = 8;

// Ammunition and melee.
template <class N> auto& shared_ammo_cap(N& n) { return n.u32_0x344[0]; }
template <class N> auto& reload_amount(N& n) { return n.u32_0x414; }
template <class N> auto& reload_start_add(N& n) { return n.u32_0x43c; }
template <class N> auto& melee_damage(N& n) { return n.u32_0x350[0]; }

// Delays, ms.
template <class N> auto& fire_delay(N& n) { return n.u32_0x350[1]; }
template <class N> auto& melee_delay(N& n) { return n.u32_0x350[2]; }
template <class N> auto& melee_charge_delay(N& n) { return n.u32_0x350[3]; }
template <class N> auto& detonate_delay(N& n) { return n.u32_0x350[4]; }

// The per-state times, ms: position 0 is `fire_time`, the others follow it in `u32_0x370`. The view model
// measures its animations against the same positions.
enum class StateTime : std::uint8_t {
  Fire = 0, Rechamber = 1, RechamberDelay = 2, HoldFire = 3, Detonate = 4, Melee = 5, MeleeCharge = 6,
  Reload = 7, ReloadEmpty = 9, ReloadAdd = 10, ReloadStart = 11, ReloadStartAdd = 12, ReloadEnd = 13,
  Drop = 14, Raise = 15, AltDrop = 16, AltRaise = 17, QuickDrop = 18, QuickRaise = 19, FirstRaise = 20,
  EmptyRaise = 21, EmptyDrop = 22, SprintIn = 23, SprintLoop = 24, SprintOut = 25, Fuse = 28,
};
inline constexpr std::size_t kStateTimeCount = 34;
template <class N> auto& state_time(N& n, std::size_t position) {
  return position == 0 ? n.fire_time : n.u32_0x370[position - 1];
}
template <class N> auto& state_time(N& n, StateTime time) { return state_time(n, static_cast<std::size_t>(time)); }

// Aim down the sight: transition times (ms), the reload lead time, the post-shot recovery multipliers.
template <class N> auto& ads_in_time(N& n) { return n.u32_0x484[0]; }
template <class N> auto& ads_out_time(N& n) { return n.u32_0x484[1]; }
template <class N> auto& ads_reload_lead_time(N& n) { return n.u32_0x6b8; }
template <class N> auto& spread_recovery_ads(N& n) { return n.u32_0x508[0]; }
template <class N> auto& spread_recovery_hip(N& n) { return n.u32_0x508[1]; }

// Hip spread growth and decay: decay rate, crouched and prone decay scales, turn add, move add, per shot.
template <class N> auto& hip_spread_values(N& n) { return n.f32_0x468; }
// Movement: hip and aimed move-speed scales, sprint-duration scale.
template <class N> auto& move_scales(N& n) { return n.f32_0x400; }

// Flags, each true when not 0.
template <class N> auto& segmented_reload(N& n) { return n.u32_0x3f4; }
template <class N> auto& ads_fire_only(N& n) { return n.u32_0x3f8; }
template <class N> auto& throw_while_held(N& n) { return n.u32_0x3fc; }
template <class N> auto& cookable(N& n) { return n.u32_0x438; }
template <class N> auto& remote_detonate(N& n) { return n.u32_0x4e0; }
template <class N> auto& steady_aim(N& n) { return n.u32_0x4e4; }
template <class N> auto& ads_capable(N& n) { return n.u32_0x4ec; }
template <class N> auto& no_empty_ads(N& n) { return n.u32_0x4f0; }
template <class N> auto& ads_during_rechamber(N& n) { return n.u32_0x4fc; }
template <class N> auto& fire_freezes_move(N& n) { return n.u32_0x504; }
template <class N> auto& move_flag(N& n) { return n.u32_0x528; }
template <class N> auto& carried_flag(N& n, std::size_t k) {
  return k == 0 ? n.u32_0x52c : k == 1 ? n.u32_0x54c : k == 2 ? n.u32_0x550 : n.u32_0x5a0;
}

// The server's fire code: the bullet kind (not 0: rifle bullets), the extra damage-flag switch, the flag
// byte sent with melee hits, the projectile speeds (speed, speed up, speed forward), the four view-kick
// groups of two (minimum, maximum) pairs (fully aimed, not fully aimed, aiming, hip) and the two kick-scale
// percentages (aiming, hip).
template <class N> auto& rifle_bullet(N& n) { return n.u32_0x5b4; }
template <class N> auto& bullet_damage_flag(N& n) { return n.u32_0x5b8; }
template <class N> auto& melee_hit_flag(N& n) { return n.u32_0x590; }
template <class N> auto& projectile_speeds(N& n) { return n.u32_0x554; }
template <class N> auto& view_kick_ranges(N& n) { return n.f32_0x6dc; }
template <class N> auto& view_kick_scales(N& n) { return n.f32_0x7ec; }
// The aim-down-sight overlay, placed by kind among rows nothing else reads and to be confirmed against real
// weapon data: its material, the flag that draws it (true when not 0), the fade fractions of the raise and
// of the lowering, and the two values the HUD draws it with.
template <class R> auto& ads_overlay_material(R& refs) { return refs.materials_0x21c[0]; }
template <class N> auto& ads_overlay_flag(N& n) { return n.u32_0x7e4[0]; }
template <class N> auto& ads_overlay_fade_in(N& n) { return n.f32_0x810[0]; }
template <class N> auto& ads_overlay_fade_out(N& n) { return n.f32_0x810[1]; }
template <class N> auto& ads_overlay_values(N& n) { return n.f32_0x7c4; }  // [0] and [1]
// The damage multiplier of each hit location (none, helmet, head, ... gun: 19 f32 bits).
template <class N> auto& location_damage(N& n) { return n.bits_0x81c; }
// Missiles: lifetime (s), acceleration and destabilisation magnitude; the owner-flag switch; the activation
// distance; the guidance kind (0 none, 2 climbing, 3 ballistic) and its climb acceleration limit; the arming
// distance; the projectile body kind (1 small body, 2 explodes only at rest).
template <class N> auto& projectile_lifetime(N& n) { return n.f32_0x578[0]; }
template <class N> auto& projectile_acceleration(N& n) { return n.f32_0x578[1]; }
template <class N> auto& destabilisation(N& n) { return n.f32_0x578[2]; }
template <class N> auto& owner_flag_switch(N& n) { return n.f32_0x5bc; }
template <class N> auto& activation_distance(N& n) { return n.f32_0x6bc; }
template <class N> auto& guidance_kind(N& n) { return n.u32_0x6c0; }
template <class N> auto& climb_acceleration_limit(N& n) { return n.f32_0x6cc[0]; }
template <class N> auto& arming_distance(N& n) { return n.u32_0x554[3]; }
template <class N> auto& projectile_body(N& n) { return n.u32_0x5a4; }
// The explosion: radius, inner and outer damage, the flash parameter, the cone angle (degrees; 180 or more:
// all round), the smoke switch; direct-hit damage, settle mode (0 to 3) and the impact-explode flag; the
// stickiness (0 none, 1 anything, 2 the ground, 3 the ground keeping the pitch) and the tumble switch of a
// thrown grenade; the 29 parallel and 29 perpendicular bounce factors by surface type (f32 bits).
template <class N> auto& explosion_radius(N& n) { return n.u32_0x568[0]; }
template <class N> auto& explosion_inner_damage(N& n) { return n.u32_0x568[1]; }
template <class N> auto& explosion_outer_damage(N& n) { return n.u32_0x568[2]; }
template <class N> auto& flash_parameter(N& n) { return n.u32_0x568[3]; }
template <class N> auto& explosion_cone_angle(N& n) { return n.f32_0x564; }
template <class N> auto& smoke_switch(N& n) { return n.u32_0x5a8; }
template <class N> auto& direct_hit_damage(N& n) { return n.u32_0x530[0]; }
template <class N> auto& settle_mode(N& n) { return n.u32_0x530[1]; }
template <class N> auto& impact_explode(N& n) { return n.u32_0x530[2]; }
template <class N> auto& stickiness(N& n) { return n.u32_0x5b0; }
template <class N> auto& tumble(N& n) { return n.u32_0x540[0]; }
template <class N> auto& bounce_parallel(N& n) { return n.bits_0x5c0; }
template <class N> auto& bounce_perpendicular(N& n) { return n.bits_0x634; }
// A rocket's flight: drift strength, wobble period (s) and strength, the largest steering acceleration of
// direct homing, and the top attack's climb delay (ms).
template <class N> auto& drift_strength(N& n) { return n.f32_0x724[0]; }
template <class N> auto& wobble_period(N& n) { return n.f32_0x724[1]; }
template <class N> auto& wobble_strength(N& n) { return n.f32_0x724[2]; }
template <class N> auto& max_steering_acceleration(N& n) { return n.f32_0x724[3]; }
template <class N> auto& top_attack_climb_delay(N& n) { return n.u32_0x720; }
// The model a launched rocket or grenade shows.
template <class R> auto& projectile_model(R& refs) { return refs.model_0x584; }
// Turrets: the default arcs (top, right, bottom, left, degrees), the spread of a player's shots and the
// stance kind (1 and 2 pick one mounted stance bit, anything else both); the two hint texts (the offer
// shown at a free turret, the one shown on it).
template <class N> auto& turret_arcs(N& n) { return n.f32_0x798; }  // [0] to [3]
template <class N> auto& turret_player_spread(N& n) { return n.f32_0x798[4]; }
template <class N> auto& turret_stance_kind(N& n) { return n.u32_0x794; }
template <class R> auto& turret_hints(R& refs) { return refs.texts_0x868; }
// Cheats: set when a "give weapons" hands the weapon out.
template <class N> auto& give_all(N& n) { return n.u32_0x804; }
// Items: the two bounds a map-placed weapon draws its rounds between (either order), the flag that keeps
// a dropped weapon from being freed for the drop cap, the flag that its alt weapon comes without rounds of
// its own; the world model of each model option and the name shown in pickup prints.
template <class N> auto& item_ammo_low(N& n) { return n.u32_0x310; }  // signed
template <class N> auto& item_ammo_high(N& n) { return n.u32_0x328; }  // signed
template <class N> auto& keep_dropped(N& n) { return n.u32_0x330; }
template <class N> auto& no_alt_item_ammo(N& n) { return n.u32_0x6d8; }
template <class R> auto& world_models(R& refs) { return refs.models_0x2bc; }
template <class R> auto& display_name(R& refs) { return refs.text_0x004; }

// The kill feed's weapon icon: how wide it is drawn (a signed class: 1 twice as wide, 2 twice as wide and half
// as high, anything else square) and whether it is mirrored (true when not 0).
template <class N> auto& kill_icon_aspect(N& n) { return n.u32_0x51c; }
template <class N> auto& kill_icon_flip(N& n) { return n.u32_0x520; }

// The view model and the server's weapon view. These rows are placed by kind and count among rows nothing
// else reads, and are to be confirmed against real weapon data. Eight triples of f32 bits: the crouched and
// prone position offsets, then the move angles and the move positions at full speed, each standing,
// crouched, prone. In the ten floats at 0x294: the two move-angle rates and the two move-position rates
// (standing or crouched, prone), the aimed pitch offset, the aimed bob share and scale, and the three
// move-angle thresholds; the three move-position thresholds are f32 bits. Ten hip and aimed pairs (in
// ViewPair order) and the shell-shock sway scale; the idle amplitudes and rates (aimed, hip) and the
// crouched and prone idle factors; the two spring limits (pitch, yaw); the fade time (ms). The first two
// carried flags are the aim-down-sight blend and the aimed idle sway.
template <class N> auto& crouch_offset(N& n) { return n.bits_0x234[0]; }
template <class N> auto& prone_offset(N& n) { return n.bits_0x234[1]; }
template <class N> auto& angle_move_offset(N& n, std::size_t stance) { return n.bits_0x234[2 + stance]; }
template <class N> auto& pos_move_offset(N& n, std::size_t stance) { return n.bits_0x234[5 + stance]; }
template <class N> auto& angle_move_rate(N& n, std::size_t prone) { return n.f32_0x294[prone]; }
template <class N> auto& pos_move_rate(N& n, std::size_t prone) { return n.f32_0x294[2 + prone]; }
template <class N> auto& ads_pitch_offset(N& n) { return n.f32_0x294[4]; }
template <class N> auto& ads_bob_factor(N& n) { return n.f32_0x294[5]; }
template <class N> auto& ads_bob_scale(N& n) { return n.f32_0x294[6]; }
template <class N> auto& angle_move_threshold(N& n, std::size_t stance) { return n.f32_0x294[7 + stance]; }
template <class N> auto& pos_move_threshold(N& n, std::size_t stance) { return n.bits_0x6ac[stance]; }
enum class ViewPair : std::uint8_t {
  SpringPull, SpringSpeedLimit, SpringDamping, SpringFriction, SwayMax, SwayLerp, SwayPitchScale, SwayYawScale,
  SwayHorScale, SwayVertScale,
};
inline constexpr std::size_t kViewPairCount = 10;
template <class N> auto& view_pair(N& n, ViewPair pair, bool aimed) {
  return n.f32_0x48c[2 * static_cast<std::size_t>(pair) + (aimed ? 1 : 0)];
}
template <class N> auto& shock_sway_scale(N& n) { return n.f32_0x48c[20]; }
template <class N> auto& idle_amplitude(N& n, bool aimed) { return n.f32_0x418[aimed ? 0 : 1]; }
template <class N> auto& idle_rate(N& n, bool aimed) { return n.f32_0x418[aimed ? 2 : 3]; }
template <class N> auto& idle_stance_factor(N& n, std::size_t prone) { return n.f32_0x418[4 + prone]; }
template <class N> auto& spring_limit(N& n, std::size_t yaw) { return n.f32_0x4f4[yaw]; }
template <class N> auto& view_fade_time(N& n) { return n.u32_0x148; }  // signed
template <class N> auto& ads_view_values(N& n) { return carried_flag(n, 0); }
template <class N> auto& aim_idle_sway(N& n) { return carried_flag(n, 1); }

// The client's effects, placed by kind and count among rows nothing else reads and to be confirmed against
// real weapon data: the muzzle flash of the view and of the world model; the shell ejects, view and world,
// then the alternative ejects, view and world; the projectile's explosion, dud and trail effects; the flags
// that eject no brass and that turn an explosion's normal straight up (each true when not 0).
template <class R> auto& view_flash_effect(R& refs) { return refs.effect_0x14c; }
template <class R> auto& world_flash_effect(R& refs) { return refs.effect_0x150; }
template <class R> auto& view_shell_eject_effect(R& refs) { return refs.effects_0x20c[0]; }
template <class R> auto& world_shell_eject_effect(R& refs) { return refs.effects_0x20c[1]; }
template <class R> auto& view_alt_eject_effect(R& refs) { return refs.effects_0x20c[2]; }
template <class R> auto& world_alt_eject_effect(R& refs) { return refs.effects_0x20c[3]; }
template <class R> auto& proj_explosion_effect(R& refs) { return refs.effect_0x58c; }
template <class R> auto& proj_dud_effect(R& refs) { return refs.effect_0x594; }
template <class R> auto& proj_trail_effect(R& refs) { return refs.effect_0x6a8; }
template <class N> auto& no_eject(N& n) { return n.u32_0x540[1]; }
template <class N> auto& force_normal_up(N& n) { return n.u32_0x540[2]; }

// The compass: the flag that keeps the weapon's shots off other players' compasses (a silenced weapon), true
// when not 0; placed by kind in a row nothing else reads and to be confirmed against real weapon data.
template <class N> auto& no_fire_mark(N& n) { return n.u32_0x818; }

// The client's sound names that no event code reads, placed by kind and count and to be confirmed against
// real weapon data: the pickup and ammo pickup sounds, each a world name followed by the local player's, in
// the two adjacent pairs of the sound-name list that no event uses (between the fire and last-shot names);
// the explosion and dud sounds in the two names beside the projectile's explosion and dud effects; the
// projectile's flight sound in the single name after its trail effects; one bounce sound per surface type
// in the 29-name list. The melee hit sounds and the melee model have no row of a fitting kind and count.
template <class R> auto& pickup_sound(R& refs, bool local) { return refs.named_refs[local ? 5 : 4]; }
template <class R> auto& ammo_pickup_sound(R& refs, bool local) { return refs.named_refs[local ? 7 : 6]; }
template <class R> auto& explosion_sound(R& refs) { return refs.named_0x598[0]; }
template <class R> auto& dud_sound(R& refs) { return refs.named_0x598[1]; }
template <class R> auto& projectile_sound(R& refs) { return refs.named_0x6c8; }
template <class R> auto& bounce_sounds(R& refs) { return refs.named_ref_list; }

}  // namespace weapon_roles

// A word that leads to a 4-byte name record; the record's name, or none.
ZoneResult<SharedText> read_named_ref(ZoneStream& stream, ZonePointer pointer);
// The 29 name-record words of the list at 0x208, registered under the list's address; none for null.
ZoneResult<std::shared_ptr<const std::array<SharedText, kWeaponNamedRefList>>> read_named_ref_list(
    ZoneStream& stream, ZonePointer pointer);
// One graph: its name, then its two knot arrays, both of `knot_count` knots.
ZoneResult<AccuracyGraph> read_accuracy_graph(ZoneStream& stream, ZonePointer name, ZonePointer knots,
                                              ZonePointer knots_2, std::int32_t knot_count,
                                              std::uint32_t knot_count_2);
// The body of a weapon: its 2168 header bytes, with the Virtual block current.
ZoneResult<ZoneWeaponDef> read_weapon_def(ZoneStream& stream, RecordCursor& header);

namespace zone_stream {

ZoneResult<std::shared_ptr<const ZoneWeaponDef>> read_weapon_ref(ZoneStream& stream, ZonePointer pointer,
                                                                 std::uint32_t alignment, std::uint32_t header_size);
// The asset-list entry of type 23.
ZoneResult<std::shared_ptr<const ZoneWeaponDef>> read_weapon_asset(ZoneStream& stream, ZonePointer pointer,
                                                                   std::uint32_t header_size = kWeaponHeaderSize);

}  // namespace zone_stream
}  // namespace assets::zone
