// The client game state of one map and one connection. The frame driver makes a `Netplay` once a map has
// loaded and refreshes it when the same connection moves on to a new level or restarts the level:
//
//   auto made = netplay::new_netplay(std::move(content), std::move(map), server, clock,
//                                    {.name = name, .password = password, .pitch_min = -85, .pitch_max = 85},
//                                    services, std::move(sound));
//   if (!made) log the error; the content and the sound state are gone with it
//   on a new level:  netplay::reload_map(netplay, services, NewMap{std::move(content), std::move(map), std::move(sound)});
//   on a restart:    netplay::reload_map(netplay, services, std::nullopt);
//
// What the effects, the look, the props, the autoplay navigation and the sound engine are belongs to their
// own modules; the netplay reaches them through `MapServices` and keeps what they hand back.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <unordered_map>
#include <string>
#include <utility>
#include <vector>

#include "assets/zone/clipmap.h"
#include "assets/zone/gfx_world.h"
#include "assets/zone/material.h"
#include "client/events/events.h"
#include "client/fog/fog.h"
#include "client/netplay/aim_dof.h"
#include "client/netplay/model_draw.h"
#include "client/netplay/bodies_state.h"
#include "client/netplay/frame_state.h"
#include "client/netplay/view_model_state.h"
#include "client/ragdoll/config.h"
#include "content/registry.h"
#include "devctrl/protocol.h"
#include "net/address.h"
#include "net/connection.h"
#include "net/snapshot_world.h"
#include "net/view.h"
#include "platform/clock.h"
#include "sim/cm/vec3.h"
#include "sim/delta/delta.h"
#include "sim/pm/params.h"
#include "sim/pm/shake.h"
#include "sim/skel/rig.h"
#include "sim/state/user_cmd.h"
#include "sim/weapon/table.h"

namespace netplay {

using sim::Vec3;
using MaterialRef = std::shared_ptr<const assets::zone::Material>;

// The look values a map carries (vectors and scalars); they seed the look state.
struct LookValues {
  std::vector<Vec3> vectors;
  std::vector<float> scalars;
};

// What the map loader hands over.
struct LoadedMap {
  std::shared_ptr<const assets::zone::GfxWorld> gfx_world;
  std::shared_ptr<const assets::zone::Clipmap> collision;  // may be absent: such a map cannot be played
  LookValues look;
  // The prediction world made ahead from `collision` (the map load makes it off the main thread); one made
  // from other collision data is not taken, and without one the game makes its own.
  std::optional<net::SnapshotWorld> entity_world;
};

// The effects of one map; the effects module implements it.
class ClientEffects {
 public:
  virtual ~ClientEffects() = default;
  virtual void load_map_effects() = 0;
  virtual void set_material(const MaterialRef& material) = 0;
  // Effects bolted to the entity move to their tags on the drawn model.
  virtual void follow_model(std::uint16_t entity, const ModelDraw& draw) = 0;
  // The effects' own members of the statistics' "fx" object; null: none.
  virtual devctrl::Json report_fx() const { return nullptr; }
};

// What the sound state knows of one entity's latest shot.
struct ShotEntry {
  std::uint8_t sequence = 0;  // the event sequence of the shot
  bool present = false;
  std::int32_t value = 0;     // the length in ms of the sound the shot started
};

// A level fade as the sound engine keeps it.
struct LevelFade {
  std::int32_t fade_ms = 0;
  float volume_now = 0;  // the mixer's channel volume, sampled when asked
  std::uint8_t flag = 2;  // 0 fading, 1 the 300 ms volume is known, 2 no level fade
  float volume_after_300ms = 0;
};

// The client's sound state, moved in by the caller; the sound module implements it.
class SoundState {
 public:
  virtual ~SoundState() = default;
  virtual void stop_handles(std::span<const std::uint32_t> handles) = 0;
  // Takes over the sound engine once its loader has finished.
  virtual void ready_engine() = 0;
  // The sound channels in the engine's order; a channel volume list has one volume per channel.
  virtual std::span<const std::string> channel_names() const = 0;
  // Both do nothing while the engine is not ready.
  virtual void set_channel_volumes(std::uint8_t priority, std::span<const float> volumes, std::int32_t fade_ms) = 0;
  virtual void deactivate_channel_volumes(std::uint8_t priority, std::int32_t fade_ms) = 0;
  // The sound statistics object. A read: a driver polls it every frame, so it resets no peak meter.
  virtual devctrl::Json report_stats() const { return devctrl::Json::object(); }
  // None while no audio engine runs.
  virtual std::optional<LevelFade> level_fade() const { return std::nullopt; }

