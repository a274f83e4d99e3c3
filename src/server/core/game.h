// The game rules' per-map state, the LevelState at the head of the Server, and the entity-slot services
// every game rule uses: handing out entity numbers, freeing, linking into the collision world and giving
// an entity its brush model. Entity numbers below the client count are the players; spawn_entity hands
// out 72 to 959 and reuses a freed number only once it has been free for 500 ms, so that late events
// about the old entity cannot reach the new one. The collision world, the turrets, links and script
// objects are reached through EntityWorld.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "gsc/script_error.h"
#include "gsc/value.h"
#include "gsc/vm.h"
#include "logging/channels.h"
#include "net/entity_state.h"
#include "server/core/client.h"
#include "server/core/precache.h"
#include "server/core/vote_state.h"
#include "sim/state/user_cmd.h"
#include "sim/trajectory.h"

namespace sim::pm {
struct MoveParams;
}  // namespace sim::pm
namespace sim::cm {
struct CollisionWorld;
}  // namespace sim::cm

namespace content {
struct AnimInfo;
}  // namespace content

namespace nav {
struct NavGraph;
}  // namespace nav

namespace server {

using sim::state::UserCmd;
using Vec3 = std::array<float, 3>;

inline constexpr std::uint16_t kFirstSpawnedEntity = 72;
inline constexpr std::uint16_t kLastSpawnedEntity = 959;
inline constexpr std::uint16_t kEntityLimit = 960;
inline constexpr std::uint16_t kWorldEntity = 1022;
inline constexpr std::uint16_t kNoEntity = 1023;
inline constexpr std::int32_t kReuseDelayMs = 500;

// A rocket's or grenade's flight and explosion state (the missile rules define it).
struct MissileRecord;
// A helicopter's flight, turret and script state (the vehicle rules define it).
struct VehicleState;

struct ExplosionState {
  std::int32_t start_time = 0;
  std::uint16_t weapon = 0;
  std::uint16_t owner = kNoEntity;
  std::uint8_t surface = 0;
};
// A turret's arcs, weapon and user (the turret rules define it).
struct TurretInfo;
// A weapon item's weapon and rounds (the item rules define it).
struct WeaponItem;
// A player corpse's fall under physics (the corpse rules define it).
struct CorpseState;

// One scripted motion of the origin or the angles: the phase that runs now (accelerate, cruise,
// decelerate, or one gravity or sine phase) and what the later phases start from.
struct MoverMotion {
  float speed = 0.0f;  // cruise speed, per second; set by moves with an acceleration or deceleration
  float cruise_time = 0.0f;
  float decel_time = 0.0f;
  Vec3 cruise_start{};
  Vec3 cruise_end{};
  Vec3 destination{};
  sim::world::Trajectory trajectory;
};

// A tie of an entity to its parent, or to a tag of the parent's model: the child's pose in that frame as
// twelve floats (forward, left and up axes, then the origin).
struct EntityLink {
  std::optional<std::string> tag;  // folded to lower case
  std::array<float, 12> offset{};
  std::uint16_t parent = 0;
};

// A model hung on a tag of an entity's model; both names folded to lower case.
struct Attachment {
  std::string model;
  std::string tag;
  bool ignore_collision = false;
};
inline constexpr std::size_t kMaxAttachments = 19;

// One scripted animation an entity plays: only its clock runs on the server, which tells the scripts when
// it passes a note or ends (anim::advance_tree).
struct AnimEntry {
  std::shared_ptr<const content::AnimInfo> animation;  // its length, looping flag and notes
  std::shared_ptr<const std::string> notify_name;      // the event sent for this animation
  float rate = 1.0f;  // 0 or below: it does not advance
  float time = 0.0f;  // the fraction played, 0 to 1
  std::uint8_t ended = 0;  // its "end" was sent
};

struct PhysicsLaunch {
  Vec3 point{};
  Vec3 force{};
};

enum class EntityKind : std::uint8_t { General = 0, World = 1, Player = 2, ScriptBrushModel = 3, Trigger = 4, Item = 5 };

// What the trigger rules keep of a trigger: the hurt switch, the damage trigger's sums, and who may use it.
struct TriggerFields {
  std::int32_t accumulate = 0;
  std::int32_t threshold = 0;
  std::int32_t next_hurt_time = 0;  // level time, ms
  bool hurt_off = false;
  bool requires_look_at = false;
  std::uint8_t team = 0;  // 0 everybody, 1 axis, 2 allies
  std::optional<std::uint16_t> claimed_by;  // a client number
};

struct EntityShape {
  std::uint16_t tag = 0;  // 1: inline brush model
  std::uint16_t model_index = 0;
};

struct GameEntity {
  static constexpr std::uint8_t kInUse = 0;
  static constexpr std::uint8_t kLinked = 1;
  static constexpr std::uint8_t kFree = 2;
  static constexpr std::uint32_t kLinkable = 0x1000;

