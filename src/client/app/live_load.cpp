/*
 * Takes a map load from its start to a game that runs and draws. A load's result is parked in the
 * load slot, a netplay is made from it or the running one is reloaded with it, and the renderer
 * and game slot then take over its pieces. Most pieces are moved, not copied, so order matters:
 * what reads the library comes before the netplay step that moves it away, and what reads the
 * world comes before finish_renderer. A netplay made for a join waits beside the slot until
 * install_game_state, and the setup steps in between reach it through game().
 */
#include "client/app/live_load.h"

#include "client/app/frame.h"
#include "client/app/live_showcase.h"
#include "client/app/live_sound.h"
#include "client/app/tweaks.h"
#include "client/configure/shell_settings/shell_settings.h"
#include "client/input/events.h"
#include "client/netplay/control_ops.h"
#include "client/netplay/demo.h"
#include "client/netplay/recording.h"
#include "client/netplay/stat_sync.h"
#include "client/profile/mpdata.h"
#include "client/shell/ui_env.h"
#include "client/ui/assets.h"
#include "client/ui/runtime.h"
#include "client/ui/script_menus.h"
#include "content/registry.h"
#include "net/address.h"
#include "net/connection.h"
#include "net/session.h"
#include "render/frame/render_frame.h"

namespace app {

void start_gpu_load(LoadSlot& slot, loader::MapLoadRequest request, std::shared_ptr<const render::gpu::GpuContext> gpu,
                    gpuapi::TextureFormat format, std::optional<render::renderer::RenderSettings> settings) {
  // The handle of a load still running goes first: dropping it abandons that load.
  slot.load.reset();
  // A result that was delivered but not yet used goes too, so no later step can build a game from
  // the previous map while the new one loads.
  slot.loaded.reset();
  slot.precache_pending = false;
  slot.load.emplace(loader::start_map_load(
      std::move(request), loader::GpuMapSteps{.gpu = std::move(gpu), .surface_format = format, .settings = std::move(settings)}));
}

// Makes the netplay for a joined server from a delivered load. The registry is copied and the
// world only read, since finish_renderer still needs it; the entity world is moved out at once,
// the library only on success. After an error the result therefore still has its library but no
// entity world.
std::expected<NewGame, std::string> make_game(GpuMapResult& loaded, const net::Address& target, const platform::Clock& clock,
                                              const netplay::Options& options, LiveMapServices& services,
                                              std::unique_ptr<netplay::SoundState> sound) {
  // The netplay keeps its own registry; the library keeps the one it posed its models from.
  content::ContentRegistry registry = loaded.library.registry;
  // The exchange leaves an empty optional behind. A plain move would leave one that still claims
  // to hold a value, and a later reader would take the moved-from world for a real one.
  netplay::LoadedMap map{.gfx_world = loaded.world.gfx_world,
                         .collision = loader::map_collision(loaded.world, registry),
                         .look = {},
                         .entity_world = std::exchange(loaded.entity_world, std::nullopt)};
  // The services must describe this map before new_netplay gets them: effect layers draw in this
  // world, the look is made from these art settings, and props spawn from this collision map when
  // the content holds none. The collision pointer is copied here because `map` is moved away
  // below.
  services.gfx_world = loaded.world.gfx_world;
  services.art = loaded.world.art;
  services.collision = map.collision;
  netplay::Options with_checksum = options;
  // The checksum of the archives actually loaded replaces whatever the caller's options held; the
  // caller's own copy stays unchanged.
  with_checksum.pure_checksum = loaded.library.archive_checksum;
  auto made = netplay::new_netplay(std::move(registry), std::move(map), target, clock, with_checksum, services, std::move(sound));
  if (!made) return std::unexpected(made.error());
  return NewGame{.netplay = std::move(*made), .library = std::move(loaded.library)};
}

// Does the work of make_game from a world and library that stay with the caller: the registry is
// copied, nothing is moved out of either, and no entity world is handed on.
std::expected<std::unique_ptr<netplay::Netplay>, std::string> make_started_game(
    const render::LoadedWorld& world, const models::ModelLibrary& library, const net::Address& target,
    const platform::Clock& clock, const netplay::Options& options, LiveMapServices& services,
    std::unique_ptr<netplay::SoundState> sound) {
  content::ContentRegistry registry = library.registry;
  netplay::LoadedMap map{.gfx_world = world.gfx_world,
                         .collision = loader::map_collision(world, registry),
                         .look = {}};
  services.gfx_world = world.gfx_world;
  services.art = world.art;
  services.collision = map.collision;
  netplay::Options with_checksum = options;
  with_checksum.pure_checksum = library.archive_checksum;
  return netplay::new_netplay(std::move(registry), std::move(map), target, clock, with_checksum, services, std::move(sound));
}

// Pumps the connection until a complete game state is there; false when the connection is lost or
// the wait runs out. The pump count caps the loop even if the clock stands still: a wait of 25 ms
// gives 25 / 10 + 1 = 3, and since the loop includes that number, at most four pumps. Even a wait
// of zero pumps once before giving up.
bool wait_for_game_state(netplay::Netplay& netplay, const platform::Clock& clock, std::chrono::nanoseconds wait) {
  constexpr std::chrono::milliseconds kPumpWait{10};
  const auto until = clock.now() + wait;
  net::ServerConnection& connection = netplay.connection;
  // Bounded by count as well: each pump waits at most its own wait, whatever the clock does.
  const auto pumps = wait / kPumpWait + 1;
  for (std::int64_t n = 0; n <= pumps; ++n) {
    net::client::pump_connection(connection, kPumpWait);
    if (auto* connected = std::get_if<net::connection::Connected>(&connection.state)) {
      // Client packets keep going out while waiting, one each round, as no frame loop does it
      // here. A connected state may lack its session or the connection its socket, so both are
      // tested.
      if (connected->session && connection.socket) net::session::send_client_packet(*connected->session, *connection.socket);
    } else if (!std::holds_alternative<net::connection::Connecting>(connection.state) &&
               !std::holds_alternative<net::connection::PlayingDemo>(connection.state)) {
      return false;  // refused or lost: the frame's watch tells the player
    }
    // A session holds its game state from the start; the list to prepare is there once the message ended.
    if (netplay::complete_game_state(connection) != nullptr) return true;
    // Tested after the game state, so a state that arrives with the last pump still counts.
    if (clock.now() >= until) return false;
  }
  return false;
}

// Hands the netplay's new models to the renderer and warms the whole queue in this one call, where
// collect_precache and prepare_models spread the same work over frames. The result counts the
// models taken, not the pipelines made.
std::size_t prepare_precache(netplay::Netplay& netplay, render::renderer::Renderer& renderer, gpuapi::TextureFormat format,
                             const platform::Clock& clock) {
  const auto models = netplay::take_new_models(netplay);
  // Only the adding is skipped without new models; the queue is warmed either way, since it may
  // hold entries queued earlier.
  if (!models.empty()) {
    loader::RendererPreload preload(renderer);
    preload.add_models(models);
  }
  // Before the first frame nothing else waits: the whole queue is prepared now.
  render::renderer::warm_queued_pipelines(renderer, format, std::chrono::hours(1), clock);
  return models.size();
}

void LiveLoadSteps::open_error_menu() {
  if (m_.shell == nullptr) return;
  shell::Shell& shell = *m_.shell;
  shell::ShellUiEnv env(shell, m_.input);
  // The interface takes its context from the shell before the menu opens, so a mode stored by
  // set_default_focus applies to this menu if that was called first.
  shell.ui.menu_context = shell.menu_context;
  shell::open_menu(shell, env, kErrorMenu);
}

// Empty both without a download and while one still runs. Once it ends, the job leaves the app's
// slot and its outcome is reported a single time.
std::optional<DownloadOutcome> LiveLoadSteps::poll_download() {
  if (!m_.app.download) return std::nullopt;
  std::optional<::download::Outcome> outcome = ::download::poll_result(*m_.app.download);
  if (!outcome) return std::nullopt;
  ::download::DownloadJob job = std::move(*m_.app.download);
  m_.app.download.reset();
  DownloadOutcome ended{.map = job.map, .result = std::move(*outcome)};
  // A finished job is kept for apply_downloaded_mod and load_downloaded_map; a failed one ends
  // here, its error carried by the outcome.
  if (ended.result) m_.load.downloaded = std::move(job);
  return ended;
}

// Reads the finished job without taking it, because load_downloaded_map needs it afterwards and
// empties it. Called in the other order, this would no longer find the mod's name.
std::expected<void, std::string> LiveLoadSteps::apply_downloaded_mod() {
  const std::string mod = m_.load.downloaded ? m_.load.downloaded->mod : std::string();
  return app::apply_server_mod(m_.app.options.install, m_.pending, m_.session, "", mod);
}

void LiveLoadSteps::load_downloaded_map() {
  if (!m_.load.downloaded) return;
  const ::download::DownloadJob job = std::move(*m_.load.downloaded);
  // The job is moved to a local and the slot cleared first, so a second call does nothing and the
  // map and address stay valid while the session is torn down.
  m_.load.downloaded.reset();
  app::end_session(m_.pending, m_.session);
  app::begin_map_load(m_.app.options.install, m_.session, job.map, "", loader::JoinTarget{job.server.address});
  if (m_.shell != nullptr) close_all_menus();
}

// Has three answers: empty while nothing is loading or the load still runs, an outcome with an
// error, or an outcome whose result is parked in the load slot for the later steps.
std::optional<LoadOutcome> LiveLoadSteps::poll_loader() {
  if (!m_.load.load) return std::nullopt;
  GpuMapLoad& load = *m_.load.load;
  auto polled = loader::poll_map_load(load);
  if (!polled) return std::nullopt;
  // Map name and reload flag are copied before the result is looked at, since the failure branch
  // destroys the load that `load` refers to.
  LoadOutcome outcome{.map = load.map, .level_change = load.reload, .load_ms = 0, .result = {}};
  if (!*polled) {
    outcome.result = std::unexpected(std::move(polled->error()));
    m_.load.load.reset();
    return outcome;
  }
  // After success the handle stays, marked as taken, because replace_session still reads the map's
  // name from it.
  load.taken = true;
  outcome.load_ms = (*polled)->load_ms;
  m_.load.load_ms = outcome.load_ms;
  m_.load.loaded = std::move(**polled);
  return outcome;
}

// Drops a running load as well as a delivered result. A netplay already made from that result is
// untouched; drop_new_game_state removes it.
void LiveLoadSteps::drop_loader() {
  m_.load.load.reset();
  m_.load.loaded.reset();
  m_.load.precache_pending = false;
}

// Reads the sun from the delivered world, so it has to run before finish_renderer moves that world
// into the renderer part.
void LiveLoadSteps::publish_light_tweaks() {
  if (!m_.load.loaded || !m_.load.loaded->world.gfx_world) return;
  const assets::zone::SunLightParams& sun = m_.load.loaded->world.gfx_world->sun;
  app::publish_light_tweaks(dvars_, world_lights(sun));
}

// The loader waits in `sound_` until create_game_state or enter_level moves it into the netplay,
// so it must be started before them to serve that map. Without a starter it is null.
void LiveLoadSteps::start_sound_loader(std::optional<std::string_view> mod, std::string_view map, bool sound_on) {
  // A loader an earlier load started and no game state took goes now; its late result goes nowhere.
  sound_ = m_.start_sound_loader ? m_.start_sound_loader(mod, map, sound_on) : nullptr;
}

// Reads the delivered library, so it must run before create_game_state or enter_level moves the
// library out. Names without a weapon definition are skipped.
void LiveLoadSteps::register_weapon_icons() {
  if (m_.shell == nullptr || !m_.load.loaded) return;
  const content::ContentRegistry& registry = m_.load.loaded->library.registry;
  std::vector<std::shared_ptr<const assets::zone::ZoneWeaponDef>> weapons;
  for (const std::string& name : content::iter_weapon_names(registry)) {
    if (auto weapon = content::find_weapon(registry, name)) weapons.push_back(std::move(weapon));
  }
  ui::assets::add_weapon_materials(m_.shell->ui.assets, weapons);
}

// A netplay made but not yet installed comes before the one in the slot, so stats, materials,
// userinfo and sound set between creation and installation reach the new game. Null when there is
// neither.
netplay::Netplay* LiveLoadSteps::game() {
  if (new_game_) return new_game_.get();
  return m_.game.netplay.get();
}

// Level change on the netplay already in the slot, which keeps its connection object. With
// delivered data it gets new content, map and sound; when none is asked for or none was delivered,
// it is reloaded without any.
std::expected<void, std::string> LiveLoadSteps::enter_level(bool with_loaded_data) {
  netplay::Netplay* netplay = m_.game.netplay.get();
  if (netplay == nullptr) return std::unexpected(std::string(kSessionEnded));
  if (!with_loaded_data || !m_.load.loaded) return netplay::reload_map(*netplay, m_.game.services, std::nullopt);
  GpuMapResult& loaded = *m_.load.loaded;
  content::ContentRegistry registry = loaded.library.registry;
  netplay::LoadedMap map{.gfx_world = loaded.world.gfx_world,
                         .collision = loader::map_collision(loaded.world, registry),
                         .look = {},
                         .entity_world = std::exchange(loaded.entity_world, std::nullopt)};
  m_.game.services.gfx_world = loaded.world.gfx_world;
  m_.game.services.art = loaded.world.art;
  m_.game.services.collision = map.collision;
  // The library is still in the load result during the reload, so a failure returns with the
  // game's parts not yet remade.
  if (auto reloaded = netplay::reload_map(*netplay, m_.game.services,
                                          netplay::NewMap{.content = std::move(registry), .map = std::move(map), .sound = std::move(sound_)});
      !reloaded) {
    return reloaded;
  }
  // New parts are needed now: the frame services hold references into the effect layer and library
  // they were made with.
  m_.game.adopt(*netplay, std::move(loaded.library));
  return {};
}

void LiveLoadSteps::hand_stats() {
  netplay::Netplay* netplay = game();
  if (netplay == nullptr) return;
  // The stats callback, when set, takes precedence over the shell's stats. With neither, nothing
  // is handed over.
  if (m_.stats) return netplay::set_stat_sync(*netplay, m_.stats());
  if (m_.shell != nullptr) netplay::set_stat_sync(*netplay, m_.shell->stats);
}

void LiveLoadSteps::hand_effect_materials() {
  netplay::Netplay* netplay = game();
  if (netplay == nullptr || m_.shell == nullptr) return;
  const ui::UiAssets& store = m_.shell->ui.assets;
  netplay::set_effect_materials(*netplay, ui::assets::find_material(store, "gfx_tracer"),
                                ui::assets::find_material(store, "gfx_laser"), ui::assets::find_material(store, "gfx_laser_light"));
}

// Makes the netplay for a join but leaves the slot alone: it and its library wait in `new_game_`
// and `new_library_` until install_game_state, or go with drop_new_game_state. A load without a
// server target is refused.
std::expected<void, std::string> LiveLoadSteps::create_game_state(const NewGameState& state) {
  if (!m_.load.loaded || !m_.load.loaded->target) return std::unexpected(std::string(kNoServerToConnect));
  const auto [pitch_min, pitch_max] = input::pitch_limits(m_.input);
  auto made = make_game(*m_.load.loaded, *m_.load.loaded->target, m_.clock,
                        {.name = state.player_name,
                         .password = state.password,
                         .pitch_min = pitch_min,
                         .pitch_max = pitch_max,
                         .autoplay = m_.app.options.autoplay},
                        m_.game.services, std::move(sound_));
  if (!made) return std::unexpected(made.error());
  new_game_ = std::move(made->netplay);
  new_library_.emplace(std::move(made->library));
  return {};
}

void LiveLoadSteps::ready_sound(float) {
  // The fade is the sound module's reading of `snd_levelFadeTime`: a set value counts only with cheats on.
  if (netplay::Netplay* netplay = game()) ready_map_sound(*netplay, m_.input.dvars);
}

std::expected<void, std::string> LiveLoadSteps::start_demo_playback(std::string_view path) {
  netplay::Netplay* netplay = game();
  if (netplay == nullptr) return std::unexpected(std::string(kSessionEnded));
  return netplay::start_demo_playback(*netplay, std::filesystem::path(path));
}

// Netplay and library go together, as they come from the same load. From here game() answers with
// the slot's netplay again.
void LiveLoadSteps::drop_new_game_state() {
  new_game_.reset();
  new_library_.reset();
}

void LiveLoadSteps::set_userinfo(std::string_view name, std::int32_t rate, std::int32_t snaps) {
  if (netplay::Netplay* netplay = game()) netplay::userinfo_text(*netplay, name, rate, snaps);
}

void LiveLoadSteps::set_client_side_effects(bool on) {
  if (netplay::Netplay* netplay = game()) netplay::set_client_side_effects(*netplay, on, m_.game.services);
}

void LiveLoadSteps::install_game_state() {
  if (!new_game_) return;
  // The parts hold the netplay they were made for: they go before it.
  m_.game.parts.reset();
  // The move leaves `new_game_` null, so game() now finds the same netplay through the slot.
  m_.game.netplay = std::move(new_game_);
  if (new_library_) m_.game.adopt(*m_.game.netplay, std::move(*new_library_));
  new_library_.reset();
  if (m_.load.loaded && m_.load.loaded->listen_server) {
    // The session takes over the local server, so it no longer depends on the load result, which
    // drop_loader or the next load discards.
    m_.session.listen_server = std::move(m_.load.loaded->listen_server);
    m_.load.loaded->listen_server.reset();
  }
}

void LiveLoadSteps::set_default_focus(std::uint8_t mode) {
  if (m_.shell != nullptr) m_.shell->menu_context = mode;
}

void LiveLoadSteps::close_all_menus() {
  if (m_.shell == nullptr) return;
  shell::ShellUiEnv env(*m_.shell, m_.input);
  ui::close_all_menus(m_.shell->ui, env);
}

// Moves renderer and world out of the delivered load, so the steps that read that world must be
// done before. Without a running state nothing is moved and the result stays as it was.
void LiveLoadSteps::finish_renderer() {
  if (!m_.load.loaded || !m_.app.running) return;
  GpuMapResult& loaded = *m_.load.loaded;
  // The world's loading workers are done once the thread delivered: the renderer is ready to draw.
  auto part = std::make_unique<RendererPart>(std::move(loaded.renderer));
  part->world.emplace(std::move(loaded.world));
  // Built from the part's own world: the one in the load result has been moved from by now.
  part->frame.emplace(render::renderer::new_frame_state(part->renderer, part->world->code_materials));
  app::drop_renderer(m_.session);
  m_.app.running->renderer = std::move(part);
}

void LiveLoadSteps::replace_session() {
  // Needs the load's handle, so it belongs before drop_loader; without one the session keeps its
  // map name.
  if (m_.load.load) m_.session.current_map = m_.load.load->map;
  m_.session.loading.reset();
}

bool LiveLoadSteps::has_renderer() const {
  // The running state holds a general part, so the cast also answers false for a renderer of
  // another kind, not just for a missing one.
  return m_.app.running && dynamic_cast<const RendererPart*>(m_.app.running->renderer.get()) != nullptr;
}

// Looks at the slot alone, unlike game(): a netplay still waiting for install_game_state does not
// count.
bool LiveLoadSteps::gamestate_ready() {
  netplay::Netplay* netplay = m_.game.netplay.get();
  return netplay != nullptr && netplay::complete_game_state(netplay->connection) != nullptr;
}

std::size_t LiveLoadSteps::collect_precache() {
  auto* part = m_.app.running ? dynamic_cast<RendererPart*>(m_.app.running->renderer.get()) : nullptr;
  // Tested before the models are taken from the netplay, so none are taken while there is no
  // renderer to queue them in.
  if (part == nullptr || !m_.game.netplay) return 0;
  const auto models = netplay::take_new_models(*m_.game.netplay);
  if (models.empty()) return 0;
  loader::RendererPreload preload(part->renderer);
  preload.add_models(models);
  return models.size();
}

// Counts entries left in the warm queue rather than models, so it need not match what
// collect_precache returned.
std::size_t LiveLoadSteps::models_pending() const {
  const auto* part = m_.app.running ? dynamic_cast<const RendererPart*>(m_.app.running->renderer.get()) : nullptr;
  return part != nullptr ? part->renderer.warm_queue.size() : 0;
}

// Works on the queue within the frame's budget. What is left stays queued for the next call, and
// models_pending tells how much.
void LiveLoadSteps::prepare_models(std::chrono::nanoseconds budget) {
  auto* part = m_.app.running ? dynamic_cast<RendererPart*>(m_.app.running->renderer.get()) : nullptr;
  if (part == nullptr) return;
  warm_queue_ahead(*part, m_.app.running->surface.configuration.format, budget, m_.clock);
}

const net::ServerConnection* LiveLoadSteps::connection() const {
  return m_.game.netplay ? &m_.game.netplay->connection : nullptr;
}

void LiveLoadSteps::show_password_popup(std::string_view reason) {
  if (m_.shell == nullptr) return;
  shell::ShellUiEnv env(*m_.shell, m_.input);
  configure::show_password_popup(*m_.shell, m_.input, env, reason);
}

std::optional<std::string> LiveLoadSteps::take_level_change() {
  if (!m_.game.netplay) return std::nullopt;
  return netplay::take_level_change(*m_.game.netplay);
}

void LiveLoadSteps::begin_map_load(std::string_view map, std::string_view) {
  // A level change continues the running session: the load reloads for the game already joined.
  app::begin_map_load(m_.app.options.install, m_.session, map, "", loader::ReloadTarget{});
}

// The callback, when set, replaces the write here completely. Without a shell there are no stats
// to write, which counts as success.
std::expected<void, std::string> LiveLoadSteps::write_profile_stats() {
  if (m_.write_profile_stats) return m_.write_profile_stats();
  if (m_.shell == nullptr) return {};
  // Written only when the stats changed since the file was read or last written.
  auto written = profile::write_mpdata(m_.shell->profile, m_.shell->stats);
  if (!written) return std::unexpected(written.error());
  return {};
}

}  // namespace app
