// The client-frontend stage: one controlled client walks the front end with the driver's own unlocked
// profile (the steps of client_frontend_steps.h), beside two LAN game servers on threads of the driver's
// own process for the join menu's local list, and the run must leave the install's players folder byte for
// byte as it found it.
#pragma once

#include <array>
#include <chrono>
#include <expected>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "harness/control/session.h"
#include "net/transport.h"
#include "harness/report/stage_report.h"
#include "harness/stage/stage.h"
#include "util/error.h"

namespace harness::client_frontend {

inline constexpr std::string_view kStageName = "client-frontend";
inline constexpr std::string_view kNote =
    "the main menu, Select Profile, Create a Class unlocked and locked, the options menus, the join menu's sources, "
    "favorite and filters, and the game mode order; the install's players folder is untouched";
// The captures the steps leave, in the order the report lists them.
inline constexpr std::array<std::string_view, 11> kCaptures = {"main",    "profile",      "cac",      "cac_locked",
                                                               "options", "options_multi", "join",     "join_hardware",
                                                               "mode_war", "mode_dm",      "mode_back"};

// One file of a folder snapshot.
struct FolderEntry {
  std::filesystem::path path;
  std::vector<std::uint8_t> bytes;
  bool operator==(const FolderEntry&) const = default;
};

// Every file below the folder, read whole, sorted by path; the first error of a folder or file read.
std::expected<std::vector<FolderEntry>, std::error_code> snapshot_folder(const std::filesystem::path& folder);

// An in-process LAN game server on a thread of its own; dropping the handle stops and joins it.
struct LanServer {
  std::jthread thread;
};

// The body of a LAN server's thread: a war match on mp_ruins at the port (its game log in `data_folder`),
// the ready signal once it is bound there, then 16 ms slices until the stop. A failure before the signal
// answers with why instead. `held`, a socket already bound to the port on the loopback address, is the one
// the server takes instead of binding the port again.
void run_lan_server(const std::filesystem::path& install, std::uint16_t port, bool dedicated,
                    const std::filesystem::path& data_folder, std::stop_token stop,
                    std::promise<util::Result<void>> ready, std::optional<net::UdpTransport> held = std::nullopt);

// The first of the UDP ports 28960 to 28963 that binds, a server on it, and up to 180 s for its ready
// signal; why not when no port is free or the server never got ready.
util::Result<LanServer> start_lan_server(const std::filesystem::path& install, bool dedicated,
                                         const std::filesystem::path& data_folder);

// What the stage starts and ends; tests hand in their own.
struct FrontEndHost {
  std::function<util::Result<LanServer>(bool dedicated)> start_lan;
  std::function<util::Result<control::ControlSession>()> launch;
  std::function<control::ExitOutcome(control::ControlSession&&)> quit;
};

// The stage function.
util::Result<StageReport> run(const StageCtx& ctx);

// The stage after its program and display checks: the snapshots, the label, the servers and the client run.
StageReport run_frontend(const StageCtx& ctx, const FrontEndHost& host);

}  // namespace harness::client_frontend
