#include "client/app/live_app.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "assets/vfs/game_folders.h"
#include "client/app/command_line.h"
#include "client/app/control_ops.h"
#include "client/app/frame_stats.h"
#include "client/app/game_frame_steps.h"
#include "client/app/game_settings.h"
#include "client/app/helpers.h"
#include "client/app/client_parts.h"
#include "client/app/live_capture.h"
#include "client/app/live_commands.h"
#include "client/app/live_connect.h"
#include "client/app/live_finish.h"
#include "client/app/live_game.h"
#include "client/app/live_load.h"
#include "client/app/loads.h"
#include "client/netplay/recording.h"
#include "client/netplay/stat_sync.h"
#include "client/ui/assets.h"
#include "client/app/live_record.h"
#include "client/app/live_route.h"
#include "client/app/live_session.h"
#include "client/app/live_showcase.h"
#include "client/app/live_sound.h"
#include "client/app/live_start.h"
#include "client/app/read_back.h"
#include "client/app/real_surface.h"
#include "client/app/sdl_start.h"
#include "client/app/sun_materials.h"
#include "client/app/video.h"
#include "client/app/window_start.h"
#include "client/display/sdl_window.h"
#include "client/download/download.h"
#include "client/input/config.h"
#include "client/input/events.h"
#include "client/input/pad.h"
#include "client/input/sdl/sdl_input.h"
#include "client/input/start.h"
#include "client/listen/console_capture.h"
#include "client/loader/download.h"
#include "client/loader/map_thread.h"
#include "client/serverlist/probe.h"
#include "client/shell/command.h"
#include "client/shell/create.h"
#include "client/shell/frame.h"
#include "client/shell/ui_env.h"
#include "devctrl/channel.h"
#include "devctrl/transport.h"
#include "logging/log.h"
#include "platform/process.h"
#include "net/address.h"
#include "render/frame/render_frame.h"
#include "render/gamma/gamma.h"
#include "render/post/record.h"
#include "render/renderer/renderer.h"
#include "render/texture/texture.h"
#include "render/world/geometry/geometry.h"
#include "render/world/spawn_points.h"
#include "render/world/world.h"
#include "platform/whole_file.h"
#include "util/ascii.h"
#include "util/check.h"

namespace app {

namespace {

constexpr std::chrono::seconds kProbeTimeout{2};
constexpr std::size_t kMaxCaptureFileBytes = 64u << 20;

// The input state with the dvar table's reader view; it stays where it was made, so the view's reference
// holds for the whole run.
struct InputPart final : Part {
  explicit InputPart(input::InputState made) : state(std::move(made)), dvars(state.dvars) {}
  input::InputState state;
  TableDvars dvars;
};

// The menus, the console and the HUD, with what their frames keep from one to the next.
struct ShellPart final : Part {
  explicit ShellPart(std::unique_ptr<shell::Shell> made) : shell(std::move(made)) {}
  std::unique_ptr<shell::Shell> shell;
  shell::FrameFields frame;
};

// The command line's lines that need menus run as console text in the shell.
class ShellCommandLines final : public ShellLines {
 public:
  ShellCommandLines(shell::Shell& shell, input::InputState& input) : shell_(&shell), input_(&input) {}
  void run_line(std::string_view line) override { shell::run_command_text(*shell_, *input_, line); }

 private:
  shell::Shell* shell_;
  input::InputState* input_;
};

shell::Shell* shell_of(const App& app) {
  auto* part = app.running ? dynamic_cast<ShellPart*>(app.running->shell.get()) : nullptr;
  return part != nullptr ? part->shell.get() : nullptr;
}

// What the graphics values read of the running client: its dvars, for the frame pacing, and while a
// renderer exists its records, read again into the one record kept here each time they are asked for; the
// menus' texture cache while the shell draws.
class LiveGraphics final : public GraphicsReadout {
 public:
  LiveGraphics(const InputPart& input, App& app) : input_(input), app_(&app) {}
  const RendererGraphics* renderer() const override {
    auto* part = app_->running ? dynamic_cast<RendererPart*>(app_->running->renderer.get()) : nullptr;
    if (part == nullptr) return nullptr;
    read_renderer_graphics(renderer_records(*part, app_->running->surface.configuration.format), record_);
    return &record_;
  }
  std::optional<TextureCacheCounters> ui_texture_cache() const override {
    const shell::Shell* shell = shell_of(*app_);
    if (shell == nullptr || !shell->textures) return std::nullopt;
    return TextureCacheCounters{.removed_by_name = shell->textures->generation, .loaded = shell->textures->loads};
  }
  const display::Dvars& dvars() const override { return input_.dvars; }

 private:
  const InputPart& input_;
  App* app_;
  mutable RendererGraphics record_;
};

struct GammaPart final : Part {
  explicit GammaPart(render::gamma::GammaPass made) : pass(std::move(made)) {}
  render::gamma::GammaPass pass;
};

// What the start, the frame and the recovery share: the window library and window, the GPU context of the
// current device, the input state and the control channel until the App takes it.
struct Shared {
  const platform::Clock* clock = &platform::system_clock();
  LiveHooks hooks;
  std::unique_ptr<display::WindowLibrary> library;
  std::unique_ptr<display::Window> window;
  std::shared_ptr<render::gpu::GpuContext> context;
  std::optional<render::gpu::GpuDescription> description;
  InputPart* input = nullptr;  // owned by the running state
  std::optional<render::LoadedWorld> world;  // the map preloaded for a run that goes straight into it
  std::optional<double> preload_ms;          // how long its zones took
  std::shared_ptr<const assets::vfs::Vfs> loader_files;
  std::unique_ptr<devctrl::ControlChannel> channel;
  std::pair<float, float> pitch_limits{};  // of the default configuration, for the game state
  netplay::Netplay* netplay = nullptr;     // the game state's, once the start made one
  SoundCard sound_card;                    // what every sound engine of the run plays through
  VideoCapture* video = nullptr;           // the menus' recording, while they exist
  App* app = nullptr;                      // where the App stays, from its first frame on
  // The single-player program the menus chose: started once the run has let go of the window, the GPU and
  // the sound card.
  std::optional<SinglePlayerLaunch> single_player;

  input::InputState& input_state() const {
    ORVIK_CHECK(input != nullptr, "the input state is asked for before the start made it");
    return input->state;
  }
  const display::Dvars& display_dvars() const {
    ORVIK_CHECK(input != nullptr, "the dvars are asked for before the start made them");
    return input->dvars;
  }
};

std::string not_built(std::string_view what) { return fmt::format("{} is not built in this client yet", what); }

std::unique_ptr<devctrl::ReplySink> open_transport(const display::ClientOptions& options) {
  if (options.control_stdio) return devctrl::transport::start_stdio();
  if (!options.control_port && !options.control_file) return nullptr;
  auto listener = devctrl::transport::start_listener(options.control_port.value_or(0), options.control_file);
  if (!listener) {
    logging::error("orvik::app", "cannot open the control channel", {{"error", listener.error().text()}});
    return nullptr;
  }
  return std::move(*listener);
}

// A black frame: what the window shows while neither a renderer nor a shell draws into it.
void clear_view(const render::gpu::GpuContext& gpu, const gpuapi::TextureView& view) {
  gpuapi::CommandEncoder encoder = gpu.device.create_command_encoder("clear frame");
  const std::optional<gpuapi::RenderPassColorAttachment> colour =
      gpuapi::RenderPassColorAttachment{.view = view, .load_op = gpuapi::LoadOp::Clear, .clear_value = {0, 0, 0, 1}};
  {
    gpuapi::RenderPass pass = encoder.begin_render_pass({.label = "clear frame", .color_attachments = {&colour, 1}});
    pass.end();
  }
  gpu.queue.submit(encoder.finish());
}

const WindowSurface* window_surface(const App& app) {
  return app.running ? dynamic_cast<const WindowSurface*>(app.running->window_surface.get()) : nullptr;
}

// The neighbours of the world start on the real modules. What the client has no production part for yet
// gives none (a part the start may go without) or the "not built" error (a part the run cannot go without).
class LiveStartSteps final : public StartSteps {
 public:
  LiveStartSteps(Shared& shared, const display::ClientOptions& options) : shared_(&shared), options_(&options) {}

