// Test stand-ins for the frame driver's neighbours: a scripted surface (capabilities and a queue of acquire
// outcomes), a GPU context with injectable loss and errors, a window, an event loop, and recording fakes of
// the start, frame and recovery steps. Every fake appends what was asked of it to one shared call list, so a
// test reads the order of a whole start or frame.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "client/app/frame.h"
#include "client/app/routing.h"
#include "client/display/testing/fake_dvars.h"

namespace app::testing {

using Calls = std::vector<std::string>;

// Replaces the graphics device, window, event loop and client steps around the frame driver, so
// starts, frames, device recovery and video restarts run with no real hardware. The step fakes
// take a shared pointer to a call list; handing the same pointer to several of them puts their
// notes in one sequence, while a default-built one gets a list of its own. Failures are chosen
// through fields, by step name for start and frame and by separate error texts for recovery and
// video. Time passes only when a test supplies a manual clock and a duration.
class FakeGpu final : public Gpu {
 public:
  explicit FakeGpu(std::shared_ptr<Calls> calls = std::make_shared<Calls>()) : calls(std::move(calls)) {}
  std::optional<std::string> lost_reason() const override { return lost; }
  std::optional<std::string> poll_lost_reason() override { return lost; }
  // Hands over the waiting errors and leaves the list empty, so each error is reported once.
  std::vector<std::string> take_errors() override { return std::exchange(errors, {}); }
  // Builds the text from the message, then the loss, then the waiting errors: "draw failed" with
  // `lost` "reset" and one error "bad bind" gives "draw failed; the graphics device was lost
  // (reset); bad bind". It drains the errors, so a second report has the loss but not "bad bind".
  std::string failure_report(std::string_view message) override {
    std::string text(message);
    if (lost) text += "; the graphics device was lost (" + *lost + ")";
    for (const auto& e : take_errors()) text += "; " + e;
    return text;
  }
  // The result is a bit mask, not a count. A stored 5 has bits 0 and 2 set and so allows 1 and 4
  // samples; the fallback 1 is bit 0, one sample.
  std::uint32_t format_sample_counts(gpuapi::TextureFormat format) const override {
    const auto found = sample_counts.find(format);
    return found == sample_counts.end() ? 1u : found->second;
  }
  bool has_adapter_specific_formats() const override { return adapter_specific; }
  std::optional<std::string> lost;
  // By format, bit n for 2^n samples; a format not listed allows one sample.
  std::map<gpuapi::TextureFormat, std::uint32_t> sample_counts;
  bool adapter_specific = true;
  std::vector<std::string> errors;
  std::shared_ptr<Calls> calls;
};

class FakeSurface final : public Surface {
 public:
  gpuapi::SurfaceCapabilities capabilities() const override { return caps; }
  // The configuration is kept even when the call is refused, so the length of `configured` counts
  // attempts and not successes.
  std::expected<void, std::string> configure(const gpuapi::SurfaceConfiguration& configuration) override {
    configured.push_back(configuration);
    if (configure_error) return std::unexpected(*configure_error);
    return {};
  }
  // Takes the next scripted outcome from the front. The counter and the clock move first, so a
  // failed acquire costs the same time as a good one. Once the script runs out every acquire
  // succeeds, so a test lists outcomes only up to the last one it cares about.
  gpuapi::SurfaceStatus acquire() override {
    acquires += 1;
    if (clock) clock->advance(acquire_time);
    if (outcomes.empty()) return gpuapi::SurfaceStatus::Success;
    const auto status = outcomes.front();
    outcomes.pop_front();
    return status;
  }
  void present() override { presents += 1; }

