// The client application's side of the control channel: the operations the control host calls for each
// request (developer hooks, console lines and dvars, the view, the state document, watches, injected input,
// the listen server's state, captures and the timers of pending requests), and `ControlAnswers`, which
// the App uses as its request handler so that every request reaches them. What lies outside the `App` (the
// input state, the menus and the shell, the game in progress, the GPU context) comes in through
// `ClientParts`; the game's own operations through `GameControl`.
//
//   app::ControlAnswers answers(parts);
//   app.control_requests = &answers;     // the frame's control poll now answers with these operations
//
// Every operation runs on the frame-driver thread between frames. Client only.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/app/frame.h"
#include "client/control/host.h"
#include "client/input/events.h"
#include "client/input/state.h"
#include "client/listen/listen.h"
#include "devctrl/protocol.h"
#include "render/gpu/context.h"

namespace host {

inline constexpr std::int32_t kDefaultShockMs = 5000;
inline constexpr std::int32_t kDevSubtitleMs = 2000;
inline constexpr std::string_view kCaptureDirOutside = "capture dir must stay inside the output folder";

// A level fade as the game's sound state sampled it.
struct LevelFadeSample {
  std::int32_t fade_ms = 0;
  float start_volume = 0;                  // the mixer's volume when the fade started
  std::optional<float> volume_after_300ms{};  // none until 300 ms have passed
};

// The props state's summary: how many props, how many a phys_stop has stopped, and whether the prop struck
// last moves (1) or rests (0); none before any strike.
struct PropsSummary {
  std::uint32_t count = 0;
  std::uint64_t stopped = 0;
  std::optional<std::uint32_t> struck_moving{};
};

// What the probes read of the game in progress.
struct GameProbes {
  std::uint8_t gun = 0;  // the frame state's first-person-weapon byte
  PropsSummary props{};
  float eye_bob = 0;
  std::optional<LevelFadeSample> level_fade{};
  std::string heli_camera{};
  std::string air_camera{};
};

// What the probes read of the menus and the HUD.
struct MenuProbes {
  std::optional<std::string> fps_text{};
  bool hud2d = false;
  bool subtitle_showing = false;  // a subtitle ends after the current UI time
  std::int32_t centre_time = 0;
  std::optional<float> crosshair_alpha{};  // none while no crosshair value exists
};

// The switches the frame driver hands the renderer (shellshock drawn, unlit scene) and the brightness of
// the film settings it gave it.
struct RendererProbes {
  std::uint8_t shock = 0;
  std::uint8_t fullbright = 0;
  float brightness = 0;
};

// Once the film settings have been read.
struct FilmProbes {
  float brightness_base = 0;      // the look state's film brightness, before the film dvars
  std::array<float, 3> sample{};  // brightness, contrast, desaturation of (1, 0, 0.5) through the film dvars
};

// Each part is none when the thing it describes does not exist right now.
struct ProbeFacts {
  std::optional<GameProbes> game{};
  std::optional<MenuProbes> menus{};
  std::optional<RendererProbes> renderer{};
  std::optional<FilmProbes> film{};
  std::optional<std::array<std::int32_t, 2>> window_position{};  // the window's outer position
};

// The game in progress, as the control operations act on it.
class GameControl {
 public:
  virtual ~GameControl() = default;
  // A section of the state document; null for a name the game does not answer.
  virtual Json query(std::string_view section) = 0;
  virtual std::expected<Json, std::string> watch(const Json& args) = 0;
  virtual void set_fx_demo(std::optional<std::string> name) = 0;
  virtual void shellshock(std::int32_t ms) = 0;
  virtual void show_subtitle(std::string_view text, std::int32_t ms) = 0;
  virtual void reset_bob_max() = 0;
  virtual std::expected<void, std::string> strike_prop() = 0;
  virtual GameProbes probes() const = 0;
};

// The console as the state document shows it while the menu system is up.
struct ConsoleView {
  bool open = false;
  std::string field{};
  std::vector<std::string> lines{};  // oldest first
};

// The rest of the client, outside the App.
class ClientParts {
 public:
  virtual ~ClientParts() = default;
  virtual input::InputState& input() = 0;
  virtual const input::InputState& input() const = 0;
  // None without a game in progress.
  virtual GameControl* game() = 0;
  virtual const GameControl* game() const = 0;
  virtual bool menus_up() const = 0;
  // The shell's command dispatcher, which runs the line now or queues it behind a pending wait.
  virtual void exec_text(std::string_view line) = 0;
  // Vulkan cannot be asked for a loss: the context is marked lost and recovers as after a real one.
  virtual void mark_device_lost() = 0;
  virtual bool window_focused() const = 0;
  virtual bool map_loading() const = 0;
  virtual bool world_loaded() const = 0;
  virtual const render::gpu::GpuDescription* gpu_description() const = 0;
  // The neighbours' sections, each null while its source is absent.
  virtual Json menu_section() const = 0;
  virtual Json hud_section() const = 0;
  virtual Json voice_section() const = 0;
  virtual Json render_section() const = 0;
  virtual std::optional<ConsoleView> console() const = 0;  // none while the menu system is down
  // The last entry of the per-frame surfaces-drawn series, and whether the last frame drew a distortion material.
  virtual std::optional<std::uint64_t> surfaces_drawn() const = 0;
  virtual bool distortion_drawn() const = 0;
  virtual bool has_listen_server() const = 0;
  virtual listen::RequestAnswer post_request(const devctrl::ControlRequest& request) = 0;
  virtual ProbeFacts probe_facts() const = 0;
};

// The host the control host passes to each operation: the App with its start options, and the parts.
struct AppHost {
  app::App& app;
  ClientParts& parts;
};

std::expected<Json, std::string> dev(AppHost host, std::string_view op, std::string_view arg);
void exec(AppHost host, std::string_view line);
std::expected<void, std::string> cvar(AppHost host, std::string_view name, std::string_view value);
// "*" for a password dvar; none for a dvar that does not exist.
std::optional<std::string> cvar_value(const AppHost& host, std::string_view name);
Json viewpos(AppHost host, const std::optional<std::array<float, 3>>& origin,
             const std::optional<std::array<float, 3>>& angles);
// The section word given, else the default document.
Json state(AppHost host, std::optional<std::string_view> section);
Json build_state(AppHost host, std::span<const std::string_view> sections);
// None without a game in progress.
std::optional<std::expected<Json, std::string>> watch(AppHost host, const Json& args);
void inject_event(AppHost host, input::InputEvent event);
std::vector<std::string> keys_bound_to(const AppHost& host, std::string_view command);
// Null without a listen server, else its reply once it arrived.
listen::RequestAnswer listen_state(AppHost host, const devctrl::ControlRequest& request);
double request_age(AppHost host, std::uint64_t seq);
std::uint64_t request_polls(AppHost host, std::uint64_t seq, std::uint64_t wanted);
// The finished result, or none while it is not ready.
std::optional<std::expected<Json, std::string>> take_capture(AppHost host, std::optional<std::string> dir, bool base64,
                                                             bool wait_for_distortion);

// A capture folder relative to the output folder: refused when absolute or when `..` leaves it.
std::expected<void, std::string> check_capture_dir(std::string_view dir);

// The signed 32-bit decimal a `dev shock` names (optional sign, digits only), else kDefaultShockMs.
std::int32_t shock_ms(std::string_view arg);

// The reason mouse look is held, none when it is open.
std::optional<std::string_view> look_gate(const input::InputState& state);

}  // namespace host

namespace app {

// The probe's text; none for an unknown name or one whose subject does not exist right now.
std::optional<std::string> probe_value(const host::ProbeFacts& facts, std::string_view name);
// The names of the "cgame" section, in the order it asks for them.
std::span<const std::string_view> probe_names();

// What the last game frame handed the renderer; none without a renderer.
std::optional<host::RendererProbes> renderer_probes(const App& app, bool has_renderer);
// None before a game frame read the film settings.
std::optional<host::FilmProbes> film_probes(const App& app, const display::Dvars& dvars);

// The App's control-request handler: each request reaches the operations above.
class ControlAnswers final : public ControlRequests {
 public:
  explicit ControlAnswers(host::ClientParts& parts) : parts_(&parts) {}
  std::optional<devctrl::ControlReply> dispatch(App& app, const devctrl::ControlRequest& request) override;

 private:
  host::ClientParts* parts_;
};

}  // namespace app
