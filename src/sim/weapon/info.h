// Weapon definitions: the simulation's own checked copy of a zone weapon record. Enumerated fields are
// validated (an out-of-range value becomes the first value, with a warning), names become owned texts,
// flags booleans and the aim-down-sight times rates. The index fields stay zero until the weapon table
// numbers the definitions. Server and client convert the same records and so hold the same definitions.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "assets/zone/weapon_def.h"
#include "sim/weapon/view_params.h"

namespace sim::weapon {

enum class WeaponType : std::uint8_t { Bullet, Grenade, Projectile, Binoculars };
enum class WeaponClass : std::uint8_t {
  Rifle, Mg, Smg, Spread, Pistol, Grenade, RocketLauncher, Turret, NonPlayer, Item
};
enum class InventoryType : std::uint8_t { Primary, Offhand, Item, AltMode };
// Fully automatic, single shot, and bursts of 2, 3 or 4.
enum class FireType : std::uint8_t { FullAuto, Single, Burst2, Burst3, Burst4 };
// Primary offhands answer button 0x4000; smoke and flash share 0x8000 and the player's secondary class picks.
enum class OffhandClass : std::uint8_t { None, Primary, Smoke, Flash };
enum class PenetrateType : std::uint8_t { Type0, Type1, Type2, Type3 };
enum class ImpactType : std::uint8_t { Type0, Type1, Type2, Type3, Type4, Type5, Type6, Type7, Type8 };
enum class ProjExplosion : std::uint8_t { Type0, Type1, Type2, Type3, Type4, Type5, Type6 };

// The damage ranges a record's range of 0 or less stands for: full damage, and the minimum, that far away.
inline constexpr float kNoFullDamageRange = 999999.0f;
inline constexpr float kNoMinDamageRange = 999999.125f;

// The names the script builtins report.
std::string_view name_of(WeaponType type);
std::string_view name_of(WeaponClass weapon_class);
std::string_view name_of(InventoryType type);

struct WeaponDef {
  std::string name;
  std::string alt_weapon_name;
  std::string ammo_name;
  std::string clip_name;
  std::string shared_ammo_cap_name;

  std::int32_t start_ammo = 0;
  std::int32_t max_ammo = 0;  // this weapon's share of its ammunition type's stock limit
  std::int32_t clip_size = 0;
  std::int32_t shared_ammo_cap = 0;
  std::int32_t reload_amount = 0;     // 0: a reload fills the clip at once
  std::int32_t reload_start_add = 0;

  std::int32_t fire_time = 0;
  std::int32_t fire_delay = 0;
  std::int32_t rechamber_time = 0;
  std::int32_t rechamber_delay = 0;
  std::int32_t hold_fire_time = 0;
  std::int32_t melee_time = 0;
  std::int32_t melee_delay = 0;
  std::int32_t melee_charge_time = 0;
  std::int32_t melee_charge_delay = 0;
  std::int32_t reload_time = 0;
  std::int32_t reload_empty_time = 0;
  std::int32_t reload_add_time = 0;
  std::int32_t reload_start_time = 0;
  std::int32_t reload_start_add_time = 0;
  std::int32_t reload_end_time = 0;
  std::int32_t drop_time = 0;
  std::int32_t raise_time = 0;
  std::int32_t alt_drop_time = 0;
  std::int32_t alt_raise_time = 0;
  std::int32_t quick_drop_time = 0;
  std::int32_t quick_raise_time = 0;
  std::int32_t first_raise_time = 0;
  std::int32_t empty_raise_time = 0;
  std::int32_t empty_drop_time = 0;
  std::int32_t sprint_in_time = 0;
  std::int32_t sprint_out_time = 0;
  std::int32_t fuse_time = 0;
  std::int32_t detonate_time = 0;
  std::int32_t detonate_delay = 0;

  bool clip_only = false;
  bool bolt_action = false;
  bool segmented_reload = false;
  bool ads_fire_only = false;
  bool throw_while_held = false;
  bool cookable = false;
  bool remote_detonate = false;
  bool detonation_timed = false;
  bool has_melee_charge = false;
  bool melee_raise = false;
  bool steady_aim = false;
  bool ads_capable = false;
  bool no_empty_ads = false;
  bool ads_during_rechamber = false;
  bool fire_freezes_move = false;
  bool move_flag = false;  // the second flag the movement step reads
  std::array<bool, 4> carried_flags{};  // for the server and the client

