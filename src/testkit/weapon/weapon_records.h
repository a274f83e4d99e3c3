// Zone weapon records built in memory, as the fastfile reader would deliver them, for the weapon table, the
// server, the client and the HUD tests. A builder sets the fields by role; the standard weapons give each
// kind a believable set of numbers. Raw enumeration values are the record's own numbers.
//
//   auto rifle = testkit::rifle("rifle_mp").ammo("rifle_ammo", 60, 120).shared();
//   std::vector<std::shared_ptr<const assets::zone::ZoneWeaponDef>> zone = testkit::standard_weapons();
//
// The standard set is a rifle, a pistol, a grenade, a launcher and a rifle with an alternate mode;
// weapon_zone.h writes records as fastfile weapons.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "assets/zone/weapon_def.h"

namespace testkit {

namespace weapon_raw {
inline constexpr std::uint32_t kBullet = 0, kGrenade = 1, kProjectile = 2;
inline constexpr std::uint32_t kRifle = 0, kSmg = 2, kSpread = 3, kPistol = 4, kGrenadeClass = 5, kRocketLauncher = 6,
                               kTurret = 7, kNonPlayer = 8, kItem = 9;
inline constexpr std::uint32_t kPrimary = 0, kOffhand = 1, kItemInventory = 2, kAltMode = 3;
inline constexpr std::uint32_t kFullAuto = 0, kSingle = 1, kBurst3 = 3;
inline constexpr std::uint32_t kNoOffhand = 0, kFragOffhand = 1, kSmokeOffhand = 2, kFlashOffhand = 3;
}  // namespace weapon_raw

class WeaponRecord {
 public:
  explicit WeaponRecord(std::string_view name);

  WeaponRecord& kind(std::uint32_t weapon_type, std::uint32_t weapon_class, std::uint32_t inventory_type);
  WeaponRecord& fire_type(std::uint32_t fire_type);
  WeaponRecord& offhand(std::uint32_t offhand_class);
  WeaponRecord& ammo(std::string_view ammo_name, std::int32_t start_ammo, std::int32_t max_ammo);
  WeaponRecord& no_ammo_name();
  WeaponRecord& clip(std::string_view clip_name, std::int32_t clip_size);
  WeaponRecord& pool(std::string_view pool_name, std::int32_t cap);
  WeaponRecord& alt(std::string_view alt_name);
  // Bit i present: a view model for model option i.
  WeaponRecord& model_slots(std::uint16_t mask);
  WeaponRecord& time(assets::zone::weapon_roles::StateTime time, std::int32_t ms);
  WeaponRecord& clip_only();
  WeaponRecord& bolt_action();
  WeaponRecord& remote_detonate();
  WeaponRecord& anim(std::size_t slot, std::string_view name);
  // What the server's fire code reads: rifle bullets (they pass through players), the penetration row,
  // melee damage, the projectile speeds, and the view kick's four groups of (min, max) pairs (fully aimed,
  // not fully aimed, aiming, hip) with the aiming and hip percentages.
  WeaponRecord& rifle_bullets();
  WeaponRecord& penetrate(std::uint32_t penetrate_type);
  WeaponRecord& melee(std::int32_t damage);
  WeaponRecord& projectile_speed(std::int32_t speed, std::int32_t up = 0, std::int32_t forward = 0);
  WeaponRecord& view_kick(const std::array<float, 16>& ranges, float aiming_percent = 100.0f,
                          float hip_percent = 100.0f);
  // The damage multiplier of one hit location (2 the head); every location starts at 1.
  WeaponRecord& location_damage(std::uint8_t location, float multiplier);
  // The view model's switches: the pairs blend by how far the player aims (the aimed view model then steers
  // the aim), and the idle sway moves into the aim while aiming. The standard weapons give every other view
  // value; the rifle and the pistol blend, the others keep their hip values.
  WeaponRecord& view_blend(bool ads_view_values, bool aim_idle_sway = false);
  WeaponRecord& shock_sway_scale(float scale);
  // A turret's default arcs (top, right, bottom, left), player spread, stance kind and its two hint texts.
  WeaponRecord& turret_arcs(float top, float right, float bottom, float left, float player_spread = 0.0f);
  WeaponRecord& turret_stance(std::uint32_t kind);
  WeaponRecord& turret_hints(std::string_view offer, std::string_view on_turret);
  // The weapon is one of those a "give weapons" hands out.
  WeaponRecord& give_all();
  // Items: the rounds a placed item draws between, the keep flag of dropped ones, the shown name and the
  // world model of option 0.
  WeaponRecord& item_ammo(std::int32_t low, std::int32_t high);
  WeaponRecord& keep_dropped();
  WeaponRecord& display_name(std::string_view name);
  WeaponRecord& world_model(std::string_view model_name);
  // The kill feed's icon: its material, aspect class and mirror flag.
  WeaponRecord& kill_icon(std::string_view material_name, std::int32_t aspect, bool flip);
  // The crosshair: centre and side materials (an empty name: none), the centre and side sizes, the side
  // pieces' minimum offset, the cooked grenade's growth and the side offset factor.
  WeaponRecord& reticle(std::string_view centre_material, std::string_view side_material, std::int32_t centre_size,
                        std::int32_t side_size, std::int32_t minimum_offset, bool cook_grows = false,
                        float side_offset_factor = 0.0f);
  // The client's effects by role (null: none), the impact row kind (0 to 8), the projectile explosion kind,
  // and the switches that eject no brass and turn explosions to face straight up.
  enum class Effect : std::uint8_t {
    ViewFlash, WorldFlash, ViewEject, WorldEject, ViewAltEject, WorldAltEject, Explosion, Dud, Trail,
  };
  WeaponRecord& effect(Effect role, assets::zone::SharedEffect def);
  WeaponRecord& impact(std::uint32_t impact_type);
  WeaponRecord& proj_explosion(std::uint32_t kind);
  WeaponRecord& no_eject();
  WeaponRecord& force_normal_up();

