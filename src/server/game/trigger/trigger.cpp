/*
 * Finds what each player touches and turns it into script notifies, queued "trigger" events, item
 * pickups and damage, and does the same for shots that cross damage triggers. The touch pass makes
 * a coarse area query, tests each hit against its real shape, then notifies "touch" on both sides
 * before the entity's kind decides what follows. "trigger" events go into the level's queue with
 * both spawn serials, and the delivery pass uses these to drop events whose entities have gone. A
 * notify may run scripts that free or reuse a slot, so the code takes a number and serial
 * beforehand, checks them afterwards and fetches entity references again.
 */
#include "server/game/trigger/trigger.h"

#include <algorithm>
#include <bitset>
#include <cmath>

#include "gsc/value.h"
#include "server/game/combat.h"
#include "server/game/items/items.h"
#include "sim/cm/entity.h"
#include "sim/weapon/inventory.h"

namespace server::trigger {
namespace {

// Other covers whatever gets only the "touch" notifies, including a hurt trigger that is switched
// off.
enum class TouchKind : std::uint8_t { Firing, Hurt, Other };

TouchKind touch_kind(const GameEntity& e) {
  const std::string_view name = e.classname;
  if (name == "trigger_once" || name == "trigger_disk" || name == "trigger_radius" || name == "trigger_multiple") {
    return TouchKind::Firing;
  }
  if (name == "trigger_hurt" && !e.trigger.hurt_off) return TouchKind::Hurt;
  return TouchKind::Other;
}

// An entity held across a notify: the scripts it wakes may free the slot or give it to another.
struct Held {
  std::uint16_t number = 0;
  std::uint32_t serial = 0;
};

// Reads the slot without a check, so the caller must already know that the number is in use.
Held hold(const Server& server, std::uint16_t number) { return {number, server.level.entities[number].spawn_serial}; }

// The serial matters as much as the in-use test: a slot freed and filled again during a notify is
// in use but holds a different entity.
bool still(const Server& server, const Held& h) {
  return game::entity_in_use(server, h.number) && server.level.entities[h.number].spawn_serial == h.serial;
}

// "touch" on the entity with the player, then on the player with the entity; false once either is gone.
bool touch_both(game::GameContext& ctx, const Held& entity, const Held& player) {
  const gsc::Value to_entity[] = {game::entity_value(ctx.vm, player.number)};
  game::notify(ctx, entity.number, "touch", to_entity);
  // Both are checked before the second notify, because scripts woken by the first may have removed
  // either one.
  if (!still(ctx.server, entity) || !still(ctx.server, player)) return false;
  const gsc::Value to_player[] = {game::entity_value(ctx.vm, entity.number)};
  game::notify(ctx, player.number, "touch", to_player);
  return still(ctx.server, entity) && still(ctx.server, player);
}

// A once trigger goes in the entity run, so it can still hear "trigger" this frame.
void free_at_now(LevelState& level, GameEntity& e) {
  // An earlier free time already set is kept, so this can bring the removal forward but never
  // delay it.
  e.free_time = e.free_time ? std::min(*e.free_time, level.level_time) : level.level_time;
}

// The box made at least as tall as it is wide, by the same amount at both ends.
void square_up(Vec3& mn, Vec3& mx) {
  const float dx = mx[0] - mn[0];
  const float dy = mx[1] - mn[1];
  const float w = std::isnan(dy) ? dx : std::max(dx, dy);
  const float h = mx[2] - mn[2];
  // A box 32 wide and 20 tall grows by 6 at each end to become 32 tall; one already taller than
  // wide is left alone.
  if (w > h) {
    const float grow = (w - h) * 0.5f;
    mn[2] -= grow;
    mx[2] += grow;
  }
}

bool touches_shape(const sim::cm::CollisionWorld& world, const GameEntity& e, const Vec3& mn, const Vec3& mx) {
  // The box is rewritten around its own centre because the trace takes a point plus extents.
  // Heights 0 to 72 become centre 36 with extents -36 to 36.
  const Vec3 centre = {(mn[0] + mx[0]) * 0.5f, (mn[1] + mx[1]) * 0.5f, (mn[2] + mx[2]) * 0.5f};
  const Vec3 half_min = {mn[0] - centre[0], mn[1] - centre[1], mn[2] - centre[2]};
  const Vec3 half_max = {mx[0] - centre[0], mx[1] - centre[1], mx[2] - centre[2]};
  const sim::cm::TraceShape shape =
      e.shape.tag == 1 ? sim::cm::TraceShape::inline_model(e.shape.model_index)
                       : sim::cm::TraceShape::box(e.mins, e.maxs, static_cast<std::int32_t>(e.contents));
  sim::cm::Trace trace;
  // Start and end are the same point, so the trace does not sweep: all_solid then says whether the
  // box, standing still, is inside the shape. The mask of -1 lets no content bit rule the shape
  // out, and the entity's angles are taken into account.
  sim::cm::trace_model(world, trace, centre, centre, half_min, half_max, shape, -1, e.origin, e.angles);
  return trace.all_solid;
}

// Without the map's collision data the trigger's own box (its brush model's bounds for a brush trigger) is
// what a box overlaps.
bool overlaps_bounds(const Server& server, const GameEntity& e, const Vec3& mn, const Vec3& mx) {
  Vec3 lo = e.mins;
  Vec3 hi = e.maxs;
  // If the game has no such model, the entity's own mins and maxs stay in use. Rotation is ignored
  // on this path.
  if (e.shape.tag == 1) {
    if (const auto model = server.game->inline_model(e.shape.model_index)) {
      lo = model->mins;
      hi = model->maxs;
    }
  }
  for (int axis = 0; axis < 3; ++axis) {
    // Faces that merely meet do not overlap: against a trigger spanning 0 to 64 on an axis, a box
    // that ends exactly at 0 misses.
    if (mx[axis] <= e.origin[axis] + lo[axis] || mn[axis] >= e.origin[axis] + hi[axis]) return false;
  }
  return true;
}

// True when a spawnflag bars this means of death. The groups overlap: 0x4 bars 3 to 6, 0x8 bars
// those and 14, and 0x10 bars only 4 and 6. No flag bars 8 or anything above 14.
bool filtered_out(std::int32_t flags, std::uint8_t m) {
  const bool explosive = m >= 3 && m <= 6;
  return ((flags & 0x1) != 0 && m == 1) || ((flags & 0x2) != 0 && m == 2) || ((flags & 0x4) != 0 && explosive) ||
         ((flags & 0x8) != 0 && (explosive || m == 14)) || ((flags & 0x10) != 0 && (m == 4 || m == 6)) ||
         ((flags & 0x20) != 0 && m == 7) || ((flags & 0x100) != 0 && (m == 0 || (m >= 9 && m <= 13)));
}

// True while the health lost is still short of the goal. With accumulate 100, health 31940 means
// 60 lost and the trigger keeps waiting; at 31900 the loss is 100 and it may fire. Zero turns
// accumulation off.
bool accumulating(const GameEntity& e) {
  return e.trigger.accumulate != 0 && kDamageTriggerHealth - e.health < e.trigger.accumulate;
}

// Radius and disk triggers are settled by arithmetic alone and need no collision world; the other
// classes need either the world's shapes or the game's bounds.
bool touches(const Server& server, const sim::cm::CollisionWorld* world, const Vec3& mn, const Vec3& mx,
             std::uint16_t n) {
  if (!game::entity_in_use(server, n)) return false;
  const GameEntity& e = server.level.entities[n];
  const float cx = (mn[0] + mx[0]) * 0.5f;
  const float cy = (mn[1] + mx[1]) * 0.5f;
  const float r = e.maxs[0];
  const float dx = cx - e.origin[0];
  const float dy = cy - e.origin[1];
  const float d2 = dx * dx + dy * dy;
  if (e.classname == "trigger_radius") {
    // The box counts as an upright cylinder whose radius is half its x width. A trigger radius of
    // 64 and a box 30 wide give a reach of 79, compared squared to avoid a root. Height must
    // overlap as well, and exact contact does not count.
    const float reach = r + mx[0] - cx;
    return mx[2] > e.origin[2] && e.origin[2] + e.maxs[2] > mn[2] && reach * reach > d2;
  }
  if (e.classname == "trigger_disk") {
    // The disk's reach is 64 units shorter than the radius rule gives: radius 200 with a half
    // width of 15 reaches 151. Height is not tested, and a distance equal to the reach counts.
    const float reach = r + mx[0] - cx - 64.0f;
    return reach * reach >= d2;
  }
  if (world != nullptr) return touches_shape(*world, e, mn, mx);
  if (!server.game || !server.game->has_world()) return false;
  return overlaps_bounds(server, e, mn, mx);
}

}  // namespace

void init_spawned_trigger(Server& server, std::uint16_t entity, bool wait_given, float wait, std::int32_t accumulate,
                          std::int32_t threshold) {
  if (!game::entity_in_use(server, entity)) return;
  GameEntity& e = server.level.entities[entity];
  // A missing "wait" key is not the same as a wait of 0: only a value actually given, zero or
  // negative, makes the trigger fire once.
  const bool low = wait_given && wait <= 0.0f;
  const std::string_view name = e.classname;
  if (name == "trigger_once") {
    e.spawnflags |= kOnceTouchBit;
  } else if (name == "trigger_multiple" || name == "trigger_radius" || name == "trigger_disk") {
    // This bit has the same value as kHurtSlow and as one of the damage filters, so its meaning
    // depends on the class; it must be set only on the firing classes.
    if (low) e.spawnflags |= kOnceTouchBit;
  } else if (name == "trigger_damage") {
    e.trigger.accumulate = accumulate;
    e.trigger.threshold = threshold;
    // Damage triggers have their own once bit because 0x10 already filters means of death 4 and 6
    // for them.
    if (low) e.spawnflags |= kOnceDamageBit;
  } else if (name == "trigger_hurt") {
    // A hurt trigger with no damage set would otherwise do nothing, so zero becomes 5.
    if (e.damage == 0) e.damage = 5;
    e.trigger.hurt_off = (e.spawnflags & kHurtStartsOff) != 0;
  }
}

bool touches_box(const Server& server, const Vec3& mn, const Vec3& mx, std::uint16_t n) {
  return touches(server, server.game ? server.game->collision_world() : nullptr, mn, mx, n);
}

bool touches_box(const Server& server, const TriggerReach& reach, const Vec3& mn, const Vec3& mx, std::uint16_t n) {
  // Without a level world this falls back to the game's own collision data, and from there to
  // plain bounds.
  if (reach.world == nullptr) return touches_box(server, mn, mx, n);
  return touches(server, &reach.world->collision, mn, mx, n);
}

void run_touch_triggers(game::GameContext& ctx, TriggerReach& reach, std::uint16_t client) {
  Server& server = ctx.server;
  LevelState& level = server.level;
  if (!game::is_client_number(server, client) || !game::entity_in_use(server, client) || reach.world == nullptr) return;
  const GameClient& record = level.clients[client];
  const auto type = static_cast<PlayerType>(record.ps.move_type);
  if (type != PlayerType::Normal && type != PlayerType::NormalLinked) return;

  const GameEntity& p = level.entities[client];
  // The coarse query uses the entity's origin, widened by 20 units on each side, while the exact
  // test below uses the player state's origin. The margin leaves room for a difference between the
  // two and for item reach.
  const Vec3 query_min = {p.origin[0] + p.mins[0] - 20, p.origin[1] + p.mins[1] - 20, p.origin[2] + p.mins[2] - 20};
  const Vec3 query_max = {p.origin[0] + p.maxs[0] + 20, p.origin[1] + p.maxs[1] + 20, p.origin[2] + p.maxs[2] + 20};
  const Vec3 origin = {record.ps.origin[0], record.ps.origin[1], record.ps.origin[2]};
  Vec3 box_min = {origin[0] + p.mins[0], origin[1] + p.mins[1], origin[2] + p.mins[2]};
  Vec3 box_max = {origin[0] + p.maxs[0], origin[1] + p.maxs[1], origin[2] + p.maxs[2]};
  square_up(box_min, box_max);

  reach.found.clear();
  sim::world::area_entities(*reach.world, query_min, query_max, static_cast<std::int32_t>(kTouchContents), reach.found);
  const Held player = hold(server, client);
  // The notifies below may run scripts that touch the list's owner: walk a count, not iterators.
  const std::size_t count = reach.found.size();
  for (std::size_t i = 0; i < count; ++i) {
    // Losing the player ends the whole pass, whereas losing a found entity skips just that one.
    if (!still(server, player)) return;
    const std::uint16_t n = reach.found[i];
    if (!game::entity_in_use(server, n)) continue;
    const Held entity = hold(server, n);
    const GameEntity& e = level.entities[n];
    if (e.item) {
      // Items are judged by the pickup rule on the two origins and never reach the shape test
      // below.
      if (!sim::weapon::weapon_pickup::within_reach(origin, e.origin)) continue;
      if (touch_both(ctx, entity, player)) items::touch_item(ctx, client, n, true);
      continue;
    }
    // The kind is read before the "touch" notifies, so a script that switches a hurt trigger in
    // response does not change how this touch is handled.
    const TouchKind kind = touch_kind(e);
    if (!touches_box(server, reach, box_min, box_max, n)) continue;
    if (!touch_both(ctx, entity, player)) continue;
    if (kind == TouchKind::Firing) {
      notify_trigger(ctx, n, client);
      // A full queue makes notify_trigger run scripts at once, so the trigger may be gone before
      // its once bit is read.
      if (still(server, entity) && (level.entities[n].spawnflags & kOnceTouchBit) != 0) {
        free_at_now(level, level.entities[n]);
      }
    } else if (kind == TouchKind::Hurt) {
      hurt_touch(ctx, n, client);
    }
  }
}

void notify_trigger(game::GameContext& ctx, std::uint16_t trigger, std::uint16_t activator) {
  Server& server = ctx.server;
  if (!game::entity_in_use(server, trigger) || !game::entity_in_use(server, activator)) return;
  std::vector<TouchPair>& queue = server.level.touch_pairs;
  // At the limit the notify happens inside this call, so callers must treat it as able to free
  // either entity.
  if (queue.size() >= kQueuedEventLimit) {
    const gsc::Value args[] = {game::entity_value(ctx.vm, activator)};
    game::notify(ctx, trigger, "trigger", args);
    return;
  }
  queue.push_back({.first = trigger,
                   .second = activator,
                   .first_serial = server.level.entities[trigger].spawn_serial,
                   .second_serial = server.level.entities[activator].spawn_serial});
}

// Given A:1, A:2 and B:1, one pass notifies A:1 and B:1, keeps A:2 and returns true; the next
// notifies A:2 and returns false. The vector must be taken out of the level's queue first, since
// events added to it during the notifies would be lost in the final resize.
bool deliver_trigger_events(game::GameContext& ctx, std::vector<TouchPair>& events) {
  const Server& server = ctx.server;
  std::bitset<sim::world::kEntitySlots> delivered;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < events.size(); ++i) {
    const TouchPair event = events[i];
    // Stale events are dropped before the trigger is marked as served, so they do not use up its
    // turn in this pass.
    if (!still(server, {event.first, event.first_serial}) || !still(server, {event.second, event.second_serial})) {
      continue;
    }
    if (delivered.test(event.first)) {
      // Kept events are packed to the front in place; this is sound because kept never passes i.
      events[kept++] = event;
      continue;
    }
    delivered.set(event.first);
    const gsc::Value args[] = {game::entity_value(ctx.vm, event.second)};
    game::notify(ctx, event.first, "trigger", args);
  }
  events.resize(kept);
  return kept != 0;
}