  bool has_loaded_map() const override { return shared_->world.has_value(); }
  std::expected<void, std::string> open_loader_vfs(std::string_view game, std::string_view map) override {
    // The start's first step after the surface: the parts of an earlier start are gone.
    renderer_ = nullptr;
    library_ = nullptr;
    shell_ = nullptr;
    started_ = nullptr;
    auto vfs = loader::open_vfs(options_->install, game, map);
    if (!vfs) return std::unexpected(vfs.error());
    shared_->loader_files = std::make_shared<const assets::vfs::Vfs>(std::move(*vfs));
    return {};
  }
  std::expected<PartPtr, std::string> create_renderer(const display::RenderSettings& settings, gpuapi::TextureFormat format) override {
    ORVIK_CHECK(shared_->world && shared_->context, "a renderer without a loaded map or a GPU");
    auto geometry = render::upload_world_geometry(*shared_->context, *shared_->world);
    if (!geometry) return std::unexpected(geometry.error());
    auto part = std::make_unique<RendererPart>(render::renderer::create(
        shared_->context, std::move(*geometry), *shared_->world, render::texture::new_cache(shared_->loader_files, std::nullopt)));
    // A rebuild after a lost device has the dvars; the world start makes the renderer before them.
    if (shared_->input != nullptr) {
      apply_display_settings(settings, display::read_settings(shared_->input->dvars), part->renderer.settings);
    } else {
      apply_render_settings(settings, part->renderer.settings);
    }
    renderer_ = part.get();
    format_ = format;
    part->frame.emplace(render::renderer::new_frame_state(part->renderer, shared_->world->code_materials));
    // Built now rather than during play, where each late build is a hitch.
    render::renderer::warm_all_pipelines(part->renderer, format);
    render::post::warm_pipelines(*part->renderer.materials, *shared_->context, part->renderer.textures,
                                 shared_->world->code_materials, format);
    return part;
  }
  std::optional<std::pair<std::vector<flythrough::Vec3>, std::array<float, 6>>> spawn_points() override {
    if (!shared_->world || !shared_->world->gfx_world) return std::nullopt;
    const assets::zone::GfxWorld& gfx = *shared_->world->gfx_world;
    return std::pair{render::map_spawn_points(*shared_->world),
                     std::array<float, 6>{gfx.mins[0], gfx.mins[1], gfx.mins[2], gfx.maxs[0], gfx.maxs[1], gfx.maxs[2]}};
  }
  std::expected<PartPtr, std::string> load_model_library() override {
    auto part = load_library_part(options_->install, options_->game, options_->map);
    if (part) library_ = static_cast<ModelLibraryPart*>(part->get());
    return part;
  }
  bool has_collision_data() const override { return renderer_ != nullptr && has_collision_world(renderer_->renderer); }
  std::expected<PartPtr, std::string> place_showcase(std::string_view weapon, std::size_t model_count,
                                                     const flythrough::FlyPath& path) override {
    ORVIK_CHECK(library_ != nullptr && renderer_ != nullptr, "the showcase is placed before its library and renderer");
    return place_showcase_part(library_->library, renderer_->renderer, path, weapon, model_count, format_);
  }
  std::expected<PartPtr, std::string> start_listen_server() override {
    auto part = start_listen_part(*options_);
    // The client joins its own server like any other.
    if (auto* listen = part ? dynamic_cast<ListenPart*>(part->get()) : nullptr; listen != nullptr && listen->server) {
      target_ = listen->server->address;
    }
    return part;
  }
  std::expected<void, std::string> resolve_address(std::string_view address) override {
    auto resolved = client::serverlist::resolve_address(address);
    if (!resolved) return std::unexpected(resolved.error());
    target_ = *resolved;
    return {};
  }
  void finish_render_load(Part& renderer) override {
    // The preloaded map's renderer gets what play may draw, as a map load's does, and its pipelines.
    auto* part = dynamic_cast<RendererPart*>(&renderer);
    if (part == nullptr || library_ == nullptr) return;
    loader::load_player_models(part->renderer, library_->library);
    render::renderer::warm_all_pipelines(part->renderer, format_);
  }
  std::expected<void, std::string> read_pitch_limits() override {
    shared_->pitch_limits = default_pitch_limits();
    return {};
  }
  PartPtr start_sound_loader(bool open_device) override {
    auto part = app::start_sound_loader(*options_, open_device,
                                        open_device ? shared_->sound_card.services() : audio::EngineServices{});
    sound_loader_ = part.get();
    return part;
  }
  std::expected<PartPtr, std::string> create_game_state(bool auto_join) override {
    if (!target_) return std::unexpected(not_built("the game state without a server to join"));
    ORVIK_CHECK(shared_->world && library_ != nullptr, "the game state is made before its map and library");
    const auto [pitch_min, pitch_max] = shared_->pitch_limits;
    // The map's sound goes with the game state: its loader started just before.
    std::unique_ptr<MapSound> sound;
    if (sound_loader_ != nullptr) sound = std::make_unique<MapSound>(std::move(sound_loader_->state));
    sound_loader_ = nullptr;
    auto made = make_started_game(*shared_->world, library_->library, *target_, *shared_->clock,
                                  {.name = options_->name, .password = "", .pitch_min = pitch_min, .pitch_max = pitch_max,
                                   .autoplay = options_->autoplay, .auto_join = auto_join},
                                  services_, std::move(sound));
    if (!made) return std::unexpected(made.error());
    started_ = made->get();
    shared_->netplay = started_;
    return std::make_unique<StartedGamePart>(std::move(*made));
  }
  // The map services the start's game state was made with; the first frame takes them over with it.
  LiveMapServices& started_services() { return services_; }

