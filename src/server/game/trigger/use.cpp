/*
 * Finds what a client can use, publishes it as a hint and carries out the use. Entities near the
 * eye are scored, lower being better, and sorted; the first that has a hint for this client and is
 * in sight goes into the client's record. client_use takes its target from that record when a use
 * button goes down and uses it after the hold time, so a press finds only what an earlier search
 * has published. The remaining functions turn hint texts and names into numbers and check triggers
 * for callers.
 */
#include "server/game/trigger/use.h"

#include <array>
#include <cmath>

#include <fmt/format.h>

#include "server/core/cvar.h"
#include "server/game/fire/turret_fire.h"
#include "server/game/turret.h"
#include "server/game/items/items.h"
#include "server/game/missile/missile.h"
#include "server/core/ui.h"
#include "sim/cm/entity.h"
#include "sim/weapon/inventory.h"
#include "util/ascii.h"

namespace server::trigger {
namespace {

namespace inventory = sim::weapon::inventory;

// Half-sizes of the search box around the eye. It also caps the radius settings read in score_of,
// since an entity outside the box is not scored at all.
constexpr Vec3 kUseReach = {192.0f, 192.0f, 96.0f};
constexpr std::uint32_t kNoUseMoveFlags = 0x8004;  // mantling, or the other move that leaves no hand free
constexpr std::uint8_t kLastStandType = 6;
constexpr std::uint32_t kSightContents = 0x11;
// A cosine: the view may be about 40 degrees off an entity that requires a look.
constexpr float kLookAtDot = 0.76f;
constexpr std::uint8_t kNoHintString = 255;

struct HintRow {
  std::string_view name;
  std::int32_t value;
};
constexpr std::array kHints = {HintRow{"HINT_NOICON", 1}, HintRow{"HINT_ACTIVATE", 2}, HintRow{"HINT_HEALTH", 3},
                               HintRow{"HINT_FRIENDLY", 4}, HintRow{"HINT_INHERIT", kInheritHint}};

// Callers end the range differently, find_use_hint at 19 and client_use at 20, so in state 20 a
// hint can still show while a press is swallowed.
bool weapon_busy(std::uint8_t state, std::uint8_t last) { return state >= 15 && state <= last; }

// Weapon kinds follow the named hints 1 to 4, so weapon 1 gives 5. From weapon 251 up the result
// stays at 255 and does not wrap round into the named ones.
std::uint8_t weapon_hint(std::uint32_t weapon) { return weapon + 4 > 255 ? 255 : static_cast<std::uint8_t>(weapon + 4); }

float dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

Vec3 centre(const sim::world::WorldEntity& w) {
  return {(w.absmin[0] + w.absmax[0]) * 0.5f, (w.absmin[1] + w.absmax[1]) * 0.5f, (w.absmin[2] + w.absmax[2]) * 0.5f};
}

Vec3 player_origin(const GameClient& record) { return {record.ps.origin[0], record.ps.origin[1], record.ps.origin[2]}; }

Vec3 eye_of(const Server& server, const GameClient& record) {
  if (server.game) return server.game->view_origin(record.ps);
  return {record.ps.origin[0], record.ps.origin[1], record.ps.origin[2] + record.ps.view_height};
}

// A candidate's score, or none when it is out of reach or not to be offered.
std::optional<float> score_of(const Server& server, const TriggerReach& reach, const GameClient& record,
                              std::uint16_t n, const Vec3& eye, const Vec3& forward) {
  const sim::world::WorldEntity& w = reach.world->entities[n];
  const GameEntity& e = server.level.entities[n];
  const Vec3 origin = player_origin(record);
  // View and distance do not count here: the player's box, 30 wide and 70 high, must overlap the
  // trigger. The bounds are compared first to spare the exact shape test. The fixed -256 beats a
  // trigger_use, which adds its distance to the same bonus.
  if (e.classname == "trigger_use_touch") {
    const Vec3 mn = {origin[0] - 15, origin[1] - 15, origin[2]};
    const Vec3 mx = {origin[0] + 15, origin[1] + 15, origin[2] + 70};
    for (int axis = 0; axis < 3; ++axis) {
      if (mx[axis] < w.absmin[axis] || mn[axis] > w.absmax[axis]) return std::nullopt;
    }
    if (!touches_box(server, reach, mn, mx, n)) return std::nullopt;
    return -256.0f;
  }
  const Vec3 m = centre(w);
  float range = 128.0f;
  if (e.missile) {
    // A grenade must be within the inner radius to be offered, but one already hinted is kept out
    // to the outer radius, so the hint does not flicker at the edge.
    if (n != record.cursor_hint_entity) {
      const float dx = e.origin[0] - origin[0];
      const float dy = e.origin[1] - origin[1];
      if (std::sqrt(dx * dx + dy * dy) > cvar::get_float(server.cvars, "player_throwbackInnerRadius")) {
        return std::nullopt;
      }
    }
    const Vec3 v = sim::world::evaluate_trajectory_delta(e.missile->pos, server.level.level_time);
    if (std::sqrt(dot(v, v)) > cvar::get_float(server.cvars, "bg_maxGrenadeIndicatorSpeed")) return std::nullopt;
    range = cvar::get_float(server.cvars, "player_throwbackOuterRadius");
  } else if (e.is_turret) {
    range = cvar::get_float(server.cvars, "player_MGUseRadius");
  }
  const Vec3 to = {m[0] - eye[0], m[1] - eye[1], m[2] - eye[2]};
  const float d = std::sqrt(dot(to, to));
  if (d > range) return std::nullopt;
  // At zero distance there is no direction to normalise. The zero vector makes g 0, so an entity
  // that requires a look is refused there.
  const Vec3 v = d > 0.0f ? Vec3{to[0] / d, to[1] / d, to[2] / d} : to;
  const float g = dot(v, forward);
  if (g < kLookAtDot && e.trigger.requires_look_at) return std::nullopt;
  if (e.item && !inventory::can_take_item(server.weapons, record.inventory, record.ps, false,
                                          static_cast<std::uint8_t>(e.item->dropped), e.item->dropper, false,
                                          e.item->weapon)) {
    return std::nullopt;
  }
  // Looking away costs up to 256. An item 100 away straight ahead scores 100; one 60 away at 60
  // degrees (g = 0.5) scores 60 + 64 = 124 and loses. The bonuses below favour grenades most, then
  // use triggers, then turrets.
  float score = d + 128.0f * (1.0f - g);
  if (e.missile) score -= 512.0f;
  if (e.classname == "trigger_use") score -= 256.0f;
  if (e.is_turret) score -= 128.0f;
  return score;
}

bool visible(const Server& server, const sim::world::World& world, std::uint16_t client, std::uint16_t n,
             const Vec3& eye) {
  const GameEntity& e = server.level.entities[n];
  if (e.classname == "trigger_use_touch") return true;
  Vec3 target = centre(world.entities[n]);
  if (e.is_turret) {
    if (const auto tag = game::turret_tag(server, n, "tag_aim")) target = *tag;
  }
  return sim::world::sight_trace_passed(world, eye, target, {}, {}, client, kNoEntity,
                                        static_cast<std::int32_t>(kSightContents));
}

// The defaults mean nothing to use, so publishing an empty Hint clears the last one.
struct Hint {
  std::uint8_t kind = 0;
  std::uint8_t string = kNoHintString;
  std::uint16_t entity = kNoEntity;
  std::int32_t fuse = 0;
};

// Hint for a player already on a turret. It names no entity, because client_use handles leaving
// the turret before it looks at the hint.
Hint turret_hint(const Server& server, const GameClient& record) {
  const std::uint16_t t = record.turret_entity;
  if (!game::entity_in_use(server, t) || !server.level.entities[t].turret) return {};
  const TurretInfo& info = *server.level.entities[t].turret;
  if (!info.has_second_hint) return {};
  return {.kind = weapon_hint(info.weapon), .string = info.second_hint};
}

// None means the candidate has nothing for this client now, and the search moves on to the next.
std::optional<Hint> hint_of(const Server& server, const GameClient& record, std::uint16_t client, std::uint16_t n) {
  const GameEntity& e = server.level.entities[n];
  if (e.is_turret && e.turret) {
    if (!game::turret_usable(server, n, client)) return std::nullopt;
    return Hint{.kind = weapon_hint(e.turret->weapon),
                .string = e.turret->has_use_hint ? e.turret->use_hint : kNoHintString,
                .entity = n};
  }
  if (e.item) {
    const std::uint8_t kind = inventory::pickup_hint(server.weapons, record.inventory, record.ps.weapon, e.item->weapon);
    if (kind == 0) return std::nullopt;
    return Hint{.kind = kind, .entity = n};
  }
  if (e.missile) {
    return Hint{.kind = weapon_hint(e.missile->weapon), .entity = n,
                .fuse = e.missile->explode_time - server.level.level_time};
  }
  if (is_use_trigger(e)) {
    if (e.trigger.team != 0 && e.trigger.team != record.team) return std::nullopt;
    if (e.trigger.claimed_by && *e.trigger.claimed_by != client) return std::nullopt;
    // Values below 2, inherit's -1 among them, become the plain hint 1. Kind 0 would mean no hint,
    // and client_use would then ignore the trigger.
    const auto cursor = static_cast<std::int32_t>(e.cursor_hint);
    return Hint{.kind = static_cast<std::uint8_t>(cursor >= 2 ? cursor : 1),
                .string = e.hint_string.value_or(kNoHintString),
                .entity = n};
  }
  return std::nullopt;
}

void publish(GameClient& record, const Hint& hint) {
  record.ps.cursor_hint_kind = hint.kind;
  record.ps.cursor_hint_string = hint.string == kNoHintString ? std::int8_t{-1} : static_cast<std::int8_t>(hint.string);
  record.cursor_hint_entity = hint.entity;
  // While throwback_entity is set the fuse is left alone, so a change of hint does not overwrite
  // it.
  if (record.ps.throwback_entity == kNoEntity) record.grenade_fuse = hint.fuse;
}

// Uses the entity the held press was for, found again after each notify.
void use_pending(game::GameContext& ctx, std::uint16_t client, std::uint16_t u) {
  Server& server = ctx.server;
  if (!game::entity_in_use(server, u) || !game::entity_in_use(server, client)) return;
  // The notify can run script that frees the entity and lets another take its number. The serial
  // tells the two apart.
  const std::uint32_t serial = server.level.entities[u].spawn_serial;
  const auto same = [&] {
    return game::entity_in_use(server, u) && server.level.entities[u].spawn_serial == serial &&
           game::entity_in_use(server, client);
  };
  const gsc::Value args[] = {game::entity_value(ctx.vm, client)};
  const GameEntity& e = server.level.entities[u];
  if (e.item) {
    game::notify(ctx, u, "touch", args);
    if (same()) items::touch_item(ctx, client, u, false);
  } else if (e.is_turret) {
    // Checked before the notify so that an unusable turret hears nothing, and again after it
    // because script may have changed the answer.
    if (!game::turret_usable(server, u, client)) return;
    game::notify(ctx, u, "trigger", args);
    if (same() && game::turret_usable(server, u, client)) game::turret_start_use(server, u, client);
  } else {
    game::notify(ctx, u, "trigger", args);
  }
}

}  // namespace

bool is_use_trigger(const GameEntity& e) { return e.classname == "trigger_use" || e.classname == "trigger_use_touch"; }

namespace {

// The candidates in reach, best first, visibility not yet tested (it costs a trace each).
void score_candidates(const Server& server, TriggerReach& reach, std::uint16_t client, const Vec3& eye) {
  reach.scored.clear();
  const sim::world::World& world = *reach.world;
  const GameClient& record = server.level.clients[client];
  const Vec3 view = {record.ps.view_angles[0], record.ps.view_angles[1], record.ps.view_angles[2]};
  const Vec3 forward = sim::cm::angle_axes(view).forward;
  reach.found.clear();
  sim::world::area_entities(world, {eye[0] - kUseReach[0], eye[1] - kUseReach[1], eye[2] - kUseReach[2]},
                            {eye[0] + kUseReach[0], eye[1] + kUseReach[1], eye[2] + kUseReach[2]},
                            static_cast<std::int32_t>(kUseContents), reach.found);
  for (const std::uint16_t n : reach.found) {
    if (n == client || n > sim::world::kLastLinkable || !game::entity_in_use(server, n)) continue;
    if (world.entities[n].kind == sim::world::EntityKind::Free) continue;
    if (const auto score = score_of(server, reach, record, n, eye, forward)) reach.scored.push_back({n, *score});
  }
  // Insertion keeps equal scores in the order found, and the lists are short.
  for (std::size_t i = 1; i < reach.scored.size(); ++i) {
    const ScoredCandidate c = reach.scored[i];
    std::size_t j = i;
    for (; j > 0 && reach.scored[j - 1].score > c.score; --j) reach.scored[j] = reach.scored[j - 1];
    reach.scored[j] = c;
  }
}

}  // namespace

// Filters by reach and sight only. Team, claim and turret checks are made in hint_of, so a
// candidate here may still give no hint. The next call with the same reach overwrites the span.
std::span<const std::uint16_t> use_candidates(const Server& server, TriggerReach& reach, std::uint16_t client) {
  reach.candidates.clear();
  if (reach.world == nullptr || !game::is_client_number(server, client)) return reach.candidates;
  const Vec3 eye = eye_of(server, server.level.clients[client]);
  score_candidates(server, reach, client, eye);
  for (const ScoredCandidate& c : reach.scored) {
    if (visible(server, *reach.world, client, c.entity, eye)) reach.candidates.push_back(c.entity);
  }
  return reach.candidates;
}

void find_use_hint(Server& server, TriggerReach& reach, std::uint16_t client) {
  if (!game::is_client_number(server, client)) return;
  GameClient& record = server.level.clients[client];
  const sim::state::PlayerState& ps = record.ps;
  const bool may_search = game::entity_in_use(server, client) && server.level.entities[client].health > 0 &&
                          !record.dead && (ps.move_flags & kNoUseMoveFlags) == 0 && !weapon_busy(ps.weapon_state, 19) &&
                          ps.move_type != kLastStandType;
  // Stands before the may_search test, so a gunner keeps the turret's hint in states that stop a
  // search.
  if (record.turret_use != 0) return publish(record, turret_hint(server, record));
  // Early exits publish an empty hint too; a plain return would leave the last target in the
  // record for client_use to act on.
  if (!may_search || record.controls_frozen) return publish(record, {});
  if (reach.world == nullptr) return publish(record, {});
  // The use_candidates order, with each sight trace run only when the candidate would be taken.
  const Vec3 eye = eye_of(server, record);
  // Scoring reads the last published cursor_hint_entity for the grenade radius, so the record must
  // not be cleared before this call.
  score_candidates(server, reach, client, eye);
  for (const ScoredCandidate& c : reach.scored) {
    const auto hint = hint_of(server, record, client, c.entity);
    if (hint && visible(server, *reach.world, client, c.entity, eye)) return publish(record, *hint);
  }
  publish(record, {});
}

// Takes a press through its stages, one command at a time: the press stores the hinted entity and
// the time, later commands wait out the hold, then the use happens once. A hint that changes
// meanwhile does not change the target.
void client_use(game::GameContext& ctx, std::uint16_t client) {
  Server& server = ctx.server;
  if (!game::is_client_number(server, client)) return;
  GameClient& record = server.level.clients[client];
  const std::int32_t now = server.level.level_time;
  const bool held = (record.buttons & (kUseButton | kUseReloadButton)) != 0;
  const bool pressed = (record.new_buttons & (kUseButton | kUseReloadButton)) != 0;
  const auto consume = [&] { record.button_latch = true; };
  const auto reload_tap = [&] {
    if ((record.new_buttons & kUseReloadButton) != 0) record.request_flags |= kReloadTapRequest;
  };

  bool check_hold = false;
  if (record.use_pending) {
    // Letting go of use-reload during a pending press makes it a tap, which asks for a reload.
    if ((record.previous_buttons & kUseReloadButton) != 0 && (record.buttons & kUseReloadButton) == 0) {
      record.request_flags |= kReloadTapRequest;
      return;
    }
    // A new press while one is pending starts over with the current hint and time.
    check_hold = !pressed;
  } else if (!pressed) {
    return reload_tap();
  }

  if (!check_hold) {
    record.use_pending = false;
    if (record.turret_use != 0) {
      record.turret_leave_request = true;
      return consume();
    }
    if ((record.ps.move_flags & kNoUseMoveFlags) != 0 || weapon_busy(record.ps.weapon_state, 20)) return consume();
    if (record.ps.cursor_hint_kind == 0 || record.cursor_hint_entity == kNoEntity) return reload_tap();
    record.use_pending = true;
    record.use_pending_entity = record.cursor_hint_entity;
    record.use_press_time = now;
    if (!held) return consume();
  }

  // A release does not clear use_pending. Commands without a held button end here until a new
  // press starts over.
  if (!held) return consume();
  const std::int32_t delay = cvar::get_int(server.cvars, "g_useholdspawndelay");
  const std::int32_t hold = cvar::get_int(server.cvars, "g_useholdtime");
  // Both times must have passed. With a hold time of 250 and a press at 10000, a command at 10200
  // waits and one at 10250 goes on.
  if (now - record.spawn_time < delay || now - record.use_press_time < hold) return consume();
  // Cleared before the use, so one hold uses once and holding on does nothing more.
  record.use_pending = false;
  consume();
  use_pending(ctx, client, record.use_pending_entity);
}

// Returns the slot, not the config string number: slot 3 is config string 280. Slots fill from the
// front, so the first empty one ends the search for an equal text. A 33rd distinct text is an
// error.
std::expected<std::uint8_t, std::string> hintstring_index(Server& server, std::string_view text) {
  for (std::size_t i = 0; i < kHintStringSlots; ++i) {
    const auto index = static_cast<std::uint16_t>(kFirstHintConfigString + i);
    const std::string_view slot = netsv::config_string(server, index);
    if (slot.empty() || slot == text) {
      netsv::set_config_string(server, index, text);
      return static_cast<std::uint8_t>(i);
    }
  }
  return std::unexpected(std::string(kTooManyHintStrings));
}

std::optional<std::int32_t> parse_cursor_hint(std::string_view name, bool inherit_allowed) {
  for (const HintRow& row : kHints) {
    if (!util::iequals(row.name, name)) continue;
    if (row.value == kInheritHint && !inherit_allowed) return std::nullopt;
    return row.value;
  }
  return std::nullopt;
}

// A returned text is the error, and none means the trigger can be used; builtin only names the
// caller in the message.
std::optional<std::string> check_use_trigger(const Server& server, std::uint8_t kind, std::uint16_t entity,
                                             std::string_view builtin) {
  if (kind != 0 || !game::entity_in_use(server, entity)) return std::string("not an entity");
  if (!is_use_trigger(server.level.entities[entity])) {
    return fmt::format("{}: trigger entity must be of type trigger_use or trigger_use_touch", builtin);
  }
  return std::nullopt;
}

void LevelTriggerCalls::init_spawned_trigger(Server& server, std::uint16_t entity, bool wait_given, float wait,
                                             std::int32_t accumulate, std::int32_t threshold) {
  // The qualifier is needed: the bare name would find this method first, which would then call
  // itself.
  trigger::init_spawned_trigger(server, entity, wait_given, wait, accumulate, threshold);
}

// Spawning asks only for use triggers' map keys, which may inherit.
std::optional<std::uint32_t> LevelTriggerCalls::parse_cursor_hint(std::string_view name) {
  const auto value = trigger::parse_cursor_hint(name, true);
  if (!value) return std::nullopt;
  // Inherit's -1 becomes 4294967295 here; a cast to a signed 32-bit number, as in hint_of, gives
  // -1 again.
  return static_cast<std::uint32_t>(*value);
}

std::expected<std::uint8_t, std::string> LevelTriggerCalls::hintstring_index(Server& server, std::string_view text) {
  return trigger::hintstring_index(server, text);
}

}  // namespace server::trigger
