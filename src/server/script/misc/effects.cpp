// The effect builtins: effects registered by name during the start callbacks and played as a one-shot
// event, on a tag of an entity's model, or from effect entities that clients play when triggered or on a
// period; and the screen shake and grenade explosion events.
#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "logging/log.h"
#include "content/registry.h"
#include "net/game_state.h"
#include "server/game/entity.h"
#include "server/game/mover/tags.h"
#include "server/core/ui.h"
#include "server/script/args.h"
#include "server/script/host.h"
#include "server/script/misc/misc.h"
#include "server/game/tempev/tempev.h"
#include "util/ascii.h"
#include "util/saturate.h"

namespace server::script {
namespace {

using gsc::HostResult;
using gsc::Value;

constexpr std::string_view kTarget = "server::script::funcs";
constexpr std::uint8_t kFxEventOnTag = 146;
// Highest id an effect entity stores, the largest value that fits in ten bits.
constexpr std::uint16_t kMaxFxId = 1023;
// 2097151 ms, about 35 minutes.
constexpr std::int32_t kMaxLoopPeriodMs = 0x1FFFFF;
// 4194304 ms, about 70 minutes.
constexpr std::int32_t kMaxTriggerDelayMs = 0x400000;
constexpr std::uint32_t kGrenadeGroundMask = 0x811;
// The surface field read below has five bits and could reach 31, so larger values are cut to this.
constexpr std::uint8_t kMaxSurface = 28;

// The result converts to HostResult and to Param alike, so builtins and argument helpers can share
// it.
std::unexpected<std::string> error(std::string text) { return std::unexpected(std::move(text)); }

// Effect ids are positions in this table counted from 1: id n is entry n - 1, and 0 is never an
// entry.
const precache::NameList& effects(const Server& server) {
  return server.ui.precache[static_cast<std::size_t>(PrecacheKind::Effects)];
}

// The registered name of the effect id, for the error texts; none outside the table.
std::optional<std::string_view> effect_name(const Server& server, std::int32_t id) {
  const precache::NameList& names = effects(server);
  // Ids come unchecked from scripts. The test for id < 1 must come first, since a negative id
  // would turn into a huge number in the cast. With three names, id 3 reads index 2 and id 4 gives
  // none.
  if (id < 1 || static_cast<std::size_t>(id) > names.size()) return std::nullopt;
  return names[static_cast<std::size_t>(id - 1)];
}

// Clamps before narrowing, because a bare cast would wrap: 65537 would become id 1, whereas here
// it becomes 1023. Negative ids become 0.
std::uint16_t clamp_fx_id(std::int32_t id) { return static_cast<std::uint16_t>(std::clamp<std::int32_t>(id, 0, kMaxFxId)); }

// Seconds as whole milliseconds, ties to even, saturated (NaN 0).
std::int32_t seconds_to_ms(float seconds) {
  // The product is taken in double and saturated, so huge arguments cannot overflow the integer.
  // 0.0625 s is 62.5 ms and gives 62, while 0.1875 s is 187.5 ms and gives 188.
  return util::saturating_int(std::nearbyint(static_cast<double>(seconds) * 1000.0));
}

std::unexpected<std::string> incorrect_count() { return error("Incorrect number of parameters"); }

// The orientation arguments read under the builtin's own name, for its error texts.
Param<gsc::Vec3> fx_orientation(const Server& server, const BuiltinCall& call, std::size_t index,
                                std::string_view builtin, std::int32_t id) {
  // Passes the same arguments under a fixed spelling such as "playFx", so the index still counts
  // from the first argument of the original call.
  return param_fx_orientation({builtin, call.args}, index, effect_name(server, id));
}

// The effect id, the origin and the orientation of playfx and spawnfx (2 to 4 arguments).
struct PlacedFx {
  std::int32_t id = 0;
  Vec3 origin{};
  Vec3 angles{};
};
// Arguments are read in script order and the first failure is returned. The id is not checked
// against the effect table; its name is looked up only for error texts. With two arguments the
// orientation reader is still called, with an index past the end.
Param<PlacedFx> placed_fx(const Server& server, const BuiltinCall& call, std::string_view builtin) {
  if (call.args.size() < 2 || call.args.size() > 4) return incorrect_count();
  const auto id = param_int(call, 0);
  if (!id) return fail(id);
  const auto origin = param_vector(call, 1);
  if (!origin) return fail(origin);
  const auto angles = fx_orientation(server, call, 2, builtin, *id);
  if (!angles) return fail(angles);
  return PlacedFx{*id, to_floats(*origin), to_floats(*angles)};
}

// Takes the entity by value and moves it into the level, so callers must have set all fields
// before this call. A failed spawn becomes a script error with the level's own text.
HostResult spawn_fx_entity(ScriptHostContext& host, gsc::Vm& vm, GameEntity entity) {
  const auto n = game::spawn_entity(host.server.level, std::move(entity));
  if (!n) return error(n.error());
  return game::entity_value(vm, *n);
}

// The effect-on-tag text: the id in two digits and the lower-case tag.
std::string fx_tag_text(std::int32_t id, std::string_view tag) { return fmt::format("{:02}{}", id, tag); }

}  // namespace

// The id is whatever the script passed, so it is checked against the table before it is used as an
// index. An id outside the table still gives a full message with "not successfully loaded" in
// place of the name.
std::string looped_fx_repeat_error(const precache::NameList& table, std::int32_t id) {
  const bool known = id >= 1 && static_cast<std::size_t>(id) <= table.size();
  return fmt::format("playLoopedFx called with repeat < 0.001 seconds (effect = {})",
                     known ? std::string_view(table[static_cast<std::size_t>(id - 1)]) : "not successfully loaded");
}

bool has_double_quote(std::string_view text) { return text.find('"') != std::string_view::npos; }

namespace misc {

// A registered effect is answered at any time, while a new one is accepted only as long as
// precaching is open. An effect absent from the loaded zones still gets an id; that case only logs
// a warning.
HostResult loadfx(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  Server& server = host.server;
  const auto name = param_string(call, 0);
  if (!name) return fail(name);
  if (name->starts_with("fx/")) return error("effect name should start after the 'fx' folder.");
  // Must come before the precache window is tested, so that scripts can ask again for a loaded
  // effect after their first wait. The empty name is left to the block below.
  if (const auto known = effects(server).find(*name); known && !name->empty()) return Value::make_int(*known);
  const bool open = server.level.precache_open != 0;
  if (name->empty()) {
    // 0 lies outside the table, whose ids start at 1, so an empty name gives the script a number
    // that names no effect.
    if (open) return Value::make_int(0);
    return error(
        "loadFx must be called before any wait statements in the level script, or on an already loaded effect\n");
  }
  if (!open) return error(fmt::format("effect \"{}\" not precached", *name));
  const content::ContentRegistry* registry = content_registry(server);
  // Having no registry at all counts as missing too. The static site is shared by all calls, so
  // that repeats can be recognised.
  if (!registry || !content::find_fx(*registry, *name)) {
    static logging::dedup::DedupSite site;
    logging::warn(site, "fx-missing", kTarget, "effect is not in the loaded zones",
                  {{"builtin", call.name}, {"name", *name}});
  }
  const auto id = netsv::precache(server, PrecacheKind::Effects, *name);
  if (!id) return error(id.error());
  return Value::make_int(*id);
}

// Queues a one-shot event at the current level time and creates no entity, so the script gets
// nothing back to trigger or delete. Unlike spawnfx, it hands the id on without clamping.
HostResult playfx(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  const auto fx = placed_fx(host.server, call, "playFx");
  if (!fx) return fail(fx);
  LevelState& level = host.server.level;
  tempev::play_fx(level.temp_events, level.level_time, fx->origin, fx->angles, fx->id);
  return Value();
}

// The event on the entity carries only a small slot number. The effect id and tag name stand in
// the config string of that slot, which is found or claimed here first.
HostResult playfxontag(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  if (call.args.size() != 3) return incorrect_count();
  Server& server = host.server;
  const auto id = param_int(call, 0);
  if (!id) return fail(id);
  // Ids are written in two digits in the slot text, so only 1 to 99 can be used here although the
  // table's ids may go higher.
  if (*id <= 0 || *id >= 100) return error(fmt::format("effect id {} is invalid\n", *id));
  const auto entity = param_entity(call, 1);
  if (!entity) return fail(entity);
  // Has to pass before the number is used to index the level's entities on the next line.
  if (entity->kind != 0 || !game::entity_in_use(server, entity->number)) return error("entity does not exist");
  const std::string& model = server.level.entities[entity->number].model;
  if (model.empty()) return error("cannot play fx on entity with no model");
  const auto given = param_string(call, 2);
  if (!given) return fail(given);
  // Lower-casing comes before the lookup and the slot search, so "TAG_A" and "tag_a" share one
  // slot.
  const std::string tag = util::to_lower(*given);
  if (has_double_quote(tag)) return error("cannot use \" characters in tag names\n");
  if (!mover::find_tag(server, entity->number, tag)) {
    return error(fmt::format("tag '{}' does not exist on entity with model '{}'", tag, model));
  }
  // Id 7 with tag "tag_a" gives "07tag_a".
  const std::string text = fx_tag_text(*id, tag);
  std::size_t slot = 0;
  // Takes the first slot that is empty or already holds this text, so repeated calls reuse their
  // slot. Slots count from 1, which leaves 0 to mean that none was found. Stopping at the first
  // empty slot relies on slots being filled from the front: a gap could give a text that sits
  // further back a second slot.
  for (std::size_t i = 1; i <= net::ui::kEffectTagSlots && slot == 0; ++i) {
    const std::string_view held = netsv::config_string(server, static_cast<std::uint16_t>(net::ui::kEffectTagBase + i));
    if (held.empty() || held == text) slot = i;
  }
  if (slot == 0) return error("too many effect tags (max 255)");
  // The slot gets its text before the event that refers to it is added.
  netsv::set_config_string(server, static_cast<std::uint16_t>(net::ui::kEffectTagBase + slot), text);
  game::add_entity_event(server, entity->number, kFxEventOnTag, static_cast<std::uint8_t>(slot));
  return Value();
}

// Creates an effect entity and hands it to the script. Mode 0 is what triggerfx requires before it
// will set the entity's play time.
HostResult spawnfx(ScriptHostContext& host, gsc::Vm& vm, const BuiltinCall& call) {
  const auto fx = placed_fx(host.server, call, "spawnFx");
  if (!fx) return fail(fx);
  GameEntity e = game::new_entity(EntityKind::General, "fx");
  e.fx_mode = 0;
  e.fx_id = clamp_fx_id(fx->id);
  e.origin = fx->origin;
  e.angles = fx->angles;
  return spawn_fx_entity(host, vm, std::move(e));
}

// Argument order is id, repeat, origin, cull distance, orientation. They are read as id, cull
// distance, origin, orientation, repeat, and that order decides which error a script sees when
// several are wrong. Without a fourth argument the cull distance is 0.
HostResult playloopedfx(ScriptHostContext& host, gsc::Vm& vm, const BuiltinCall& call) {
  if (call.args.size() < 3 || call.args.size() > 6) return incorrect_count();
  Server& server = host.server;
  const auto id = param_int(call, 0);
  if (!id) return fail(id);
  float cull = 0.0f;
  if (call.args.size() >= 4) {
    const auto given = param_float(call, 3);
    if (!given) return fail(given);
    cull = *given;
  }
  const auto origin = param_vector(call, 2);
  if (!origin) return fail(origin);
  const auto angles = fx_orientation(server, call, 4, "playLoopedFx", *id);
  if (!angles) return fail(angles);
  const auto repeat = param_float(call, 1);
  if (!repeat) return fail(repeat);
  const std::int32_t period = seconds_to_ms(*repeat);
  // Tested after rounding to whole milliseconds: 0.0004 s becomes 0 and is refused, while 0.0006 s
  // becomes 1 and passes.
  if (period < 1) return error(looped_fx_repeat_error(effects(server), *id));
  GameEntity e = game::new_entity(EntityKind::General, "fx");
  // Mode 1 marks a looping entity, which triggerfx refuses. In this mode fx_time holds the period
  // and not a point in time.
  e.fx_mode = 1;
  e.fx_id = clamp_fx_id(*id);
  e.fx_time = std::min(period, kMaxLoopPeriodMs);
  e.fx_cull_distance = cull;
  e.origin = to_floats(*origin);
  e.angles = to_floats(*angles);
  return spawn_fx_entity(host, vm, std::move(e));
}

// Changes an existing entity instead of queuing an event: it stores the level time at which to
// play and steps a counter.
HostResult triggerfx(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  if (call.args.empty() || call.args.size() > 2) return incorrect_count();
  Server& server = host.server;
  const auto entity = param_entity(call, 0);
  if (!entity) return fail(entity);
  std::int32_t delay = 0;
  if (call.args.size() == 2) {
    const auto seconds = param_float(call, 1);
    if (!seconds) return fail(seconds);
    // A negative delay counts as none and a long one is capped: 1.5 s gives 1500, -2 s gives 0.
    delay = std::min(std::max(seconds_to_ms(*seconds), 0), kMaxTriggerDelayMs);
  }
  // The entity must be in use before its number indexes the array, so the mode test has to stay
  // last.
  if (entity->kind != 0 || !game::entity_in_use(server, entity->number) ||
      server.level.entities[entity->number].fx_mode != 0) {
    return error("entity wasn't created with 'newFx'");
  }
  GameEntity& e = server.level.entities[entity->number];
  // Each trigger changes the counter, even when the time comes out the same. From 255 it goes to 1
  // and not 0, so 0 never returns once an entity has been triggered.
  e.fx_trigger_count = e.fx_trigger_count == 255 ? 1 : static_cast<std::uint8_t>(e.fx_trigger_count + 1);
  // The sum is formed in 64 bits and then clamped, since level time plus delay could overflow 32
  // bits.
  e.fx_time = static_cast<std::int32_t>(std::clamp<std::int64_t>(
      std::int64_t{server.level.level_time} + delay, std::numeric_limits<std::int32_t>::min(),
      std::numeric_limits<std::int32_t>::max()));
  return Value();
}

// All four arguments are read before any range is checked, so a wrongly typed radius is reported
// ahead of a scale of 0.
HostResult earthquake(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  const auto scale = param_float(call, 0);
  if (!scale) return fail(scale);
  const auto duration = param_float(call, 1);
  if (!duration) return fail(duration);
  const std::int32_t ms = seconds_to_ms(*duration);
  const auto source = param_vector(call, 2);
  if (!source) return fail(source);
  const auto radius = param_float(call, 3);
  if (!radius) return fail(radius);
  if (*scale <= 0.0f) return error("Scale must be greater than 0");
  // Judged in whole milliseconds, so 0.0004 s is refused as well.
  if (ms < 1) return error("duration must be greater than 0");
  if (*radius <= 0.0f) return error("Radius must be greater than 0");
  LevelState& level = host.server.level;
  tempev::earthquake(level.temp_events, level.level_time, to_floats(*source),
                     {.scale = *scale, .duration_ms = ms, .radius = *radius});
  return Value();
}

// Traces the ground under the position to find its surface, then queues an explosion event with
// that surface and the default weapon.
HostResult grenadeexplosioneffect(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  Server& server = host.server;
  const auto position = param_vector(call, 0);
  if (!position) return fail(position);
  if (!server.map_name) return error("no map is loaded");
  // The trace starts 1 unit above the position and ends 16 below, so z = 100 is searched from 101
  // down to 84. The raised point is also the origin sent with the event.
  const Vec3 above = {position->x, position->y, position->z + 1.0f};
  const Vec3 below = {position->x, position->y, position->z - 16.0f};
  std::uint8_t surface = 0;
  // Without a world to trace against, the surface stays 0 and the event is still sent.
  if (server.game && server.game->has_world()) {
    const WorldTrace ground = server.game->trace_point(above, below, kNoEntity, kGrenadeGroundMask);
    // The surface number sits in bits 20 to 24 of the flags: 0x01500000 shifted down by 20 is 21,
    // and a field of 31 is cut to 28.
    surface = static_cast<std::uint8_t>(std::min<std::uint32_t>((ground.surface_flags >> 20) & 0x1F, kMaxSurface));
  }
  const std::uint16_t weapon = sim::weapon::weapon_table::weapon_index(server.weapons, "defaultweapon_mp");
  // Index 0 means the weapon was not found. This is only logged, and the event then goes out with
  // weapon 0.
  if (weapon == 0) {
    static logging::dedup::DedupSite site;
    logging::warn(site, "no-default-weapon", kTarget,
                  "grenadeexplosioneffect: defaultweapon_mp is not loaded, so the clients have no effect to play",
                  {{"issue", 411}});
  }
  // Sent all the same: clients that have the weapon's effect play it.
  tempev::explosion(server.level.temp_events, server.level.level_time,
                    {.origin = above, .parameter = surface, .weapon = weapon});
  return Value();
}

}  // namespace misc
}  // namespace server::script