  PartPtr create_input(const assets::vfs::Vfs* search_path) override {
    const input::StartHost host{.open_pad = [] { return input::sdl::open_pad_source(); }};
    auto part = std::make_unique<InputPart>(
        new_client_input(search_path, options_->config_dir, options_->plus_commands, host));
    input::apply_set_words(part->state, options_->plus_commands);
    // Every console dvar write from here on hands its line to the process-wide capture.
    part->state.capture_console_line = listen::capture_console_line;
    shared_->input = part.get();
    return part;
  }
  display::Dvars& dvars() override {
    ORVIK_CHECK(shared_->input != nullptr, "the dvars are asked for before the input state exists");
    return shared_->input->dvars;
  }
  std::optional<std::filesystem::path> config_folder() const override {
    return shared_->input != nullptr ? input::config_dir(shared_->input->state) : std::nullopt;
  }
  void publish_light_tweaks() override {
    if (shared_->world && shared_->world->gfx_world) app::publish_light_tweaks(dvars(), world_lights(shared_->world->gfx_world->sun));
  }
  std::expected<PartPtr, std::string> create_shell(const content::Vfs&, display::Size surface_size,
                                               gpuapi::TextureFormat format) override {
    auto made = shell::create({.gpu = shared_->context,
                               .format = format,
                               .width = surface_size.width,
                               .height = surface_size.height,
                               .install = {options_->install, options_->game}},
                              shared_->input_state());
    if (!made) return std::unexpected(std::move(made).error());
    auto part = std::make_unique<ShellPart>(std::move(*made));
    shell_ = part.get();
    surface_size_ = surface_size;
    return part;
  }
  void hand_effect_materials() override {
    if (started_ == nullptr || shell_ == nullptr) return;
    const ui::UiAssets& store = shell_->shell->ui.assets;
    netplay::set_effect_materials(*started_, ui::assets::find_material(store, "gfx_tracer"), ui::assets::find_material(store, "gfx_laser"),
                                  ui::assets::find_material(store, "gfx_laser_light"));
  }
  void set_game_focus() override {
    if (shell_ != nullptr) shell_->shell->menu_context = kGameFocusMode;
  }
  std::expected<void, std::string> seed_harness_profile(const std::filesystem::path& config_dir) override {
    return profile::seed_harness(config_dir);
  }
  PartPtr load_profile(const std::filesystem::path& profiles_folder) override {
    const bool harness = options_->config_dir && options_->harness_profile;
    return app::load_profile(profiles_folder, harness, *options_, shared_->input_state(), shell_ != nullptr ? shell_->shell.get() : nullptr);
  }
  void move_window(display::Position position) override {
    if (shared_->window) shared_->window->set_outer_position(position);
  }
  void write_renderer_settings(Part& renderer, const display::DisplaySettings& settings) override {
    auto* part = dynamic_cast<RendererPart*>(&renderer);
    if (part == nullptr) return;
    const std::uint32_t before = render::renderer::sample_count(part->renderer, format_);
    apply_display_settings(options_->render, settings, part->renderer.settings);
    // The pipelines were built for the start's sample count.
    if (render::renderer::sample_count(part->renderer, format_) != before) {
      render::renderer::warm_all_pipelines(part->renderer, format_);
    }
  }
  void queue_bot_lines() override { app::queue_bot_lines(options_->bots.has_value(), shared_->input_state()); }
  void ready_sound_and_userinfo() override {
    if (shared_->netplay != nullptr) {
      app::ready_sound_and_userinfo(*shared_->netplay, shared_->input_state().dvars, dvars(), *options_);
    }
  }
  void apply_display_dvars() override {
    if (shell_ == nullptr || !shared_->library || !shared_->window) return;
    app::apply_display_dvars(*shell_->shell, shared_->input_state(), *shared_->library, *shared_->window, *options_, surface_size_);
  }
  void open_main_menu() override {
    ORVIK_CHECK(shell_ != nullptr, "the main menu opens without a shell");
    shell::ShellUiEnv env(*shell_->shell, shared_->input_state());
    shell::open_menu(*shell_->shell, env, "main");
  }
  void run_plus_lines(bool has_shell) override {
    // Without a shell a line holding a shell command is skipped whole; the others run on the input state.
    if (has_shell && shell_ != nullptr) {
      ShellCommandLines lines(*shell_->shell, shared_->input_state());
      run_command_line(options_->plus_commands, &lines, shared_->input_state());
      return;
    }
    run_command_line(options_->plus_commands, nullptr, shared_->input_state());
  }
  bool wait_for_gamestate(std::chrono::nanoseconds wait) override {
    return started_ != nullptr && wait_for_game_state(*started_, *shared_->clock, wait);
  }
  std::size_t prepare_precache() override {
    if (started_ == nullptr || renderer_ == nullptr) return 0;
    return app::prepare_precache(*started_, renderer_->renderer, format_, *shared_->clock);
  }
  PartPtr new_gamma_pass(gpuapi::TextureFormat format) override {
    ORVIK_CHECK(shared_->context != nullptr, "a gamma pass without a GPU");
    auto pass = render::gamma::new_pass(*shared_->context, format);
    if (!pass) {
      // The frame then draws straight onto the surface, at the display's own gamma.
      logging::warn("orvik::app", "cannot make the gamma pass", {{"error", pass.error().text()}});
      return nullptr;
    }
    return std::make_unique<GammaPart>(std::move(*pass));
  }
  PartPtr open_control_channel() override {
    if (auto sink = open_transport(*options_)) shared_->channel = std::make_unique<devctrl::ControlChannel>(std::move(sink));
    return nullptr;
  }

 private:
  Shared* shared_;
  const display::ClientOptions* options_;
  // Owned by the running state that the start builds; only read while it does.
  RendererPart* renderer_ = nullptr;
  ModelLibraryPart* library_ = nullptr;
  ShellPart* shell_ = nullptr;
  display::Size surface_size_;
  netplay::Netplay* started_ = nullptr;
  SoundLoaderPart* sound_loader_ = nullptr;  // the run's, until the game state takes its state
  std::optional<net::Address> target_;
  LiveMapServices services_;
  gpuapi::TextureFormat format_ = gpuapi::TextureFormat::Bgra8Unorm;
};

class LiveVideoSteps final : public VideoSteps {
 public:
  explicit LiveVideoSteps(Shared& shared) : shared_(&shared) {}

  const display::Dvars& dvars() const override {
    ORVIK_CHECK(shared_->input != nullptr, "the dvars are asked for before the input state exists");
    return shared_->input->dvars;
  }
  std::optional<std::string> apply_window_settings(const display::ClientOptions& request) override {
    if (!shared_->library || !shared_->window) return std::nullopt;
    return display::apply_window_mode(*shared_->library, *shared_->window, request);
  }
  display::ModeList mode_lists(const display::ClientOptions& request) override {
    if (!shared_->library || !shared_->window) return {};
    return display::video_modes(*shared_->library, *shared_->window, request.monitor);
  }
  bool has_menus() const override { return false; }
  void set_menu_mode_lists(const display::ModeList&) override {}
  void set_menu_metrics(const MenuMetrics&) override {}
  std::optional<std::uint32_t> renderer_sample_count(gpuapi::TextureFormat format) override {
    RendererPart* part = renderer();
    if (part == nullptr) return std::nullopt;
    return render::renderer::sample_count(part->renderer, format);
  }
  void rewrite_renderer_settings(const display::ClientOptions& options, const display::DisplaySettings& settings) override {
    if (RendererPart* part = renderer()) apply_display_settings(options.render, settings, part->renderer.settings);
  }
  bool map_load_running() const override {
    return shared_->app != nullptr && shared_->app->steps != nullptr && shared_->app->steps->loader_status().has_value();
  }
  bool world_loaded() const override { return false; }
  bool menus_hold_mouse() const override { return false; }
  void warm_all_pipelines(gpuapi::TextureFormat format) override {
    if (RendererPart* part = renderer()) render::renderer::warm_all_pipelines(part->renderer, format);
  }
  void store_gpu_times() override {}
  std::expected<std::unique_ptr<Surface>, std::string> create_surface() override {
    if (!shared_->context || !shared_->window) return std::unexpected(std::string("no window"));
    auto source = surface_source(display::sdl_handle(*shared_->window));
    if (!source) return std::unexpected(source.error());
    auto surface = shared_->context->instance.create_surface(*source);
    if (!surface) return std::unexpected(surface.error().message);
    return std::make_unique<WindowSurface>(std::move(*surface), shared_->context);
  }
  void update_cursor() override {
    const bool hidden = shared_->input != nullptr && shared_->input->state.pointer_locked;
    SDL_ShowCursor(hidden ? SDL_DISABLE : SDL_ENABLE);
  }
  void set_pointer_lock(bool locked) override {
    if (shared_->input != nullptr) input::set_pointer_lock(shared_->input->state, locked);
  }

 private:
  // The renderer of the running client, once the App is where it stays.
  RendererPart* renderer() const {
    App* app = shared_->app;
    if (app == nullptr || !app->running) return nullptr;
    return dynamic_cast<RendererPart*>(app->running->renderer.get());
  }

