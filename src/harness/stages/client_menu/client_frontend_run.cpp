/*
 * Checks the client's front-end menus against two LAN servers that run inside this process, one
 * dedicated and one listening, each on its own thread and port. run() builds the host callbacks
 * from the real client and install, and run_frontend() does the work: it snapshots the players
 * folder, starts both servers, launches the client, runs the steps, quits, stops the servers and
 * compares the folder again. A server thread reports through a promise whether it is ready, and is
 * stopped by destroying its LanServer handle.
 */
#include "harness/stages/client_menu/client_frontend_run.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "harness/stages/client_menu/client_custom_class.h"
#include "harness/stages/client_menu/client_frontend_steps.h"
#include "harness/stages/common/client_run.h"
#include "harness/stages/common/client_session.h"
#include "harness/stages/common/net_server.h"
#include "logging/log.h"
#include "net/transport.h"
#include "platform/whole_file.h"
#include "server/core/console.h"
#include "server/core/listen.h"
#include "server/core/server.h"

namespace harness::client_frontend {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr std::string_view kTarget = "harness::stages::client_frontend";
constexpr std::array<std::uint16_t, 4> kLanPorts = {28960, 28961, 28962, 28963};
constexpr std::chrono::seconds kReadyLimit{180};
// The server thread looks for a stop request between slices, so this also sets how soon it notices
// one.
constexpr std::chrono::milliseconds kSlice{16};
constexpr std::chrono::seconds kQuitLimit{30};
// A players folder holds profiles and their stats; nothing in it comes near this.
constexpr std::size_t kMaxProfileFileBytes = std::size_t{256} << 20;

// The first of the ports that binds, with the socket that bound it: a port found free is only free while it
// is held, and the stage's servers load their zones before they bind (other programs pick these ports too).
// On the loopback address, where the stage's servers bind; it is refused while any address holds the port.
std::optional<net::UdpTransport> free_lan_port() {
  for (const std::uint16_t port : kLanPorts) {
    if (auto socket = net::transport::bind_socket(net::Address::v4({127, 0, 0, 1}, port))) return std::move(*socket);
  }
  return std::nullopt;
}

}  // namespace

// Walks the tree with its own stack and keeps every file's path and bytes. Folders are no entries
// themselves, so an added empty folder does not show. A folder that is missing or cannot be listed
// is an error, not an empty snapshot.
std::expected<std::vector<FolderEntry>, std::error_code> snapshot_folder(const fs::path& folder) {
  std::vector<FolderEntry> entries;
  std::vector<fs::path> pending = {folder};
  while (!pending.empty()) {
    const fs::path current = std::move(pending.back());
    pending.pop_back();
    std::error_code error;
    fs::directory_iterator listing(current, error);
    if (error) return std::unexpected(error);
    for (const fs::directory_iterator end; listing != end; listing.increment(error)) {
      if (error) return std::unexpected(error);
      const fs::path& path = listing->path();
      if (listing->is_directory(error) && !error) {
        pending.push_back(path);
        continue;
      }
      auto bytes = platform::read_whole_file(path, kMaxProfileFileBytes);
      if (!bytes) return std::unexpected(bytes.error());
      entries.push_back({path, std::move(*bytes)});
    }
    // A failed increment turns the iterator into the end iterator, so the loop stops before its
    // own check; this one catches that error.
    if (error) return std::unexpected(error);
  }
  // Directory listings come in no fixed order, and two snapshots compare equal only if their
  // entries line up.
  std::ranges::sort(entries, [](const FolderEntry& a, const FolderEntry& b) { return a.path < b.path; });
  return entries;
}

