/*
 * Starts a dedicated server and drives it over its control channel, from ping to quit. `run`
 * clears the old address file, launches the program, waits until the file names the channel,
 * connects and hands the session to `check_channel`, which answers with the first thing that went
 * wrong or with nothing. Once the server is up, an error is held in `failure` until the server has
 * been stopped, and only then becomes a failed report.
 */
#include "harness/stages/server/server_control.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "devctrl/protocol.h"
#include "harness/control/waits.h"
#include "harness/stages/common/dedicated_server.h"
#include "harness/stages/common/programs.h"
#include "harness/stages/common/support.h"
#include "platform/whole_file.h"

namespace harness::server_control {
namespace {

using control::Json;
using devctrl::protocol::to_text;

// A client that is no object, lacks the flag or has one that is not a boolean reads as not a bot,
// so malformed entries count as human players in `has_human_player`.
bool is_bot(const Json& client) {
  if (!client.is_object()) return false;
  const auto bot = client.find("bot");
  return bot != client.end() && bot->is_boolean() && bot->get<bool>();
}

}  // namespace

// An empty list gives false, since `all_of` holds for no elements.
bool has_human_player(std::span<const Json> players) {
  return !std::ranges::all_of(players, is_bot);
}

// Takes the first line, or the whole text when there is no newline, and drops a trailing carriage
// return. A line without a colon, such as that of an empty file, is no address yet, and the caller
// keeps polling.
std::optional<std::string> address_of(std::string_view file_text) {
  std::string_view line = file_text.substr(0, file_text.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  if (line.find(':') == std::string_view::npos) return std::nullopt;
  return std::string(line);
}

util::Result<std::string> wait_for_address(const std::filesystem::path& file, const platform::Clock& clock) {
  const std::chrono::nanoseconds deadline = clock.now() + kAddressLimit;
  for (;;) {
    // A few lines at most; a larger file is no address file and reads as not written yet.
    if (const auto bytes = platform::read_whole_file(file, 4096)) {
      if (auto address = address_of(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()))) {
        return std::move(*address);
      }
    }
    // Tested after the read, so the file is looked at once even when the limit has already passed.
    // The deadline runs on `clock`, while the pause below is real time.
    if (clock.now() >= deadline) return util::fail(fmt::format("the server never wrote {}", file.string()));
    std::this_thread::sleep_for(kAddressPoll);
  }
}

std::optional<std::string> check_channel(control::ControlSession& session, StageReport& report) {
  const auto pong = control::request(session, {{"cmd", "ping"}});
  if (!pong) return pong.error().message;
  if (const auto server = pong->find("server"); server == pong->end() || *server != "orvik-server") {
    return fmt::format("the dedicated server did not answer ping: {}", to_text(*pong));
  }

  const auto map = control::state(session, "map");
  if (!map) return map.error().message;
  // A missing key yields a null Json, which equals neither value, so an incomplete answer fails
  // the check.
  const bool on_ruins = map->is_object() && map->value("map", Json()) == "mp_ruins" && map->value("running", Json()) == true;
  if (!on_ruins) return fmt::format("the server is not running mp_ruins: {}", to_text(*map));

  // Any value other than null passes; what the setting holds is not compared.
  const auto cvar = control::request(session, {{"cmd", "cvar"}, {"name", "sv_public"}});
  if (!cvar) return cvar.error().message;
  if (const auto value = cvar->find("value"); value == cvar->end() || value->is_null()) {
    return fmt::format("the server did not report sv_public: {}", to_text(*cvar));
  }

  if (const auto bots = control::request(session, {{"cmd", "exec"}, {"line", "bots 3"}}); !bots) return bots.error().message;
  // The index counts from 0, so entry 2 is the third client. Its presence says nothing about a
  // fourth client or about who is human, which the exact check of the list below settles.
  const auto arrived = control::expect_within(session, {{"clients.clients.2", {{"exists", true}}}}, kBotsLimit,
                                              "three bots did not arrive on the dedicated server");
  if (!arrived) return arrived.error().message;

  const auto clients = control::state(session, "clients");
  if (!clients) return clients.error().message;
  const Json list = clients->is_object() ? clients->value("clients", Json()) : Json();
  const bool three_bots = list.is_array() && list.size() == 3 && std::ranges::all_of(list, is_bot);
  if (!three_bots) return fmt::format("the authoritative client list is not three bots: {}", to_text(*clients));
  report.metrics["clients"] = 3;

  // The same count again, this time through the channel's own assert command.
  const auto asserted = control::request(session, {{"cmd", "assert"}, {"state", {{"clients.clients", {{"len", 3}}}}}});
  if (!asserted) return asserted.error().message;

  const auto script = control::state(session, "script");
  if (!script) return script.error().message;
  const Json errors = script->is_object() ? script->value("errors", Json()) : Json();
  // A missing or malformed list must not pass as zero errors, so it becomes the largest 64-bit
  // number and fails the test below.
  const std::uint64_t error_count = errors.is_array() ? errors.size() : std::numeric_limits<std::uint64_t>::max();
  // Stored before the test, so a failed report carries the count too.
  report.metrics["script_errors"] = static_cast<double>(error_count);
  if (error_count != 0) return fmt::format("the server reported {} script errors", error_count);

  if (const auto quit = control::request(session, {{"cmd", "quit"}}); !quit) return quit.error().message;
  return std::nullopt;
}

util::Result<StageReport> run(const StageCtx& ctx) {
  if (!ctx.install) return stages::skipped(kName, "no install");
  std::error_code missing;
  // With an error code `exists` does not throw; a path that cannot be examined reads as absent and
  // skips the stage.
  if (!std::filesystem::exists(*ctx.install, missing)) return stages::skipped(kName, "install not found");
  const auto program = stages::server_binary();
  if (!program) return stages::skipped(kName, "orvik-server binary not found next to the harness");

  const std::filesystem::path folder = ctx.stage_dir / "server";
  std::error_code made;
  std::filesystem::create_directories(folder, made);
  if (made) return util::fail(fmt::format("{}: {}", folder.string(), made.message()));
  const std::filesystem::path address_file = folder / "control.addr";
  std::error_code ignored;
  // Has to happen before the start: an address left from an earlier run would be accepted at the
  // first poll, and the connection would go to the wrong place. A file that is not there is no
  // error.
  std::filesystem::remove(address_file, ignored);

  StageReport report = StageReport::make(std::string(kName), Status::Passed);
  // Starts with no bots, so the three that `check_channel` asks for make up the whole client list.
  auto server = stages::start_server({.program = *program,
                                      .install = *ctx.install,
                                      .folder = folder,
                                      .bot_count = 0,
                                      .log_file = folder / "server.log",
                                      .control_file = address_file});
  if (!server) return std::move(report).fail(std::move(server.error().message));

  // Collected and not returned at once, so that every branch below reaches `stop_server`.
  std::optional<std::string> failure;
  if (auto address = wait_for_address(address_file, platform::system_clock()); !address) {
    failure = std::move(address.error().message);
  } else {
    report.notes.push_back(fmt::format("channel {}", *address));
    auto session = control::connect(*address, folder);
    if (!session) failure = std::move(session.error().message);
    else failure = check_channel(*session, report);
  }
  const std::optional<std::int32_t> exit_code = stages::stop_server(std::move(*server));
  // Reported ahead of the exit code, because a check that failed may have left the quit command
  // unsent and the exit code would hide the cause.
  if (failure) return std::move(report).fail(std::move(*failure));
  // An empty optional also differs from 0, so a server that had to be killed fails here along with
  // one that returned another code.
  if (exit_code != 0) {
    return std::move(report).fail(fmt::format("the dedicated server did not exit cleanly: {}",
                                              exit_code ? fmt::format("exit code: {}", *exit_code) : "killed after 15 s"));
  }
  return report;
}

}  // namespace harness::server_control
