// The game half of a frame on the real modules: one map's game (the `Netplay` the session owns and the
// parts beside it: the model library, the effect layer, the HUD state and the frame services over them),
// the map services a netplay is made with, and `LiveGameSteps`, the game step's neighbours: the input
// state's binds, the connection, the sound engine, the HUD, the netplay frame and the renderer's scene.
//
//   app::GameSlot slot{.netplay = menus.netplay};      // the session's netplay, dropped at its end
//   app::LiveGameSteps game({.input = input, .slot = slot, .running = app.running, ...});
//   app::step_game(app, game, route, loop, times);
//
// The renderer part lives in the running state; the frame fills its models and effect draws and the
// surface draws it. Main thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "client/app/frame.h"
#include "client/app/game_settings.h"
#include "client/app/game_step.h"
#include "client/app/renderer_graphics.h"
#include "client/app/start.h"
#include "client/app/video.h"
#include "client/ambient/ambient.h"
#include "client/effects/state.h"
#include "client/hudstate/state.h"
#include "client/input/state.h"
#include "client/models/library.h"
#include "client/netplay/frame.h"
#include "client/netplay/live/effects_report.h"
#include "client/netplay/live/services.h"
#include "client/netplay/netplay.h"
#include "client/props/props.h"
#include "client/shell/frame.h"
#include "client/shell/server_events.h"
#include "client/shell/shell.h"
#include "render/frame/render_frame.h"
#include "render/renderer/renderer.h"
#include "render/world/world.h"

namespace app {

// The scene renderer of the loaded map with the frame state it draws through and the world it was made
// from.
struct RendererPart final : Part {
  explicit RendererPart(render::renderer::Renderer made) : renderer(std::move(made)) {}
  render::renderer::Renderer renderer;
  std::optional<render::renderer::FrameState> frame;
  std::optional<render::LoadedWorld> world;
  // Made at the first queued warm-up: the queued materials' shaders are translated on it.
  std::unique_ptr<render::renderer::ShaderTranslator> translator;
};

// The frame's warm step of the renderer's queue, its translations made on the part's translator; returns
// what is left in the queue.
std::size_t warm_queue_ahead(RendererPart& part, gpuapi::TextureFormat format, std::chrono::nanoseconds budget,
                             const platform::Clock& clock);

// What the graphics values read of this renderer, its multisampling for the surface's format.
RendererRecords renderer_records(RendererPart& part, gpuapi::TextureFormat format);

// The effect layer of one map as the netplay holds it: the client's effects state, and the tracer
// material it draws tracers with.
class MapEffects final : public netplay::ClientEffects {
 public:
  // `content` is the registry the layer is made from; the netplay places the map's effects from it at once.
  MapEffects(effects::ClientEffects made, const content::ContentRegistry& content) : state(std::move(made)), content_(&content) {}
  // The map's placed effects and loop sounds, from its effect scripts; once per layer.
  void load_map_effects() override;
  void set_material(const netplay::MaterialRef& material) override { tracer = material; }
  void follow_model(std::uint16_t, const netplay::ModelDraw&) override {}
  devctrl::Json report_fx() const override { return netplay::live::effects_report(state); }

  effects::ClientEffects state;  // its map effects are the map's placed effects and loop sounds
  netplay::MaterialRef tracer;

 private:
  const content::ContentRegistry* content_;  // read only by the placing, right after the layer is made
};

// The map services of a netplay on the real modules: the autoplay's navigation built from the map's
// collision, the effect layer from the content, the look from the map's art settings, and the map's dynamic
// props, which the services keep for the map's frame to step, damage and draw.
class LiveMapServices final : public netplay::MapServices {
 public:
  std::unique_ptr<netplay::NavGraph> build_autoplay_nav(std::shared_ptr<const assets::zone::Clipmap> collision) override;
  // Spawns the props afresh from the content's collision map, or from `collision` when the content holds none.
  std::vector<netplay::DynamicProp> spawn_dynents(const content::ContentRegistry& content) override;
  std::unique_ptr<netplay::ClientEffects> new_effects(const content::ContentRegistry& content,
                                                      const assets::zone::GfxWorld& world) override;
  std::unique_ptr<netplay::LookState> new_look(const netplay::LookValues&) override;
  bool strike_nearest(std::vector<netplay::DynamicProp>& list, const netplay::Vec3& origin) override;