// The body of a server thread. The promise must be answered once only, as a second set_value would
// throw: each refusal answers and returns, and success answers just before the loop.
void run_lan_server(const fs::path& install, std::uint16_t port, bool dedicated, const fs::path& data_folder,
                    std::stop_token stop, std::promise<util::Result<void>> ready, std::optional<net::UdpTransport> held) {
  const auto refuse = [&ready](std::string why) { ready.set_value(util::fail(std::move(why))); };
  const std::vector<std::string> words = {"+set", "net_port", fmt::format("{}", port), "+set", "dedicated",
                                          dedicated ? "2" : "0"};
  std::error_code error;
  fs::create_directories(data_folder, error);
  if (error) return refuse(fmt::format("cannot create {}: {}", data_folder.string(), error.message()));
  auto made = [&] {
    // The hold lives inside this lambda, so it lasts while new_server builds the server and ends
    // before the map is loaded.
    std::optional<server::HeldUdpPort> hold;
    if (held) hold.emplace(std::move(*held));
    return stages::new_server(install, words, data_folder);
  }();
  if (!made) return refuse(std::move(made.error()));
  server::Server& game = **made;
  // The game type is set first so that the map starts with it. exec_text gives back a text only
  // when the line failed.
  for (const std::string_view line : {"set g_gametype war", "map mp_ruins"}) {
    if (auto failed = server::exec_text(game, line)) return refuse(fmt::format("{}: {}", line, *failed));
  }
  const auto bound = stages::local_address(game);
  if (!bound) return refuse(fmt::format("the server bound no UDP port (port {} wanted)", port));
  // The caller names the server by the port it asked for, so another port is refused even though
  // the server itself works.
  if (bound->port != port) return refuse(fmt::format("the server bound UDP port {}, not {}", bound->port, port));
  // Sent only now, with the map started and the port bound, so a caller that gets a handle has a
  // server that is up.
  ready.set_value({});
  while (!stop.stop_requested()) server::run_for(game, kSlice);
}

util::Result<LanServer> start_lan_server(const fs::path& install, bool dedicated, const fs::path& data_folder) {
  auto socket = free_lan_port();
  if (!socket) return util::fail("no UDP port of 28960 to 28963 is free");
  const std::uint16_t port = socket->local_addr().port;
  std::promise<util::Result<void>> ready;
  std::future<util::Result<void>> signalled = ready.get_future();
  // The paths and flags are copied into the thread, so it does not depend on the caller's
  // references. The promise and the socket are moved in, and the lambda is mutable so that it can
  // move them on.
  LanServer handle{std::jthread([=, ready = std::move(ready), socket = std::move(socket)](std::stop_token stop) mutable {
    run_lan_server(install, port, dedicated, data_folder, std::move(stop), std::move(ready), std::move(socket));
  })};
  // Returning here destroys the handle, and its jthread requests a stop and joins. The return
  // therefore waits until the thread has finished loading and seen the request.
  if (signalled.wait_for(kReadyLimit) != std::future_status::ready) {
    return util::fail(fmt::format("the server on UDP port {} was not ready within {} s", port, kReadyLimit.count()));
  }
  // A thread that ends without answering breaks the promise, which also ends the wait.
  try {
    if (util::Result<void> answer = signalled.get(); !answer) {
      return util::fail(fmt::format("the server on UDP port {}: {}", port, answer.error().message));
    }
  } catch (const std::future_error&) {
    return util::fail(fmt::format("the server on UDP port {} ended before it was ready", port));
  }
  return handle;
}