  // One format and one alpha mode leave no choice to make, while the two present modes let a test
  // tell vsync from no vsync. CopySrc is there for code that reads the frame back.
  gpuapi::SurfaceCapabilities caps{.formats = {gpuapi::TextureFormat::Bgra8Unorm},
                                   .present_modes = {gpuapi::PresentMode::Fifo, gpuapi::PresentMode::Immediate},
                                   .alpha_modes = {gpuapi::CompositeAlphaMode::Opaque},
                                   .usages = gpuapi::TextureUsage::RenderAttachment | gpuapi::TextureUsage::CopySrc};
  std::deque<gpuapi::SurfaceStatus> outcomes;  // empty: Success
  std::optional<std::string> configure_error;
  std::vector<gpuapi::SurfaceConfiguration> configured;
  // Not owned: the clock must outlive its use here. Null means that acquiring takes no time.
  platform::ManualClock* clock = nullptr;  // each acquire takes `acquire_time` on it
  std::chrono::nanoseconds acquire_time{};
  int acquires = 0;
  int presents = 0;
};

class FakeWindow final : public FrameWindow {
 public:
  display::Size inner_size() const override { return size; }
  double scale_factor() const override { return scale; }
  std::optional<bool> is_minimized() const override { return minimized; }
  bool is_fullscreen() const override { return fullscreen; }
  std::string fullscreen_text() const override { return fullscreen ? "borderless" : "windowed"; }
  std::string monitor_name() const override { return "FAKE-1"; }
  void set_visible() override { visible_calls += 1; }
  void request_redraw() override { redraws += 1; }
  // Flips the state as well as counting, so after two calls the window is back where it began with
  // a count of 2.
  void toggle_fullscreen() override {
    fullscreen_toggles += 1;
    fullscreen = !fullscreen;
  }
  // The request is recorded before it is judged, so refusals are listed too. With `can_lock` false
  // and `can_confine` true, a caller that tries Locked and then Confined leaves both in `grabs`
  // and gets false, then true. Other modes, such as releasing the cursor, cannot be refused.
  bool set_cursor_grab(CursorGrab grab) override {
    grabs.push_back(grab);
    if (grab == CursorGrab::Locked) return can_lock;
    if (grab == CursorGrab::Confined) return can_confine;
    return true;
  }

  display::Size size{1280, 720};
  int fullscreen_toggles = 0;
  std::vector<CursorGrab> grabs;  // every grab asked for, in order
  bool can_lock = true;
  bool can_confine = true;
  double scale = 1;
  // Three answers are possible: true, false and no value, the last for a window that cannot tell.
  std::optional<bool> minimized = false;
  bool fullscreen = false;
  int visible_calls = 0;
  int redraws = 0;
};

// Keeps the last request only. Nothing runs or sleeps here; a test reads the mode and moves time
// itself.
class FakeLoop final : public EventLoop {
 public:
  enum class Mode { Unset, Poll, Wait };
  // Sets a flag and returns, so code after the call still runs.
  void exit() override { exited = true; }
  void poll() override { mode = Mode::Poll; }
  void wait_until(std::chrono::nanoseconds instant) override {
    mode = Mode::Wait;
    deadline = instant;
  }
  bool exited = false;
  Mode mode = Mode::Unset;
  // Has meaning only while `mode` is Wait: a later poll changes the mode but leaves the old
  // instant in place.
  std::chrono::nanoseconds deadline{};
};

// A component that tells the call list when it goes.
class FakePart final : public Part {
 public:
  FakePart(std::string name, std::shared_ptr<Calls> calls) : name(std::move(name)), calls(std::move(calls)) {}
  // Runs when the owner lets go of the part, which lets a test check teardown order. The shared
  // pointer keeps the list alive even if the steps object that made this part is already gone.
  ~FakePart() override { calls->push_back("drop " + name); }
  std::string name;
  std::shared_ptr<Calls> calls;
};

// Walks through a client start without building anything real. Steps that return an expected
// result go through `step` or `part` and can be made to fail; those that return a bare part or
// nothing are only noted, so naming them in `fail_step` has no effect.
class FakeStartSteps final : public StartSteps {
 public:
  explicit FakeStartSteps(std::shared_ptr<Calls> calls = std::make_shared<Calls>()) : calls(std::move(calls)) {}