  Shared* shared_;
};

std::optional<net::Address> parse_address(std::string_view text) {
  auto resolved = client::serverlist::resolve_address(text);
  if (!resolved) return std::nullopt;
  return *resolved;
}

// The download worker: the server browser's fetch of the server's list and files, its one outcome sent back.
void fetch_files(::download::WorkerInput& input) {
  auto job = client::download::make_job(input.install, input.mod, input.map, input.server.address,
                                        net::format_address(input.server.address));
  job.progress = input.progress;
  job.cancel = input.cancel;
  client::download::download(job);
  auto outcome = job.result->recv();
  input.result.send(outcome ? std::move(*outcome) : ::download::Outcome(std::unexpected(std::string("the download ended without a result"))));
}

// The server's information within the probe's time limit, and the entry the download job starts from.
std::expected<std::pair<ServerInfo, client::serverlist::ServerEntry>, std::string> probe_for_join(std::string_view resolved) {
  const auto address = parse_address(resolved);
  if (!address) return std::unexpected(fmt::format("cannot resolve {}", resolved));
  auto entry = client::serverlist::probe_server(*address, kProbeTimeout);
  if (!entry) return std::unexpected(entry.error());
  ServerInfo info{.address = std::string(resolved),
                  .protocol = static_cast<std::int32_t>(entry->protocol),
                  .map = entry->mapname,
                  .mod = entry->game,
                  .needs_password = entry->pswrd,
                  .web_address = {}};
  return std::pair{std::move(info), std::move(*entry)};
}

std::expected<::download::DownloadJob, std::string> start_download_job(const std::filesystem::path& install, const ServerInfo& server,
                                                                   const std::optional<client::serverlist::ServerEntry>& probed) {
  // Resolved again: the address may have moved since the probe.
  const auto address = parse_address(server.address);
  if (!address) return std::unexpected(fmt::format("cannot resolve {}", server.address));
  client::serverlist::ServerEntry entry = probed.value_or(client::serverlist::ServerEntry::placeholder(*address));
  entry.address = *address;
  return ::download::start(install, entry, server.mod, server.map, server.web_address, fetch_files);
}

// The scene renderer of the loaded map, none before a map is loaded.
RendererPart* loaded_renderer(App& app) {
  return app.running ? dynamic_cast<RendererPart*>(app.running->renderer.get()) : nullptr;
}

// The sun sprite and flare the dvars name, from the session's content into the loaded map's renderer; nothing
// without either.
void register_session_sun(RendererPart* part, netplay::Netplay* netplay, const input::DvarTable& dvars) {
  if (part == nullptr || netplay == nullptr) return;
  RendererSunMaterials steps(part->renderer, netplay->content_registry);
  register_sun_materials(dvars, steps);
}

// The running state's mark of a game in progress; the game itself is the session's.
struct GameInProgress final : Part {};

// The menus' and the console's half of the frame on the real modules: the routing of input to the shell,
// the console's lines through the app's commands, and the requests of the menus (joins, hosting, demos,
// menus, sounds) through `app::connect`. Made once the App stays where it is; the shell, the netplay and the
// sound state come and go with sessions, so the steps reach them through the slots here.
struct LiveMenus {
  LiveMenus(Shared& shared, App& app)
      : commands({.input = shared.input_state(),
                  .shell = shell,
                  .routing = app.routing,
                  .netplay = netplay_view,
                  .session = session,
                  .sound = sound_view,
                  .install = install_files,
                  .demos_folder = app.running->demos_folder,
                  .renderer = {.reload_material_images =
                                   [this, &app](std::string_view name) { return reload_material_images(app, shell, netplay_view, name); },
                               .map_loaded = [&app] { return loaded_renderer(app) != nullptr; },
                               .read_sun_dvars =
                                   [&app, &shared] {
                                     if (RendererPart* part = loaded_renderer(app)) {
                                       apply_sun_effects(read_sun_dvars(shared.display_dvars()), part->renderer.sun_flare);
                                     }
                                   },
                               .register_sun_materials =
                                   [this, &app, &shared] {
                                     register_session_sun(loaded_renderer(app), netplay_view, shared.input_state().dvars);
                                   }}}),
        session_steps({.input = shared.input_state(),
                       .shell = shell,
                       .netplay = netplay,
                       .download = app.download,
                       .pending_demo = pending_demo,
                       .sound = sound,
                       .game_files = app.running->game_files,
                       .running = app.running,
                       .video = app.video,
                       .hooks = session_hooks(shared, app)}),
        connect({.input = shared.input_state(),
                 .shell = shell,
                 .session = session,
                 .pending = pending,
                 .commands = commands,
                 .netplay = netplay_view,
                 .sound = sound,
                 .recording = app.recording,
                 .pending_demo = pending_demo,
                 .install = app.options.install,
                 .language = "",
                 .demos_folder = app.running->demos_folder,
                 .hooks = {.probe_server = [this](std::string_view resolved) -> std::expected<ServerInfo, std::string> {
                             auto made = probe_for_join(resolved);
                             if (!made) return std::unexpected(made.error());
                             probed = std::move(made->second);
                             return std::move(made->first);
                           },
                           .start_download = [this, &app](const ServerInfo& server) -> std::expected<void, std::string> {
                             auto job = start_download_job(app.options.install, server, probed);
                             if (!job) return std::unexpected(job.error());
                             app.download = std::move(*job);
                             return {};
                           },
                           .vid_restart = [&app] { app::vid_restart(app.options, app); },
                           .start_sound_loader =
                               [this, &shared, &app](std::optional<std::string_view> game) {
                                 // The menus' own sounds: the base tables of the game, no map.
                                 const bool card = !app.options.no_sound;
                                 sound = sound::start_loader({.root = app.options.install, .game = std::string(game.value_or("")), .map = ""},
                                                             card, card ? shared.sound_card.services() : audio::EngineServices{});
                               },
                           .start_child = [&shared](const std::filesystem::path& program,
                                                    std::span<const std::string> arguments)
                               -> std::expected<void, std::string> {
                             shared.single_player = SinglePlayerLaunch{
                                 .program = program, .arguments = {arguments.begin(), arguments.end()},
                                 .folder = program.parent_path()};
                             return {};
                           }},
                 .bots_option = hosted_bots(app.options)}),
        route({.input = shared.input_state(),
               .shell = shell,
               .routing = app.routing,
               .session = session,
               .pending = pending,
               .commands = commands,
               .running = app.running}),
        record({.input = shared.input_state(), .shell = shell, .netplay = netplay_view, .hooks = record_hooks(app, shared.context, video)}) {
    session.steps = &session_steps;
    session.clock = app.clock;
    session.game_folder = app.options.game;
    // The session owns a listen server the start hosted: leaving it or a bots command reach it there.
    session.listen_server = take_listen_server(*app.running);
    app.connect_steps = &connect;
    app.route_steps = &route;
    // A recovery from a lost device reaches the recording through the run's shared parts.
    shared.video = &video;
    video_slot = &shared.video;
  }
  ~LiveMenus() {
    if (*video_slot == &video) *video_slot = nullptr;
  }
  LiveMenus(const LiveMenus&) = delete;
  LiveMenus& operator=(const LiveMenus&) = delete;

  // The map-load thread on the window's GPU, and the renderer and view a session's end lets go of.
  SessionHooks session_hooks(Shared& shared, App& app) {
    return {.start_map_load =
                [this, &shared, &app](loader::MapLoadRequest request) {
                  if (!shared.context || !app.running) return;
                  // The frames from here to the level's entry are the load's: its longest gap is reported.
                  begin_level_load(app, request.map);
                  // The new renderer starts with the display settings as they are when the load starts.
                  render::renderer::RenderSettings settings;
                  const display::DisplaySettings display = display::read_settings(shared.display_dvars());
                  apply_display_settings(app.options.render, display, settings);
                  map_load_textures(display, request);
                  start_gpu_load(load, std::move(request), shared.context, app.running->surface.configuration.format,
                                 settings);
                },
            .abandon_map_load =
                [this] {
                  load.load.reset();
                  load.loaded.reset();
                  load.precache_pending = false;
                },
            .drop_renderer = [&app]() -> std::optional<RendererFailures> {
              if (!app.running || !app.running->renderer) return std::nullopt;
              const auto* part = dynamic_cast<const RendererPart*>(app.running->renderer.get());
              RendererFailures failures = part != nullptr ? renderer_failures(part->renderer) : RendererFailures{};
              app.running->renderer.reset();
              return failures;
            },
            .reset_view = [&app] { app.game.camera.roll = 0; }};
  }

  // Before each frame's steps: the slots follow what the running state holds now.
  void refresh(App& app, shell::Shell* current_shell) {
    shell = current_shell;
    netplay_view = netplay.get();
    sound_view = console_sound(map_sound(netplay_view), sound);
    install_files = app.running->game_files ? &*app.running->game_files : nullptr;
  }

