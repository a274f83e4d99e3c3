// The client around the App as the control operations see it, over the real modules: the input state, the
// shell with its menus, console and HUD record, the game in progress, the GPU context, the voice state,
// the listen server and what the frame driver keeps of the renderer's last frame. It holds references
// only; the application plugs in what exists and clears what goes away:
//
//   app::ClientModules modules{.input = input, .routing = app.routing};
//   app::LiveParts parts(modules);
//   parts.set_shell(&shell);                       // once the menu system is up
//   parts.set_game(&netplay, &map_services);       // while a game is in progress; nullptr, nullptr after it
//   app::ControlAnswers answers(parts);
//
// Client only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "client/app/control_ops.h"
#include "client/app/game_control.h"
#include "client/app/routing.h"
#include "client/app/run_report.h"
#include "client/hudstate/state.h"
#include "client/shell/frame.h"
#include "client/shell/shell.h"
#include "client/voice/voice.h"
#include "render/gpu/context.h"

namespace app {

inline constexpr std::string_view kLostOnRequest = "lost on request (dev losedevice)";

// What the parts read; each pointer may be absent while its module does not exist.
struct ClientModules {
  input::InputState& input;
  const Routing& routing;  // the App's: where typed text goes, so whether the console is open
  std::shared_ptr<render::gpu::GpuContext> gpu{};
  const hudstate::HudState* hud = nullptr;  // with the menus
  const voice::MicCapture* microphone = nullptr;
  const voice::VoicePlayback* voice_playback = nullptr;
  const RenderFailures* kept_failures = nullptr;     // of renderers already dropped
  const RenderFailures* current_failures = nullptr;  // of the renderer in use
  const std::vector<std::uint64_t>* surfaces_drawn = nullptr;  // the per-frame series
  const bool* distortion_drawn = nullptr;                      // by the last frame
  bool map_loading = false;
  bool world_loaded = false;
  std::optional<std::array<std::int32_t, 2>> window_position{};
  // What the frame driver handed the renderer in its last game frame, and the film settings it read there
  // (`renderer_probes`, `film_probes` of the App); none before a frame did. The menus' probes are read from
  // the shell and its frame fields.
  std::optional<host::RendererProbes> renderer{};
  std::optional<host::FilmProbes> film{};
};

// The probes' view of the menus and the HUD: the shell's, with what its last paint kept in `frame` (the
// performance overlay's first line and the 2D switch; without `frame` neither has been painted yet).
host::MenuProbes menu_probes(const shell::Shell& shell, const shell::FrameFields* frame);

class LiveParts final : public host::ClientParts {
 public:
  explicit LiveParts(ClientModules modules);

  // The menu system with the fields its frames keep, none while it is down.
  void set_shell(shell::Shell* shell, const shell::FrameFields* frame = nullptr) {
    shell_ = shell;
    shell_frame_ = shell != nullptr ? frame : nullptr;
  }
  // The game in progress, none between games, with the map's props its probes read (none: no props).
  void set_game(netplay::Netplay* netplay, netplay::MapServices* services, const props::Props* props = nullptr);
  void set_gpu(std::shared_ptr<render::gpu::GpuContext> gpu);
  ClientModules& modules() { return modules_; }

  input::InputState& input() override { return modules_.input; }
  const input::InputState& input() const override { return modules_.input; }
  host::GameControl* game() override { return game_ ? &*game_ : nullptr; }
  const host::GameControl* game() const override { return game_ ? &*game_ : nullptr; }
  bool menus_up() const override { return shell_ != nullptr; }
  void exec_text(std::string_view line) override;
  void mark_device_lost() override;
  bool window_focused() const override { return modules_.input.focused; }
  bool map_loading() const override { return modules_.map_loading; }
  bool world_loaded() const override { return modules_.world_loaded; }
  const render::gpu::GpuDescription* gpu_description() const override { return gpu_description_ ? &*gpu_description_ : nullptr; }
  devctrl::Json menu_section() const override;
  devctrl::Json hud_section() const override;
  devctrl::Json voice_section() const override;
  devctrl::Json render_section() const override;
  std::optional<host::ConsoleView> console() const override;
  std::optional<std::uint64_t> surfaces_drawn() const override;
  bool distortion_drawn() const override { return modules_.distortion_drawn && *modules_.distortion_drawn; }
  bool has_listen_server() const override;
  listen::RequestAnswer post_request(const devctrl::ControlRequest& request) override;
  host::ProbeFacts probe_facts() const override;

 private:
  ClientModules modules_;
  shell::Shell* shell_ = nullptr;
  const shell::FrameFields* shell_frame_ = nullptr;
  std::optional<NetplayControl> game_;
  std::optional<render::gpu::GpuDescription> gpu_description_;
};

}  // namespace app
