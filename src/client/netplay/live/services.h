// The production side of the netplay frame: the frame's, the snapshot application's, the script models'
// and the world presentation's services over the client's real modules (the model library, the effect
// layer, the sound state, voice playback, the look) and the HUD refresh after the frame. The owner of one
// map's game keeps those modules beside the `Netplay` and hands them in as `GameParts`; a part left out is
// a module the frame then goes without (no sound card: no sound; no model library: nobody is drawn).
//
//   netplay::live::GameParts parts{.library = &library, .effects = &effects, .hud = &hud};
//   netplay::live::LiveFrame services(netplay, parts);
//   netplay::live::run_frame(view, netplay, dt, input, services);   // the frame, then the HUD refresh
//   draw view.draws (their model handles hold models::ModelPart), services.effect_draws() ...
//
// Main thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "client/effects/draws.h"
#include "client/effects/state.h"
#include "client/hudstate/refresh.h"
#include "client/hudstate/state.h"
#include "client/look/beams.h"
#include "client/look/look.h"
#include "client/models/library.h"
#include "client/netplay/attach.h"
#include "client/netplay/filters.h"
#include "client/netplay/frame.h"
#include "client/netplay/hud_messages.h"
#include "client/netplay/live/bodies.h"
#include "client/netplay/script_models.h"
#include "client/netplay/server_commands.h"
#include "client/netplay/snapshot_apply.h"
#include "client/netplay/view_model.h"
#include "client/netplay/world.h"
#include "client/props/physics_model.h"
#include "client/props/props.h"
#include "client/sound/sound.h"
#include "client/voice/voice.h"

namespace netplay::live {

// The real modules of one map's game; every one may be absent.
// Places a dead player's camera behind the body: from the eye and its angles (degrees), the yaw the body fell
// facing (none when unknown), the third-person range and angle, and a trace giving the free fraction of a
// segment. The camera's rules live with the HUD, which this module does not reach.
using DeathCamera = std::function<Vec3(const Vec3& eye, const Vec3& angles, std::optional<float> yaw, float range,
                                       float angle, const std::function<float(const Vec3&, const Vec3&)>& trace)>;

struct GameParts {
  models::ModelLibrary* library = nullptr;
  effects::ClientEffects* effects = nullptr;
  hudstate::HudState* hud = nullptr;
  sound::SoundState* sound = nullptr;
  voice::VoicePlayback* voice = nullptr;
  look::LookState* look = nullptr;
  props::Props* props = nullptr;  // the map's dynamic props
  HudMessages* messages = nullptr;  // the HUD's feeds; without them the server's messages wait for the shell
  std::span<const ambient::AmbientSound> static_loops{};  // the map's placed loop sounds
  std::span<const ambient::AmbientPlacement> ambient_effects{};  // and its placed effects
  const hudstate::MuteSet* muted = nullptr;  // the voice mutes the server was told of; none: nobody muted
  DeathCamera death_camera{};  // none: a dead player looks on from its own eye
};

// The sound module's view of the map's weapons, each made once from the content by weapon index: the
// impact, explosion and melee sounds of the frame's events are played through it.
class WeaponSoundTable {
 public:
  explicit WeaponSoundTable(Netplay& netplay) : netplay_(netplay) {}
  // None for an index the weapon table lacks or a weapon the content lacks.
  const sound::WeaponSounds* find(std::uint16_t index);

 private:
  struct Entry {
    std::string name;  // the weapon table's name when the entry was made: a reloaded table remakes it
    std::optional<sound::WeaponSounds> sounds;
  };
  Netplay& netplay_;
  std::unordered_map<std::uint16_t, Entry> entries_;
};

// The snapshot application's and the script models' services: bolted effects and weapon points go to the
// effect layer, item sounds to the sound state, models and tags come from the model library.
class LiveScene final : public SnapshotServices, public ScriptModelServices {
 public:
  LiveScene(Netplay& netplay, GameParts parts) : netplay_(netplay), parts_(parts) {}