  shell::Shell* shell = nullptr;
  std::unique_ptr<netplay::Netplay> netplay;
  GameSlot game{.netplay = netplay, .services = {}, .parts = {}};
  LoadSlot load;
  netplay::Netplay* netplay_view = nullptr;
  std::optional<sound::SoundState> sound;
  sound::SoundState* sound_view = nullptr;
  const content::Vfs* install_files = nullptr;
  std::optional<std::string> pending_demo;
  std::optional<client::serverlist::ServerEntry> probed;  // the last join's probe, for its download
  Session session;
  PendingRequest pending;
  LiveCommandSteps commands;
  LiveSessionSteps session_steps;
  LiveConnectSteps connect;
  LiveRouteSteps route;
  VideoCapture video;
  LiveRecordSteps record;  // screenshots, the menu tour, the video and the statistics' memory readings
  VideoCapture** video_slot = nullptr;
};

// The game half of the frame on the real modules: the menus' routing and recording, the map loads and the
// game step, put together as the frame's `GameFrameSteps` over the surface's steps.
struct LiveGameHalf {
  LiveGameHalf(Shared& shared, App& app, LiveMenus& menus, FrameSteps& surface)
      : load({.app = app,
              .input = shared.input_state(),
              .shell = menus.shell,
              .session = menus.session,
              .pending = menus.pending,
              .pending_demo = menus.pending_demo,
              .game = menus.game,
              .load = menus.load,
              .clock = *app.clock,
              .start_sound_loader =
                  [&shared, &app](std::optional<std::string_view> mod, std::string_view map,
                                  bool sound_on) -> std::unique_ptr<netplay::SoundState> {
                    return start_map_sound({.root = app.options.install, .game = std::string(mod.value_or("")), .map = std::string(map)},
                                           sound_on, shared.sound_card);
                  },
              .stats = {},
              .write_profile_stats = {},
              .device_lost = [&shared] { return shared.context && render::gpu::recorded_lost_reason(*shared.context).has_value(); }}),
        game({.input = shared.input_state(),
              .slot = menus.game,
              .shell = menus.shell,
              .running = app.running,
              .clock = *app.clock,
              .fly = app.fly,
              .camera = app.game.camera,
              .sound_ready = [&menus] { return map_sound_ready(menus.netplay.get()); },
              .set_sound = [&menus](float volume, const sound::CheatSoundSettings& cheats) {
                set_map_sound(menus.netplay.get(), volume, cheats);
              },
              .voice_step = [this, &shared, &app, &menus](bool talking) {
                auto blocks = voice.step(app.routing, shared.input->dvars, talking, app.clock->now());
                // The voice options' record meter reads the microphone's level, in the menus as in a game.
                if (menus.shell != nullptr) menus.shell->hud_state.record_peak = std::min(voice.level_meter, 32767.0f);
                return blocks;
              }}),
        frame(app, surface, menus.route, load, game, menus.record) {
    // A load in progress holds the game back; while its precache list is prepared the game runs, since
    // only its frames bring the server's game state in.
    game.set_map_loading([&menus] { return menus.load.load.has_value() && !menus.load.precache_pending; });
    game.set_shell_frame([&app]() -> shell::FrameFields* {
      auto* part = app.running ? dynamic_cast<ShellPart*>(app.running->shell.get()) : nullptr;
      return part != nullptr ? &part->frame : nullptr;
    });
    app.load_steps = &load;
  }

  LiveVoice voice;  // before the steps that capture through it
  LiveLoadSteps load;
  LiveGameSteps game;
  GameFrameSteps frame;
};

// The surface half of the frame, handing the game half to the hook's steps when there are some; without
// them the menus' half routes input, runs the console's lines and the menus' requests, and the showcase
// steps its stage. The menus paint over the scene, or over black without one, and a capture the control
// channel asked for is read back before present.
class LiveFrameSteps final : public FrameSteps {
 public:
  explicit LiveFrameSteps(Shared& shared) : shared_(&shared) {}

