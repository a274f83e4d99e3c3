/*
 * Resets a map's game state and manages the numbered entity slots that the rules share. An entity
 * is normally built with new_entity, given a number by spawn_entity, shaped and linked by
 * set_brush_model, and returned by free_entity, which queues its number for later reuse.
 * LevelState owns the slots; the collision world and script objects are told of changes through
 * EntityWorld. Growing the entity table can move it, so references to entities must not be held
 * across spawn_entity.
 */
#include "server/core/game.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "logging/log.h"
#include "util/ascii.h"

namespace server {
namespace game {
namespace {

constexpr std::string_view kTarget = "server::game";
constexpr std::string_view kNoFreeEntities = "spawn_entity: no free entities";

// Bit 30 unless spawnflag 8 is set; spawnflags 1, 2 and 4 in bits 18 to 20.
std::uint32_t trigger_contents(std::int32_t spawnflags) {
  const auto flags = static_cast<std::uint32_t>(spawnflags);
  // The XOR clears bit 30 when spawnflag 8 is set. For example, 1 gives 0x40040000, while 9 (8 and
  // 1) gives 0x00040000.
  return 0x40000000u ^ (((flags & 8u) << 27) | ((flags & 7u) << 18));
}

GameClient new_client_record(std::uint16_t number) {
  GameClient client = client::new_record(number, false, "");
  client.connection_state = GameClient::kFree;
  return client;
}

}  // namespace

LevelState new_game_state() { return LevelState{}; }

// Works field by field on the existing state, so what it does not name, such as known_maps,
// counters, random_state and move_params, carries over to the next map. A new per-map field needs
// its own line here.
void init_game(LevelState& state, std::uint64_t client_count) {
  state.pending_map_change.reset();
  state.freed_numbers = {};
  state.touch_pairs.clear();
  state.touch_pairs.shrink_to_fit();
  state.entity_high_water = 0;
  state.print_channel = kScriptPrintChannel;
  state.level_time = 0;
  state.frame_number = 0;
  state.frame_duration = 0;
  state.north_yaw = 0.0f;
  state.spawn_serial_counter = 0;
  state.rotate_map = 0;
  state.fast_restart = 0;
  state.precache_open = 0;
  state.players_ignore_radius_damage = 0;
  state.archive_flag = 0;
  state.ambient_track.reset();
  state.sound_commands.clear();
  state.entities.clear();
  state.objectives = {};
  state.config_string_index.clear();
  state.attractors = {};
  state.temp_events = {};
  state.votes = {};
  state.vision_set.reset();
  state.night_vision_set.reset();
  state.dropped_weapons.clear();
  state.team_scores = {};
  state.team_radar = {};
  state.minimap_area = {};
  state.map_center.reset();
  state.precached_items.clear();
  state.nav_graph.reset();
  state.nav_refused = false;
  state.client_count = client_count;
  state.clients.clear();
  state.clients.reserve(client_count);
  for (std::uint64_t i = 0; i < client_count; ++i) state.clients.push_back(new_client_record(static_cast<std::uint16_t>(i)));
  // The table was cleared above, so the slots made here are blank and free; a resize alone would
  // keep the old map's entities in them.
  state.entities.resize(client_count);
  state.script_faults.clear();
  state.pending_disconnects.clear();
}

GameEntity new_entity(EntityKind kind, std::string_view classname) {
  GameEntity entity;
  entity.state = GameEntity::kInUse;
  entity.kind = kind;
  entity.classname = std::string(classname);
  return entity;
}

// Prefers the oldest freed number once it has rested long enough, then the next unused one. With
// 64 clients and nothing spawned the first number is 72, and the high-water mark becomes 73.
std::expected<std::uint16_t, std::string> spawn_entity(LevelState& state, GameEntity entity) {
  const std::uint64_t base = std::max(state.entity_high_water, state.client_count);
  std::uint64_t candidate = std::max<std::uint64_t>(base, kFirstSpawnedEntity);
  if (!state.freed_numbers.empty()) {
    // Numbers are appended as they are freed, so the front has waited longest; if it is too fresh,
    // so are the others. One freed at 1000 is refused at 1499 and taken at 1500.
    const FreedNumber& oldest = state.freed_numbers.front();
    // Once the fresh numbers are used up a freed number is taken at any age.
    const bool too_fresh = base <= kLastSpawnedEntity &&
                           static_cast<std::int64_t>(state.level_time) - oldest.freed_at < kReuseDelayMs;
    if (!too_fresh) {
      candidate = oldest.number;
      state.freed_numbers.pop_front();
    }
  }
  // Reached when the unused numbers have run out and the freed list is empty. Nothing in the state
  // has changed at this point.
  if (candidate > kLastSpawnedEntity) {
    static logging::dedup::DedupSite site;
    logging::error(site, "spawn", kTarget, kNoFreeEntities, {{"limit", kEntityLimit}});
    return std::unexpected(std::string(kNoFreeEntities));
  }
  if (candidate >= state.entities.size()) state.entities.resize(candidate + 1);
  // Raised before use, so the first serial is 1 and a default entity's 0 matches no spawned one. A
  // reused number gets a new serial, which tells it from its predecessor.
  ++state.spawn_serial_counter;
  entity.spawn_serial = state.spawn_serial_counter;
  state.entities[candidate] = std::move(entity);
  // Reusing a lower number must not pull the mark back, or numbers still in use would be handed
  // out as new.
  state.entity_high_water = std::max(state.entity_high_water, candidate + 1);
  return static_cast<std::uint16_t>(candidate);
}

// The turret check has to come before the slot is emptied, since is_turret is lost with it.
// Unlinking children and the dropped-weapon removal happen even for a free or out-of-range number.
void free_entity(LevelState& state, EntityWorld& world, std::uint16_t number) {
  if (number < state.entities.size() && state.entities[number].in_use() && state.entities[number].is_turret) {
    world.release_turret_user(number);
  }
  world.unlink_with_children(number);
  std::erase(state.dropped_weapons, number);
  if (number >= state.entities.size()) return;
  GameEntity taken = std::exchange(state.entities[number], GameEntity{});
  // A slot that was already free stops here. Otherwise a second free would queue the number twice,
  // and two entities could later receive it.
  if (!taken.in_use()) return;
  for (auto& slot : state.attractors) {
    // Tag 1 means bound to an entity, and 2 marks the slot free.
    if ((slot.tag & 1u) != 0 && slot.entity == number) slot.tag = 2;
  }
  if (world.has_world()) world.unlink(number);
  world.free_script_object(number);
  // Client and other low numbers are not recycled through the list.
  if (number >= kFirstSpawnedEntity) state.freed_numbers.push_back({number, state.level_time});
}

void link_entity(LevelState& state, EntityWorld& world, std::uint16_t number) {
  if (!world.has_world() || number >= state.entities.size() || !state.entities[number].in_use()) return;
  const GameEntity& entity = state.entities[number];
  LinkRecord record;
  // Left empty for other shapes, which makes the world use the box from mins to maxs.
  if (entity.shape.tag == 1) record.brush_model = entity.shape.model_index;
  record.contents = entity.contents;
  record.origin = entity.origin;
  record.angles = entity.angles;
  record.mins = entity.mins;
  record.maxs = entity.maxs;
  record.owner = entity.owner.value_or(kNoEntity);
  world.link(number, record);
}

// Accepts "*12" and "*+12" as 12. "*", "*-1", "*5a" and "*65536" give no number: the last
// overflows 16 bits, and trailing text is caught by comparing ptr with the end.
std::optional<std::uint16_t> brush_model_number(std::string_view model) {
  if (!model.starts_with('*')) return std::nullopt;
  model.remove_prefix(1);
  if (model.starts_with('+')) model.remove_prefix(1);
  if (model.empty() || model.front() < '0' || model.front() > '9') return std::nullopt;
  std::uint16_t number = 0;
  const auto [ptr, ec] = std::from_chars(model.data(), model.data() + model.size(), number);
  if (ec != std::errc() || ptr != model.data() + model.size()) return std::nullopt;
  return number;
}

// The brush model sets bounds and contents first, then the classname may override them, so a
// trigger_multiple keeps its model's bounds but not its contents. Does nothing without a world or
// for a free slot.
void set_brush_model(LevelState& state, EntityWorld& world, std::uint16_t number, const TriggerShape& shape) {
  if (!world.has_world() || number >= state.entities.size() || !state.entities[number].in_use()) return;
  GameEntity& entity = state.entities[number];
  if (const auto index = brush_model_number(entity.model)) {
    if (const auto model = world.inline_model(*index)) {
      entity.mins = model->mins;
      entity.maxs = model->maxs;
      entity.shape = {1, *index};
      entity.contents = model->contents;
    }
  }
  const std::string_view name = entity.classname;
  if (name == "trigger_use" || name == "trigger_use_touch") {
    entity.contents = 0x200000;
    entity.cursor_hint = 1;
  } else if (name == "script_model") {
    entity.flags |= GameEntity::kLinkable;
    entity.contents = 0x2080;
  } else if (name == "script_origin" || name == "script_brushmodel") {
    entity.flags |= GameEntity::kLinkable;
  } else if (name == "trigger_hurt") {
    entity.contents = 0x405C0008;
  } else if (name == "trigger_damage") {
    entity.contents = 0x405C0008;
    entity.takes_damage = 1;
    entity.health = 32000;
  } else if (name == "trigger_lookat") {
    entity.contents = 0x20000000;
  } else if (name == "trigger_radius") {
    if (shape.present) {
      // The box rises from the origin: radius 100 and height 50 give (-100, -100, 0) to (100, 100,
      // 50).
      entity.mins = {-shape.radius, -shape.radius, 0.0f};
      entity.maxs = {shape.radius, shape.radius, shape.height};
    }
    entity.contents = trigger_contents(entity.spawnflags);
  } else if (name == "trigger_disk") {
    if (shape.present) {
      // A radius of 100 gives a box reaching 164 to each side, with a vertical extent so large
      // that height hardly matters.
      const float r = shape.radius + 64.0f;
      entity.mins = {-r, -r, -100000.0f};
      entity.maxs = {r, r, 100000.0f};
    }
    entity.contents = trigger_contents(entity.spawnflags);
  } else if (name == "trigger_once" || name == "trigger_multiple") {
    entity.contents = trigger_contents(entity.spawnflags);
  }
  if (entity.kind == EntityKind::Item) world.setup_item(number);
  // Last, because link_entity copies the bounds and contents as they stand at the call.
  link_entity(state, world, number);
}

gsc::Value entity_value(gsc::Vm& vm, std::uint16_t number) {
  return gsc::Value::make_object(gsc::vm::entity_object(vm, number, 0));
}

}  // namespace game

bool radar_on(const LevelState& level, const GameClient& client) {
  if (client.has_radar) return true;
  // The size check covers team numbers without an entry, such as a spectator's; they count as
  // having no radar.
  return client.team < level.team_radar.size() && level.team_radar[client.team] != 0;
}

namespace vote {

bool is_known_map(const LevelState& state, std::string_view name) {
  // An empty list knows no map, so the answer is then false.
  return std::ranges::any_of(state.known_maps, [&](const std::string& known) { return util::iequals(known, name); });
}

}  // namespace vote
}  // namespace server
