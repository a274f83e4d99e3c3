// The frame driver: `app::frame` runs one frame of the client on the main thread, each time the window asks
// to be redrawn. The order is fixed: the frame clock, control requests and input, the slow-gap record of a
// level load, loads and the connection, the game step, pending surface work, the surface acquire and its
// failures, the scene render, the 2D overlay and the gamma pass, captures, present, then the commands'
// output, the frame's statistics, the end of a run and the pacing of the next frame. The steps that other
// parts of the client own (input routing, loads, the game step, the renderer, the shell, statistics rows)
// come in through `FrameSteps`; the device recovery's through `RecoverySteps`.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/app/game_settings.h"
#include "client/app/graphics_state.h"
#include "client/shell/requests.h"
#include "client/app/recording.h"
#include "client/app/routing.h"
#include "client/app/start.h"
#include "client/app/tweaks.h"
#include "client/app/video.h"
#include "client/control/host.h"
#include "client/input/events.h"
#include "client/loader/download.h"
#include "devctrl/protocol.h"

namespace app {

struct App;
class ConnectSteps;
class LoadSteps;

// The control channel's request handling of the input host: answers now, or nothing while pending.
class ControlRequests {
 public:
  virtual ~ControlRequests() = default;
  virtual std::optional<devctrl::ControlReply> dispatch(App& app, const devctrl::ControlRequest& request) = 0;
};

inline constexpr std::string_view kNoWindow = "no window";
inline constexpr double kSlowGapMs = 40;
inline constexpr std::size_t kMaxSlowGaps = 16;
inline constexpr std::uint32_t kMaxSurfaceFailures = 120;
inline constexpr std::size_t kMaxLateBuildRows = 255;
inline constexpr std::int32_t kDefaultMaxFps = 85;

class EventLoop {
 public:
  virtual ~EventLoop() = default;
  virtual void exit() = 0;
  virtual void poll() = 0;
  virtual void wait_until(std::chrono::nanoseconds instant) = 0;
};

// Milliseconds of the frame's phases: what the last frame that measured each one took.
struct PhaseTimes {
  double net = 0, render = 0, acquire = 0, present = 0, input = 0, warm = 0, ui = 0;
};

// One map load's frames from its start until the player enters the level.
struct LevelLoad {
  bool loaded = false;
  std::optional<double> load_ms;
  std::string map;
  std::vector<nlohmann::ordered_json> slow_gaps;  // at most kMaxSlowGaps, keys in the order they are written
  std::chrono::nanoseconds start{};
  double max_gap_ms = 0;
  std::uint32_t frames = 0;
};

// The clock values a frame hands its steps.
struct FrameTimes {
  std::chrono::nanoseconds now{};
  float frame_time = 0;  // seconds since the start
  float delta = 0;       // seconds since the previous frame
  float game_delta = 0;  // the delta held to 0.1 s
  double gap_ms = 0;
};

// The surface bookkeeping of the frames, reset when the device is replaced.
struct Presentation {
  std::uint32_t consecutive_failures = 0;  // Outdated, Lost or Validation in a row
  double acquire_wait_ms = 0;              // Timeout and Occluded since the last image
  bool remade_once = false;
  bool presented_once = false;
  bool made_visible = false;
};

struct RenderStatistics {
  float late_pipelines = 0, late_pipeline_ms = 0, late_passes = 0, late_pass_ms = 0;
  std::array<float, 10> stages{};  // setup, dynamic, sun shadow, spot shadow, main draws, lights, float z, post upload, encode, submit
};

struct LateBuildRow {
  std::uint64_t frame = 0;  // the statistics frame count
  std::string name;
  bool operator==(const LateBuildRow&) const = default;
};

// What the scene render is given.
struct SceneRequest {
  float fov_x = 0;       // the frame's horizontal field of view, radians
  float view_fov_x = 0;  // the view's, with zoom and aim-down-sights
  float blur = 0;
  bool sun_from_dvars = false;
  bool into_gamma_target = false;
  float time = 0;  // seconds
  gpuapi::SurfaceConfiguration target;
};

// A GPU timing the renderer finished, for the frame it measured.
struct GpuTiming {
  std::uint32_t frame = 0;
  double ms = 0;
};

struct RenderOutput {
  RenderStatistics statistics;
  std::vector<std::string> late_builds;
  double render_time = 0;
  bool world_drawn = false;
  std::array<std::uint32_t, 3> drawn_counts{};  // what the shell shows as drawn items, summed
  std::vector<GpuTiming> gpu_timings;           // finished since the last frame
};

// What the camera and the weapon tell of the view.
struct ViewInputs {
  std::array<float, 3> origin{};
  float yaw = 0, pitch = 0, roll = 0;
  std::optional<float> zoom_fov;  // while zoomed
  bool ads = false;
  float ads_fov = 0;
  float ads_fraction = 0;
  std::optional<float> aspect;  // the aspect override
};

// The film settings of the last game frame that filled a scene: the look state's (the base the brightness
// probe measures from) and the record the film dvars made of them.
struct FilmRead {
  FilmRecord base;
  FilmRecord film;
};

// What the game step keeps between frames.
struct GameStepState {
  GameSettings settings;
  std::optional<FilmRead> film;  // none before a game frame filled a scene
  CheatWatch cheats;
  bool talking = false;
  ViewInputs camera;
  std::uint64_t models_prepared = 0;  // after the game state's frames
  double model_ms = 0;
};

struct FramePose {
  std::array<float, 3> origin{};
  float yaw = 0, pitch = 0, roll = 0;
  float cg_fov = 0;
  float fov_x = 0;
};

// The map loader's stage as the loading screen shows it.
struct LoaderStatus {
  std::string map;
  std::string screen_map;  // the loading screen's map name
  std::uint32_t stage = 0;
  std::uint64_t stage_us = 0;
  bool awaits_gamestate = false;
};

struct Overlay {
  enum class Kind : std::uint8_t { None, Loading, Download, Frame } kind = Kind::None;
  std::string map;
  std::string screen_map;
  std::string_view stage_text;
  double stage_seconds = 0;
  std::optional<std::string_view> waiting_key;
  std::int32_t time_value = 0;
  std::string progress;
  float fraction = 0;
  bool operator==(const Overlay&) const = default;
};

class FrameSteps {
 public:
  virtual ~FrameSteps() = default;
  // The control channel; a quit request sets the App's flag.
  virtual void poll_control(App& app) = 0;
  // Input routing, queued console commands, the listen server's console items.
  virtual std::expected<void, std::string> route_input(App& app) = 0;
  // Download and map loader, precache list, pointer grab, connection.
  virtual std::expected<void, std::string> follow_loads(App& app, const FrameTimes& times) = 0;
  // The frame's mode: the game step (which measures the net and warm phases), a loading frame, or a camera.
  virtual std::expected<void, std::string> step_game(App& app, const FrameTimes& times, EventLoop& loop) = 0;
  // Bind capture, level change, profile stats.
  virtual std::expected<void, std::string> after_step(App& app) = 0;
  // A wait at the head of the control channel that the step met is answered now (routing.h).
  virtual void answer_met_wait(App& app) = 0;
  virtual bool shell_loaded() const = 0;
  virtual std::optional<LoaderStatus> loader_status() const = 0;  // none unless a map loads
  virtual void vid_restart(App& app) = 0;
  virtual std::expected<void, std::string> apply_resize(App& app, display::Size size) = 0;
  virtual std::expected<void, std::string> recreate_surface(App& app) = 0;
  virtual void reconfigure_surface(App& app) = 0;
  virtual ViewInputs view() const = 0;
  virtual display::Dvars& dvars() = 0;
  virtual float menu_blur() const = 0;
  // Only when a renderer exists.
  virtual RenderOutput render_scene(App& app, const SceneRequest& request) = 0;
  virtual void draw_overlay(App& app, const Overlay& overlay) = 0;
  virtual void apply_gamma(App& app, float gamma) = 0;
  virtual void record_and_capture(App& app, EventLoop& loop) = 0;
  virtual void update_app_sounds(App& app, double gap_seconds) = 0;
  // The commands' output to the console, then the deferred actions (whose error is the frame's).
  virtual std::expected<void, std::string> finish_commands(App& app, EventLoop& loop) = 0;
  // Appends the frame's statistics rows.
  virtual void record_statistics(App& app, const FrameTimes& times) = 0;
  // Raw statistics rows recorded so far.
  virtual std::uint64_t statistics_frames() const = 0;
  virtual std::expected<void, std::string> write_frame_stats(App& app) = 0;
};

// The new GPU context and surface of a recovery.
struct NewGraphics {
  std::shared_ptr<Gpu> gpu;
  std::unique_ptr<Surface> surface;
};

class RecoverySteps {
 public:
  virtual ~RecoverySteps() = default;
  // A new GPU context and surface for the window with the options' backend.
  virtual std::expected<NewGraphics, std::string> start_graphics(App& app) = 0;
  virtual void forget_video_frames(App& app) = 0;  // when a recorder exists
  // The shell's 2D batcher and texture cache on the new device.
  virtual std::expected<void, std::string> rebuild_shell(App& app) = 0;
  // The current map again through the map loader, which rebuilds the renderer.
  virtual void begin_map_load(App& app, std::string_view gametype) = 0;
};

// What the control channel's developer hooks switch. The laser is a beam from the player's eye; the dynamic
// light is the frame's test light, beside the `dlight` dvar's (both off until asked for).
struct DevSwitches {
  bool laser = false;
  bool dynamic_lights = false;
  bool hit_flesh_pending = false;
};

// The control channel polls with the App as its handler, so each request sees the whole client.
struct App final : devctrl::ControlHandler {
  std::optional<devctrl::ControlReply> handle(const devctrl::ControlRequest& request) override;