  void poll_control(App& app) override {
    follow_running_state(app);
    if (FrameSteps* game = game_half()) return game->poll_control(app);
    app::poll_control(app);
  }
  void answer_met_wait(App& app) override {
    if (!wait_at_head(app)) return;
    // The step may have ended the game or the shell the control operations read: they follow it first.
    follow_running_state(app);
    if (FrameSteps* game = game_half()) return game->answer_met_wait(app);
    app::answer_met_wait(app);
  }
  // The frame's first step: the App is where it stays, so the game half is made here, and `view`, which
  // has no App of its own, reads this frame's. Done again before a wait is checked after the step.
  void follow_running_state(App& app) {
    app_ = &app;
    shared_->app = &app;
    if (!asked_for_game_) {
      menus_ = std::make_unique<LiveMenus>(*shared_, app);
      if (shared_->hooks.make_game_frame) {
        game_ = shared_->hooks.make_game_frame(app, *this);
      } else {
        half_ = std::make_unique<LiveGameHalf>(*shared_, app, *menus_, *this);
      }
      take_started_game(app);
    }
    if (!asked_for_game_) {
      // The control operations read the input state and the App's routing.
      parts_.emplace(ClientModules{.input = shared_->input_state(), .routing = app.routing});
      parts_->modules().surfaces_drawn = &surfaces_drawn_;
      parts_->modules().distortion_drawn = &distortion_drawn_;
      graphics_.emplace(*shared_->input, app);
      app.graphics = &*graphics_;
      answers_.emplace(*parts_);
      app.control_requests = &*answers_;
      // A flythrough asked to record starts once the window's size has held; a menu tour from its first menu.
      app.recording.video_pending = app.running->can_record_video;
      if (!app.running->ui_tour.empty()) {
        app.recording.tour.emplace();
        app.recording.tour->menus = app.running->ui_tour;
      }
    }
    asked_for_game_ = true;
    if (parts_gpu_ != shared_->context) {
      parts_gpu_ = shared_->context;  // a recovery made a new device
      parts_->set_gpu(parts_gpu_);
    }
    menus_->refresh(app, shell_of(app));
    auto* shell_part = dynamic_cast<ShellPart*>(app.running->shell.get());
    parts_->set_shell(menus_->shell, shell_part != nullptr ? &shell_part->frame : nullptr);
    if (app.routing.console != menus_->shell) attach_console(app.routing, menus_->shell);
    // The state report shows the HUD state the game refreshes: the menus'.
    parts_->modules().hud = menus_->shell != nullptr ? &menus_->shell->hud_state : nullptr;
    // The control channel's game operations reach the game in progress while there is one.
    netplay::Netplay* netplay = menus_->netplay.get();
    if (netplay == nullptr) {
      menus_->game.parts.reset();  // the session ended: its library and effects go too
      // The HUD shows nothing of a game that is gone, and the shell's frame sees the map end.
      if (auto* part = dynamic_cast<ShellPart*>(app.running->shell.get()); part != nullptr && part->shell) {
        part->shell->hud_state.live = false;
        part->shell->hud_view.snapshot_valid = false;
        part->frame.map_running = false;
      }
    }
    // The routing and the recording ask the running state whether a game is in progress.
    if (netplay == nullptr) {
      app.running->game_state.reset();
    } else if (!app.running->game_state) {
      app.running->game_state = std::make_unique<GameInProgress>();
    }
    parts_->set_game(netplay, netplay != nullptr ? &menus_->game.services : nullptr, &menus_->game.services.props);
    if (menus_->shell != nullptr) note_server(*menus_->shell, netplay);
    parts_->modules().map_loading = menus_->load.load.has_value() && !menus_->load.precache_pending;
    parts_->modules().world_loaded = app.running->renderer != nullptr;
    MapSound* map = map_sound(netplay);
    parts_->modules().voice_playback = map != nullptr ? &map->voice : nullptr;
    parts_->modules().microphone = half_ ? &half_->voice.capture() : nullptr;
    // The window where it is now (a video restart may have moved it), what the last frame handed the
    // renderer and the film settings it read.
    if (shared_->window) {
      const display::Position at = shared_->window->outer_position();
      parts_->modules().window_position = std::array<std::int32_t, 2>{at.x, at.y};
    }
    parts_->modules().renderer = renderer_probes(app, app.running->renderer != nullptr);
    parts_->modules().film = film_probes(app, dvars());
  }
  std::expected<void, std::string> route_input(App& app) override {
    if (FrameSteps* game = game_half()) return game->route_input(app);
    app::route_input(app, menus_->route);
    return {};
  }
  std::expected<void, std::string> follow_loads(App& app, const FrameTimes& times) override {
    FrameSteps* game = game_half();
    return game != nullptr ? game->follow_loads(app, times) : std::expected<void, std::string>{};
  }
  std::expected<void, std::string> step_game(App& app, const FrameTimes& times, EventLoop& loop) override {
    if (FrameSteps* game = game_half()) return game->step_game(app, times, loop);
    // The showcase's frame: its rows and view model are the scene's models.
    auto* stage = dynamic_cast<ShowcasePart*>(app.running->showcase.get());
    auto* part = dynamic_cast<RendererPart*>(app.running->renderer.get());
    if (stage != nullptr && part != nullptr) step_showcase(*stage, times.game_delta, part->renderer.models);
    return {};
  }
  std::expected<void, std::string> after_step(App& app) override {
    FrameSteps* game = game_half();
    return game != nullptr ? game->after_step(app) : std::expected<void, std::string>{};
  }
  bool shell_loaded() const override { return app_ != nullptr && shell_of(*app_) != nullptr; }
  std::optional<LoaderStatus> loader_status() const override {
    // The loading screen shows while the map-load thread works; its precache list is prepared in play.
    if (!menus_ || !menus_->load.load || menus_->load.precache_pending || app_ == nullptr) return std::nullopt;
    const GpuMapLoad& load = *menus_->load.load;
    const std::uint32_t stage = load.progress->stage.load(std::memory_order_relaxed);
    const std::chrono::nanoseconds now = app_->clock->now();
    if (!shown_stage_ || *shown_stage_ != stage) {
      shown_stage_ = stage;
      stage_since_ = now;
    }
    return LoaderStatus{.map = load.map,
                        .screen_map = load.map,
                        .stage = stage,
                        .stage_us = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(now - stage_since_).count()),
                        .awaits_gamestate = false};
  }
  void vid_restart(App& app) override { app::vid_restart(app.options, app); }
  std::expected<void, std::string> apply_resize(App& app, display::Size size) override {
    return resize_surface(app, size.width, size.height);
  }
  std::expected<void, std::string> recreate_surface(App& app) override { return app::recreate_surface(app); }
  void reconfigure_surface(App& app) override { app::reconfigure_surface(app); }
  ViewInputs view() const override {
    if (app_ != nullptr && app_->running) {
      if (const auto* stage = dynamic_cast<const ShowcasePart*>(app_->running->showcase.get())) return showcase_camera(stage->stage);
    }
    if (FrameSteps* game = game_half(); game != nullptr && (app_ == nullptr || !app_->options.flythrough)) return game->view();
    // The world viewer's camera along its path, where the game step's sample (at `--fly-at` when given) put it.
    if (app_ == nullptr || !app_->running || !app_->options.flythrough) return {};
    const flythrough::FlyCamera& camera = app_->running->camera;
    ViewInputs inputs;
    inputs.origin = camera.position;
    inputs.yaw = camera.yaw;
    inputs.pitch = camera.pitch;
    return inputs;
  }
  display::Dvars& dvars() override {
    ORVIK_CHECK(shared_->input != nullptr, "the dvars are asked for before the input state exists");
    return shared_->input->dvars;
  }
  float menu_blur() const override { return 0; }
  RenderOutput render_scene(App& app, const SceneRequest& request) override {
    // A frame that draws no world draws no distortion either.
    distortion_drawn_ = false;
    auto* part = dynamic_cast<RendererPart*>(app.running->renderer.get());
    if (part == nullptr) return {};
    auto target = frame_target(app);
    if (!target) return {};
    const ViewInputs v = view();
    const render::renderer::FrameScene scene{
        .origin = v.origin, .yaw = v.yaw, .pitch = v.pitch, .roll = v.roll, .fov_x = request.view_fov_x, .time = request.time,
        .effects = game_effects()};
    // The screen blur of the menus and the kill-cam, read by the post chain.
    part->renderer.settings.blur = request.blur;
    // The view's console variables reach the renderer every frame, the sun's only while cheats let them.
    if (const assets::zone::GfxWorld* world = view_world(part->world, shared_->world)) {
      ViewRecord view_record;
      read_view_dvars(dvars(), world_lights(world->sun), view_record);
      apply_view_record(view_record, part->renderer.settings);
    }
    if (request.sun_from_dvars) {
      apply_sun_effects(read_sun_dvars(dvars()), part->renderer.sun_flare);
      register_session_sun(part, menus_ ? menus_->netplay.get() : nullptr, shared_->input_state().dvars);
    }
    render::renderer::FrameStats stats = render::renderer::render_frame(
        part->renderer, *part->frame, scene, *target, request.target.format, request.target.width, request.target.height);
    if (netplay::Netplay* netplay = menus_ ? menus_->netplay.get() : nullptr) {
      netplay::note_brush_models_drawn(*netplay, stats.brush_models_drawn);
    }
    RenderOutput output;
    output.render_time = stats.cpu_ms;
    output.world_drawn = true;
    output.late_builds = std::move(stats.late_work);
    output.statistics = render_statistics(stats);
    surfaces_drawn_.push_back(stats.visible_surfaces);
    // The lights the frame drew, each on its own screen rectangle, and those it added over the scene.
    app.dynamic_lights = stats.scissored_lights;
    app.post_lights = stats.post_lights;
    // The post-scene pass draws what the distortion materials move into it.
    distortion_drawn_ = stats.post_scene_ran != 0;
    if (stats.gpu_ms) output.gpu_timings.push_back({static_cast<std::uint32_t>(stats.frame_number), *stats.gpu_ms});
    return output;
  }
  void draw_overlay(App& app, const Overlay&) override {
    if (!shared_->context) return;
    auto* menus = dynamic_cast<ShellPart*>(app.running->shell.get());
    if (app.running->renderer && menus == nullptr) return;
    auto target = frame_target(app);
    if (!target) return;
    // The menus draw over the scene, or over black without one.
    if (!app.running->renderer) clear_view(*shared_->context, *target);
    if (menus == nullptr) return;
    input::InputState& input = shared_->input_state();
    {
      shell::ShellUiEnv env(*menus->shell, input);
      shell::update_frame(*menus->shell, menus->frame, env, input);
    }
    const gpuapi::SurfaceConfiguration& config = app.running->surface.configuration;
    shell::paint_frame(*menus->shell, menus->frame, input, *target, config.width, config.height);
  }
  void apply_gamma(App& app, float gamma) override {
    auto* part = dynamic_cast<GammaPart*>(app.running->gamma_pass.get());
    const WindowSurface* surface = window_surface(app);
    if (part == nullptr || surface == nullptr || !shared_->context) return;
    auto view = surface->image().create_view();
    if (view) render::gamma::apply(part->pass, *shared_->context, *view, gamma);
  }
  void record_and_capture(App& app, EventLoop& loop) override {
    if (FrameSteps* game = game_half()) {
      game->record_and_capture(app, loop);
    } else {
      app::record_and_capture(app, menus_->record, loop, app.frame_time);
    }
    serve_capture(app);
  }
  void update_app_sounds(App& app, double gap_seconds) override {
    if (game_) return game_->update_app_sounds(app, gap_seconds);
    // Without a session the menus' sounds play around a listener at the origin.
    if (menus_ && menus_->sound) {
      sound::update(*menus_->sound, {0, 0, 0}, 0, static_cast<float>(gap_seconds));
      set_engine_sound(*menus_->sound, dvars());
    }
  }
  std::expected<void, std::string> finish_commands(App& app, EventLoop& loop) override {
    // What the menus asked for in this frame's shell update waits for the requests of this frame.
    if (shell::Shell* shell = shell_of(app); shell != nullptr && !shell->requests.empty()) {
      for (shell::ShellRequest& request : shell->requests) app.deferred.push_back(std::move(request));
      shell->requests.clear();
    }
    if (FrameSteps* game = game_half()) return game->finish_commands(app, loop);
    return app::finish_commands(app, menus_->route, loop);
  }
  void record_statistics(App& app, const FrameTimes& times) override {
    if (FrameSteps* game = game_half()) return game->record_statistics(app, times);
    app::record_statistics(app, menus_->record, times, app.marks);
  }
  std::uint64_t statistics_frames() const override {
    if (FrameSteps* game = game_half()) return game->statistics_frames();
    return app_ != nullptr ? app_->recording.statistics.raw.size() : 0;
  }
  std::expected<void, std::string> write_frame_stats(App& app) override {
    LiveFinishSteps finish({.app = app,
                            .library = shared_->library.get(),
                            .window = shared_->window.get(),
                            .gpu = shared_->context.get(),
                            .description = shared_->description ? &*shared_->description : nullptr,
                            .video = menus_ ? &menus_->video : nullptr,
                            .session = menus_ ? &menus_->session : nullptr,
                            .game = menus_ ? &menus_->game : nullptr,
                            .menus_hud = menus_ && menus_->shell ? &menus_->shell->hud_state : nullptr,
                            .load = menus_ ? &menus_->load : nullptr,
                            .preload_ms = shared_->preload_ms,
                            .surfaces_drawn = surfaces_drawn_});
    return app::write_frame_stats(app, finish);
  }
  // At the run's end: the listen server of the menus' session, stopped and joined.
  void stop_listen_server() {
    if (menus_) (void)stop_listen(menus_->session.listen_server);
  }