  bool has_loaded_map() const override { return loaded_map; }
  // The note carries the arguments after the step's name, so `fail_step` must hold just
  // "open_loader_vfs" to match it.
  std::expected<void, std::string> open_loader_vfs(std::string_view game, std::string_view map) override {
    return step("open_loader_vfs " + std::string(game) + " " + std::string(map));
  }
  std::expected<PartPtr, std::string> create_renderer(const display::RenderSettings&, gpuapi::TextureFormat format) override {
    return part("create_renderer " + std::string(gpuapi::format_name(format)), "renderer");
  }
  // Answers with no value, so the caller has to go on without spawn points.
  std::optional<std::pair<std::vector<flythrough::Vec3>, std::array<float, 6>>> spawn_points() override {
    note("spawn_points");
    return std::nullopt;
  }
  std::expected<PartPtr, std::string> load_model_library() override { return part("load_model_library", "models"); }
  bool has_collision_data() const override { return collision; }
  std::expected<PartPtr, std::string> place_showcase(std::string_view weapon, std::size_t count, const flythrough::FlyPath&) override {
    return part("place_showcase " + std::string(weapon) + " " + std::to_string(count), "showcase");
  }
  std::expected<PartPtr, std::string> start_listen_server() override { return part("start_listen_server", "listen"); }
  std::expected<void, std::string> resolve_address(std::string_view address) override {
    return step("resolve_address " + std::string(address));
  }
  void finish_render_load(Part&) override { note("finish_render_load"); }
  std::expected<void, std::string> read_pitch_limits() override { return step("read_pitch_limits"); }
  // The flag is spelled as a word, which keeps the note readable: "start_sound_loader silent" when
  // no device is to be opened.
  PartPtr start_sound_loader(bool open_device) override {
    return made(std::string("start_sound_loader ") + (open_device ? "device" : "silent"), "sound");
  }
  std::expected<PartPtr, std::string> create_game_state(bool auto_join) override {
    return part(std::string("create_game_state ") + (auto_join ? "autojoin" : "stay"), "game_state");
  }
  // Only whether config files were given is noted; the pointer is neither followed nor kept.
  PartPtr create_input(const assets::vfs::Vfs* config_files) override {
    return made(std::string("create_input ") + (config_files ? "config" : "no-config"), "input");
  }
  display::Dvars& dvars() override { return dvar_table; }
  std::optional<std::filesystem::path> config_folder() const override { return config; }
  std::expected<PartPtr, std::string> create_shell(const content::Vfs&, display::Size size, gpuapi::TextureFormat) override {
    return part("create_shell " + std::to_string(size.width) + "x" + std::to_string(size.height), "shell");
  }
  void hand_effect_materials() override { note("hand_effect_materials"); }
  void set_game_focus() override { note("set_game_focus"); }
  std::expected<void, std::string> seed_harness_profile(const std::filesystem::path&) override { return step("seed_harness_profile"); }
  // Notes the last component of the path, so the expected line does not depend on where a
  // temporary folder lies.
  PartPtr load_profile(const std::filesystem::path& folder) override {
    return made("load_profile " + folder.filename().string(), "profile");
  }
  void publish_light_tweaks() override { note("publish_light_tweaks"); }
  void move_window(display::Position p) override { note("move_window " + std::to_string(p.x) + "," + std::to_string(p.y)); }
  void write_renderer_settings(Part&, const display::DisplaySettings& settings) override {
    note("write_renderer_settings aa" + std::to_string(settings.aa_samples));
  }
  void queue_bot_lines() override { note("queue_bot_lines"); }
  void ready_sound_and_userinfo() override { note("ready_sound_and_userinfo"); }
  void apply_display_dvars() override { note("apply_display_dvars"); }
  void open_main_menu() override { note("open_main_menu"); }
  void run_plus_lines(bool has_shell) override { note(std::string("run_plus_lines ") + (has_shell ? "shell" : "no-shell")); }
  // Returns at once whatever the timeout is; `gamestate_arrives` decides between arrival and
  // timing out.
  bool wait_for_gamestate(std::chrono::nanoseconds) override {
    note("wait_for_gamestate");
    return gamestate_arrives;
  }
  // The count is a fixed 12, so a test can look for it wherever the number is passed on.
  std::size_t prepare_precache() override {
    note("prepare_precache");
    return 12;
  }
  PartPtr new_gamma_pass(gpuapi::TextureFormat format) override {
    return made("new_gamma_pass " + std::string(gpuapi::format_name(format)), "gamma");
  }
  PartPtr open_control_channel() override { return made("open_control_channel", "control"); }

