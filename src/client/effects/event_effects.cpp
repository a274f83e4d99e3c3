/*
 * Turns one decoded entity event into client effects: handle_event visits the event variant and
 * hands it to the handler for its type. A handler picks an effect definition from an impact row,
 * the weapon's own references or the library, and passes it to a spawn helper working on
 * ClientEffects. That state carries the impact log, flesh count, blood timer and random sequence
 * from one event to the next. The flesh flag is set just before the spawn that takes it, so those
 * two steps have to stay together.
 */
#include "client/effects/event_effects.h"

#include <optional>
#include <string_view>
#include <type_traits>
#include <variant>

#include "client/effects/impact_rows.h"
#include "logging/log.h"
#include "sim/weapon/info.h"

namespace effects {
namespace {

using fx::operator+;
using fx::operator-;
using fx::operator*;

namespace z = assets::zone;
namespace roles = z::weapon_roles;
using Weapon = std::shared_ptr<const z::ZoneWeaponDef>;

constexpr std::string_view kNoBloodFlesh = "impacts/flesh_hit_noblood";
constexpr std::string_view kKnifeBlood = "impacts/flesh_hit_knife";
constexpr std::string_view kKnifeNoBlood = "impacts/flesh_hit_knife_noblood";
// Explosion kinds that leave no surface impact effect.
constexpr std::uint32_t kNoImpactExplosions[] = {2, 4};
constexpr fx::Vec3 kUp{0, 0, 1};

// The low 16 bits of the word are the weapon index, so 0x00030001 asks for weapon 1. Index 0, an
// unset resolver and an index the resolver does not know all give null, which callers have to test
// for.
Weapon resolve(const WeaponResolver& weapons, std::uint32_t word) {
  const auto index = static_cast<std::uint16_t>(word & 0xFFFF);
  if (index == 0 || !weapons) return nullptr;
  return weapons(index);
}

// A null weapon is looked up as impact type 0, so an unknown weapon and one without an impact type
// take the same path.
const z::ImpactFxEntry* weapon_row(const ClientEffects& state, const Weapon& weapon) {
  return impact_row(state.impact_table.get(), weapon ? weapon->numbers.impact_type : 0);
}

// Both sides are compared as int, so a negative local_client equals no entity; narrowed to 16
// bits, -1 would match entity 65535.
bool is_local(const ClientEffects& state, std::uint16_t entity) {
  return static_cast<int>(entity) == static_cast<int>(state.local_client);
}

void bullet_impact(ClientEffects& state, const events::BulletImpact& e, const WeaponResolver& weapons) {
  const std::uint8_t surface = e.hit.parameter;
  // The record is made before any return below, so the log also holds hits that show nothing:
  // those with flag0 set and those the blood limit drops.
  record_impact(state, {.source = e.source,
                        .time = state.now,
                        .position = e.hit.position,
                        .weapon = e.hit.weapon,
                        .no_effect = e.flag0,
                        .flesh_column = e.flag1,
                        .blood = state.blood,
                        .surface = surface,
                        .entity = e.entity,
                        .shooter = e.hit.other});
  // Leaves before the flesh count, so a hit with flag0 set changes nothing but the log.
  if (e.flag0) return;
  const bool flesh = surface == kFleshSurface;
  if (flesh) ++state.flesh_hits;
  const Weapon weapon = resolve(weapons, e.hit.weapon);
  // With a limit of 330 ms, flesh hits at 1000, 1100 and 1400 spawn at 1000 and 1400. A negative
  // last_blood_time means no earlier hit to measure from, and the 64-bit difference cannot
  // overflow. With blood off the limit does not apply.
  if (flesh && state.blood && state.blood_limit) {
    if (state.last_blood_time >= 0 &&
        static_cast<std::int64_t>(state.now) - state.last_blood_time < state.blood_limit_ms) {
      return;
    }
    // Stamped only for a hit that passes, so steady fire does not push the interval forward. It
    // happens before the row lookup, so a hit whose weapon has no row starts the interval too.
    state.last_blood_time = state.now;
  }
  std::string_view kind = flesh ? "bullet_impact_flesh" : "bullet_impact";
  fx::EffectDefRef def;
  // Without a row def stays null, and spawn_impact is still called with it.
  if (const z::ImpactFxEntry* row = weapon_row(state, weapon)) {
    if (flesh) {
      state.flesh_flag = true;
      // Flesh has several columns: flag1 picks column 2, otherwise column 0 is used.
      def = row_effect(*row, surface, e.flag1 ? 2 : 0);
      // The bloodless effect replaces an effect the row already has; a row with nothing for flesh
      // stays silent with blood off as well. The kind changes along with it, so the two are
      // counted apart.
      if (def && !state.blood) {
        def = fx::find_def(*state.system.library, kNoBloodFlesh);
        kind = "bullet_impact_noblood";
      }
    } else {
      def = row_effect(*row, surface, 0);
    }
  }
  spawn_impact(state, kind, def, e.hit.position, e.hit.forward);
}

// The weapon's row effect for the surface, flesh taking column 0; sets the flesh flag for the spawn.
fx::EffectDefRef row_effect_of(ClientEffects& state, const z::ImpactFxEntry* row, std::uint8_t surface) {
  // A missing row returns before the flag is written, so flesh_flag keeps its earlier value.
  if (row == nullptr) return nullptr;
  state.flesh_flag = surface == kFleshSurface;
  return row_effect(*row, surface, 0);
}

// Up to two effects start: the impact row's effect for the surface, then the weapon's own
// explosion. Both use the same normal, which is kUp when the weapon forces it.
void explosion(ClientEffects& state, const events::Explosion& e, const WeaponResolver& weapons) {
  const events::Hit& hit = e.hit;
  const Weapon weapon = resolve(weapons, hit.weapon);
  const fx::Vec3 normal = weapon && roles::force_normal_up(weapon->numbers) != 0 ? kUp : hit.forward;
  // A null weapon or one of the two listed kinds skips the surface effect and the flesh count with
  // it.
  if (weapon && weapon->numbers.proj_explosion != kNoImpactExplosions[0] &&
      weapon->numbers.proj_explosion != kNoImpactExplosions[1]) {
    if (hit.parameter == kFleshSurface) ++state.flesh_hits;
    const fx::EffectDefRef def = row_effect_of(state, weapon_row(state, weapon), hit.parameter);
    spawn_impact(state, "explosion_impact", def, hit.position, normal);
  }
  // Suppression holds back the weapon's own effect alone; the surface effect above has already
  // been spawned.
  if (e.suppress) return;
  spawn_impact(state, "explosion", weapon ? roles::proj_explosion_effect(weapon->refs) : nullptr, hit.position, normal);
}

void missile_bounce(ClientEffects& state, const events::MissileBounce& e, const WeaponResolver& weapons) {
  const events::Hit& hit = e.hit;
  // Counted before the weapon is resolved, so a bounce on flesh counts even when the weapon has no
  // data.
  if (hit.parameter == kFleshSurface) ++state.flesh_hits;
  const Weapon weapon = resolve(weapons, hit.weapon);
  const fx::EffectDefRef def = row_effect_of(state, weapon_row(state, weapon), hit.parameter);
  spawn_impact(state, "missile_bounce", def, hit.position, hit.forward);
}

// The surface effect comes from the fixed row kDudRow rather than from the weapon's impact type,
// so it needs no weapon. The weapon's own dud effect follows unless the event is suppressed.
void dud(ClientEffects& state, const events::Dud& e, const WeaponResolver& weapons) {
  const events::Hit& hit = e.hit;
  if (hit.parameter == kFleshSurface && !e.suppress) ++state.flesh_hits;
  // A suppressed dud reads as surface 0 whatever it lies on, and so is not counted as a flesh hit
  // either.
  const std::uint8_t surface = e.suppress ? 0 : hit.parameter;
  const fx::EffectDefRef def = row_effect_of(state, table_row(state.impact_table.get(), kDudRow), surface);
  spawn_impact(state, "dud", def, hit.position, hit.forward);
  if (e.suppress) return;
  const Weapon weapon = resolve(weapons, hit.weapon);
  spawn_impact(state, "dud", weapon ? roles::proj_dud_effect(weapon->refs) : nullptr, hit.position, hit.forward);
}

void play_fx(ClientEffects& state, const events::PlayFx& e) {
  if (const fx::EffectDefRef def = fx::find_def(*state.system.library, e.effect)) {
    // The event's axes as sent, not normalised.
    spawn_kind(state, "play_fx", def, {e.position, fx::Axes{e.forward, fx::cross(e.up, e.forward), e.up}});
    return;
  }
  // An empty name is logged at debug level and an unknown one as a warning; both are then added to
  // the missing names.
  if (e.effect.empty()) {
    static logging::dedup::DedupSite site;
    logging::debug(site, "unnamed", kTarget, "play_fx event without an effect name");
  } else {
    static logging::dedup::DedupSite site;
    logging::warn(site, "effect-missing", kTarget, "effect not in the library", {{"name", std::string_view(e.effect)}});
  }
  add_missing(state, e.effect);
}

// A shot of a player, a vehicle or a turret, as the effects read it.
struct Shot {
  fx::Vec3 origin{};
  fx::Vec3 angles{};
  std::uint16_t weapon = 0;
  std::uint16_t shooter = 0;
  // 0 takes the view from the shooter and attaches the effects, 1 has no view and rolls no tracer,
  // and any other value takes the view from second.
  std::uint16_t source_kind = 0;
  // Read only for source kinds other than 0 and 1; a turret shot passes its gunner here.
  std::uint16_t second = 0;
  bool alternative_eject = false;
};

// Chooses view or world effects, rolls for a tracer, finds the tag poses, then spawns flash and
// brass. The tracer roll does not depend on the poses or on whether the weapon has a flash.
void weapon_fire(ClientEffects& state, const Shot& shot, const WeaponResolver& weapons) {
  const Weapon weapon = resolve(weapons, shot.weapon);
  if (!weapon) {
    static logging::dedup::DedupSite site;
    logging::warn(site, "weapon_fire", kTarget, "fire event for a weapon with no data",
                  {{"weapon", static_cast<std::uint64_t>(shot.weapon)}});
    return;
  }
  // Stays empty for source kind 1, which therefore gets world effects.
  std::optional<std::uint16_t> decider;
  bool attach = false;
  if (shot.source_kind == 0) {
    decider = shot.shooter;
    attach = true;
  } else if (shot.source_kind != 1) {
    decider = shot.second;
  }
  const bool view = shot.source_kind != 1 && decider && is_local(state, *decider);

  const z::ZoneWeaponRefs& refs = weapon->refs;
  const fx::EffectDefRef& flash = view ? roles::view_flash_effect(refs) : roles::world_flash_effect(refs);
  const fx::EffectDefRef& eject = view ? roles::view_shell_eject_effect(refs) : roles::world_shell_eject_effect(refs);
  const fx::EffectDefRef& alternative = view ? roles::view_alt_eject_effect(refs) : roles::world_alt_eject_effect(refs);
  const float chance = view ? state.tracer.first_person_chance : state.tracer.chance;
  // The alternative brass needs both its view and its world effect, whichever one is shown. A
  // weapon with just the world one ejects its normal brass.
  fx::EffectDefRef brass =
      shot.alternative_eject && roles::view_alt_eject_effect(refs) && roles::world_alt_eject_effect(refs) ? alternative
                                                                                                          : eject;
  if (!state.brass || roles::no_eject(weapon->numbers) != 0) brass = nullptr;

  const sim::skel::Axes axes = sim::skel::angle_vectors(shot.angles);
  // next_random advances the shared sequence, so this roll must happen even at chance 0, or later
  // rolls would shift.
  if (shot.source_kind != 1 &&
      sim::weapon::weapon_info::weapon_type(weapon->numbers.weapon_type) == sim::weapon::WeaponType::Bullet) {
    // One number per roll, whether or not it shows a tracer.
    if (chance > next_random(state)) state.tracer_shots.push_back({shot.origin, shot.shooter, axes.forward});
  }

  // The poses are those of the shooter entity, not of the decider: for a turret the gunner picks
  // the effect and the turret places it.
  TagPlacement flash_pose = weapon_tag_pose(state, shot.shooter, kFlashTag);
  TagPlacement brass_pose = weapon_tag_pose(state, shot.shooter, kBrassTag);
  // The fallback needs both poses to be absent. If just one is missing, its effect is skipped
  // rather than placed by guess.
  if (flash_pose.present == 0 && brass_pose.present == 0) {
    // No model placed the tags this frame: where they sit on a held weapon, or the muzzle alone.
    const fx::Axes tag_axes{axes.forward, -axes.right, axes.up};
    if (shot.source_kind == 0) {
      // For an origin of (100, 0, 0) and zero angles the flash lands at (130, -6, -6) and the
      // brass at (112, -6, -5).
      flash_pose = {1, {tag_point(shot.origin, axes, 30, 6, -6), tag_axes}};
      brass_pose = {1, {tag_point(shot.origin, axes, 12, 6, -5), tag_axes}};
    } else {
      // brass_pose stays absent here, so such a shot ejects nothing.
      flash_pose = {1, {shot.origin, tag_axes}};
    }
  }
  if (flash && flash_pose.present != 0) {
    spawn_on_weapon(state, "muzzle_flash", flash, shot.shooter, kFlashTag, flash_pose.placement, attach);
  }
  if (brass && brass_pose.present != 0) {
    spawn_on_weapon(state, "shell_eject", brass, shot.shooter, kBrassTag, brass_pose.placement, attach);
  }
}

void eject_brass(ClientEffects& state, const events::EjectBrass& e, const WeaponResolver& weapons) {
  const Weapon weapon = resolve(weapons, e.weapon);
  if (!weapon) {
    static logging::dedup::DedupSite site;
    logging::warn(site, "eject_brass", kTarget, "brass event for a weapon with no data",
                  {{"weapon", static_cast<std::uint64_t>(e.weapon)}});
    return;
  }
  const std::uint16_t shooter = e.other;
  // There is no fallback placement as in weapon_fire: without a brass pose nothing is ejected.
  const TagPlacement pose = weapon_tag_pose(state, shooter, kBrassTag);
  const fx::EffectDefRef& def = is_local(state, shooter) ? roles::view_shell_eject_effect(weapon->refs)
                                                         : roles::world_shell_eject_effect(weapon->refs);
  if (state.brass && def && pose.present != 0) {
    spawn_on_weapon(state, "shell_eject", def, shooter, kBrassTag, pose.placement, true);
  }
}

void melee_hit(ClientEffects& state, const events::MeleeHit& e) {
  // The server raises the event for hits only; the code says whether the hit was a live player's flesh.
  const std::uint16_t attacker = e.other;
  // Knife effects belong to the local player's own view, so hits by other attackers stop here.
  if (!e.player || !is_local(state, attacker)) return;
  const fx::EffectDefRef def = fx::find_def(*state.system.library, state.blood ? kKnifeBlood : kKnifeNoBlood);
  if (!def) return;
  const TagPlacement pose = weapon_tag_pose(state, attacker, kKnifeTag);
  if (pose.present == 0) return;
  spawn_on_weapon(state, state.blood ? "knife_blood" : "knife_noblood", def, attacker, kKnifeTag, pose.placement, true);
}

}  // namespace

fx::Vec3 tag_point(const fx::Vec3& origin, const sim::skel::Axes& axes, float forward, float right, float up) {
  return origin + axes.forward * forward + axes.right * right + axes.up * up;
}

void handle_event(ClientEffects& state, const events::EntityEvent& event, const WeaponResolver& weapons) {
  // The last branch lists the event types that start nothing, so a type newly added to the variant
  // fails to compile until it is handled or listed.
  std::visit(
      [&]<class T>(const T& e) {
        if constexpr (std::is_same_v<T, events::BulletImpact>) {
          bullet_impact(state, e, weapons);
        } else if constexpr (std::is_same_v<T, events::Explosion>) {
          explosion(state, e, weapons);
        } else if constexpr (std::is_same_v<T, events::MissileBounce>) {
          missile_bounce(state, e, weapons);
        } else if constexpr (std::is_same_v<T, events::Dud>) {
          dud(state, e, weapons);
        } else if constexpr (std::is_same_v<T, events::PlayFx>) {
          play_fx(state, e);
        } else if constexpr (std::is_same_v<T, events::PlayFxOnTag>) {
          // Looked up once the entity's model is drawn.
          state.bolt_requests.push_back(
              {.effect = e.effect, .tag = e.tag, .entity = e.entity, .model_index = e.model_index});
        } else if constexpr (std::is_same_v<T, events::WeaponFire>) {
          // The braces fill Shot by position, so this list and the order of its fields must change
          // together.
          weapon_fire(state, {e.position, e.angles, e.weapon, e.shooter, e.source_kind, e.second, e.alternative_eject},
                      weapons);
        } else if constexpr (std::is_same_v<T, events::TurretFire>) {
          // e.index becomes second and so decides the view; the final false means a turret shot
          // uses no alternative brass.
          weapon_fire(state, {e.position, e.angles, e.weapon, e.other, e.source_kind, e.index, false}, weapons);
        } else if constexpr (std::is_same_v<T, events::EjectBrass>) {
          eject_brass(state, e, weapons);
        } else if constexpr (std::is_same_v<T, events::MeleeHit>) {
          melee_hit(state, e);
        } else {
          // Deaths, physics pushes and earthquakes are the game state's own.
          static_assert(std::is_same_v<T, events::PlayerDeath> || std::is_same_v<T, events::Physics> ||
                        std::is_same_v<T, events::Earthquake>);
        }
      },
      event);
}

}  // namespace effects