StageReport run_frontend(const StageCtx& ctx, const FrontEndHost& host) {
  const fs::path players = ctx.install.value_or(fs::path()) / "players";
  const auto before = snapshot_folder(players);
  if (!before) {
    return StageReport::failed(std::string(kStageName),
                               fmt::format("cannot list {}: {}", players.string(), before.error().message()));
  }
  // Looked up before any server starts, so an install without this string fails early with nothing
  // to stop.
  const std::vector<std::string> wanted = {"MENU_ENABLE_CONSOLE"};
  auto strings = client_custom_class::localized_strings(ctx.install.value_or(fs::path()), wanted);
  if (!strings) return StageReport::failed(std::string(kStageName), strings.error().message);
  const std::string label = strings->at(wanted.front());

  StageReport report = StageReport::make(std::string(kStageName), Status::Passed);
  // The reasons are the stage's own texts; why the server did not start goes to the driver's log beside them.
  const auto not_started = [&report](std::string_view reason, const util::Error& why) {
    logging::error(kTarget, "a LAN server of the stage did not start", {{"reason", reason}, {"error", why.message}});
    return std::move(report).fail(std::string(reason));
  };
  util::Result<LanServer> first = host.start_lan(true);
  if (!first) {
    return not_started("the stage's LAN server did not start, so the join menu's LAN list was never scanned",
                       first.error());
  }
  // Kept in an optional so that the server can be stopped by hand before the second snapshot; on
  // an early return it is stopped by its destructor.
  std::optional<LanServer> dedicated = std::move(*first);
  util::Result<LanServer> second = host.start_lan(false);
  if (!second) return not_started("the stage's LAN listen server did not start", second.error());
  std::optional<LanServer> listen = std::move(*second);

  std::string failure;
  auto session = host.launch();
  if (!session) {
    failure = session.error().message;
  } else {
    const util::Result<void> steps = run_steps(*session, label);
    // Written even when the steps failed, and before the quit, which takes the session away.
    const auto record = control::write_run(*session, control::kRunFile, {"menu"});
    const control::ExitOutcome exit = host.quit(std::move(*session));
    report.files.emplace_back(control::kRunFile);
    // Steps that stopped early leave some captures untaken, so only those found on disk are
    // listed.
    for (const std::string_view shot : kCaptures) {
      std::error_code error;
      if (fs::exists(ctx.stage_dir / fmt::format("{}.png", shot), error)) report.files.push_back(fmt::format("{}.png", shot));
    }
    // The first cause in this order becomes the reason: a failed step hides a bad exit code that
    // may follow from it. The record is read only once it is known to have been written.
    if (!steps) {
      failure = steps.error().message;
    } else if (!record) {
      failure = record.error().message;
    } else if (auto checked = client_session::check_steps(*record); !checked) {
      failure = checked.error().message;
    } else if (!exit.exited || exit.code != 0) {
      failure = fmt::format("the client did not exit successfully: {}",
                            stages::exit_debug_text(exit));
    }
  }
  if (!failure.empty()) report = std::move(report).fail(failure);
  // Both server threads are joined here, so neither is still running while the folder is read
  // again.
  dedicated.reset();
  listen.reset();
  const auto after = snapshot_folder(players);
  // This comparison runs even if the client did not launch. A folder that can no longer be read
  // counts as changed.
  if (!after || *after != *before) report = std::move(report).fail("the run changed the install's players folder");
  report.notes.emplace_back(kNote);
  return report;
}

util::Result<StageReport> run(const StageCtx& ctx) {
  auto opened = stages::client_preflight(ctx, kStageName);
  if (!opened) return std::unexpected(std::move(opened.error()));
  // The preflight can end the stage with a finished report instead of a client path; that report
  // is returned as it is.
  if (auto* report = std::get_if<StageReport>(&*opened)) return std::move(*report);
  const fs::path client = std::get<fs::path>(*opened);
  const fs::path install = *ctx.install;
  // The callbacks refer to locals of this function, which is enough because run_frontend uses them
  // only during the call below. Each server gets its own data folder under the stage's.
  const FrontEndHost host{
      .start_lan = [&](bool dedicated) {
        return start_lan_server(install, dedicated, ctx.stage_dir / (dedicated ? "lan-dedicated" : "lan-listen"));
      },
      .launch = [&] { return control::launch_client(client, install, ctx.stage_dir, {}); },
      .quit = [](control::ControlSession&& session) { return control::quit(std::move(session), kQuitLimit); },
  };
  return run_frontend(ctx, host);
}

}  // namespace harness::client_frontend