  // The collision map the next props are spawned from when the content holds none.
  std::shared_ptr<const assets::zone::Clipmap> collision;
  // The props of the map last spawned; the frame services of that map's game point at them.
  props::Props props;
  // The render world the next effect layers draw in; they keep it alive beside the netplay.
  std::shared_ptr<const assets::zone::GfxWorld> gfx_world;
  // The art settings of the map the next look is made for: its vision values are the look's own.
  art::ArtSettings art;
};

// What one map's game holds beside its netplay. Rebuilt whenever the netplay's effect layer or library
// changes, since the frame services hold references to them.
struct GameParts {
  netplay::Netplay* netplay = nullptr;  // the netplay these parts were made for
  std::optional<models::ModelLibrary> library;
  hudstate::HudState hud;
  effects::ClientEffects* effects = nullptr;
  netplay::SoundState* sound = nullptr;  // the netplay's sound state the frame was made with
  const netplay::LookState* look = nullptr;  // and its look
  std::unique_ptr<netplay::live::LiveFrame> frame;
  netplay::NetplayView view;
  // The server's printed texts, chat lines and obituaries into the feeds of the shell they were made for.
  std::optional<shell::ShellMessages> messages;
  const shell::Shell* messages_shell = nullptr;
  // The voice mutes this netplay's server was told of.
  hudstate::MuteSet mutes_sent;
};

// The session's game: the netplay (in the slot a session's end empties), its map services and parts.
struct GameSlot {
  std::unique_ptr<netplay::Netplay>& netplay;
  LiveMapServices services;
  std::optional<GameParts> parts;

  // The parts for the netplay in the slot: none without one; made again when the netplay, its effect layer,
  // its sound state or its look is another than the parts were made for. The library moves from the parts made before.
  GameParts* current();
  // New parts for the netplay with this library.
  void adopt(netplay::Netplay& game, models::ModelLibrary library);
};

// The shell's record of the server the game is connected to (serverstatus asks it without a name): the
// netplay's server while its connection is up, none otherwise.
void note_server(shell::Shell& shell, const netplay::Netplay* netplay);

// reloadmaterialtextures: the material of the session's content (by the name as typed) or of the menus'
// store; the scene renderer's and the menus' texture caches forget its images, so the next draws load them
// again. False when neither has the material.
bool reload_material_images(App& app, shell::Shell* shell, const netplay::Netplay* netplay, std::string_view name);

// The frame services' body draws, the plain models drawn at rest and the view model as the renderer's model
// draws, reusing the list's room.
void fill_model_draws(std::span<const netplay::PartInstance> draws, std::vector<render::renderer::ModelDraw>& out);
// The world step's laser quads (draws whose handle holds a `render::DynamicMesh`) as the renderer's dynamic
// meshes, in order; the list is replaced.
void fill_beam_meshes(std::span<const netplay::PartInstance> quads, std::vector<render::DynamicMesh>& out);
// The world step's beam lights (draws whose handle holds a `render::SegmentLightDraw`) as the renderer's post
// lights seen from the camera, in order; the list is replaced.
void fill_post_lights(std::span<const netplay::PartInstance> lights, const std::array<float, 3>& camera,
                      std::vector<render::DynamicMesh>& out);

// The frame's own light records (the test light) as the renderer's client lights, in order, replacing the
// last frame's and reusing the list's room. The effect layer's lights join them inside the frame.
void hand_scene_lights(std::span<const SceneLight> lights, std::vector<render::dlight::DynamicLight>& out);

// The bind update's result as the netplay frame takes it.
netplay::GameInput game_input(input::InputFrame& binds);

struct GameModules {
  input::InputState& input;
  GameSlot& slot;
  shell::Shell* const& shell;
  std::optional<Running>& running;
  const platform::Clock& clock;
  // The world viewer's free camera and the camera the frame draws from, both the App's.
  FreeFlyCamera& fly;
  ViewInputs& camera;
  // The sound engine of the game when the sound loader has one ready; empty without sound.
  std::function<bool()> sound_ready;
  std::function<void(float volume, const sound::CheatSoundSettings&)> set_sound;
  // Voice capture for the frame; empty: no blocks.
  std::function<std::vector<net::voice::VoiceBlock>(bool talking)> voice_step;
};

class LiveGameSteps final : public GameSteps {
 public:
  explicit LiveGameSteps(GameModules modules) : m_(std::move(modules)), dvars_(m_.input.dvars) {}