  // The snapshot application.
  bool reset_bolted(std::uint16_t entity) override;
  void update_bolted(std::uint16_t entity, std::uint16_t model_index, std::span<const PartInstance> parts) override;
  void weapon_points(const std::unordered_map<std::uint16_t, WeaponPoints>& points) override;
  void play_item_sound(const ItemSoundContext& context, std::uint8_t event, std::uint8_t parameter,
                       std::uint8_t sequence) override;
  void attachments(const net::EntityState& entity, std::vector<ModelAttachment>& out) override;
  std::optional<std::string_view> weapon_world_model(const assets::zone::ZoneWeaponDef& weapon,
                                                     std::uint8_t option) override;
  std::optional<std::string_view> melee_model(const assets::zone::ZoneWeaponDef& weapon) override;
  bool held_weapon_visible(const sim::cm::TraceWorld& world, const assets::zone::XModel& weapon,
                           const TagPlacement& tag, const std::optional<Vec3>& eye, std::uint16_t entity) override;
  std::uint8_t surface_under(const Vec3& point, const Vec3& normal) override;
  // The map's weapon sounds the item sounds look weapons up in; the frame that owns both hands it in.
  void set_weapon_sounds(WeaponSoundTable* sounds) { weapon_sounds_ = sounds; }

  // The script models.
  std::optional<Placement> simulate_prop(const net::EntityState& entity, float frame_time,
                                         const sim::cm::TraceWorld& world) override;
  void prop_upkeep(float frame_time, std::span<const std::uint16_t> used) override;
  std::expected<std::shared_ptr<const void>, std::string> posed_instance(
      const std::shared_ptr<const assets::zone::XModel>& model, std::span<const ModelAttachment> attached) override;
  void part_instances(const void* posed, const Placement& at, std::vector<PartInstance>& out) override;
  void angled_parts(const void* posed, const Placement& at, const Vec3& pose_angles,
                    std::vector<PartInstance>& out) override;
  std::optional<TagPlacement> tag_transform(std::span<const PartInstance> parts, std::string_view tag) override;

 private:
  Netplay& netplay_;
  GameParts parts_;
  WeaponSoundTable* weapon_sounds_ = nullptr;
  std::string weapon_model_;  // the text the last world-model answer points into
  // The posed instances and placed parts handed out, kept while some model asks for them each frame.
  struct PosedEntry {
    std::shared_ptr<const assets::zone::XModel> model;  // keeps the key's address from being reused
    std::vector<ModelAttachment> attached;
    std::shared_ptr<const void> posed;
    bool used = false;
  };
  struct PartsEntry {
    Placement at;
    std::vector<PartInstance> parts;
    bool used = false;
  };
  void forget_unused();

  std::unordered_map<const assets::zone::XModel*, std::vector<PosedEntry>> posed_cache_;
  std::unordered_map<const void*, std::vector<PartsEntry>> parts_cache_;  // by posed instance
  std::vector<attach::Attached> resolved_;  // the attachments of the last entity asked for, their room kept
  std::vector<ModelAttachment> spare_;       // entries the caller's list gave back, for its next growth
  std::vector<models::ModelAttachment> posed_list_;  // the posed instance's attachment list, its room kept
  props::PhysicsModels physics_;  // the physics script models the client flies, by entity number
  std::unordered_map<std::uint16_t, float> physics_unseen_;  // seconds each has gone undrawn
};

// The world presentation's services: the effect layer for events, trails, map effects, bolted effects,
// the update and the draws; the sound state for loops and impact sounds; the look's laser quads and lights.
// A laser draw's model handle holds a `render::DynamicMesh` (the beam quads, in world space) or a
// `render::SegmentLightDraw` (one beam's light).
class LiveWorld final : public WorldServices {
 public:
  LiveWorld(Netplay& netplay, GameParts parts) : netplay_(netplay), parts_(parts), weapon_sounds_(netplay) {}