  assets::zone::ZoneWeaponDef& record() { return record_; }
  assets::zone::ZoneWeaponNumbers& numbers() { return record_.numbers; }
  std::shared_ptr<const assets::zone::ZoneWeaponDef> shared() const;

 private:
  assets::zone::ZoneWeaponDef record_;
};

// A semi-automatic rifle: 30 rounds a clip, 90 to start, 180 at most.
WeaponRecord rifle(std::string_view name = "rifle_mp");
WeaponRecord pistol(std::string_view name = "pistol_mp");
// A clip-only, cookable frag grenade for the primary offhand.
WeaponRecord grenade(std::string_view name = "frag_grenade_mp");
WeaponRecord launcher(std::string_view name = "launcher_mp");
// A shotgun of eight pellets; a grenade launcher (a projectile weapon of the grenade class); a rocket
// launcher firing at 600 units a second.
WeaponRecord pellets(std::string_view name = "shotgun_mp");
WeaponRecord grenade_launcher(std::string_view name = "gl_mp");
WeaponRecord rocket(std::string_view name = "rpg_mp");
// A mounted machine gun: a bullet weapon of the turret class, full-auto every 100 ms, arcs of 30 up and
// down and 60 either side, a spread of 2 for its user.
WeaponRecord turret(std::string_view name = "mg_turret_mp");
// A rifle whose alternate mode is a grenade launcher under its barrel: the rifle and its alt-mode weapon.
std::vector<WeaponRecord> rifle_with_launcher(std::string_view rifle_name = "carbine_mp",
                                              std::string_view alt_name = "carbine_gl_mp");

// The five kinds above, the alternate pair as two records: six records.
std::vector<std::shared_ptr<const assets::zone::ZoneWeaponDef>> standard_weapons();

}  // namespace testkit