  display::Dvars& dvars() override { return dvars_; }
  bool shell_loaded() const override { return m_.shell != nullptr; }
  bool has_renderer() const override;
  bool has_showcase() const override { return m_.running && m_.running->showcase != nullptr; }
  void step_showcase(float delta) override;
  bool map_loading() const override { return map_loading_ && map_loading_(); }
  bool has_game_state() const override { return m_.slot.netplay != nullptr; }
  input::InputFrame update_binds(float delta) override;
  net::ServerConnection* connection() override;
  bool sound_ready() override { return m_.sound_ready && m_.sound_ready(); }
  void set_sound(float volume, const sound::CheatSoundSettings& cheats) override {
    if (m_.set_sound) m_.set_sound(volume, cheats);
  }
  void update_hud_state() override;
  void store_settings(const GameSettings& settings) override;
  void apply_cheats(bool on) override;
  void set_projection(const ProjectionValues& values) override { projection_ = values; }
  std::vector<net::voice::VoiceBlock> voice_step(bool talking) override;
  GameFrameResult game_frame(float delta, const input::InputFrame& binds) override;
  void release_key(std::uint32_t code) override;
  void clear_ads_toggle() override;
  void set_view_freeze(bool freeze) override { m_.input.look_frozen = freeze; }
  std::size_t collect_precache() override;
  std::size_t models_pending() const override;
  std::size_t prepare_models(std::chrono::nanoseconds budget) override;
  void update_hud(const GameSettings& settings, std::int32_t time_ms, bool level_change_pending) override;
  bool level_change_pending() const override { return m_.slot.netplay && m_.slot.netplay->play.level_change.has_value(); }
  void fill_scene(const GameView& view, const SceneFill& fill) override;
  void drop_view(const GameView&) override {}
  void free_camera_step(const input::InputFrame& binds, float delta) override;
  // The start always lays a path: along the spawn points, or the orbit of a map without them.
  bool has_fly_path() const override { return m_.running.has_value(); }
  void fly_path_camera(float at) override;

  // Whether a map load runs; the load's owner answers.
  void set_map_loading(std::function<bool()> loading) { map_loading_ = std::move(loading); }
  // The shell's frame fields while a shell runs; its owner answers.
  void set_shell_frame(std::function<shell::FrameFields*()> frame) { shell_frame_ = std::move(frame); }
  const std::optional<ProjectionValues>& projection() const { return projection_; }
  // The binds of the frame, kept so that their lists keep their room from one frame to the next.
  const netplay::GameInput& last_input() const { return input_; }

 private:
  // Hands the game state's waiting server events to the shell after the frame.
  void hand_server_events(netplay::Netplay& game);
  RendererPart* renderer() const;

  GameModules m_;
  TableDvars dvars_;
  std::function<bool()> map_loading_;
  std::function<shell::FrameFields*()> shell_frame_;
  std::optional<ProjectionValues> projection_;
  netplay::GameInput input_;
  bool scores_held_ = false;
  bool fly_placed_ = false;  // the free camera was put where the start's camera looked from
  std::optional<GameView> camera_;  // the view of this frame's game state, none without one
};

}  // namespace app