  // The name's first word is the step that fails with `fail_text`.
  std::optional<std::string> fail_step;
  std::string fail_text = "refused";
  bool loaded_map = true;
  bool collision = true;
  bool gamestate_arrives = true;
  std::optional<std::filesystem::path> config;
  display::testing::FakeDvars dvar_table;
  std::shared_ptr<Calls> calls;

 private:
  void note(std::string call) { calls->push_back(std::move(call)); }
  // Compares the whole first word: "create_shell 1280x720" is cut at the space to "create_shell".
  // In a note without a space, `find` gives npos and `substr` then returns the full text.
  bool fails(const std::string& call) const {
    return fail_step && call.substr(0, call.find(' ')) == *fail_step;
  }
  std::expected<void, std::string> step(std::string call) {
    // Must be worked out before the note, because the text is moved into the list on the next line
    // and can no longer be compared.
    const bool failing = fails(call);
    note(std::move(call));
    if (failing) return std::unexpected(fail_text);
    return {};
  }
  // Passes the list on to the new part, so its "drop" line lands in the same sequence as the line
  // that made it.
  PartPtr made(std::string call, std::string name) {
    note(std::move(call));
    return std::make_unique<FakePart>(std::move(name), calls);
  }
  // A refused step is noted but makes no part, so no "drop" line follows it. The name given here
  // is the one used in that line, for example "drop renderer", and differs from the step's own
  // name.
  std::expected<PartPtr, std::string> part(std::string call, std::string name) {
    if (fails(call)) {
      note(std::move(call));
      return std::unexpected(fail_text);
    }
    return made(std::move(call), std::move(name));
  }
};

// The frame's other steps: each call is noted (when `record` is on), and a test sets what they report.
class FakeFrameSteps : public FrameSteps {
 public:
  explicit FakeFrameSteps(std::shared_ptr<Calls> calls = std::make_shared<Calls>()) : calls(std::move(calls)) {}

  // The quit request is set before the channel is answered, so the real handler already sees it.
  // The `app::` prefix is needed: a plain `poll_control` would find this method again and call
  // itself. The parameter named `app` does not get in the way, since a name before `::` is looked
  // up only among namespaces and types.
  void poll_control(App& app) override {
    note("poll_control");
    if (quit_on_poll) app.quit_requested = true;
    if (answer_control) app::poll_control(app);
  }
  // Follows the same switch as `poll_control`, so a test has both halves of the control channel or
  // neither.
  void answer_met_wait(App& app) override {
    note("answer_met_wait");
    if (answer_control) app::answer_met_wait(app);
  }
  std::expected<void, std::string> route_input(App&) override { return step("route_input"); }
  // Saves the frame's times before a possible failure, so they can be read even when the step is
  // refused.
  std::expected<void, std::string> follow_loads(App&, const FrameTimes& times) override {
    last_times = times;
    return step("follow_loads");
  }
  // Time, the test's hook and the net phase all come before the result, so a failing game step
  // still has these effects. When `game_step_time` is set, `clock` must be set too, as it is used
  // without a check. The hook runs after the clock has moved and so sees the later time.
  std::expected<void, std::string> step_game(App& app, const FrameTimes&, EventLoop&) override {
    if (game_step_time) clock->advance(*game_step_time);
    if (on_game_step) on_game_step();
    app.phases.net = net_ms;
    return step("step_game");
  }
  std::expected<void, std::string> after_step(App&) override { return step("after_step"); }
  bool shell_loaded() const override { return shell; }
  std::optional<LoaderStatus> loader_status() const override { return loading; }
  void vid_restart(App&) override { note("vid_restart"); }
  std::expected<void, std::string> apply_resize(App&, display::Size size) override {
    return step("apply_resize " + std::to_string(size.width) + "x" + std::to_string(size.height));
  }
  std::expected<void, std::string> recreate_surface(App&) override { return step("recreate_surface"); }
  void reconfigure_surface(App&) override { note("reconfigure_surface"); }
  ViewInputs view() const override { return view_inputs; }
  display::Dvars& dvars() override { return dvar_table; }
  float menu_blur() const override { return menus_blur; }
  // Keeps the request for the test and returns `output` as it stands. With `render_time` set the
  // clock moves during the call, and `clock` must then not be null.
  RenderOutput render_scene(App&, const SceneRequest& request) override {
    note("render_scene");
    last_request = request;
    if (render_time) clock->advance(*render_time);
    return output;
  }
  void draw_overlay(App&, const Overlay& overlay) override {
    note("draw_overlay");
    last_overlay = overlay;
  }
  void apply_gamma(App&, float gamma) override {
    note("apply_gamma");
    last_gamma = gamma;
  }
  void record_and_capture(App&, EventLoop&) override { note("record_and_capture"); }
  void update_app_sounds(App&, double) override { note("update_app_sounds"); }
  std::expected<void, std::string> finish_commands(App&, EventLoop&) override { return step("finish_commands"); }
  // Counts even when `record` is off, so `statistics_frames` stays right in long runs that keep no
  // call list.
  void record_statistics(App&, const FrameTimes&) override {
    note("record_statistics");
    statistics += 1;
  }
  std::uint64_t statistics_frames() const override { return statistics; }
  std::expected<void, std::string> write_frame_stats(App&) override { return step("write_frame_stats"); }