void hurt_touch(game::GameContext& ctx, std::uint16_t trigger, std::uint16_t activator) {
  Server& server = ctx.server;
  LevelState& level = server.level;
  if (!game::entity_in_use(server, trigger) || !game::entity_in_use(server, activator)) return;
  if (level.entities[activator].takes_damage != 1) return;
  // The timer belongs to the trigger, not to the player: after it hurts one player, others
  // touching it are passed over until the time is reached.
  if (level.level_time < level.entities[trigger].trigger.next_hurt_time) return;
  const Held t = hold(server, trigger);
  notify_trigger(ctx, trigger, activator);
  if (!still(server, t) || !game::entity_in_use(server, activator)) return;
  {
    GameEntity& e = level.entities[trigger];
    // At level time 10000 the next hurt comes no sooner than 10050, or 11000 with the slow flag.
    // It is set before the damage, so scripts run by the damage already see the new time.
    e.trigger.next_hurt_time = level.level_time + ((e.spawnflags & kHurtSlow) != 0 ? 1000 : 50);
  }
  combat::damage(ctx, activator,
                 {.inflictor = trigger,
                  .attacker = trigger,
                  .damage = level.entities[trigger].damage,
                  .means_of_death = kModTriggerHurt});
  if (still(server, t) && (level.entities[trigger].spawnflags & kHurtOnce) != 0) {
    // From the next touch on, touch_kind reports Other for it; a scripted use can switch it on
    // again.
    level.entities[trigger].trigger.hurt_off = true;
  }
}

