// `app::run`, the client application's runner: the `--connect` join prepared before any window opens
// (probe, protocol, mod and map names, missing content), one event loop per process, the map preloaded for
// runs that go straight into it, the loop itself, then the shutdown (configuration, session, listen
// server), the failure form of client.json and the single-player game when the menus asked for it. The
// window system, the server list, downloads, the renderer and the handler state come in through `RunSteps`.
//
//   if (auto ran = app::run(std::move(options), steps); !ran) show ran.error()
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/app/connect.h"
#include "client/display/client_options.h"

namespace app {

inline constexpr std::string_view kEventLoopTaken = "the event loop was already created in this process";

// What the menus recorded to start once the client has closed.
struct SinglePlayerLaunch {
  std::filesystem::path program;
  std::vector<std::string> arguments;
  std::filesystem::path folder;
};

class RunSteps {
 public:
  virtual ~RunSteps() = default;
  virtual std::expected<std::string, std::string> resolve_address(std::string_view address) = 0;
  virtual std::expected<ServerInfo, std::string> probe_server(std::string_view resolved) = 0;  // 2 s
  virtual bool has_fastfile(std::string_view map) = 0;  // of the base game
  virtual std::optional<std::string> missing_content(std::string_view mod, std::string_view map) = 0;
  // Resolves the address again, starts the download of the server's mod and map and waits for its end.
  virtual std::expected<void, std::string> download(const ServerInfo& server) = 0;
  virtual bool mod_exists(std::string_view mod) = 0;

  // Refuses a second loop in the process (`claim_event_loop`) as well as the window system's failures.
  virtual std::expected<void, std::string> create_event_loop() = 0;
  virtual std::expected<void, std::string> list_display_modes() = 0;
  virtual std::expected<void, std::string> preload_world(std::string_view game, std::string_view map) = 0;
  // Builds the handler state (no App yet) and runs the loop until it is asked to exit.
  virtual std::expected<void, std::string> run_event_loop(const display::ClientOptions& options, double start_ms) = 0;
  virtual double wall_clock_ms() = 0;

  // After the loop: what the App holds.
  virtual bool has_app() const = 0;
  virtual std::expected<void, std::string> save_config_if_changed() = 0;
  virtual void disconnect() = 0;  // with a Netplay
  virtual void stop_listen_server() = 0;  // with one
  virtual std::optional<std::string> take_run_error() = 0;
  virtual std::optional<SinglePlayerLaunch> take_single_player() = 0;
  virtual void drop_handler() = 0;
  virtual std::expected<void, std::string> start_process(const SinglePlayerLaunch& launch) = 0;
};

// The process's one event loop: the first call has it, every later one the refusal kEventLoopTaken.
std::expected<void, std::string> claim_event_loop();

// Whether the run goes straight into a map, which is then preloaded.
bool enters_map_at_start(const display::ClientOptions& options);

// The `--connect` preparation: on success the options carry the server's mod and map.
std::expected<void, std::string> prepare_connect(display::ClientOptions& options, RunSteps& steps);

// Once per process: a loop that cannot be created (a second one too) is "no display: " and the reason.
std::expected<void, std::string> run(display::ClientOptions options, RunSteps& steps);

}  // namespace app