  // Turning this off stops the list from growing but does not turn off the steps: chosen failures,
  // counters and saved arguments work as before.
  bool record = true;
  bool quit_on_poll = false;
  bool answer_control = false;         // the two control steps answer the App's channel
  std::function<void()> on_game_step;  // what the game step changes
  bool shell = true;
  std::optional<LoaderStatus> loading;
  ViewInputs view_inputs;
  float menus_blur = 0;
  double net_ms = 0;
  platform::ManualClock* clock = nullptr;  // moved by the game step and the render when they take time
  std::optional<std::chrono::nanoseconds> game_step_time;
  std::optional<std::chrono::nanoseconds> render_time;
  RenderOutput output;
  std::uint64_t statistics = 0;
  // Matched against the step's name. Only steps that return an expected result look at it.
  std::optional<std::string> fail_step;
  std::string fail_text = "step failed";
  display::testing::FakeDvars dvar_table;
  FrameTimes last_times;
  std::optional<SceneRequest> last_request;
  std::optional<Overlay> last_overlay;
  std::optional<float> last_gamma;
  std::shared_ptr<Calls> calls;

 private:
  void note(std::string_view call) {
    if (record) calls->emplace_back(call);
  }
  // Takes a view and copies it only when noting, so with `record` off a step adds no string to the
  // list. The failure check does not depend on `record`.
  std::expected<void, std::string> step(std::string_view call) {
    note(call);
    if (fail_step && call.substr(0, call.find(' ')) == *fail_step) return std::unexpected(fail_text);
    return {};
  }
};

// Provides the new device and surface after a loss and keeps a handle on each pair, so a test can
// inspect or break what the driver is now using.
class FakeRecoverySteps final : public RecoverySteps {
 public:
  explicit FakeRecoverySteps(std::shared_ptr<Calls> calls = std::make_shared<Calls>()) : calls(std::move(calls)) {}
  std::expected<NewGraphics, std::string> start_graphics(App&) override {
    calls->push_back("start_graphics");
    // Returning here leaves `new_device_losses` untouched, so a refused start does not use up an
    // entry.
    if (graphics_error) return std::unexpected(*graphics_error);
    auto gpu = std::make_shared<FakeGpu>(calls);
    // One entry is taken for each device made. With {"again", no value} the first new device is
    // already lost and the second works; when the queue is empty, new devices are live.
    if (!new_device_losses.empty()) {
      gpu->lost = new_device_losses.front();
      new_device_losses.pop_front();
    }
    auto surface = std::make_unique<FakeSurface>();
    surface->caps = new_caps;
    // A copy of the shared pointer is stored before the move below, so the device stays readable
    // after the driver drops it.
    gpus.push_back(gpu);
    // The raw pointer is taken while `surface` still owns the object. The caller owns it after the
    // return, so an entry is valid only until the driver destroys that surface.
    surfaces.push_back(surface.get());
    return NewGraphics{.gpu = std::move(gpu), .surface = std::move(surface)};
  }
  void forget_video_frames(App&) override { calls->push_back("forget_video_frames"); }
  std::expected<void, std::string> rebuild_shell(App&) override {
    calls->push_back("rebuild_shell");
    if (shell_error) return std::unexpected(*shell_error);
    return {};
  }
  void begin_map_load(App&, std::string_view gametype) override { calls->push_back("begin_map_load " + std::string(gametype)); }