void notify_damage_triggers(game::GameContext& ctx, const sim::world::World* world, std::uint16_t attacker,
                            const Vec3& start, const Vec3& end, std::int32_t damage, std::uint8_t means_of_death,
                            bool grenade_only) {
  if (world == nullptr) return;
  Server& server = ctx.server;
  LevelState& level = server.level;
  Vec3 to = end;
  Vec3 mn{};
  Vec3 mx{};
  for (int axis = 0; axis < 3; ++axis) {
    // A NaN end coordinate falls back to the start's, which keeps the query box and the direction
    // finite on that axis as long as the start is.
    if (std::isnan(to[axis])) to[axis] = start[axis];
    mn[axis] = std::min(start[axis], to[axis]);
    mx[axis] = std::max(start[axis], to[axis]);
  }
  Vec3 direction = {to[0] - start[0], to[1] - start[1], to[2] - start[2]};
  const float length = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2]);
  // A shot of zero length gets a zero direction instead of a division by zero.
  for (float& d : direction) d = length > 0.0f ? d / length : 0.0f;
  const std::string_view means = combat::means_of_death_name(std::min<std::uint8_t>(means_of_death, 15));

  // Damage triggers are few and the notifies run scripts: a small list of its own, taken before any runs.
  std::vector<std::uint16_t> found;
  sim::world::area_entities(*world, mn, mx, static_cast<std::int32_t>(kDamageContents), found);
  for (const std::uint16_t n : found) {
    if (!game::entity_in_use(server, n) || level.entities[n].classname != "trigger_damage") continue;
    if (grenade_only && (level.entities[n].flags & kGrenadeTouchFlag) == 0) continue;
    // The query covers the whole box around the line, so a long diagonal shot finds triggers far
    // from it; this trace keeps those the line really crosses.
    if (!sim::world::sight_trace_entity(*world, n, start, to, -1)) continue;
    const Held t = hold(server, n);
    const gsc::Value args[] = {gsc::Value::make_int(damage), game::entity_or_undefined(ctx, attacker),
                               gsc::Value::make_vector(direction[0], direction[1], direction[2]),
                               gsc::Value::make_vector(0.0f, 0.0f, 0.0f), gsc::value::new_string(means)};
    // "damage" is notified before the threshold and filters are looked at, so scripts hear hits
    // that never lead to "trigger".
    game::notify(ctx, n, "damage", args);
    if (!still(server, t)) continue;
    damage_trigger_hit(ctx, n, attacker, damage, means_of_death);
    if (still(server, t) && level.entities[n].trigger.accumulate == 0) level.entities[n].health = kDamageTriggerHealth;
  }
}