  const platform::Clock* clock = nullptr;
  display::ClientOptions options;
  std::optional<Running> running;
  FrameSteps* steps = nullptr;
  StartSteps* start_steps = nullptr;
  RecoverySteps* recovery = nullptr;

  std::chrono::nanoseconds start_instant{};
  std::chrono::nanoseconds last_frame_instant{};
  std::chrono::nanoseconds last_clock_reading{};
  float frame_time = 0;
  std::uint32_t frame_counter = 0;
  PhaseTimes phases;
  std::optional<LevelLoad> level_load;
  bool quit_requested = false;

  Presentation presentation;
  bool vid_restart_pending = false;
  std::optional<display::Size> resize_pending;
  std::optional<download::DownloadJob> download;
  FramePose pose;
  RenderStatistics render_statistics;
  std::vector<LateBuildRow> late_builds;
  std::vector<double> render_times;
  // Entry k is the GPU time of the renderer's frame k + 1; a frame whose time never arrived holds none, so
  // the statistics file leaves its field empty rather than claiming 0 ms.
  std::vector<std::optional<double>> gpu_timings;
  bool world_drawn = false;
  std::uint32_t shell_drawn_items = 0;
  bool has_video_recorder = false;

  // The surface and the pointer between frames, and what the graphics values read.
  VideoSteps* video = nullptr;
  const GraphicsReadout* graphics = nullptr;
  bool recreate_surface_pending = false;  // the next resize makes the surface again (the present mode changed)
  std::optional<float> forced_aspect;     // r_aspectRatio
  std::string reported_present_mode;
  MenuMetrics menu_metrics{};
  bool pointer_grabbed = false;
  std::chrono::nanoseconds last_grab{};
  bool keep_pointer_free = false;  // the frame driver does not grab the pointer on its own
  std::uint64_t dynamic_lights = 0;  // of the most recent frame
  std::uint64_t post_lights = 0;
  std::chrono::nanoseconds pace_start{};  // the frame-pacing record
  std::uint64_t pace_frames = 0;
  FreeFlyCamera fly;
  std::vector<input::InputEvent> input_events;  // drained once a frame, in arrival order
  FrameMarks marks;  // when this frame started, acquired and began to render

