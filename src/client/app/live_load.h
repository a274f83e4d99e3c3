// Map downloads and loads on the real modules: the download job the join path started, the map-load thread
// on the GPU (`loader::GpuMapSteps`), the game state a finished load becomes (`netplay::new_netplay` over
// the loaded content, with the frame's parts beside it), the loaded world as the renderer, the server's
// precache list prepared within the budget, and the watch on the connection. `LiveLoadSteps` is the load
// steps' neighbours; the sound loader, the profile's stats and the GPU's loss come in as hooks, an empty
// one a part the client goes without.
//
//   app::LoadSlot load;
//   session hooks: .start_map_load = [&](auto request) { app::start_gpu_load(load, std::move(request), gpu, format); }
//   app::LiveLoadSteps steps({.app = app, .input = input, .load = load, .game = game, ...});
//   app::follow_loads(app, steps);
//
// Main thread only.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "client/app/game_settings.h"
#include "client/app/live_game.h"
#include "client/app/loads.h"
#include "client/app/session.h"
#include "client/download/download.h"
#include "client/input/state.h"
#include "client/loader/download.h"
#include "client/loader/gpu_steps.h"
#include "client/loader/map_thread.h"
#include "client/shell/shell.h"
#include "platform/clock.h"

namespace app {

using GpuMapLoad = loader::MapLoad<loader::GpuMapSteps>;
using GpuMapResult = loader::MapLoadResult<loader::GpuMapSteps>;

// The running map load and what it left: the loaded map until it became the game, the precache flag.
struct LoadSlot {
  std::optional<GpuMapLoad> load;
  std::optional<GpuMapResult> loaded;
  bool precache_pending = false;
  std::optional<double> load_ms;  // of the last load that finished
  // The job that ended well, until its map load starts.
  std::optional<::download::DownloadJob> downloaded;
};

// Starts the map-load thread for the request on the GPU, abandoning a load that still runs.
void start_gpu_load(LoadSlot& slot, loader::MapLoadRequest request, std::shared_ptr<const render::gpu::GpuContext> gpu,
                    gpuapi::TextureFormat format, std::optional<render::renderer::RenderSettings> settings = std::nullopt);

// The game state of a loaded map: a netplay over a copy of the library's content, its collision and render
// world, joined to the target; its frame's parts hold the library.
struct NewGame {
  std::unique_ptr<netplay::Netplay> netplay;
  models::ModelLibrary library;
};
std::expected<NewGame, std::string> make_game(GpuMapResult& loaded, const net::Address& target, const platform::Clock& clock,
                                              const netplay::Options& options, LiveMapServices& services,
                                              std::unique_ptr<netplay::SoundState> sound = nullptr);

// A game state the start made before the frame's slots exist; the first frame takes it over.
struct StartedGamePart final : Part {
  explicit StartedGamePart(std::unique_ptr<netplay::Netplay> made) : netplay(std::move(made)) {}
  std::unique_ptr<netplay::Netplay> netplay;
};

// The netplay of a map the start preloaded, over a copy of the library's content, joined to the target.
std::expected<std::unique_ptr<netplay::Netplay>, std::string> make_started_game(
    const render::LoadedWorld& world, const models::ModelLibrary& library, const net::Address& target,
    const platform::Clock& clock, const netplay::Options& options, LiveMapServices& services,
    std::unique_ptr<netplay::SoundState> sound = nullptr);

// Pumps the connection, waiting briefly for traffic each time, until the server's game state is complete
// (true), the connection has ended, or the wait has passed (false). An accepted connection also sends its
// client packets, so the server hears of the client while it waits.
bool wait_for_game_state(netplay::Netplay& netplay, const platform::Clock& clock, std::chrono::nanoseconds wait);

// Hands the game state's newly precached models to the renderer and prepares them all; their number.
std::size_t prepare_precache(netplay::Netplay& netplay, render::renderer::Renderer& renderer, gpuapi::TextureFormat format,
                             const platform::Clock& clock);

struct LoadModules {
  App& app;
  input::InputState& input;
  shell::Shell* const& shell;
  Session& session;
  PendingRequest& pending;
  std::optional<std::string>& pending_demo;
  GameSlot& game;
  LoadSlot& load;
  const platform::Clock& clock;
  // The sound loader of the map (the mod, the map, sound on), its state for the game state the load makes;
  // empty: no sound.
  std::function<std::unique_ptr<netplay::SoundState>(std::optional<std::string_view>, std::string_view, bool)>
      start_sound_loader;
  // The profile's stats and their saving; empty: the shell's own (its profile's stats file), none without it.
  std::function<std::span<const std::int32_t>()> stats;
  std::function<std::expected<void, std::string>()> write_profile_stats;
  std::function<bool()> device_lost;
};

class LiveLoadSteps final : public LoadSteps {
 public:
  explicit LiveLoadSteps(LoadModules modules) : m_(std::move(modules)), dvars_(m_.input.dvars) {}