 private:
  // Where this frame draws: the gamma pass's frame while the pass is in use, else the surface's image.
  std::optional<gpuapi::TextureView> frame_target(App& app) {
    const WindowSurface* surface = window_surface(app);
    if (surface == nullptr || !shared_->context) return std::nullopt;
    auto* gamma = dynamic_cast<GammaPart*>(app.running->gamma_pass.get());
    if (gamma != nullptr && gamma_pass_gamma(dvars(), app.running->window->is_fullscreen())) {
      const gpuapi::SurfaceConfiguration& config = app.running->surface.configuration;
      if (auto texture = render::gamma::frame_target(gamma->pass, *shared_->context, config.width, config.height)) {
        if (auto view = texture->create_view()) return std::move(*view);
      }
    }
    auto view = surface->image().create_view();
    if (!view) return std::nullopt;
    return std::move(*view);
  }

  // The control channel's capture: the image about to be presented, as control-N.png in the output folder
  // (or the request's folder inside it, checked where the request arrived).
  void serve_capture(App& app) {
    if (!app.capture.request) return;
    const host::CaptureRequest request = *std::exchange(app.capture.request, std::nullopt);
    app.capture.after_since.reset();
    app.capture.result = capture(app, request);
  }

  std::expected<devctrl::Json, std::string> capture(App& app, const host::CaptureRequest& request) {
    const WindowSurface* surface = window_surface(app);
    if (surface == nullptr || !shared_->context) return std::unexpected(std::string(kNoWindow));
    std::filesystem::path folder = app.options.out.value_or(".");
    if (request.dir) {
      // Checked again here: the picture is written wherever this names, whichever way the request came.
      if (auto inside = host::check_capture_dir(*request.dir); !inside) return std::unexpected(inside.error());
      folder /= *request.dir;
    }
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return std::unexpected(fmt::format("cannot create {}: {}", folder.string(), error.message()));
    app.recording.capture_counter += 1;
    const std::filesystem::path path = folder / fmt::format("control-{}.png", app.recording.capture_counter);
    auto image = read_back_frame(shared_->context->device, surface->image(), app.running->surface.configuration.format);
    if (!image) return std::unexpected(image.error());
    if (auto written = write_png(*image, path); !written) return std::unexpected(written.error());
    devctrl::Json reply = devctrl::Json::object();
    reply["path"] = path.string();
    reply["width"] = image->width;
    reply["height"] = image->height;
    reply["lit_fraction"] = image->lit_fraction;
    if (request.base64) {
      const auto bytes = platform::read_whole_file(path, kMaxCaptureFileBytes);
      if (!bytes) return std::unexpected("cannot read the capture: " + bytes.error().message());
      reply["png_base64"] = devctrl::protocol::base64_encode(*bytes);
    }
    return reply;
  }

  Shared* shared_;
  App* app_ = nullptr;
  // The game state the start made for `--connect` becomes the session's, with the start's model library.
  void take_started_game(App& app) {
    auto* started = dynamic_cast<StartedGamePart*>(app.running->game_state.get());
    if (started == nullptr || !started->netplay) return;
    menus_->netplay = std::move(started->netplay);
    app.running->game_state.reset();
    menus_->game.services.gfx_world = menus_->netplay->gfx_world;
    // The start's props stayed with the start's services: the session's spawn the map's own afresh.
    menus_->game.services.collision = menus_->netplay->collision;
    menus_->netplay->dynamic_props = menus_->game.services.spawn_dynents(menus_->netplay->content_registry);
    if (auto* library = dynamic_cast<ModelLibraryPart*>(app.running->model_library.get())) {
      menus_->game.adopt(*menus_->netplay, std::move(library->library));
      app.running->model_library.reset();
    }
    app.current_map = app.options.map;
    menus_->session.current_map = app.options.map;
  }

  // The effect layer's draws of the game in progress, none without one.
  const render::renderer::EffectDraws* game_effects() const {
    if (!half_ || !menus_->game.parts || !menus_->game.parts->frame) return nullptr;
    return &menus_->game.parts->frame->effect_draws();
  }
  FrameSteps* game_half() const { return game_ ? game_.get() : half_ ? &half_->frame : nullptr; }

  std::unique_ptr<FrameSteps> game_;  // the hook's game half
  std::unique_ptr<LiveMenus> menus_;
  std::unique_ptr<LiveGameHalf> half_;  // the real game half, without a hook
  mutable std::optional<std::uint32_t> shown_stage_;  // the load's stage the loading screen shows, since when
  mutable std::chrono::nanoseconds stage_since_{};
  std::optional<LiveParts> parts_;
  std::optional<ControlAnswers> answers_;
  std::shared_ptr<render::gpu::GpuContext> parts_gpu_;
  bool asked_for_game_ = false;
  std::vector<std::uint64_t> surfaces_drawn_;  // world surfaces of each rendered frame, for the run report
  bool distortion_drawn_ = false;              // by the last frame
  std::optional<LiveGraphics> graphics_;
};

class LiveRecoverySteps final : public RecoverySteps {
 public:
  explicit LiveRecoverySteps(Shared& shared) : shared_(&shared) {}

  std::expected<NewGraphics, std::string> start_graphics(App& app) override {
    if (!shared_->window) return std::unexpected(std::string(kNoWindow));
    auto source = surface_source(display::sdl_handle(*shared_->window));
    if (!source) return std::unexpected(source.error());
    auto opened = gpu::open_for_window(app.options, *source);
    if (!opened) return std::unexpected(opened.error());
    shared_->context = opened->context;
    shared_->description = render::gpu::describe(*opened->context);
    return NewGraphics{.gpu = std::move(opened->gpu), .surface = std::move(opened->surface)};
  }
  void forget_video_frames(App&) override {
    if (shared_->video != nullptr && shared_->video->recorder) video::forget_gpu_frames(*shared_->video->recorder);
  }
  std::expected<void, std::string> rebuild_shell(App& app) override {
    auto* menus = dynamic_cast<ShellPart*>(app.running->shell.get());
    if (menus == nullptr) return {};
    return shell::rebuild_gpu_resources(*menus->shell, shared_->context, app.running->surface.configuration.format);
  }
  void begin_map_load(App& app, std::string_view gametype) override {
    // The level's map loads again for the game in progress, as a level change of the same map does: its
    // renderer, world and model buffers, images and pipelines are made on the new device, and the session
    // stays joined to its server.
    if (app.load_steps == nullptr || app.current_map.empty()) {
      logging::warn("orvik::app", "no map to load again on the new graphics device", {{"map", app.current_map}});
      return;
    }
    app.load_steps->begin_map_load(app.current_map, gametype);
  }