  // The requests of a frame and what they leave for later ones.
  ConnectSteps* connect_steps = nullptr;
  RouteSteps* route_steps = nullptr;
  LoadSteps* load_steps = nullptr;
  RecordSteps* record_steps = nullptr;
  GameStepState game;
  Recording recording;
  std::string current_map;  // the level a session entered; empty while none has
  std::optional<nlohmann::ordered_json> level_entry;  // the latest level-entry report
  ControlRequests* control_requests = nullptr;
  host::CaptureSlot capture;          // the frame driver serves a present request and fills the result
  host::RequestTable control_timers;  // pending requests by sequence number
  std::optional<std::array<float, 2>> control_pointer;  // where the control channel last put the pointer
  DevSwitches dev;
  Routing routing;
  std::vector<shell::ShellRequest> deferred;  // handed to `app::connect` by frames that present
  std::optional<std::string> last_server;     // written by every join, read by a reconnect
  std::optional<std::string> demo_name;       // the demo being replayed
};

// Starts the frame clock at the clock's now.
void start_clock(App& app);

// The map the client shows: the level its session entered, else the one its command line loaded (the world
// viewer of a flythrough enters no level).
std::string_view shown_map(const App& app);

// One frame. An error ends the application (the caller logs it as "the frame failed").
std::expected<void, std::string> frame(App& app, EventLoop& loop);

// The frame's rules, each callable on its own.
FrameTimes advance_clock(App& app);
void note_slow_gap(App& app, const FrameTimes& times, bool loading_screen);
// The frame interval com_maxfps asks for; none for unpaced frames.
std::optional<std::chrono::milliseconds> frame_interval(const display::Dvars& dvars);
void pace(App& app, EventLoop& loop, std::chrono::nanoseconds now);
// The gamma to draw through the gamma pass, or none when the pass is not used.
std::optional<float> gamma_pass_gamma(const display::Dvars& dvars, bool fullscreen);
float scene_blur(const display::Dvars& dvars, float menu_blur);
float view_fov_x(const display::Dvars& dvars, const ViewInputs& view, float aspect);
std::string_view loading_stage_text(std::uint32_t stage);
// "EXE_AWAITINGGAMESTATE" or "EXE_AWAITINGHOST" once the stage has lasted a second.
std::optional<std::string_view> loading_waiting_key(double stage_seconds, bool awaits_gamestate);
// Merges finished timings in arrival order; a later time for the same frame replaces the earlier one.
void store_gpu_timings(std::vector<std::optional<double>>& results, std::span<const GpuTiming> finished);
void append_late_builds(std::vector<LateBuildRow>& rows, std::uint64_t statistics_frames, std::span<const std::string> names);
std::int32_t frame_time_value(float frame_time);

// The device-loss rule: a run of losses goes on while each comes at most 300 s after the one before; the
// first three of a run get another attempt. Nothing when another attempt is allowed.
std::expected<void, std::string> note_device_loss(DeviceLossRecord& record, Gpu& gpu, std::string_view context,
                                                  const platform::Clock& clock);
// Rebuilds the running client on a new GPU context and surface for the same window.
std::expected<void, std::string> recover_device(App& app);

inline constexpr std::chrono::seconds kLossRunGap{300};
inline constexpr std::uint32_t kMaxLossAttempts = 3;
inline constexpr std::string_view kCannotPresentAlike = "the new graphics device cannot present the way the old one did";
inline constexpr std::string_view kShowcaseLoss = "the graphics device was lost, which --show-models cannot recover from";

}  // namespace app