  display::Dvars& dvars() override { return dvars_; }
  bool has_shell() const override { return m_.shell != nullptr; }
  void open_error_menu() override;

  std::optional<DownloadOutcome> poll_download() override;
  std::expected<void, std::string> apply_downloaded_mod() override;
  void load_downloaded_map() override;

  bool has_loader() const override { return m_.load.load.has_value(); }
  std::optional<LoadOutcome> poll_loader() override;
  bool precache_pending() const override { return m_.load.load && m_.load.precache_pending; }
  void set_precache_pending() override { m_.load.precache_pending = true; }
  void drop_loader() override;
  void publish_light_tweaks() override;
  void start_sound_loader(std::optional<std::string_view> mod, std::string_view map, bool sound_on) override;
  void register_weapon_icons() override;
  bool has_game_state() const override { return m_.game.netplay != nullptr || new_game_ != nullptr; }
  std::expected<void, std::string> enter_level(bool with_loaded_data) override;
  void hand_stats() override;
  void hand_effect_materials() override;
  bool has_connection_target() const override { return m_.load.loaded && m_.load.loaded->target.has_value(); }
  std::expected<void, std::string> create_game_state(const NewGameState& state) override;
  void ready_sound(float level_fade_time) override;
  std::optional<std::string> take_pending_demo() override { return std::exchange(m_.pending_demo, std::nullopt); }
  std::expected<void, std::string> start_demo_playback(std::string_view path) override;
  void drop_new_game_state() override;
  void set_userinfo(std::string_view name, std::int32_t rate, std::int32_t snaps) override;
  void set_client_side_effects(bool on) override;
  void install_game_state() override;
  void set_default_focus(std::uint8_t mode) override;
  void close_all_menus() override;
  void finish_renderer() override;
  void replace_session() override;

  bool has_renderer() const override;
  bool gamestate_ready() override;
  std::size_t collect_precache() override;
  std::size_t models_pending() const override;
  void prepare_models(std::chrono::nanoseconds budget) override;

  const net::ServerConnection* connection() const override;
  void end_session() override { app::end_session(m_.pending, m_.session); }
  void show_password_popup(std::string_view reason) override;
  bool device_lost() const override { return m_.device_lost && m_.device_lost(); }

  std::optional<std::string> take_level_change() override;
  void drop_renderer() override { app::drop_renderer(m_.session); }
  void drop_session() override { m_.session.loading.reset(); }
  void begin_map_load(std::string_view map, std::string_view gametype) override;
  std::expected<void, std::string> write_profile_stats() override;

 private:
  // The netplay being made or the one in play: the steps between creation and install act on the new one.
  netplay::Netplay* game();

  LoadModules m_;
  TableDvars dvars_;
  std::unique_ptr<netplay::Netplay> new_game_;
  std::optional<models::ModelLibrary> new_library_;
  std::unique_ptr<netplay::SoundState> sound_;  // the finished load's, until its game state takes it
};

}  // namespace app