  float hip_spread_decay_rate = 0;
  float hip_spread_duck_decay_scale = 0;
  float hip_spread_prone_decay_scale = 0;
  float hip_spread_turn_add = 0;
  float hip_spread_move_add = 0;
  float spread_per_shot = 0;
  std::int32_t spread_recovery_ads = 0;
  std::int32_t spread_recovery_hip = 0;
  float ads_in_rate = 1.0f / 300.0f;  // per ms
  float ads_out_rate = 1.0f / 500.0f;
  std::int32_t ads_reload_lead_time = 0;
  float hip_move_speed_scale = 1.0f;
  float ads_move_speed_scale = 0.0f;
  float sprint_duration_scale = 1.0f;
  std::uint16_t model_mask = 1;  // bit i: model option i may be held
  std::int32_t melee_damage = 0;

  // Shots: rays per shot of a spread-class weapon, damage close up and far away, and the two ranges between
  // which it falls off (the far one is also a spread-class weapon's ray length). A record's range of 0 or
  // less stands for no falloff: kNoFullDamageRange and kNoMinDamageRange.
  std::int32_t pellet_count = 0;
  std::int32_t damage = 0;
  std::int32_t min_damage = 0;
  float full_damage_range = 0;
  float min_damage_range = 0;
  // The damage multiplier of each of the 19 hit locations (none, helmet, head, ... gun).
  std::array<float, 19> location_damage{};
  // Hip spread per stance, degrees, and the spread when fully aimed down the sight.
  float hip_spread_stand_min = 0;
  float hip_spread_duck_min = 0;
  float hip_spread_prone_min = 0;
  float hip_spread_stand_max = 0;
  float hip_spread_duck_max = 0;
  float hip_spread_prone_max = 0;
  float ads_spread = 0;

  WeaponType weapon_type = WeaponType::Bullet;
  WeaponClass weapon_class = WeaponClass::Rifle;
  InventoryType inventory_type = InventoryType::Primary;
  FireType fire_type = FireType::FullAuto;
  OffhandClass offhand_class = OffhandClass::None;
  PenetrateType penetrate_type = PenetrateType::Type0;
  ImpactType impact_type = ImpactType::Type0;
  ProjExplosion proj_explosion = ProjExplosion::Type0;

  // Filled by the weapon table.
  std::uint16_t index = 0;
  std::uint16_t alt_weapon = 0;
  std::uint16_t ammo_index = 0;
  std::uint16_t clip_index = 0;
  std::optional<std::uint16_t> shared_ammo_pool;

  // The view model's values and the weapon view's shell-shock sway scale; a value that is not finite is 0.
  WeaponViewDef view;

  // Every numeric field of the zone record as read, for the fire code, the view model and the HUD.
  assets::zone::ZoneWeaponNumbers params{};
};

namespace weapon_info {

WeaponType weapon_type(std::uint32_t raw);
WeaponClass weapon_class(std::uint32_t raw);
InventoryType inventory_type(std::uint32_t raw);
FireType fire_type(std::uint32_t raw);
OffhandClass offhand_class(std::uint32_t raw);
PenetrateType penetrate_type(std::uint32_t raw);
ImpactType impact_type(std::uint32_t raw);
ProjExplosion proj_explosion(std::uint32_t raw);

WeaponDef convert_weapon_def(const assets::zone::ZoneWeaponDef& zone);
// The view values of a zone record, as `convert_weapon_def` fills `WeaponDef::view`: the client's view model
// builds its copy with this too, so both hold the same bits.
WeaponViewDef view_def(const assets::zone::ZoneWeaponNumbers& numbers);
std::vector<WeaponDef> convert_all(std::span<const std::shared_ptr<const assets::zone::ZoneWeaponDef>> zone);

// The definition of weapon number 0 and of any number past the table.
WeaponDef default_def();

}  // namespace weapon_info

}  // namespace sim::weapon