  bool level_started = false;
  std::int32_t level_fade_time = 0;  // ms
  std::uint8_t mode = 0;
  std::map<std::uint16_t, ShotEntry> shots;  // by entity number
  std::array<std::string, 255> sound_names;   // the game state's sound names, config strings 1343 on
};

// The look state seeded with a map's look values; the look module implements it.
class LookState {
 public:
  virtual ~LookState() = default;
  virtual void reset_for_level() = 0;
  // The local player is alive again after a death: a shock he took with him ends.
  virtual void player_respawned() {}
  // The look's report for the query "look", and its members of the statistics' "fx" object; null: none.
  virtual devctrl::Json report() const { return nullptr; }
  virtual devctrl::Json report_fx() const { return nullptr; }
  // Whether a running shock hides the players' names at this server time.
  virtual bool blocks_names(std::int32_t) const { return false; }
  // The screen type of a shock that has had its first frame and has at least 1 ms left at this server time;
  // none otherwise.
  virtual std::optional<std::uint8_t> running_shock(std::int32_t) const { return std::nullopt; }
};

// The autoplay's navigation of the map; netplay/autoplay implements it (AutoplayNav).
class NavGraph {
 public:
  virtual ~NavGraph() = default;
};

// One dynamic entity of the map as the props module spawned it.
struct DynamicProp {
  std::uint32_t id = 0;
  Vec3 origin{};
};

// The services a netplay reaches for the parts of a map that other modules own.
class MapServices {
 public:
  virtual ~MapServices() = default;
  // None when the map gives no graph: autoplay then has nothing to follow.
  virtual std::unique_ptr<NavGraph> build_autoplay_nav(std::shared_ptr<const assets::zone::Clipmap> collision) = 0;
  virtual std::vector<DynamicProp> spawn_dynents(const content::ContentRegistry& content) = 0;
  virtual std::unique_ptr<ClientEffects> new_effects(const content::ContentRegistry& content,
                                                     const assets::zone::GfxWorld& world) = 0;
  virtual std::unique_ptr<LookState> new_look(const LookValues& values) = 0;
  // Strikes the movable prop nearest to the point; false when no prop can move.
  virtual bool strike_nearest(std::vector<DynamicProp>& props, const Vec3& origin) = 0;
};

// One second of the autoplay's track, ten numbers in this order: clock, position x, y, z, player entities
// seen, enemies seen, distance to the nearest enemy (-1 when none), a visible target (1 or 0), the player can
// act (1 or 0), the player's team (0 to 3).
using AutoplaySample = std::array<float, 10>;

struct AutoplayState {
  std::optional<std::uint16_t> target;
  std::unique_ptr<NavGraph> graph;  // none: the map gave no graph
  std::vector<AutoplaySample> track;
  std::optional<Vec3> last_position;  // the predicted origin of the previous frame
  // Seconds: the sum of the frame times the driver ran, never a clock read, so a run replays exactly.
  float clock = 0;
  float probe_until = 0;  // the end of the current turning probe, and the earliest next one
  float turn_sign = 1.0f;
  float stuck_time = 0;   // how long the player has moved slower than 30 units per second
  float last_hop = 0;
  float last_sighting = 0;
};

// The prediction state: the commands not yet acknowledged, the error and stair smoothing, the turret rig.
struct PredictionState {
  net::UsercmdHistory commands;  // oldest first, at most net::kUsercmdHistory
  std::vector<std::uint8_t> bytes;
  std::vector<float> turret_rig;
  bool started = false;
  bool last_flag_bit = false;
  net::view::StepSmoothing step_smoothing;
  net::view::EventMerge events;
  std::uint32_t corrections = 0;
  bool last_valid = false;
  std::int32_t last_command_time = 0;
  Vec3 last_origin{};
  Vec3 error{};
  std::int32_t error_time = 0;
  std::uint32_t smoothed_steps = 0;
  float last_step_height = 0;
};

// A xorshift64* generator; a seed of 0 would stay 0, so it becomes 1.
struct Random {
  std::uint64_t state = 1;
  static Random seeded(std::uint64_t seed) { return Random{seed == 0 ? 1 : seed}; }
  std::uint64_t next();
};

// The eight depth-of-field values the scene renderer takes: the view model's range, then the script's six.
using DepthOfField = dof::DepthOfField;

struct View {
  Vec3 origin{};
  Vec3 angles{};
};

// The netplay frame's tuning: 28 numbers and eight flags.
inline constexpr std::array<float, 28> kFrameTuning{4.5f, 3.0f, 18000, 0.8f, 1.2f, 1.0f, 0,   100, 100, 300,
                                                    4,    2,    0,     100,  100,  300,  4,   2,   1000, 15,
                                                    50,   200,  80,    24,   0.5f, 3,    1,   0.5f};
struct FrameTuning {
  std::array<float, 28> numbers = kFrameTuning;
  std::array<bool, 8> flags{true, true, true, true, true, true, true, true};
};

inline constexpr std::uint64_t kFirstSeed = 19228;
inline constexpr std::uint64_t kSecondSeed = 55866;
inline constexpr std::size_t kConnectionBufferBytes = 2048;
inline constexpr std::int32_t kLevelFadeTime = 250;
inline constexpr std::uint8_t kSoundMode = 2;

// A sound queued to play at a place, with no entity.
struct PendingSound {
  std::string alias;
  Vec3 position{};
  float volume = 1.0f;
};

// A sound of something hitting a surface: the first alias of prefix + "_" + one of the surface's names plays.
// The effects' body impacts come with the direction to trace the surface along; the props' and corpses'
// come with their surface found.
struct SurfaceSound {
  Vec3 position{};
  Vec3 direction{};
  std::uint8_t surface = 0;  // the surface type
  std::string prefix;
};

// One laser beam of a frame.
struct Beam {
  Vec3 start{};
  Vec3 end{};
  float length = 0;
  float alpha = 0;  // 0 to 255
  bool marked = false;
  bool operator==(const Beam&) const = default;
};

// The largest values the world presentation saw over the run.
struct WorldStats {
  std::size_t most_projectiles = 0;
  float most_shake = 0;
  float most_shake_offset = 0;
  std::size_t most_looped_effects = 0;
  std::size_t most_second_effects = 0;
  std::array<std::size_t, 4> most_draw_counts{};
};

struct MapEffectBook {
  std::vector<std::string> names;
  std::vector<std::pair<std::string, std::uint32_t>> by_name;
  std::vector<std::pair<std::string, std::uint32_t>> by_effect;
};

// The cached model of one vehicle model name: its rig and rotor animation, or the mark that the rotors
// failed (`rotors_failed`), so that the failure is told once per model.
struct VehicleInstance {
  std::shared_ptr<const assets::zone::XModel> model;
  std::vector<std::string> bone_names;
  std::optional<sim::skel::Rig> rig;
  std::shared_ptr<const assets::zone::XAnimParts> rotors;
  std::vector<std::uint8_t> rotor_bones;  // the rig bone each part of the rotor animation drives
  std::unique_ptr<sim::skel::Pose> pose = std::make_unique<sim::skel::Pose>();
  float duration = 0.001f;  // seconds
  bool rotors_failed = false;
};

struct VehicleStats {
  std::uint64_t seen = 0;   // this frame
  std::uint64_t drawn = 0;  // this frame
  std::uint64_t most_drawn = 0;
};

struct Netplay {
  Netplay(net::ServerConnection server_connection, net::SnapshotWorld world)
      : connection(std::move(server_connection)), entity_world(std::move(world)) {}

