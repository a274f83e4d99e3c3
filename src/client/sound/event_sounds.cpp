/*
 * Chooses sounds for what happens in the game. play_event_sounds takes a list of typed events and
 * sends each to a small function for its kind; play_entity_event takes a numbered code raised on
 * one entity and tries pickups, shots, the held weapon's own sounds and footsteps in a fixed
 * order. Weapon data comes from a lookup passed in by the caller, and a weapon it does not know
 * mostly means silence. Most sounds go out through the play functions on the shared state, while
 * footsteps ask the engine directly. Shots raised as codes also leave a record per entity in the
 * state.
 */
#include <algorithm>
#include <cmath>
#include <span>
#include <type_traits>

#include "client/sound/footsteps.h"
#include "client/sound/sound.h"

namespace sound {
namespace {

using Vec3 = std::array<float, 3>;

constexpr std::uint8_t kFireCode = 26;
constexpr std::uint8_t kLastShotCode = 27;
constexpr std::uint8_t kPickupCode = 9;
constexpr std::uint8_t kAmmoPickupCode = 10;
constexpr std::uint8_t kFoliageCode = 1;
constexpr std::uint8_t kStopWeaponSoundsCode = 2;
constexpr std::uint8_t kNightVisionOn = 64;
constexpr std::uint8_t kNightVisionOff = 65;
constexpr std::uint32_t kRocketImpact = 7;
constexpr std::uint32_t kGrenadeImpact = 6;

Vec3 sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
float dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 along(const Vec3& s, const Vec3& u, float t) { return {s[0] + u[0] * t, s[1] + u[1] * t, s[2] + u[2] * t}; }

// Entities in the events are unsigned 16-bit numbers, so the default of -1 cannot be taken for one
// of them.
PlayParams at(const Vec3& position, std::int32_t entity = -1) { return {.position = position, .entity = entity}; }

// An empty name in the weapon data means that the weapon has no sound of that kind.
bool named(std::string_view name) { return !name.empty(); }

// Null both for a lookup that is not set and for a weapon it does not know, so callers need one
// check.
const WeaponSounds* find_weapon(const WeaponSoundLookup& weapons, std::uint16_t index) {
  return weapons ? weapons(index) : nullptr;
}

// Types without a prefix make no bullet sound; 6 and 7 are dealt with in `explosion`.
std::optional<std::string_view> impact_prefix(std::uint32_t impact_type) {
  switch (impact_type) {
    case 1: return "bullet_small";
    case 2: return "bullet_large";
    case 3: return "bullet_ap";
    case 4: return "bulletspray_small";
    default: return std::nullopt;
  }
}

// The closest approach of the bullet's path must lie at least 64 units from both ends and within 140 units
// of the listener; the whiz then plays 16 units before it.
void whizby(SoundState& state, const Vec3& shooter, const Vec3& impact) {
  // With the shooter at (0, 0, 0), the impact at (1000, 0, 0) and the listener at (500, 100, 0), t
  // is 500 and the closest point (500, 0, 0). Its squared distance of 10,000 is within 140
  // squared, 19,600, so the whiz plays at (484, 0, 0).
  const Vec3 d = sub(impact, shooter);
  const float length = std::sqrt(dot(d, d));
  // Keeps the division below away from zero; the negated form also turns away a NaN length.
  if (!(length >= 1.0f)) return;
  const Vec3 u{d[0] / length, d[1] / length, d[2] / length};
  const float t = dot(sub(state.listener_origin, shooter), u);
  // t is negative for a listener behind the shooter, which the first test drops. A path shorter
  // than 128 units cannot pass both tests.
  if (t < kWhizbyEndMargin || t + kWhizbyEndMargin > length) return;
  const Vec3 closest = along(shooter, u, t);
  const Vec3 off = sub(closest, state.listener_origin);
  if (dot(off, off) > kWhizbyDistance * kWhizbyDistance) return;
  // t is at least 64 here, so going back 16 units still leaves the sound in front of the shooter.
  play_alias(state, "whizby", at(along(shooter, u, t - kWhizbyLead)));
}

void bullet_impact(SoundState& state, const events::BulletImpact& e, const WeaponSoundLookup& weapons,
                   const EntityPositionLookup& positions) {
  const WeaponSounds* weapon = find_weapon(weapons, e.hit.weapon);
  if (weapon == nullptr) return;
  const std::optional<std::string_view> prefix = impact_prefix(weapon->impact_type);
  if (!prefix) return;
  // The event's first flag marks the hole where a bullet leaves a surface it went through.
  if (e.flag0) {
    // The exit hole returns before the whiz, so only an impact that is not an exit can cause one.
    play_surface_alias(state, std::string(*prefix) + "_exit", e.hit.parameter, e.hit.position);
    return;
  }
  play_surface_alias(state, *prefix, e.hit.parameter, e.hit.position);
  if (!positions) return;
  // The shooter's position may be unknown; the impact has been played by then and only the whiz is
  // left out.
  if (const std::optional<Vec3> shooter = positions(e.hit.other)) {
    whizby(state, *shooter, e.hit.position);
  }
}

void explosion(SoundState& state, const events::Hit& hit, const WeaponSoundLookup& weapons) {
  const WeaponSounds* weapon = find_weapon(weapons, hit.weapon);
  if (weapon == nullptr) return;
  // Kinds 2 and 4 skip the sound for the surface but not the weapon's own explosion below. For
  // other kinds both may play.
  if (weapon->explosion_kind != 2 && weapon->explosion_kind != 4) {
    if (weapon->impact_type == kRocketImpact) play_surface_alias(state, "rocket_explode", hit.parameter, hit.position);
    if (weapon->impact_type == kGrenadeImpact) play_surface_alias(state, "grenade_explode", hit.parameter, hit.position);
  }
  if (named(weapon->explosion)) play_alias(state, weapon->explosion, at(hit.position));
}

void dud(SoundState& state, const events::Dud& e, const WeaponSoundLookup& weapons) {
  // The dud of a resting grenade is silent.
  if (e.suppress) return;
  // Plays before the weapon is looked up, so an unknown weapon still makes the surface sound.
  play_surface_alias(state, "bullet_large", e.hit.parameter, e.hit.position);
  const WeaponSounds* weapon = find_weapon(weapons, e.hit.weapon);
  if (weapon != nullptr && named(weapon->dud)) play_alias(state, weapon->dud, at(e.hit.position));
}

void bounce(SoundState& state, const events::Hit& hit, const WeaponSoundLookup& weapons) {
  const WeaponSounds* weapon = find_weapon(weapons, hit.weapon);
  // `parameter` comes from the event and indexes the bounce names, so a value past the end has to
  // be turned away first.
  if (weapon == nullptr || hit.parameter >= weapon->bounce.size()) return;
  const std::string& alias = weapon->bounce[hit.parameter];
  if (named(alias)) play_alias(state, alias, at(hit.position));
}

void fire(SoundState& state, const Vec3& position, std::uint16_t weapon_index, std::uint16_t entity, bool local,
          bool last_shot, const WeaponSoundLookup& weapons) {
  const WeaponSounds* weapon = find_weapon(weapons, weapon_index);
  // Stays null for an unknown weapon or one without a definition and is passed on like that;
  // nothing plays unless a name comes back.
  const auto* definition = weapon != nullptr ? weapon->definition.get() : nullptr;
  const std::optional<std::string> alias = weapon_alias_name(definition, last_shot ? kLastShotCode : kFireCode, local);
  if (alias) play_alias(state, *alias, at(position, entity));
}

void melee(SoundState& state, const events::MeleeHit& e, const WeaponSoundLookup& weapons) {
  const bool body = e.player;
  // With this flag set the knife names are used and the weapon is not looked up at all.
  const bool knife = e.parameter_set;
  std::string_view alias;
  if (knife) {
    alias = body ? "melee_knife_hit_body" : "melee_knife_hit_other";
  } else {
    const WeaponSounds* weapon = find_weapon(weapons, e.weapon);
    // Entry 0 is for hitting a body, 1 for anything else. The view points into the weapon's data,
    // which has to last until the play below.
    const std::string_view own = weapon != nullptr ? std::string_view(weapon->melee_hit[body ? 0 : 1]) : std::string_view{};
    // The weapon's own name comes first, then a general one for the same kind of target.
    alias = named(own) ? own : body ? std::string_view("melee_hit") : std::string_view("melee_hit_other");
  }
  play_alias(state, alias, at(e.position));
}

bool local_entity_is(const SoundState& state, std::uint16_t entity) { return state.local_entity == entity; }

// Code 2's parameter names the group of the weapon's stoppable sounds: the voices that codes 15 to 18 start by
// name.
constexpr std::uint8_t kFirstGroup[] = {15, 16};
constexpr std::uint8_t kSecondGroup[] = {17};
constexpr std::uint8_t kThirdGroup[] = {18};
// An unlisted parameter gives an empty span, so the caller's loop stops nothing. The arrays are
// static, so the spans stay valid.
std::span<const std::uint8_t> stop_group(std::uint8_t parameter) {
  switch (parameter) {
    case 7:
    case 8: return kFirstGroup;
    case 9:
    case 10: return kSecondGroup;
    case 11: return kThirdGroup;
    default: return {};
  }
}

// Each list in the choice is a sound of its own, with names in order of preference; one event can
// therefore start several voices.
void play_footsteps(SoundState& state, const EntityEventContext& context, const PlayParams& params, std::uint8_t code,
                    std::uint8_t parameter) {
  const AliasChoice choice = footstep_alias(code, parameter, context.local, context.quiet);
  for (std::size_t i = 0; i < choice.lists.size(); ++i) {
    // Turning footsteps off silences only the first list of codes 72 to 75; their further lists
    // and all other codes still play.
    if (i == 0 && code >= 72 && code <= 75 && !state.footsteps) continue;
    audio::AudioEngine* engine = ready_engine(state);
    if (engine == nullptr) {
      // Counted once per list, since each could have started one voice.
      state.plays_before_ready += 1;
      continue;
    }
    // Takes the first name the bank has. If it has none, the list is skipped without trying to
    // play a missing alias.
    const auto found = std::ranges::find_if(choice.lists[i], [&](const std::string& name) {
      return audio::bank::has_alias(engine->bank, name);
    });
    if (found == choice.lists[i].end()) continue;
    audio::engine::play_alias(*engine, *found,
                              {.origin = params.position, .entity = params.entity, .volume = params.volume});
  }
}

}  // namespace

void play_event_sounds(SoundState& state, std::span<const events::EntityEvent> list, const WeaponSoundLookup& weapons,
                       const EntityPositionLookup& positions) {
  for (const events::EntityEvent& event : list) {
    std::visit(
        [&](const auto& e) {
          using T = std::decay_t<decltype(e)>;
          // `if constexpr` is needed because the event types have different members; with a plain
          // `if` each branch would have to compile for every type. A type without a branch makes
          // no sound.
          if constexpr (std::is_same_v<T, events::BulletImpact>) {
            bullet_impact(state, e, weapons, positions);
          } else if constexpr (std::is_same_v<T, events::Explosion>) {
            explosion(state, e.hit, weapons);
          } else if constexpr (std::is_same_v<T, events::Dud>) {
            dud(state, e, weapons);
          } else if constexpr (std::is_same_v<T, events::MissileBounce>) {
            bounce(state, e.hit, weapons);
          } else if constexpr (std::is_same_v<T, events::WeaponFire>) {
            // A player's own shot is the local player's when the shooter is; a vehicle's never is.
            const bool local = e.source_kind == 0 && local_entity_is(state, e.shooter);
            // `alternative_eject` selects the last-shot code instead of the normal one.
            fire(state, e.position, e.weapon, e.shooter, local, e.alternative_eject, weapons);
          } else if constexpr (std::is_same_v<T, events::TurretFire>) {
            // The voice belongs to `other`, while `index` decides whether it is the local
            // player's. A turret never uses the last-shot code.
            fire(state, e.position, e.weapon, e.other, local_entity_is(state, e.index), false, weapons);
          } else if constexpr (std::is_same_v<T, events::MeleeHit>) {
            melee(state, e, weapons);
          }
        },
        event);
  }
}

// The order of the checks matters: pickups and shots return early, and a code that the held weapon
// has a name for ends there, so foliage, the stop code and footsteps are reached only without such
// a name.
void play_entity_event(SoundState& state, const EntityEventContext& context, std::uint8_t code, std::uint8_t parameter,
                       std::uint8_t sequence) {
  const Vec3 raised{context.origin[0], context.origin[1], context.origin[2] + kEventSoundRaise};
  // Local sounds carry no position and so play at the listener; others play above the entity's
  // origin.
  PlayParams params{.position = context.local ? std::nullopt : std::optional<Vec3>(raised), .entity = context.entity};
  const assets::zone::ZoneWeaponDef* held = context.held.get();

  if (code == kPickupCode || code == kAmmoPickupCode) {
    // For the pickup codes the parameter is the weapon's index, so the item picked up decides, not
    // the weapon held.
    const WeaponSounds* weapon = find_weapon(context.weapons, parameter);
    if (weapon == nullptr) return;
    // Entry 1 is for the local player, 0 for others.
    const std::string& alias = (code == kPickupCode ? weapon->pickup : weapon->ammo_pickup)[context.local ? 1 : 0];
    if (named(alias)) play_alias(state, alias, params);
    return;
  }
  if (code == kFireCode || code == kLastShotCode) {
    // The record is stored even if no alias was found or the play failed; without an alias it
    // keeps its default status and value.
    FireRecord record{.sequence = sequence};
    if (const std::optional<std::string> alias = weapon_alias_name(held, code, context.local)) {
      std::tie(record.status, record.value) = play_alias_with(state, *alias, params);
    }
    // Replaces the entity's earlier record, so only the latest shot is kept.
    state.fire_records.insert_or_assign(context.entity, record);
    return;
  }
  if ((code == kNightVisionOn || code == kNightVisionOff) && context.local) {
    // These are positions in named_refs, not event codes, although the shot codes have the same
    // numbers.
    const std::size_t own = code == kNightVisionOn ? 26 : 27;
    const bool weapon_names_it = held != nullptr && own < held->refs.named_refs.size() && held->refs.named_refs[own] &&
                                 !held->refs.named_refs[own]->empty();
    // The general sound plays if the weapon names none of its own or if `night_vision` is set.
    // There is no return, so the weapon's sound can still follow below.
    if (!weapon_names_it || context.night_vision) {
      play_alias(state, code == kNightVisionOn ? "item_nightvision_on" : "item_nightvision_off", {});
    }
  }
  if (const std::optional<std::string> alias = weapon_alias_name(held, code, context.local)) {
    PlayParams weapon_params = params;
    // Marks the voices of codes 15 to 18, which code 2 later stops by entity and alias name.
    weapon_params.named = code >= 15 && code <= 18;
    play_alias(state, *alias, weapon_params);
    return;
  }
  if (code == kFoliageCode) {
    play_alias(state, "movement_foliage", params);
  } else if (code == kStopWeaponSoundsCode) {
    // Parameter 8, for example, selects codes 15 and 16: each is turned into a name by the same
    // lookup that started the voice, and this entity's voices under that name are stopped.
    for (const std::uint8_t group_code : stop_group(parameter)) {
      const std::optional<std::string> name = weapon_alias_name(held, group_code, context.local);
      if (!name) continue;
      // Without an engine there is no voice to stop, and the event is not added to the count of
      // early plays.
      if (audio::AudioEngine* engine = ready_engine(state)) {
        audio::engine::stop_entity_alias_voices(*engine, context.entity, *name);
      }
    }
  } else {
    // Codes without a branch of their own end here too; whether they sound depends on the lists
    // that footstep_alias returns.
    play_footsteps(state, context, params, code, parameter);
  }
}

}  // namespace sound