  void effect_settings(const EffectSettings& settings) override;
  void handle_event(const events::EntityEvent& event) override;
  void play_effect_at(std::string_view name, const Vec3& origin, float yaw, float pitch) override;
  void update_missile_trails(std::span<const MissileTrail> trails) override;
  void follow_model(std::uint16_t entity, const ModelDraw& draw) override;
  void persistent_smoke(std::span<const net::EntityState> entities, std::int32_t now) override;
  void apply_map_fx(std::span<const net::EntityState> entities, MapEffectBook& book, const Vec3& view_origin,
                    std::int32_t now) override;
  void flush_pending(std::int32_t now) override;
  void update_effects(std::int32_t now, const sim::cm::TraceWorld& world) override;
  std::vector<SurfaceSound> take_impact_sounds() override;
  void spawn_named(std::string_view name, const Vec3& origin) override;
  void collect_draws(const Vec3& view_origin, const Vec3& view_angles, PresentedWorld& out) override;
  EffectCounts effect_counts() override;
  void props_event(const events::EntityEvent& event, const sim::cm::TraceWorld& world) override;
  PropStep advance_props(float seconds) override;
  void ragdoll_event(const events::EntityEvent& event, std::uint32_t simulating_limit) override;
  std::optional<std::string_view> projectile_sound(const assets::zone::ZoneWeaponDef& weapon) override;
  bool loop_playing(std::uint16_t entity) override;
  bool sound_ready() override;
  void move_entity_sounds(std::uint16_t entity, const Vec3& position) override;
  void play_alias(std::string_view alias, std::optional<std::uint16_t> entity, const Vec3& position,
                  float volume) override;
  void stop_loops_except(std::span<const std::uint16_t> kept) override;
  void impact_sounds(std::span<const events::EntityEvent> events) override;
  void play_surface_sound(const SurfaceSound& sound) override;
  void laser_beams(std::span<const Beam> beams, const MaterialRef& material, PresentedWorld& out) override;
  void laser_lights(std::span<const Beam> beams, const MaterialRef& material, PresentedWorld& out) override;

  // The effect layer's draws of the last collection, for the renderer's frame scene.
  const effects::EffectDraws& effect_draws() const { return draws_; }

 private:
  std::shared_ptr<const assets::zone::ZoneWeaponDef> weapon(std::uint16_t index) const;
  void take_lasers(std::span<const Beam> beams);

  Netplay& netplay_;
  GameParts parts_;
  WeaponSoundTable weapon_sounds_;
  effects::EffectDraws draws_;
  Vec3 view_origin_{};                 // of the last draw collection
  std::vector<look::LaserBeam> lasers_;  // this frame's beams as the look draws them, their room kept
  std::vector<std::uint16_t> loops_;  // entities whose projectile loop plays
  std::vector<SurfaceSound> body_impacts_;  // the effect pool's body impacts of the last update
};

// The first-person view model's services: view models built by the view-model module from the model
// library, their sounds played on the sound state.
class LiveViewModels final : public ViewModelServices {
 public:
  explicit LiveViewModels(GameParts parts) : parts_(parts) {}
  std::expected<std::unique_ptr<BuiltViewModel>, std::string> load_weapon(
      const std::shared_ptr<const assets::zone::ZoneWeaponDef>& weapon, std::optional<std::string_view> hands) override;
  void play_alias(std::string_view alias, float volume) override;

 private:
  GameParts parts_;
};

// What the frame services saw of one frame, for the HUD refresh after it and for tests.
struct FrameRecord {
  std::vector<net::view::PlayerEvent> events;  // the shown player's player-state events
  std::size_t effect_events = 0;               // entity events handed to the effects, since the start
};

class LiveFrame final : public FrameServices, public CommandServices {
 public:
  LiveFrame(Netplay& netplay, GameParts parts);