 private:
  Shared* shared_;
};

class LiveHandlerSteps final : public StartHandlerSteps {
 public:
  explicit LiveHandlerSteps(Shared& shared, const display::ClientOptions& options)
      : shared_(&shared), start_(shared, options), video_(shared), frame_(shared), recovery_(shared) {}

  std::expected<std::pair<std::shared_ptr<FrameWindow>, std::optional<std::string>>, std::string> create_window(
      const display::ClientOptions& options) override {
    if (!shared_->library) {
      auto library = display::open_sdl_library();
      if (!library) return std::unexpected(library.error());
      shared_->library = std::move(*library);
    }
    auto made = display::create_window(*shared_->library, options);
    if (!made) return std::unexpected(made.error());
    shared_->window = std::move(made->window);
    SDL_Window* handle = display::sdl_handle(*shared_->window);
    ORVIK_CHECK(handle != nullptr, "the SDL library made a window that is not an SDL window");
    return std::pair<std::shared_ptr<FrameWindow>, std::optional<std::string>>{std::make_shared<SdlFrameWindow>(handle), made->note};
  }

  std::expected<GraphicsStart, std::string> open_gpu(const display::ClientOptions& options, const FrameWindow& window) override {
    const auto* sdl = dynamic_cast<const SdlFrameWindow*>(&window);
    ORVIK_CHECK(sdl != nullptr, "the start's window is not the SDL window it made");
    auto source = surface_source(sdl->sdl_window());
    if (!source) return std::unexpected(source.error());
    auto opened = gpu::open_for_window(options, *source);
    if (!opened) return std::unexpected(opened.error());
    shared_->context = opened->context;
    shared_->description = render::gpu::describe(*opened->context);
    GraphicsStart start;
    start.gpu = std::move(opened->gpu);
    start.surface = std::move(opened->surface);
    return start;
  }

  std::expected<App, std::string> configure(const display::ClientOptions& options, GraphicsStart& start) override {
    auto running = configure_surface(options, start, start_, *shared_->clock);
    if (!running) return std::unexpected(running.error());
    for (const std::string& note : running->notes) logging::info("orvik::app", note);
    App app;
    app.clock = shared_->clock;
    app.options = options;
    app.steps = &frame_;
    app.start_steps = &start_;
    app.recovery = &recovery_;
    app.video = &video_;
    app.running = std::move(*running);
    if (shared_->channel) {
      ControlHost host;
      host.channel = std::move(shared_->channel);
      app.routing.control = std::move(host);
    }
    start_clock(app);
    return app;
  }

 private:
  Shared* shared_;
  LiveStartSteps start_;
  LiveVideoSteps video_;
  LiveFrameSteps frame_;
  LiveRecoverySteps recovery_;

 public:
  void stop_listen_server() { frame_.stop_listen_server(); }
};


class LiveRunSteps final : public RunSteps {
 public:
  explicit LiveRunSteps(LiveHooks hooks) { shared_.hooks = std::move(hooks); }

  std::expected<std::string, std::string> resolve_address(std::string_view address) override {
    auto resolved = client::serverlist::resolve_address(address);
    if (!resolved) return std::unexpected(resolved.error());
    return net::format_address(*resolved);
  }
  std::expected<ServerInfo, std::string> probe_server(std::string_view resolved) override {
    auto probed = probe_for_join(resolved);
    if (!probed) return std::unexpected(probed.error());
    probed_ = std::move(probed->second);
    return std::move(probed->first);
  }
  bool has_fastfile(std::string_view map) override {
    return assets::vfs::has_fastfile(install_, "", map);
  }
  std::optional<std::string> missing_content(std::string_view mod, std::string_view map) override {
    return client::download::missing_content(install_, mod, map);
  }
  std::expected<void, std::string> download(const ServerInfo& server) override {
    auto job = start_download_job(install_, server, probed_);
    if (!job) return std::unexpected(job.error());
    return ::download::wait(std::move(*job));
  }
  bool mod_exists(std::string_view mod) override { return assets::vfs::mod_exists(install_, mod); }

  std::expected<void, std::string> create_event_loop() override { return claim_event_loop(); }
  std::expected<void, std::string> list_display_modes() override {
    return run_display_listing([](std::string_view line) {
      std::fwrite(line.data(), 1, line.size(), stdout);
      std::fflush(stdout);
    });
  }
  std::expected<void, std::string> preload_world(std::string_view game, std::string_view map) override {
    const auto started = shared_.clock->now();
    auto world = render::load_world(install_, game, map);
    if (!world) return std::unexpected(world.error().text());
    shared_.world = std::move(*world);
    shared_.preload_ms = std::chrono::duration<double, std::milli>(shared_.clock->now() - started).count();
    return {};
  }
  std::expected<void, std::string> run_event_loop(const display::ClientOptions& options, double) override {
    handler_steps_.emplace(shared_, options);
    handler_.emplace();
    handler_->options = options;
    handler_->steps = &*handler_steps_;
    handler_->clock = shared_.clock;
    auto ran = app::run_event_loop(*handler_);
    // A start that failed is the run's error, taken after the loop (so that --out gets its report); only
    // the loop's own failures end the run here.
    if (!ran && handler_->start_error && ran.error() == *handler_->start_error) return {};
    return ran;
  }
  double wall_clock_ms() override {
    return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
  }

  bool has_app() const override { return handler_ && handler_->app.has_value(); }
  std::expected<void, std::string> save_config_if_changed() override {
    if (shared_.input == nullptr) return {};
    auto saved = input::save_config_if_changed(shared_.input->state);
    if (!saved) return std::unexpected(saved.error().text());
    return {};
  }
  void disconnect() override {}
  void stop_listen_server() override {
    if (handler_ && handler_->app && handler_->app->running) {
      std::optional<listen::ListenServer> taken = take_listen_server(*handler_->app->running);
      (void)stop_listen(taken);
    }
    if (handler_steps_) handler_steps_->stop_listen_server();
  }
  std::optional<std::string> take_run_error() override {
    return handler_ ? std::exchange(handler_->start_error, std::nullopt) : std::nullopt;
  }
  std::optional<SinglePlayerLaunch> take_single_player() override {
    return std::exchange(shared_.single_player, std::nullopt);
  }
  void drop_handler() override {
    // The App goes first: it holds the surface and the input state that the steps point to.
    handler_.reset();
    shared_.input = nullptr;
    handler_steps_.reset();
    shared_.context.reset();
    shared_.world.reset();
    shared_.window.reset();
    shared_.library.reset();
  }
  std::expected<void, std::string> start_process(const SinglePlayerLaunch& launch) override { return start_detached(launch); }

  void set_install(std::filesystem::path install) { install_ = std::move(install); }

 private:
  Shared shared_;
  std::filesystem::path install_;
  std::optional<client::serverlist::ServerEntry> probed_;
  std::optional<LiveHandlerSteps> handler_steps_;
  std::optional<StartHandler> handler_;
};

}  // namespace

std::expected<void, std::string> start_detached(const SinglePlayerLaunch& launch) {
  if (auto started = platform::start_detached(launch.program, launch.arguments, launch.folder); !started) {
    return std::unexpected(started.error().message());
  }
  return {};
}

std::expected<void, std::string> run_live(display::ClientOptions options, LiveHooks hooks) {
  LiveRunSteps steps(std::move(hooks));
  steps.set_install(options.install);
  return run(std::move(options), steps);
}

}  // namespace app