  std::shared_ptr<const assets::zone::Clipmap> collision;
  std::optional<AutoplayState> autoplay;
  std::shared_ptr<const assets::zone::GfxWorld> gfx_world;
  std::uint32_t process_id = 0;
  sim::weapon::WeaponTable weapons;
  net::ServerConnection connection;  // holds the socket, the view frames, the session or the demo
  PredictionState prediction;
  std::uint32_t level = 0;  // one more for each reload
  std::vector<std::uint8_t> connection_buffer = std::vector<std::uint8_t>(kConnectionBufferBytes);
  std::array<Random, 2> randoms{Random::seeded(kFirstSeed), Random::seeded(kSecondSeed)};
  std::optional<sim::delta::MantleTable> anims;
  std::shared_ptr<const sim::pm::MoveParams> move_params;
  net::SnapshotWorld entity_world;
  // One flag per brush model of the render world; the render world as read carries no brush models yet.
  std::vector<bool> brush_model_has_surfaces;

  // Per-frame presentation lists; the world presentation step empties the queues.
  std::vector<PendingSound> pending_sounds;
  std::vector<SurfaceSound> surface_sounds;
  std::set<std::pair<std::uint16_t, std::uint16_t>> projectiles_seen;  // (entity, weapon index)
  std::vector<Beam> beams;
  events::EventState events;  // what the entity-event scan accepted, and the effect tags of the game state
  std::map<std::uint16_t, Vec3> deaths;  // the frame's death map: the dead entity's vector
  WorldStats world_stats;
  std::unordered_map<std::string, VehicleInstance> vehicle_models;  // kept across reloads
  std::vector<std::string> missing_vehicle_models;
  std::vector<std::uint32_t> sound_handles;
  std::vector<std::uint32_t> hud_items;
  MapEffectBook map_effects;
  std::vector<std::uint16_t> applied_entities;  // kept by snapshot apply
  std::vector<std::uint16_t> applied_events;    // kept by snapshot apply