  void decode_voice(const net::ServerVoice& record, std::chrono::nanoseconds now) override;
  void expire_talkers(std::chrono::nanoseconds now) override;
  std::size_t stop_props() override;
  MeleeStep melee(const MeleeQuery& query) override;
  void reset_melee() override;
  std::expected<std::shared_ptr<const void>, std::string> turret_pose(std::string_view model) override;
  std::optional<PartInstance> view_model(const EyeContext& eye) override;
  void hear(const EyeContext& eye) override;
  LookStep events_and_look(const EyeContext& eye) override;
  void apply_snapshot(const EyeContext& eye, std::vector<PartInstance>& draws) override;
  void script_models(const EyeContext& eye, std::vector<PartInstance>& draws) override;
  DepthOfField depth_of_field(const EyeContext& eye) override;
  void effects(const EyeContext& eye) override;
  Vec3 death_camera(const EyeContext& eye) override;
  bool follow(const EyeContext& eye, std::vector<PartInstance>& draws) override;
  void props(std::vector<PartInstance>& draws) override;
  GameInput autoplay(Netplay& netplay, float dt, const GameInput& input, std::int32_t server_time) override;

  // The server-command step's effects and impact sounds.
  void effect_event(const events::EntityEvent& event) override;
  void impact_sounds(std::span<const events::EntityEvent> events, const sim::weapon::WeaponTable& weapons) override;
  // The frame's sound command texts (the others are passed over) to the sound state, in order.
  void submit_sound_commands(std::span<const std::string> commands);

  // The HUD state from the frame just run; nothing without a HUD state.
  void refresh_hud(std::int32_t now_ms);
  // The server's printed texts, chat lines and obituaries that reached the frame, handed to the HUD's feeds
  // and taken from the frame's waiting events; nothing without the feeds.
  void hand_messages();
  // The HUD's feeds come and go with the shell; none leaves the messages waiting.
  void set_messages(HudMessages* messages) { parts_.messages = messages; }
  // The HUD state the refresh fills: the menus' own while they run.
  void set_hud(hudstate::HudState* hud) { parts_.hud = hud; }

  const FrameRecord& record() const { return record_; }
  // The look's record of the frame just run: the vision values, the shell shock's screen effect and view
  // kick; none without a look.
  const std::optional<look::LookFrame>& look_frame() const { return look_frame_; }
  // The map's movable brush models where this frame placed them.
  const std::vector<BrushModelPlacement>& brush_placements() const { return brush_placements_; }
  const PresentedWorld& presented() const { return presented_; }
  const effects::EffectDraws& effect_draws() const { return world_.effect_draws(); }
  std::span<const events::EntityEvent> frame_events() const { return events_; }

 private:
  Netplay& netplay_;
  GameParts parts_;
  std::optional<LibraryBodies> bodies_;
  LiveScene scene_;
  LiveWorld world_;
  LiveViewModels view_models_;
  std::vector<PartInstance> view_model_rest_;
  std::vector<models::ModelPart> prop_parts_;  // the view model's parts before its last, drawn with the models
  // The look update of the frame; the turn-speed limits for the next frame's mouse look.
  std::array<float, 2> update_look(const EyeContext& eye);

  FrameRecord record_;
  std::optional<look::LookFrame> look_frame_;
  std::vector<BrushModelPlacement> brush_placements_;
  PresentedWorld presented_;
  std::vector<events::EntityEvent> events_;  // this frame's, from "events+look" to "fx"
  std::vector<hudstate::VoiceArrival> voice_;  // the HUD refresh's list, its room kept
  std::vector<std::optional<hudstate::FireSound>> fire_sounds_;  // the HUD refresh's, by entity number
  std::vector<sound::LoopEntry> loops_;  // the snapshot's loop sounds, their room kept
  WeaponSoundTable weapon_sounds_;       // the local player's own event sounds read it
  std::vector<net::ui::command::Obituary> obituaries_;  // one run of them for the feeds, its room kept
};

// One netplay frame with these services, then the server's messages to the HUD's feeds and the HUD refresh
// at the connection's clock.
NetplayView& run_frame(NetplayView& view, Netplay& netplay, float dt, const GameInput& input, LiveFrame& services);

}  // namespace netplay::live
