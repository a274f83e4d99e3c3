/*
 * Carries a client run from its options to its end, with every outside effect going through
 * `RunSteps`. A join is settled first: `prepare_connect` probes the server and writes its mod and
 * map into the options, which the later preload and the event loop then read. After the loop come
 * saving, ending the session, collecting what is left to report or launch, and dropping the
 * handler, in that order. Errors travel back as text, and an early one skips all the later steps.
 */
#include "client/app/run.h"

#include <atomic>
#include <system_error>

#include <fmt/format.h>

#include "assets/vfs/game_folders.h"
#include "client/app/helpers.h"
#include "logging/log.h"
#include "net/server_command.h"

namespace app {

namespace {

// Set by the first claim and never cleared, so the claim outlives the loop it was made for.
std::atomic<bool> event_loop_claimed{false};

}  // namespace

std::expected<void, std::string> claim_event_loop() {
  // `exchange` sets the flag and returns its old value in one atomic step, so of two simultaneous
  // callers just one sees false and gets the loop.
  if (event_loop_claimed.exchange(true)) return std::unexpected(std::string(kEventLoopTaken));
  return {};
}

bool enters_map_at_start(const display::ClientOptions& options) {
  return options.flythrough || options.model_count.has_value() || options.connect.has_value() || options.listen || options.autoplay;
}

// `options.connect` must hold a value, since it is dereferenced unchecked; `run` tests it first.
// The options are written only after the last refusal, so a failed call leaves them as they were.
std::expected<void, std::string> prepare_connect(display::ClientOptions& options, RunSteps& steps) {
  const auto resolved = steps.resolve_address(*options.connect);
  if (!resolved) return std::unexpected(resolved.error());
  const auto server = steps.probe_server(*resolved);
  if (!server) return std::unexpected(server.error());
  // A reported protocol of 0 passes the check; any other value must equal `kProtocol`.
  if (server->protocol != 0 && server->protocol != kProtocol) {
    return std::unexpected(fmt::format("The server uses protocol {}, this client uses {}.", server->protocol, kProtocol));
  }
  if (!assets::vfs::is_valid_dir_name(server->mod)) {
    return std::unexpected(fmt::format("The server runs an invalid mod ({}).", server->mod));
  }
  // The map name comes from the server and goes into file paths from here on.
  if (!net::ui::is_plain_map_name(server->map)) {
    return std::unexpected(fmt::format("The server runs an invalid map ({}).", server->map));
  }
  // The tests short-circuit: a server with a mod goes to the download step without
  // `missing_content` being asked. With an empty mod and no fastfile for the map, that last call
  // decides.
  const bool download = !server->mod.empty() || steps.has_fastfile(server->map) ||
                        steps.missing_content(server->mod, server->map).has_value();
  if (download) {
    if (auto downloaded = steps.download(*server); !downloaded) return std::unexpected(downloaded.error());
  }
  if (server->mod != options.game) {
    // Checked after the download, which may have just brought the mod. An empty mod needs no
    // folder and still replaces a different `options.game`.
    if (!server->mod.empty() && !steps.mod_exists(server->mod)) {
      return std::unexpected(fmt::format("You do not have the mod {} this server is running.", server->mod));
    }
    options.game = server->mod;
  }
  options.map = server->map;
  return {};
}

std::expected<void, std::string> run(display::ClientOptions options, RunSteps& steps) {
  if (options.connect) {
    if (auto prepared = prepare_connect(options, steps); !prepared) return prepared;
  }
  if (auto created = steps.create_event_loop(); !created) return std::unexpected(fmt::format("no display: {}", created.error()));
  // Listing needs the event loop but no map, so it returns before the preload.
  if (options.list_display_modes) return steps.list_display_modes();

  const double start_ms = steps.wall_clock_ms();
  if (enters_map_at_start(options)) {
    if (auto loaded = steps.preload_world(options.game, options.map); !loaded) {
      return std::unexpected(fmt::format("cannot load {}: {}", options.map, loaded.error()));
    }
  }
  // When the loop itself fails, the handler is dropped and nothing is saved or reported to
  // client.json.
  if (auto ran = steps.run_event_loop(options, start_ms); !ran) {
    steps.drop_handler();
    return ran;
  }

  if (steps.has_app()) {
    if (auto saved = steps.save_config_if_changed(); !saved) {
      logging::error("orvik::app", "cannot save the config", {{"error", saved.error()}});
    }
    steps.disconnect();
    steps.stop_listen_server();
  }
  // Both `take_` calls come before `drop_handler`, because the values they fetch belong to the
  // state it drops.
  auto run_error = steps.take_run_error();
  if (options.out && run_error) {
    std::error_code made;
    std::filesystem::create_directories(*options.out, made);
    // `create_directories` leaves `made` clear when the folder already exists, so only a real
    // failure skips the report. Either failure is logged and `run_error` is still what the caller
    // gets.
    auto written = made ? std::expected<void, std::string>(std::unexpected(made.message()))
                        : write_error_report(*options.out, *run_error);
    if (!written) {
      logging::error("orvik::app", "cannot write client.json", {{"dir", options.out->string()}, {"error", written.error()}});
    }
  }
  const auto launch = steps.take_single_player();
  steps.drop_handler();
  // A run error wins over a recorded launch, so the single-player game starts only after a run
  // without one.
  if (run_error) return std::unexpected(std::move(*run_error));
  if (launch) {
    if (auto started = steps.start_process(*launch); !started) return std::unexpected(single_player_error(started.error()));
  }
  return {};
}

}  // namespace app