  std::vector<DynamicProp> dynamic_props;
  std::unique_ptr<ClientEffects> client_effects;
  std::unique_ptr<LookState> look_state;
  content::ContentRegistry content_registry;
  std::unique_ptr<SoundState> sound_state;
  bool autoplay_enabled = false;
  // Whether the frame answers the server's team and class menus itself, keeping them from the player.
  bool auto_join = false;

  std::string server_text;
  std::chrono::nanoseconds created_at{};
  std::optional<View> view;
  float view_pitch = 0;
  float view_yaw = 0;
  std::uint32_t ragdoll_simulating_limit = 16;
  ragdoll::RagdollTuning ragdoll_tuning;  // read from the dvars each frame
  std::array<float, 2> pitch_limits{};
  std::array<float, 2> pair_a{0.5f, 0.5f};
  // tan(fov/2) and tan(fov/2) / aspect of the view: where the screen edges lie, for the melee targets.
  std::array<float, 2> projection_scales{0.84f, 0.63f};
  std::array<float, 2> pair_c{120.0f, 0.0f};
  DepthOfField dof;
  std::array<float, 4> effect_tuning{0.2f, 0.5f, 1.0f, 5000.0f};
  float effect_range = 25000.0f;
  sim::pm::ShakeState shakes;
  std::int32_t level_fade_time = kLevelFadeTime;
  MaterialRef first_material;
  MaterialRef laser_material;
  MaterialRef laser_light_material;
  std::optional<std::string> fx_demo_name;
  std::optional<std::int32_t> fx_demo_played;
  bool dev_beam = false;
  bool flesh_hit_pending = false;
  float vehicle_time = 0;  // seconds
  VehicleStats vehicle_stats;
  bool map_effects_enabled = true;
  bool vehicles_drawn_enabled = true;
  std::array<bool, 3> further_flags{true, true, true};
  std::uint8_t mode = 2;
  std::optional<std::uint64_t> scores_requested;         // the scoreboard timer, ms of the connection's clock
  std::optional<std::uint64_t> server_scores_requested;  // the server-request timer
  std::uint32_t frame_counter = 0;
  std::uint32_t snapshot_counter = 0;
  FrameTuning tuning;
  FrameState play;
  fog::FogState fog;
  ViewModelState view_model;
  BodiesState bodies;
  std::vector<std::string> server_commands;  // waiting for the client's handlers, oldest first
  std::map<std::string, std::uint64_t, std::less<>> event_counts;  // by kind name, since the netplay began
  std::map<std::int32_t, std::int32_t> synced_stats;  // the server's stats as last sent back to it
  std::vector<std::string> stat_sync_commands;        // built at creation
  bool client_side_effects = true;
  // Subtitles the control channel asked for, taken by the client frame; the texts are shared with the sound
  // engine's own subtitles they are shown beside.
  std::vector<std::pair<std::shared_ptr<const std::string>, std::int32_t>> subtitles;
  std::set<std::uint16_t> handed_out_models;  // precached model indexes already handed to the renderer
};

struct Options {
  std::string name;
  std::string password;
  float pitch_min = 0;
  float pitch_max = 0;
  bool autoplay = false;
  // The client's auto-join mode (a direct --listen or --connect, and every autoplay run): the team and class
  // menus the server opens are answered, not shown.
  bool auto_join = false;
  // The combined checksum of the map's zqd archives (the model library's), which the handshake presents to a
  // server's pure check.
  std::uint32_t pure_checksum = 0;
};

struct NewMap {
  content::ContentRegistry content;
  LoadedMap map;
  std::unique_ptr<SoundState> sound;
};

// The error texts are the ones the caller logs.
std::expected<std::unique_ptr<Netplay>, std::string> new_netplay(content::ContentRegistry content, LoadedMap map,
                                                                 const net::Address& server,
                                                                 const platform::Clock& clock, const Options& options,
                                                                 MapServices& services,
                                                                 std::unique_ptr<SoundState> sound);

std::expected<void, std::string> reload_map(Netplay& netplay, MapServices& services, std::optional<NewMap> new_map);

// The game state of the session or demo the connection plays, none before it has one.
net::ui::GameState* game_state_of(net::ServerConnection& connection);
const net::ui::GameState* game_state_of(const net::ServerConnection& connection);
// That game state once the server's game state message has ended (until the next map command), none before:
// what a load waits for before it prepares the precache list the message names.
const net::ui::GameState* complete_game_state(const net::ServerConnection& connection);

// Whether the player wears the goggles switched on: the weapon flags' night-vision bit, the one the weapon
// step toggles and the server announces (the same bit of the movement flags means firing). What the look,
// the lasers and the HUD's overlay go by.
bool night_vision_on(const sim::state::PlayerState* player);
// Whether the goggles switch the picture and draw their overlay: on, with the night-vision effects allowed
// (the setting nightVisionDisableEffects at 0); with them disallowed the player wears the goggles unseen.
bool night_vision_shown(const sim::state::PlayerState* player, bool effects_allowed);

// The socket's own address for a server: the any-address of the server's family, a system-chosen port.
net::Address local_bind_address(const net::Address& server);

// The client's UDP socket, bound to `local` (0.0.0.0 with a port the system picks unless told otherwise),
// or "cannot open a UDP socket: " and the system's reason; a failed bind leaves no socket open.
std::expected<net::UdpTransport, std::string> open_client_socket(const net::Address& local = net::Address::v4({}, 0));

}  // namespace netplay