  std::uint8_t state = kFree;
  EntityKind kind = EntityKind::General;
  std::string classname;
  std::string model;
  std::optional<std::string> targetname;
  std::optional<std::string> target;
  Vec3 origin{};
  Vec3 angles{};
  std::int32_t spawnflags = 0;
  std::int32_t count = 0;
  std::int32_t health = 0;
  std::int32_t damage = 0;
  std::uint32_t contents = 0;
  Vec3 mins{};
  Vec3 maxs{};
  std::uint32_t spawn_serial = 0;
  std::uint32_t flags = 0;
  std::uint8_t takes_damage = 0;
  EntityShape shape;
  std::optional<std::uint16_t> owner;
  // The player an entity was spawned for (a plane); snapshots send it bound to him, with his team.
  std::optional<std::uint16_t> spawn_owner;
  std::uint32_t cursor_hint = 0;
  std::optional<std::uint8_t> hint_string;  // a hint-string slot
  TriggerFields trigger;
  std::uint16_t loop_sound = 0;
  bool is_turret = false;      // a turret record is present
  bool has_anim_tree = false;  // animation events are raised for it every frame
  bool hidden = false;
  bool teleport_toggle = false;  // flipped on every teleport, so clients do not lerp across it
  bool is_helicopter = false;    // a helicopter record is present
  std::uint64_t show_to_mask = 0;  // one bit per client number modulo 64; 0 shows to everybody
  std::optional<std::int32_t> free_time;  // level time at which the entity run removes it
  std::shared_ptr<MissileRecord> missile;  // present on rockets and grenades
  std::optional<ExplosionState> explosion;  // a smoke cloud's, sent as the type-0 explosion state
  std::shared_ptr<VehicleState> vehicle;   // present on helicopters, with is_helicopter
  std::shared_ptr<TurretInfo> turret;      // present on turrets (is_turret is set with it)
  std::shared_ptr<WeaponItem> item;        // present on weapon items
  std::shared_ptr<CorpseState> corpse;     // present on player corpses, which fall under physics
  MoverMotion pos_motion;
  MoverMotion angle_motion;
  std::uint32_t motion_frame = 0;  // the frame whose mover step this entity has had
  std::optional<EntityLink> link;
  std::vector<Attachment> attachments;  // at most kMaxAttachments
  std::array<std::uint32_t, 4> hidden_parts{};
  std::optional<PhysicsLaunch> physics_launch;
  // What clients play for an effect entity: mode 0 once per trigger (at fx_time), 1 every fx_time ms
  // within fx_cull_distance; 2, every other entity's, none.
  std::uint8_t fx_mode = 2;
  std::uint8_t fx_trigger_count = 0;  // 1 to 255 after the first trigger, never 0 again
  std::uint16_t fx_id = 0;
  std::int32_t fx_time = 0;
  float fx_cull_distance = 0.0f;
  // The entity's own events, newest first, and how many were ever raised (players use their state's).
  std::array<std::uint8_t, 4> events{};
  std::array<std::uint8_t, 4> event_parms{};
  std::uint8_t event_sequence = 0;
  std::vector<AnimEntry> animations;  // while has_anim_tree
  std::uint8_t laser = 0;
  std::uint8_t aim_assist = 0;
  std::uint8_t ragdoll = 0;

