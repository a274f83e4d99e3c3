/*
 * Deals damage and carries out player deaths. For a player, damage() only works out the amount and
 * queues the script's damage callback; finish_player_damage() is the step that takes the health,
 * and it leads to the last stand or to player_die(). Other entities lose their health in damage()
 * itself. radius_damage() and flashbang() walk the entities and ask can_damage() how much of each
 * is exposed. Notifies can run script code that changes or frees entities, so state needed
 * afterwards is either saved before the notify or looked up again.
 */
#include "server/game/combat.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "server/core/cvar.h"
#include "server/game/entity.h"
#include "server/game/tempev/tempev.h"
#include "util/check.h"
#include "util/saturate.h"

namespace server::combat {
namespace {

using game::GameContext;

// The first three are bits of an entity's flags and the kMove ones are bits of a player's
// move_flags, so equal values such as 0x1 do not clash.
constexpr std::uint32_t kGodMode = 0x1;
constexpr std::uint32_t kDemigod = 0x2;
constexpr std::uint32_t kEntityNoKnockback = 0x8;
constexpr std::uint32_t kMoveProne = 0x1;
constexpr std::uint32_t kMoveCrouched = 0x2;
constexpr std::uint32_t kMoveKnockback = 0x100;
// player_die() sets this move type, and both damage functions refuse a player who has it.
constexpr std::uint8_t kDeadType = 7;
constexpr std::int32_t kLowestHealth = -999;
constexpr float kPi = 3.14159265358979323846f;

// Callers compute in 64 bits and narrow here: 80 minus -2147483648 is 2147483728, which becomes
// 2147483647 instead of wrapping to a negative health.
std::int32_t clamp_to_int(std::int64_t v) {
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}
std::int32_t saturating_sub(std::int32_t a, std::int32_t b) { return clamp_to_int(std::int64_t{a} - b); }
std::int32_t saturating_add(std::int32_t a, std::int32_t b) { return clamp_to_int(std::int64_t{a} + b); }

// The dead move type is not among these, which is what makes a second death of the same player do
// nothing.
bool can_die(std::uint8_t type) { return type == 0 || type == 1 || type == 6; }

Vec3 normalized(const Vec3& v) {
  const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  // A zero vector stays zero instead of turning into NaNs, so callers may pass a point that
  // coincides with the target.
  if (length == 0.0f) return {};
  return {v[0] / length, v[1] / length, v[2] / length};
}

gsc::Value vector_value(const Vec3& v) { return gsc::Value::make_vector(v[0], v[1], v[2]); }
gsc::Value optional_vector(const std::optional<Vec3>& v) { return v ? vector_value(*v) : gsc::Value(); }

Vec3 sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
float dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

bool in_game_and_playing(const Server& server, std::uint16_t n) {
  // This test must come first, because it guards the index into the clients below.
  if (!game::is_client_number(server, n)) return false;
  const GameClient& c = server.level.clients[n];
  return c.connection_state == GameClient::kInGame && c.session_state == GameClient::kPlaying;
}

// The yaw of a direction in degrees, 0 for a vertical one.
float yaw_of(const Vec3& v) {
  if (v[0] == 0.0f && v[1] == 0.0f) return 0.0f;
  float yaw = std::atan2(v[1], v[0]) * 180.0f / kPi;
  // atan2 gives angles from -180 to 180, so a direction along negative y comes out as -90 and is
  // returned as 270.
  if (yaw < 0.0f) yaw += 360.0f;
  return yaw;
}

float wrap360(float angle) {
  angle = std::fmod(angle, 360.0f);
  // fmod keeps the sign of its input: -30 stays -30 and needs the added turn to become 330.
  return angle < 0.0f ? angle + 360.0f : angle;
}

// Sorts the direction into one of four 90-degree sectors around the view yaw, which is first cut
// to whole degrees. A view yaw of 90.7 counts as 90, so a direction with yaw 270 lies 180 away and
// gives 1. Lower edges belong to their sector: exactly 45 is 2, and 315 up to 45 is 0.
std::uint8_t direction_byte(float view_yaw, const Vec3& direction) {
  const float y = std::trunc(wrap360(view_yaw));
  const float d = wrap360(yaw_of(direction) - y);
  if (d >= 45.0f && d < 135.0f) return 2;
  if (d >= 135.0f && d < 225.0f) return 1;
  if (d >= 225.0f && d < 315.0f) return 3;
  return 0;
}

}  // namespace

std::string_view means_of_death_name(std::uint8_t number) {
  ORVIK_CHECK(number < kMeansOfDeath.size(), "means of death beyond the list");
  return kMeansOfDeath[number];
}

std::string_view hit_location_name(std::uint8_t number) {
  ORVIK_CHECK(number < kHitLocations.size(), "hit location beyond the list");
  return kHitLocations[number];
}

// The match is exact, including case, and the number returned is the position in the list, so
// means_of_death_name() turns it back into the same name.
std::optional<std::uint8_t> parse_means_of_death(std::string_view name) {
  const auto it = std::ranges::find(kMeansOfDeath, name);
  if (it == kMeansOfDeath.end()) return std::nullopt;
  return static_cast<std::uint8_t>(it - kMeansOfDeath.begin());
}

std::optional<std::uint8_t> parse_hit_location(std::string_view name) {
  const auto it = std::ranges::find(kHitLocations, name);
  if (it == kHitLocations.end()) return std::nullopt;
  return static_cast<std::uint8_t>(it - kHitLocations.begin());
}

float location_multiplier(const GameContext& ctx, std::uint16_t weapon, std::uint8_t location) {
  // A location outside the tables returns here, before either table is indexed, and leaves the
  // damage unscaled.
  if (location >= game::kHitLocationCount) return 1.0f;
  // Weapon 0 and weapons without a table of their own use the game's default multipliers.
  if (weapon != 0) {
    if (const auto* table = ctx.game.hooks->bullet_location_multipliers(weapon)) return (*table)[location];
  }
  return ctx.game.default_multipliers[location];
}

// Handles one hit on one entity. The player branch ends by queuing a script call and changes no
// health; the branch for everything else applies the damage at once and sends the notifies itself.
void damage(GameContext& ctx, std::uint16_t target, const DamageArgs& args) {
  Server& server = ctx.server;
  if (!game::entity_in_use(server, target)) return;
  LevelState& level = server.level;
  if (level.entities[target].kind == EntityKind::Player) {
    // Helicopter hits are counted before the checks below, so a hit that is then refused still
    // counts.
    if (args.attacker && game::entity_in_use(server, *args.attacker) && level.entities[*args.attacker].is_helicopter) {
      ++level.counters.vehicle_damage;
    }
    // For players a damage of 0 or less is dropped, whereas the branch for other entities raises
    // it to 1.
    if (!game::is_client_number(server, target) || level.entities[target].takes_damage != 1 || args.damage <= 0) return;
    const GameClient& client = level.clients[target];
    if (client.noclip || client.ufo || client.connection_state != GameClient::kInGame || client.ps.move_type == kDeadType) {
      return;
    }
    std::uint16_t weapon = args.weapon;
    if (weapon == 0) {
      // The attacker is consulted only when there is no inflictor. An inflictor that is not a
      // client, such as a projectile, leaves the weapon at 0.
      const std::optional<std::uint16_t> holder = args.inflictor ? args.inflictor : args.attacker;
      if (holder && game::is_client_number(server, *holder)) weapon = ctx.game.hooks->held_weapon(server, *holder);
    }
    std::int32_t amount = args.damage;
    // Melee damage ignores the hit location. Otherwise 40 points at a multiplier of 1.5 become 60,
    // and a multiplier of 0 still leaves 1 point.
    if (args.means_of_death != kModMelee) {
      const float scaled = static_cast<float>(amount) * location_multiplier(ctx, weapon, args.hit_location);
      amount = std::max(1, util::saturating_int(scaled));
    }
    // Without a script callback a hit on a player ends here, since nothing in this function takes
    // the health itself.
    if (!ctx.game.callbacks.player_damage) return;
    std::vector<gsc::Value> call_args;
    call_args.reserve(10);
    // The order of these ten values is the parameter order the script function sees, so it can't
    // be changed on this side alone.
    call_args.push_back(game::entity_or_undefined(ctx, args.inflictor));
    call_args.push_back(game::entity_or_undefined(ctx, args.attacker));
    call_args.push_back(gsc::Value::make_int(amount));
    call_args.push_back(gsc::Value::make_int(args.flags));
    call_args.push_back(gsc::value::new_string(means_of_death_name(args.means_of_death)));
    call_args.push_back(gsc::value::new_string(ctx.game.hooks->weapon_name(weapon)));
    call_args.push_back(optional_vector(args.point));
    call_args.push_back(optional_vector(args.direction));
    call_args.push_back(gsc::value::new_string(hit_location_name(std::min<std::uint8_t>(args.hit_location, 18))));
    call_args.push_back(gsc::Value::make_int(args.time_offset));
    // The call is only queued, so the player's health is still unchanged when this function
    // returns.
    ctx.calls.push_back({.arguments = std::move(call_args), .self = target, .function = *ctx.game.callbacks.player_damage});
    return;
  }

  GameEntity& entity = level.entities[target];
  if (entity.takes_damage == 0 || (entity.flags & kGodMode) != 0) return;
  const std::int32_t d = std::max(args.damage, 1);
  const std::int32_t h = entity.health;
  // A demi-god is left with 1 health: at health 5 a hit of 10 would give -5, so 4 is applied
  // instead. The scripts are then told 4, not 10.
  const std::int32_t applied = (entity.flags & kDemigod) != 0 && saturating_sub(h, d) < 1 ? h - 1 : d;
  entity.health = saturating_sub(h, applied);
  // Read before the notify, because the entity may be gone by the time the last line needs the
  // answer.
  const bool is_damage_trigger = entity.classname == "trigger_damage";
  // Damage without an attacker is credited to the world entity.
  const std::uint16_t attacker = args.attacker.value_or(kWorldEntity);
  const gsc::Value attacker_value = game::entity_or_undefined(ctx, attacker);
  const gsc::Value damage_args[] = {gsc::Value::make_int(applied),
                                    attacker_value,
                                    vector_value(args.direction.value_or(Vec3{})),
                                    vector_value(args.point.value_or(Vec3{})),
                                    gsc::value::new_string(means_of_death_name(args.means_of_death)),
                                    gsc::value::new_string(""),
                                    gsc::value::new_string(""),
                                    gsc::value::new_string(""),
                                    gsc::Value::make_int(args.flags)};
  game::notify(ctx, target, "damage", damage_args);
  // Found again: the notify's threads may have changed or freed the entity.
  if (game::entity_in_use(server, target) && level.entities[target].health <= 0) {
    // The floor is applied before the death notify, so scripts waiting for it never see a health
    // below -999 from this hit.
    level.entities[target].health = std::max(level.entities[target].health, kLowestHealth);
    const gsc::Value death_args[] = {game::entity_or_undefined(ctx, attacker)};
    game::notify(ctx, target, "death", death_args);
  }
  // The hook gets the applied amount and runs after both notifies, whether or not the entity died.
  if (is_damage_trigger) ctx.game.hooks->hit_damage_trigger(server, target, attacker, applied, args.means_of_death);
}

// Applies a hit to a player in a fixed order: knockback, god mode, damage timer and direction,
// health, then last stand or death. Only a number that is no client is an error; a hit that is
// ignored returns success just like one that lands.
std::expected<void, std::string> finish_player_damage(GameContext& ctx, std::uint16_t n, const DamageArgs& args) {
  Server& server = ctx.server;
  if (!game::is_client_number(server, n)) return std::unexpected(fmt::format("entity {} is not a player", n));
  LevelState& level = server.level;
  {
    // The client and entity references end with this block. The code after it looks the player up
    // afresh around the notify.
    GameClient& client = level.clients[n];
    // Hits are ignored while the last stand runs. Once its end time is reached they count again,
    // and because last_stand is still set the next fatal one skips the branch that grants it and
    // kills.
    if (client.last_stand && client.last_stand_end > level.level_time) return {};
    const std::int32_t c = args.damage;
    if (c <= 0 || client.ps.move_type == kDeadType) return {};
    ORVIK_CHECK(game::entity_in_use(server, n), "player damage without the player's entity");
    GameEntity& entity = level.entities[n];
    const Vec3 direction = args.direction ? normalized(*args.direction) : Vec3{};

    // Knockback comes before the god mode return, so a player in god mode is still pushed.
    if ((entity.flags & kEntityNoKnockback) == 0 && (args.flags & kNoKnockback) == 0) {
      // A standing player hit for 100 gets a kick of 30; with g_knockback at 1000 that adds 1000 *
      // 30 / 250 = 120 to the velocity. The same hit gives 15 when crouched and 2 when prone.
      const float scale = (client.ps.move_flags & kMoveProne) != 0      ? 0.02f
                          : (client.ps.move_flags & kMoveCrouched) != 0 ? 0.15f
                                                                        : 0.3f;
      const std::int32_t k = util::saturating_int(static_cast<float>(c) * scale);
      if (k != 0) {
        const std::int32_t kick = std::min(k, 60);
        const float push = cvar::get_float(server.cvars, "g_knockback") * static_cast<float>(kick) / 250.0f;
        for (int axis = 0; axis < 3; ++axis) client.ps.velocity[axis] += direction[axis] * push;
        // A move time already running is neither extended nor restarted. Otherwise a kick of 30
        // sets 60, and small kicks are raised to 50.
        if (client.ps.move_time == 0) {
          client.ps.move_time = std::clamp(2 * kick, 50, 200);
          client.ps.move_flags |= kMoveKnockback;
        }
      }
    }
    if ((entity.flags & kGodMode) != 0) return {};

    const std::int32_t per_point =
        util::saturating_int(cvar::get_float(server.cvars, "player_dmgtimer_timePerPoint") * static_cast<float>(c));
    // The timer and its length are the player state's: movement runs the timer down, the animation choice
    // stumbles and flinches within its first 500 ms, and the player's entity state carries both.
    const std::int32_t v = saturating_add(per_point, client.ps.damage_timer);
    client.ps.damage_timer = client.ps.unsent_counter =
        std::min(util::saturating_int(cvar::get_float(server.cvars, "player_dmgtimer_maxTime")), v);
    // 0 also stands for a hit without direction, so the flag set below is what tells it from a hit
    // in sector 0.
    client.damage_direction = args.direction ? direction_byte(client.ps.view_angles[1], direction) : 0;
    // This sums the full damage of the hit; the demi-god reduction is worked out further down and
    // does not lower it.
    client.damage_total = saturating_add(client.damage_total, c);
    client.last_damage_without_direction = !args.direction;
    client.last_damage_direction = direction;
  }

  const std::int32_t h = level.entities[n].health;
  const std::int32_t c = args.damage;
  const std::int32_t applied = (level.entities[n].flags & kDemigod) != 0 && saturating_sub(h, c) < 1 ? h - 1 : c;
  const std::int32_t left = saturating_sub(h, applied);
  // Health is stored before the notify, so threads it wakes already see the new value.
  level.entities[n].health = left;
  const gsc::Value damage_args[] = {gsc::Value::make_int(applied), game::entity_or_undefined(ctx, args.attacker)};
  game::notify(ctx, n, "damage", damage_args);
  // The decision uses the value computed before the notify, so health that a script gives back
  // during it does not stop the death.
  if (left >= 1) return {};

  GameClient& client = level.clients[n];
  // The perk reaches the record by the console's perk command and the player state by the scripts' setperk:
  // either gives the last stand.
  const std::uint32_t perks = client.perks | client.ps.perks;
  // The first fatal hit on a player with the perk starts the last stand instead of a death. The
  // function returns without dying even when there is no callback to queue, and health stays at
  // the value the hit left.
  if (!client.last_stand && (perks & GameClient::kPerkLastStand) != 0) {
    client.last_stand = true;
    client.last_stand_end = saturating_add(level.level_time, kLastStandMs);
    if (ctx.game.callbacks.player_last_stand) {
      ctx.calls.push_back(
          {.arguments = killed_args(ctx, args, applied), .self = n, .function = *ctx.game.callbacks.player_last_stand});
    }
    return {};
  }
  if (game::entity_in_use(server, n)) level.entities[n].health = std::max(level.entities[n].health, kLowestHealth);
  player_die(ctx, n, args, applied);
  return {};
}

// Builds the nine values shared by the last stand and killed callbacks. The last one is the death
// animation's length: it stays 0 for the last stand, and player_die() overwrites it.
std::vector<gsc::Value> killed_args(GameContext& ctx, const DamageArgs& args, std::int32_t damage) {
  std::vector<gsc::Value> values;
  values.reserve(9);
  values.push_back(game::entity_or_undefined(ctx, args.inflictor));
  values.push_back(game::entity_or_undefined(ctx, args.attacker));
  values.push_back(gsc::Value::make_int(damage));
  values.push_back(gsc::value::new_string(means_of_death_name(args.means_of_death)));
  values.push_back(gsc::value::new_string(ctx.game.hooks->weapon_name(args.weapon)));
  values.push_back(optional_vector(args.direction));
  values.push_back(gsc::value::new_string(hit_location_name(args.hit_location)));
  values.push_back(gsc::Value::make_int(args.time_offset));
  values.push_back(gsc::Value::make_int(0));
  return values;
}

void ensure_player_hit_model(GameContext& ctx) {
  // The model is loaded at the first death that needs it and kept. If the load yields nothing, the
  // next death tries again.
  if (!ctx.game.player_hit_model) ctx.game.player_hit_model = ctx.game.hooks->load_player_hit_model(ctx.server);
}

// Runs a player's death once, from the item drop to the corpse. The dead move type is set before
// any notify or queued call, so a second death started from one of them returns at the checks on
// top.
void player_die(GameContext& ctx, std::uint16_t n, const DamageArgs& args, std::int32_t damage) {
  Server& server = ctx.server;
  if (!game::is_client_number(server, n)) return;
  LevelState& level = server.level;
  // Items are dropped while the player still counts as alive. The state is tested again on the
  // next line, so a death that happened inside the hook is not run twice.
  if (can_die(level.clients[n].ps.move_type)) ctx.game.hooks->drop_items(ctx, n, args.means_of_death == kModSuicide);
  if (!can_die(level.clients[n].ps.move_type)) return;
  level.clients[n].ps.move_type = kDeadType;
  level.clients[n].ps.weapon_state = 0;
  ++level.counters.deaths;

  const Vec3 direction = args.direction ? normalized(*args.direction) : Vec3{};
  const Vec3 origin = game::entity_in_use(server, n) ? level.entities[n].origin : Vec3{};
  tempev::player_death(level.temp_events, level.level_time, origin, n, direction);

  const std::uint8_t mod = args.means_of_death;
  // A self-kill never counts as a kill. It counts as a frag suicide only when the means is one of
  // the five listed numbers and the weapon name starts with "frag_".
  if (args.attacker == n) {
    const std::string_view weapon = ctx.game.hooks->weapon_name(args.weapon);
    const bool explosive = mod == 3 || mod == 4 || mod == 5 || mod == 6 || mod == 14;
    if (explosive && weapon.size() > 4 && weapon.starts_with("frag_")) ++level.counters.frag_suicides;
  } else if (args.attacker && game::entity_in_use(server, *args.attacker) &&
             level.entities[*args.attacker].kind == EntityKind::Player && game::is_client_number(server, *args.attacker)) {
    ++level.counters.kills;
  }

  const gsc::Value death_args[] = {game::entity_or_undefined(ctx, args.attacker)};
  game::notify(ctx, n, "death", death_args);

  std::vector<gsc::Value> values = killed_args(ctx, args, damage);
  ensure_player_hit_model(ctx);
  // The default length holds both when there is no hit model and when the hook can't name a
  // length.
  std::int32_t duration = kDefaultDeathAnimMs;
  if (ctx.game.player_hit_model) duration = ctx.game.hooks->death_anim_ms(server, n).value_or(kDefaultDeathAnimMs);
  values.back() = gsc::Value::make_int(duration);
  if (ctx.game.callbacks.player_killed) {
    ctx.calls.push_back({.arguments = std::move(values), .self = n, .function = *ctx.game.callbacks.player_killed});
  }

  // The corpse turns towards the attacker if that is someone other than the victim and the world,
  // and otherwise towards the inflictor under the same rule.
  std::optional<std::uint16_t> killer;
  if (args.attacker && *args.attacker != n && *args.attacker != kWorldEntity) {
    killer = args.attacker;
  } else if (args.inflictor && *args.inflictor != n && *args.inflictor != kWorldEntity) {
    killer = args.inflictor;
  }
  GameClient& client = level.clients[n];
  // Without a killer still in use, the player keeps the yaw they had. A killer due along positive
  // y gives 90, and one straight above or below gives 0.
  float yaw = client.ps.view_angles[1];
  if (killer && game::entity_in_use(server, *killer) && game::entity_in_use(server, n)) {
    const Vec3 d = sub(level.entities[*killer].origin, level.entities[n].origin);
    yaw = d[0] == 0.0f && d[1] == 0.0f ? 0.0f : yaw_of(d);
  }
  client.death_yaw = static_cast<float>(util::saturating_int(yaw));
  client.ps.view_angles[1] = client.death_yaw;
  client.ps.view_angles[2] = 0.0f;

  if (game::entity_in_use(server, n)) {
    GameEntity& entity = level.entities[n];
    // The corpse goes on taking damage as an entity, but damage() turns it away by its move type.
    entity.takes_damage = 1;
    entity.contents = game::kCorpseContents;
    entity.maxs[2] = 30.0f;
    entity.health = 0;
    // Linking comes last, so that it works from the new contents and the lowered top of the box.
    if (server.game) game::link_entity(level, *server.game, n);
  }
}

// Returns the box's centre and the four corners of its outline as seen from p. For a box from
// (-16, -16, 0) to (16, 16, 72) seen from (100, 0, 36), the sideways reach is 16 and the upward
// reach 36, which gives the points (0, ±16, 0) and (0, ±16, 72).
ConeSamplePoints box_sample_points(const Vec3& a, const Vec3& b, const Vec3& p) {
  const Vec3 c = {(a[0] + b[0]) / 2.0f, (a[1] + b[1]) / 2.0f, (a[2] + b[2]) / 2.0f};
  const Vec3 h = {std::fabs(b[0] - c[0]), std::fabs(b[1] - c[1]), std::fabs(b[2] - c[2])};
  const Vec3 d = normalized(sub(p, c));
  const float l = std::sqrt(d[0] * d[0] + d[1] * d[1]);
  // Seen from straight above or below there is no sideways direction. Both axes become zero and
  // all five points fall together on the centre.
  const Vec3 r = l != 0.0f ? Vec3{-d[1] / l, d[0] / l, 0.0f} : Vec3{};
  const Vec3 u = {-d[2] * r[1], d[2] * r[0], d[0] * r[1] - d[1] * r[0]};
  // The half sizes are projected onto each axis, so the reach fits the box from any angle and not
  // just when it is viewed face on.
  const float er = std::fabs(r[0]) * h[0] + std::fabs(r[1]) * h[1];
  const float eu = std::fabs(u[0]) * h[0] + std::fabs(u[1]) * h[1] + std::fabs(u[2]) * h[2];
  const auto at = [&](float sr, float su) {
    return Vec3{c[0] + sr * er * r[0] + su * eu * u[0], c[1] + sr * er * r[1] + su * eu * u[1],
                c[2] + sr * er * r[2] + su * eu * u[2]};
  };
  return {c, at(1, 1), at(-1, 1), at(1, -1), at(-1, -1)};
}

// Returns how much of an entity can be reached from p by tracing to five sample points: 0 to 1 in
// thirds for a client, and 0 or 1 for anything else. Without a loaded world the answer is 0.
float can_damage(const Server& server, std::uint16_t e, const Vec3& p, const std::optional<Cone>& cone,
                 std::uint16_t pass, std::uint32_t mask) {
  if (!server.game || !server.game->has_world() || !game::entity_in_use(server, e)) return 0.0f;
  const GameEntity& entity = server.level.entities[e];
  const bool client = game::is_client_number(server, e);
  ConeSamplePoints points;
  if (client) {
    // A client is sampled between its origin and its eye instead of by its box, so the points
    // follow the stance. With the eye 60 above the origin, the centre is at 30 and the outer
    // points are at 0 and 60.
    const Vec3 eye = server.game->view_origin(server.level.clients[e].ps);
    const Vec3& o = entity.origin;
    const Vec3 centre = {(o[0] + eye[0]) / 2.0f, (o[1] + eye[1]) / 2.0f, (o[2] + eye[2]) / 2.0f};
    const float h = (eye[2] - o[2]) / 2.0f;
    Vec3 s{};
    const float dx = p[0] - o[0];
    const float dy = p[1] - o[1];
    const float l = std::sqrt(dx * dx + dy * dy);
    if (l != 0.0f) s = {15.0f * dx / l, 15.0f * dy / l, 0.0f};
    // The 15-unit vector towards p is turned by 90 degrees, so the points lie to the left and
    // right as seen from p. From directly above or below it is zero, and only the heights differ.
    const float sx = -s[1];
    const float sy = s[0];
    points = {centre, Vec3{centre[0] + sx, centre[1] + sy, centre[2] + h},
              Vec3{centre[0] + sx, centre[1] + sy, centre[2] - h}, Vec3{centre[0] - sx, centre[1] - sy, centre[2] + h},
              Vec3{centre[0] - sx, centre[1] - sy, centre[2] - h}};
  } else {
    const Vec3 lo = {entity.origin[0] + entity.mins[0], entity.origin[1] + entity.mins[1], entity.origin[2] + entity.mins[2]};
    const Vec3 hi = {entity.origin[0] + entity.maxs[0], entity.origin[1] + entity.maxs[1], entity.origin[2] + entity.maxs[2]};
    points = box_sample_points(lo, hi, p);
  }
  int reaching = 0;
  for (const Vec3& point : points) {
    // Points outside the cone are skipped without a trace and count as not reached.
    if (cone && dot(normalized(sub(point, p)), cone->axis) < cone->min_dot) continue;
    const WorldTrace t = server.game->trace_point(p, point, pass, mask);
    // A trace that stops on the entity itself counts as reaching it, as does one that runs free to
    // the end.
    if (t.fraction == 1.0f || t.entity == e) ++reaching;
  }
  if (!client) return reaching == 0 ? 0.0f : 1.0f;
  // Three of the five points are enough for full damage; one gives a third and two give two
  // thirds.
  static constexpr float kFractions[] = {0.0f, 1.0f / 3.0f, 2.0f / 3.0f, 1.0f};
  return kFractions[std::min(reaching, 3)];
}

// Damages everything in reach and returns whether an enemy player was among it. Without an
// attacker it does nothing at all.
bool radius_damage(GameContext& ctx, const RadiusArgs& r) {
  if (!r.attacker) return false;
  Server& server = ctx.server;
  // A radius of at least 1 keeps the division in the falloff from dividing by zero.
  const float radius = std::max(r.radius, 1.0f);
  bool enemy = false;
  // The walk stops below the world entity's number, so the world is never a target.
  const std::size_t count = std::min<std::size_t>(server.level.entities.size(), kWorldEntity);
  for (std::size_t i = 0; i < count; ++i) {
    const auto e = static_cast<std::uint16_t>(i);
    // Found again for every candidate: damage to an earlier one may have run script code.
    if (!game::entity_in_use(server, e) || server.level.entities[e].takes_damage != 1 || r.ignore == e) continue;
    const GameEntity& entity = server.level.entities[e];
    const bool is_player = entity.kind == EntityKind::Player;
    if (is_player && r.players_excluded) continue;
    Vec3 v;
    // These entities are measured to the nearest point of their linked box, the others to their
    // origin. One that has no linked bounds is treated as a point.
    if (entity.shape.tag == 1) {
      const auto bounds = server.game ? server.game->linked_bounds(e) : std::nullopt;
      const WorldBounds box = bounds.value_or(WorldBounds{entity.origin, entity.origin});
      for (int axis = 0; axis < 3; ++axis) {
        const float o = r.origin[axis];
        // For a box from 10 to 20 on one axis, a blast at 4 is 6 away, one at 25 is 5 away and one
        // at 15 is 0 away.
        v[axis] = o < box.absmin[axis] ? box.absmin[axis] - o : o > box.absmax[axis] ? o - box.absmax[axis] : 0.0f;
      }
    } else {
      v = sub(entity.origin, r.origin);
    }
    const float distance_squared = dot(v, v);
    // Comparing squares puts off the square root until a target is known to be hit; a distance
    // equal to the radius is already out.
    if (distance_squared >= radius * radius) continue;
    if (game::is_client_number(server, e) && !in_game_and_playing(server, e)) continue;
    const float f = can_damage(server, e, r.origin, r.cone, r.inflictor.value_or(kNoEntity), kDamageMask);
    if (f <= 0.0f) continue;

    const std::uint16_t attacker = *r.attacker;
    // Settled before damage() is called. Teammates on team 1 or 2 are not enemies, but two players
    // who are both on team 0 are, and a dead player or the attacker does not count.
    if (e != attacker && game::is_client_number(server, e) && entity.takes_damage == 1 &&
        server.level.clients[e].ps.move_type <= 6 && game::is_client_number(server, attacker) &&
        game::entity_in_use(server, attacker) && server.level.entities[attacker].kind == EntityKind::Player) {
      const std::uint8_t victim_team = server.level.clients[e].team;
      const std::uint8_t attacker_team = server.level.clients[attacker].team;
      if (!(victim_team == attacker_team && (victim_team == 1 || victim_team == 2))) enemy = true;
    }
    const float length = std::sqrt(distance_squared);
    // Damage falls in a straight line from maximum to minimum. With radius 200, maximum 100,
    // minimum 20, distance 50 and two thirds exposed, it is (0.75 * 80 + 20) * 2/3, about 53.
    const std::int32_t amount = util::saturating_int(
        ((1.0f - length / radius) * (r.max_damage - r.min_damage) + r.min_damage) * f);
    // Aiming 24 above the origin gives the push an upward part even when the blast is level with
    // the target's feet.
    const Vec3 raised = {entity.origin[0], entity.origin[1], entity.origin[2] + 24.0f};
    damage(ctx, e,
           DamageArgs{.direction = sub(raised, r.origin),
                      .point = r.origin,
                      .inflictor = r.inflictor,
                      .attacker = r.attacker,
                      .damage = amount,
                      .flags = 5,
                      .weapon = static_cast<std::uint16_t>(std::clamp(r.weapon, 0, 0xFFFF)),
                      .time_offset = 0,
                      .means_of_death = r.means_of_death,
                      .hit_location = 0});
  }
  return enemy;
}

// Takes no health: each living player who can be reached gets a "flashbang" notify saying how near
// the flash was and how far they faced it.
void flashbang(GameContext& ctx, const Vec3& p, float outer, float inner, bool has_attacker, std::uint16_t attacker,
               std::uint8_t team) {
  static constexpr std::string_view kTeams[] = {"free", "axis", "allies", "spectator"};
  Server& server = ctx.server;
  const float r_in = std::max(inner, 1.0f);
  // The outer radius is never below the inner one. When both are equal, whoever passes the range
  // check is inside the inner radius, so the falloff never divides by zero.
  const float r_out = std::max(outer, r_in);
  const std::size_t count = std::min<std::size_t>(server.level.entities.size(), kWorldEntity);
  for (std::size_t i = 0; i < count; ++i) {
    const auto e = static_cast<std::uint16_t>(i);
    if (!game::entity_in_use(server, e)) continue;
    const GameEntity& entity = server.level.entities[e];
    if (entity.kind != EntityKind::Player || entity.takes_damage != 1 || entity.health < 1) continue;
    if (!in_game_and_playing(server, e)) continue;
    const Vec3 to = sub(entity.origin, p);
    const float u = std::sqrt(dot(to, to));
    if (u > r_out) continue;
    // Any exposed point is enough, since the fraction itself is not used. A missing game also
    // gives 0 here, so the view_origin call below has one to work with.
    if (can_damage(server, e, p, std::nullopt, has_attacker ? attacker : kNoEntity, kSightMask) <= 0.0f) continue;
    const sim::state::PlayerState& ps = server.level.clients[e].ps;
    const Vec3 eye = server.game->view_origin(ps);
    const float pitch = ps.view_angles[0] * kPi / 180.0f;
    const float yaw = ps.view_angles[1] * kPi / 180.0f;
    // The z part is negated because a positive pitch looks down: at pitch 90 the vector points
    // straight down.
    const Vec3 forward = {std::cos(pitch) * std::cos(yaw), std::cos(pitch) * std::sin(yaw), -std::sin(pitch)};
    const Vec3 d = normalized(sub(p, eye));
    // With radii 200 and 1000, a player 600 away gets 1 - 400/800 = 0.5.
    const float distance_fraction = u <= r_in ? 1.0f : 1.0f - (u - r_in) / (r_out - r_in);
    // The second value maps the cosine to 0 to 1: looking straight at the flash gives 1, side on
    // 0.5 and facing away 0.
    const gsc::Value args[] = {gsc::Value::make_float(distance_fraction), gsc::Value::make_float((dot(d, forward) + 1.0f) / 2.0f),
                               has_attacker ? game::entity_or_undefined(ctx, attacker) : gsc::Value(),
                               gsc::value::new_string(kTeams[std::min<std::uint8_t>(team, 3)])};
    game::notify(ctx, e, "flashbang", args);
  }
}

}  // namespace server::combat