  std::optional<std::string> graphics_error;
  std::optional<std::string> shell_error;
  std::deque<std::optional<std::string>> new_device_losses;  // the lost reason of each new device, in turn
  // Starts from an ordinary fake surface's capabilities. Changing it affects surfaces made later,
  // which lets a device come back with other formats or modes.
  gpuapi::SurfaceCapabilities new_caps = FakeSurface().caps;
  std::vector<std::shared_ptr<FakeGpu>> gpus;
  std::vector<FakeSurface*> surfaces;
  std::shared_ptr<Calls> calls;
};

// The window library, menus, renderer and input state as the video restart and the window events see them.
class FakeVideoSteps final : public VideoSteps {
 public:
  explicit FakeVideoSteps(std::shared_ptr<Calls> calls = std::make_shared<Calls>()) : calls(std::move(calls)) {}
  const display::Dvars& dvars() const override { return dvar_table; }
  // The returned text is an optional note, not a failure that stops the caller here; the request
  // is saved whether or not there is one.
  std::optional<std::string> apply_window_settings(const display::ClientOptions& request) override {
    note("apply_window_settings");
    last_request = request;
    return window_note;
  }
  display::ModeList mode_lists(const display::ClientOptions&) override { return lists; }
  bool has_menus() const override { return menus; }
  void set_menu_mode_lists(const display::ModeList&) override { note("set_menu_mode_lists"); }
  void set_menu_metrics(const MenuMetrics& m) override {
    note("set_menu_metrics");
    metrics = m;
  }
  // Models a renderer whose sample count can change when its settings are rewritten. With
  // `renderer_samples` 4 and `samples_after` 1 it answers 4 before `rewrite_renderer_settings` and
  // 1 after it. Without `samples_after` the count stays at 4, and without `renderer_samples` there
  // is no answer at all.
  std::optional<std::uint32_t> renderer_sample_count(gpuapi::TextureFormat) override {
    if (!renderer_samples) return std::nullopt;
    return settings_rewritten && samples_after ? *samples_after : *renderer_samples;
  }
  void rewrite_renderer_settings(const display::ClientOptions&, const display::DisplaySettings&) override {
    note("rewrite_renderer_settings");
    settings_rewritten = true;
  }
  bool map_load_running() const override { return map_loading; }
  bool world_loaded() const override { return world; }
  bool menus_hold_mouse() const override { return menus_keep_mouse; }
  void warm_all_pipelines(gpuapi::TextureFormat) override { note("warm_all_pipelines"); }
  void store_gpu_times() override { note("store_gpu_times"); }
  // On success the caller becomes the owner, and `made_surfaces` keeps a plain pointer that is
  // good only while that surface lives. On an error the call is noted but nothing is added.
  std::expected<std::unique_ptr<Surface>, std::string> create_surface() override {
    note("create_surface");
    if (surface_error) return std::unexpected(*surface_error);
    auto surface = std::make_unique<FakeSurface>();
    made_surfaces.push_back(surface.get());
    return surface;
  }
  void update_cursor() override { note("update_cursor"); }
  // The state is part of the note, so locking and unlocking show up as different lines.
  void set_pointer_lock(bool locked) override { note(locked ? "set_pointer_lock on" : "set_pointer_lock off"); }

  display::testing::FakeDvars dvar_table;
  std::optional<std::string> window_note;
  display::ModeList lists;
  bool menus = true;
  std::optional<std::uint32_t> renderer_samples;  // none: no renderer
  std::optional<std::uint32_t> samples_after;     // the count once the settings were rewritten
  // Set by the rewrite and not cleared by any call, so a test that goes through a second restart
  // has to reset it.
  bool settings_rewritten = false;
  bool map_loading = false;
  bool world = true;
  bool menus_keep_mouse = false;
  std::optional<std::string> surface_error;
  std::optional<display::ClientOptions> last_request;
  std::optional<MenuMetrics> metrics;
  std::vector<FakeSurface*> made_surfaces;
  std::shared_ptr<Calls> calls;

 private:
  void note(std::string call) { calls->push_back(std::move(call)); }
};

}  // namespace app::testing