  bool in_use() const { return state != kFree; }
};

// Counted up by the game rules as the events happen; never reset by the server core.
struct MatchCounters {
  std::uint64_t kills = 0;
  std::uint64_t deaths = 0;
  std::uint64_t respawns = 0;
  std::uint64_t spawns = 0;
  std::uint64_t shots = 0;
  std::uint64_t hits = 0;
  std::uint64_t rounds = 0;  // rounds ended
  std::uint64_t plants = 0;
  std::uint64_t defuses = 0;
  std::uint64_t hardpoints = 0;
  std::uint64_t airstrikes = 0;
  std::uint64_t helicopters = 0;
  std::uint64_t heli_shots = 0;
  std::uint64_t heli_hits = 0;
  std::uint64_t heli_crashes = 0;
  std::uint64_t frag_suicides = 0;
  std::uint64_t vehicle_damage = 0;
};

struct FreedNumber {
  std::uint16_t number = 0;
  std::int32_t freed_at = 0;
};

struct TouchPair {
  std::uint16_t first = 0;
  std::uint16_t second = 0;
  std::uint32_t first_serial = 0;
  std::uint32_t second_serial = 0;
};

// One temporary event: a quantised type-6 entity state sent with every snapshot until it expires.
struct TempEvent {
  std::uint32_t in_use = 0;  // 0 until the slot is first written, then 1 for ever
  net::EntityState state;
  std::int32_t expires_at = 0;  // level time (ms) at which the slot stops being sent
};

inline constexpr std::uint16_t kTempEventSlots = 62;
inline constexpr std::uint16_t kFirstTempEventEntity = 960;  // slot s is entity 960 + s

struct TempEventRing {
  std::vector<TempEvent> slots;  // empty until the first event, then kTempEventSlots
  std::uint16_t next = 0;
  std::uint8_t sequence = 0;  // 1 to 255 once used; 0 after a reset
};

struct AttractorSlot {
  std::uint16_t tag = 2;  // 0: at a point, 1: bound to the entity, 2: free
  std::uint16_t entity = kNoEntity;
  Vec3 origin{};  // a point slot's, and a bound slot's once its entity is gone
  float strength = 0.0f;
  float max_dist = 0.0f;
  bool attracts = false;  // else it repels
};

struct ObjectiveSlot {
  Vec3 origin{};
  std::uint16_t entity = kNoEntity;  // the entity it follows
  std::uint16_t icon = 0;            // material precache number
  std::uint8_t state = 0;
  std::uint8_t team = 0;
};

// The map area the minimap shows, as the level script described it: its size along the north axes and
// the upper-left corner.
struct MinimapArea {
  bool valid = false;
  float width = 0.0f;
  float height = 0.0f;
  float north_cos = 0.0f;
  float north_sin = 0.0f;
  float upper_left_x = 0.0f;
  float upper_left_y = 0.0f;
};

// A game state starts with the console's print channels (logging::kChannelNames) in their order; the
// script's own is the last.
inline constexpr std::uint64_t kScriptPrintChannel = 24;
static_assert(logging::kChannelNames[kScriptPrintChannel] == "script");

struct LevelState {
  std::int32_t level_time = 0;
  std::uint32_t frame_number = 0;
  std::int32_t frame_duration = 0;
  float north_yaw = 0.0f;
  std::uint32_t spawn_serial_counter = 0;
  std::uint64_t entity_high_water = 0;  // one past the highest number spawn_entity handed out
  std::uint32_t corpse_counter = 0;     // raised once per corpse made
  std::uint64_t client_count = 0;
  std::uint64_t print_channel = 0;
  std::deque<FreedNumber> freed_numbers;
  std::vector<GameEntity> entities;
  std::vector<GameClient> clients;
  std::array<AttractorSlot, 32> attractors{};
  std::array<ObjectiveSlot, 16> objectives{};
  TempEventRing temp_events;
  VoteState votes;
  std::vector<std::uint16_t> dropped_weapons;
  std::vector<std::string> queued_prints;
  std::vector<std::uint16_t> pending_disconnects;
  std::vector<std::uint16_t> inactivity_drops;
  std::vector<TouchPair> touch_pairs;
  std::optional<std::string> pending_map_change;
  std::uint8_t rotate_map = 0;
  std::uint8_t fast_restart = 0;
  std::uint8_t precache_open = 0;
  std::uint8_t players_ignore_radius_damage = 0;
  MatchCounters counters;
  std::vector<gsc::ScriptError> script_faults;
  std::vector<std::string> known_maps;
  std::vector<std::string> sound_commands;
  std::optional<std::string> ambient_track;
  std::optional<std::string> vision_set;
  std::optional<std::string> night_vision_set;
  std::array<std::int32_t, 3> team_scores{};  // by team: 0 none, 1 axis, 2 allies
  std::array<std::uint8_t, 3> team_radar{};   // by team, as the scores
  MinimapArea minimap_area;
  std::optional<std::string> map_center;  // "x y z", as the level script set it
  precache::NameList precached_items;  // weapon names, each once ignoring case
  std::uint8_t archive_flag = 0;
  // Movement's tunables (the map start builds them from the zones); with none, movement uses its defaults.
  // The weapon table is the server's (Server::weapons).
  std::shared_ptr<const sim::pm::MoveParams> move_params;
  std::uint64_t random_state = 0x9E3779B97F4A7C15ull;
  std::unordered_map<std::string, std::uint16_t> config_string_index;
  std::shared_ptr<const nav::NavGraph> nav_graph;  // built at the map's first bot add
  bool nav_refused = false;  // that build refused the map: later bots come without a graph, untried
};

// A client has radar through its own flag or its team's (none, axis and allies each have one; a spectator
// has none).
bool radar_on(const LevelState& level, const GameClient& client);

// The shape a trigger classname gives its bounds.
struct TriggerShape {
  bool present = false;
  float radius = 0.0f;
  float height = 0.0f;
};

struct InlineModel {
  Vec3 mins{};
  Vec3 maxs{};
  std::uint32_t contents = 0;
};

struct LinkRecord {
  std::optional<std::uint16_t> brush_model;  // else a box
  std::uint32_t contents = 0;
  Vec3 origin{};
  Vec3 angles{};
  Vec3 mins{};
  Vec3 maxs{};
  std::uint16_t owner = kNoEntity;
};

// A line or point-box trace through the collision world and its linked entities.
struct WorldTrace {
  float fraction = 1.0f;
  Vec3 normal{};
  std::uint32_t surface_flags = 0;
  std::uint32_t contents = 0;
  std::uint16_t entity = kNoEntity;
  bool start_solid = false;
  bool all_solid = false;
};

struct WorldBounds {
  Vec3 absmin{};
  Vec3 absmax{};
};

// A box placed at one point: whether it starts or lies in solid, and what it is in (the world or an entity).
struct BoxPlacement {
  bool solid = false;
  std::uint16_t entity = kNoEntity;
};

// What the entity slots reach outside the game state: the collision and entity world, links between
// entities, turrets, script objects and the item set-up.
class EntityWorld {
 public:
  virtual ~EntityWorld() = default;
  virtual bool has_world() const = 0;
  // The map's collision world, for the snapshots' visibility; none without a world.
  virtual const sim::cm::CollisionWorld* collision_world() const { return nullptr; }
  virtual void link(std::uint16_t number, const LinkRecord& record) = 0;
  virtual void unlink(std::uint16_t number) = 0;
  virtual void unlink_with_children(std::uint16_t number) = 0;
  virtual void release_turret_user(std::uint16_t number) = 0;
  virtual void free_script_object(std::uint16_t number) = 0;
  virtual std::optional<InlineModel> inline_model(std::uint16_t index) const = 0;
  virtual void setup_item(std::uint16_t number) = 0;
  // The eye of a player state; without movement code, the origin raised by the eye height.
  virtual Vec3 view_origin(const sim::state::PlayerState& ps) const {
    return {ps.origin[0], ps.origin[1], ps.origin[2] + ps.view_height};
  }
  // How far along start..end a box moves before it hits something the mask names (1: nothing).
  virtual float trace_box(const Vec3& /*start*/, const Vec3& /*end*/, const Vec3& /*mins*/, const Vec3& /*maxs*/,
                          std::uint16_t /*pass_entity*/, std::uint32_t /*mask*/) const {
    return 1.0f;
  }
  // A point swept through the map (props included) and the linked entities, skipping the pass entity and
  // what it owns. Without a collision world nothing is hit.
  virtual WorldTrace trace_line(const Vec3& /*start*/, const Vec3& /*end*/, std::uint16_t /*pass_entity*/,
                                std::uint32_t /*mask*/) const {
    return {};
  }
  // A zero-size box swept the same way, without the props.
  virtual WorldTrace trace_point(const Vec3& /*start*/, const Vec3& /*end*/, std::uint16_t /*pass_entity*/,
                                 std::uint32_t /*mask*/) const {
    return {};
  }
  // The contents of the map and the linked entities at a point (the pass entity's own left out), ANDed
  // with the mask. Without a collision world, none.
  virtual std::uint32_t point_contents(const Vec3& /*point*/, std::uint16_t /*pass_entity*/, std::uint32_t /*mask*/) const {
    return 0;
  }
  // A box swept through the map and the linked entities, skipping the pass entity and what it owns.
  // Without a collision world nothing is hit.
  virtual WorldTrace sweep_box(const Vec3& /*start*/, const Vec3& /*end*/, const Vec3& /*mins*/, const Vec3& /*maxs*/,
                               std::uint16_t /*pass_entity*/, std::uint32_t /*mask*/) const {
    return {};
  }
  // Whether nothing the mask names stops the box swept from start to end, the two pass entities and what
  // they own left out (kNoEntity: none). Without a collision world nothing does.
  virtual bool sight_trace_passed(const Vec3& start, const Vec3& end, const Vec3& mins, const Vec3& maxs,
                                  std::uint16_t pass_entity, std::uint16_t /*second_pass_entity*/,
                                  std::uint32_t mask) const {
    return sweep_box(start, end, mins, maxs, pass_entity, mask).fraction >= 1.0f;
  }
  // The absolute bounds of a linked world slot; none for a free slot, a number beyond the slots or no world.
  virtual std::optional<WorldBounds> linked_bounds(std::uint16_t /*number*/) const { return std::nullopt; }
  // The box mins..maxs at the point against the map and the linked entities the mask names, the pass
  // entity left out. Without a collision world nothing is solid.
  virtual BoxPlacement test_position(const Vec3& /*point*/, const Vec3& /*mins*/, const Vec3& /*maxs*/,
                                     std::uint16_t /*pass_entity*/, std::uint32_t /*mask*/) const {
    return {};
  }
};

namespace game {

LevelState new_game_state();
// The map-start reset; `client_count` is sv_maxclients clamped to 1..64.
void init_game(LevelState& state, std::uint64_t client_count);

GameEntity new_entity(EntityKind kind, std::string_view classname);
// The entity's number, or "spawn_entity: no free entities" (the entity is dropped).
std::expected<std::uint16_t, std::string> spawn_entity(LevelState& state, GameEntity entity);
void free_entity(LevelState& state, EntityWorld& world, std::uint16_t number);
void link_entity(LevelState& state, EntityWorld& world, std::uint16_t number);
void set_brush_model(LevelState& state, EntityWorld& world, std::uint16_t number, const TriggerShape& shape);
// The inline model number of a "*N" model text, N an unsigned 16-bit decimal with an optional "+".
std::optional<std::uint16_t> brush_model_number(std::string_view model);
gsc::Value entity_value(gsc::Vm& vm, std::uint16_t number);

}  // namespace game

namespace vote {
bool is_known_map(const LevelState& state, std::string_view name);
}  // namespace vote

}  // namespace server