void damage_trigger_hit(game::GameContext& ctx, std::uint16_t trigger, std::uint16_t attacker, std::int32_t damage,
                        std::uint8_t means_of_death) {
  Server& server = ctx.server;
  LevelState& level = server.level;
  if (!game::entity_in_use(server, trigger)) return;
  const GameEntity& e = level.entities[trigger];
  // The threshold applies to a single hit, not to the sum: with 50, a hit of 49 is ignored and one
  // of 50 goes on.
  if (e.trigger.threshold > 0 && damage < e.trigger.threshold) return;
  if (filtered_out(e.spawnflags, means_of_death) || accumulating(e)) return;
  const Held t = hold(server, trigger);
  notify_trigger(ctx, trigger, attacker);
  if (!still(server, t)) return;
  GameEntity& fired = level.entities[trigger];
  // Restoring full health starts the next accumulation from zero.
  fired.health = kDamageTriggerHealth;
  if ((fired.spawnflags & kOnceDamageBit) != 0) free_at_now(level, fired);
}

void hit_damage_trigger(game::GameContext& ctx, std::uint16_t trigger, std::uint16_t attacker, std::int32_t damage,
                        std::uint8_t means_of_death) {
  // The serial must be taken before the hit, which can run scripts. For an unused slot the
  // placeholder is harmless, because the hit returns at once and the check below fails.
  const Held t = game::entity_in_use(ctx.server, trigger) ? hold(ctx.server, trigger) : Held{trigger, 0};
  damage_trigger_hit(ctx, trigger, attacker, damage, means_of_death);
  if (still(ctx.server, t) && ctx.server.level.entities[trigger].trigger.accumulate == 0) {
    ctx.server.level.entities[trigger].health = kDamageTriggerHealth;
  }
}

void use_entity(Server& server, std::uint16_t entity, std::uint16_t /*user*/) {
  if (!game::entity_in_use(server, entity)) return;
  LevelState& level = server.level;
  GameEntity& e = level.entities[entity];
  if (e.classname == "trigger_hurt") {
    // next_hurt_time is left as it was, so switching the trigger off and on does not shorten its
    // wait.
    e.trigger.hurt_off = !e.trigger.hurt_off;
  } else if (e.classname == "trigger_damage") {
    if (e.trigger.threshold > 0 && e.trigger.accumulate + 1 < e.trigger.threshold) return;
    if (accumulating(e)) return;
    e.health = kDamageTriggerHealth;
    if ((e.spawnflags & kOnceDamageBit) != 0) free_at_now(level, e);
  }
}

}  // namespace server::trigger
