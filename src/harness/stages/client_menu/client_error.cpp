/*
 * Drives a game client through failing map loads and connects and a kick, and checks the popup,
 * the reason and the return to the main menu after each. The stage entry starts a local server
 * that never answers a connect, then hands launch and quit functions to the scenario loop, which
 * gives each scenario its own client and folder. A scenario is a chain of steps that ends at the
 * first error, and the text of that error travels up into the stage report. Steps within a
 * scenario share the client's state: one that opens the popup leaves it open, and the next one
 * closes it before going on.
 */
#include "harness/stages/client_menu/client_error.h"

#include <array>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "harness/control/input.h"
#include "harness/control/waits.h"
#include "harness/stages/client_world/client_hardpoint.h"
#include "harness/stages/common/client_run.h"
#include "net/oob.h"
#include "util/text_form.h"
#include "util/utf8.h"

namespace harness::client_error {
namespace {

using namespace std::chrono_literals;
using control::ControlSession;
using control::Json;

// Also bounds how long stopping the mute server takes, since its thread looks at the stop request
// only between reads.
constexpr std::chrono::milliseconds kMuteReadWait{50};
constexpr std::chrono::seconds kClientQuitLimit{30};

// Drops the reply of a request whose success is all that matters, so that it fits the steps'
// return type; an error is passed on unchanged.
util::Result<void> done(util::Result<Json> reply) {
  if (!reply) return std::unexpected(std::move(reply.error()));
  return {};
}

// The name is also the stem of the picture that the stage report looks for, so it must agree with
// the scenario's entry in kScenarios.
util::Result<void> captured(ControlSession& session, std::string_view name) {
  auto copy = control::capture(session, name);
  if (!copy) return std::unexpected(std::move(copy.error()));
  return {};
}

// Matches a menu anywhere in the open list, not only on top, so the main menu still counts while
// the popup lies over it.
Json menu_holds(std::string_view menu) { return Json{{"menu.open", Json{{"contains", menu}}}}; }

// A value that is no array holds no menu, and entries that are not strings are passed over, since
// get_ref would throw on them.
bool open_holds(const Json& open, std::string_view menu) {
  if (!open.is_array()) return false;
  for (const Json& entry : open) {
    if (entry.is_string() && entry.get_ref<const std::string&>() == menu) return true;
  }
  return false;
}

// The scenarios in the order they run, with the screenshots their steps leave.
struct Scenario {
  // Serves as the choice in run_body, the folder of the run and the prefix of its failures and
  // files.
  std::string_view name;
  std::array<std::string_view, 2> screenshots;  // the used ones first
};
constexpr std::array<Scenario, 3> kScenarios = {
    Scenario{"frontend", {"badmap", "refused"}},
    Scenario{"timeout", {"timeout", ""}},
    Scenario{"kicked", {"kicked", ""}},
};

// Any name but the first two runs the kick scenario, so a new entry in kScenarios needs a branch
// of its own here.
util::Result<void> run_body(std::string_view scenario, ControlSession& session, std::string_view mute_address) {
  if (scenario == "frontend") return frontend_scenario(session);
  if (scenario == "timeout") return timeout_scenario(session, mute_address);
  return kicked_scenario(session);
}

}  // namespace

std::string missing_map_text(std::string_view map) { return fmt::format("Can't find map \"{}\".", map); }

util::Result<void> check_error_message(ControlSession& session, std::string_view wanted) {
  auto reply = control::request(session, Json{{"cmd", "cvar"}, {"name", kErrorCvar}});
  if (!reply) return std::unexpected(std::move(reply.error()));
  const auto value_member = reply->find("value");
  // A missing or non-string value is read as empty, so it satisfies a check for "" and fails one
  // for a real reason.
  const std::string value =
      value_member != reply->end() && value_member->is_string() ? value_member->get<std::string>() : std::string();
  // Comparing words lets line breaks and doubled spaces differ: "Player  kicked" followed by a
  // newline equals "Player kicked", but "player kicked" does not.
  if (util::split_white_space(value) == util::split_white_space(wanted)) return {};
  return util::fail(fmt::format("com_errorMessage is {}, want {}", util::quoted_form(value), util::quoted_form(wanted)));
}

util::Result<void> wait_error_popup(ControlSession& session, std::string_view wanted, std::chrono::nanoseconds limit) {
  if (auto opened = done(control::expect_within(session, menu_holds(kErrorPopup), limit, "the error popup did not open"));
      !opened) {
    return opened;
  }
  // The message is read once, with no wait of its own, so it has to be in place by the time the
  // popup is seen. The 5 s for the main menu come on top of the limit.
  if (auto reason = check_error_message(session, wanted); !reason) return reason;
  return wait_main_menu(session, 5s);
}

util::Result<void> wait_main_menu(ControlSession& session, std::chrono::nanoseconds limit) {
  // All three conditions belong to one wait, so they must hold together; a null net is what shows
  // that no connection is left.
  return done(control::expect_within(session,
                                     Json{{"client.in_world", false}, {"menu.open", Json{{"contains", kMainMenu}}},
                                          {"net", nullptr}},
                                     limit, "the client is not back at the main menu with no match left"));
}

// Run before the next failure is provoked. The map and devmap steps expect the very same reason,
// so a popup left from the first would satisfy the second without devmap having done anything.
util::Result<void> close_error_popup(ControlSession& session) {
  if (auto tapped = control::key(session, "escape", control::Action::Tap); !tapped) return tapped;
  // The checks below read the state once, so the client is given a second to act on the key first.
  if (auto waited = control::wait_frames(session, 1s); !waited) return waited;
  auto open = control::state_value(session, "menu.open");
  if (!open) return std::unexpected(std::move(open.error()));
  if (open_holds(*open, kErrorPopup)) return util::fail("Escape did not close the error popup");
  return check_error_message(session, "");
}

util::Result<std::string> player_name(ControlSession& session) {
  auto reply = control::request(session, Json{{"cmd", "cvar"}, {"name", "name"}});
  if (!reply) return std::unexpected(std::move(reply.error()));
  const auto value = reply->find("value");
  if (value != reply->end() && value->is_string()) {
    // The name is trimmed, so one made only of white space falls back to kPlayerName like a
    // missing one. The view points into the reply, hence the copy on return. A failed request is
    // an error and does not fall back.
    const std::string_view name = util::trim_unicode(value->get_ref<const std::string&>());
    if (!name.empty()) return std::string(name);
  }
  return std::string(kPlayerName);
}

namespace step {

util::Result<void> main_menu(ControlSession& session) {
  // Opens each scenario right after the client was launched, which is why it allows 90 s where the
  // later returns to the menu get 5 s.
  return control::check_step(session, "main menu", [&] { return wait_main_menu(session, 90s); });
}

// Expects nothing to happen: a map command without a name must leave no reason and no popup. As
// there is no event to wait for, it lets 2 s pass and then looks.
util::Result<void> bare_map(ControlSession& session) {
  return control::check_step(session, "bare map", [&]() -> util::Result<void> {
    if (auto typed = control::console_command(session, "map"); !typed) return typed;
    if (auto waited = control::wait_frames(session, 2s); !waited) return waited;
    if (auto reason = check_error_message(session, ""); !reason) return reason;
    auto open = control::state_value(session, "menu.open");
    if (!open) return std::unexpected(std::move(open.error()));
    if (open_holds(*open, kErrorPopup)) return util::fail("a bare map opened the error popup");
    return wait_main_menu(session, 5s);
  });
}

// Returns with the popup still open, as the picture is to show it; the devmap step closes it.
util::Result<void> map_of_a_missing_map(ControlSession& session, std::string_view reason) {
  return control::check_step(session, "map of a missing map", [&]() -> util::Result<void> {
    if (auto typed = control::console_command(session, fmt::format("map {}", kMissingMap)); !typed) return typed;
    if (auto popup = wait_error_popup(session, reason, 30s); !popup) return popup;
    return captured(session, "badmap");
  });
}

// Differs from the map step only in the command, so both must end in the same reason. No picture
// is taken here.
util::Result<void> devmap_of_a_missing_map(ControlSession& session, std::string_view reason) {
  return control::check_step(session, "devmap of a missing map", [&]() -> util::Result<void> {
    if (auto closed = close_error_popup(session); !closed) return closed;
    if (auto typed = control::console_command(session, fmt::format("devmap {}", kMissingMap)); !typed) return typed;
    return wait_error_popup(session, reason, 30s);
  });
}

util::Result<void> connect_to_nobody(ControlSession& session) {
  return control::check_step(session, "connect to nobody", [&]() -> util::Result<void> {
    if (auto closed = close_error_popup(session); !closed) return closed;
    if (auto typed = control::console_command(session, fmt::format("connect {}", kNobody)); !typed) return typed;
    if (auto popup = wait_error_popup(session, fmt::format("{} did not answer", kNobody), 30s); !popup) return popup;
    return captured(session, "refused");
  });
}

// Has no popup to close first, because it follows the main menu step on a client of its own. The
// limit is 120 s as the client has to give up by itself.
util::Result<void> connect_never_answered(ControlSession& session, std::string_view address) {
  return control::check_step(session, "connect never answered", [&]() -> util::Result<void> {
    // The install holds the mute server's map, so with downloads on the client would first ask the server for
    // its file list, and a server that never answers ends that ("The server does not answer") before any
    // connect is sent; with them off the join goes straight to the connect this step is about.
    if (auto typed = control::console_command(session, kNoDownloads); !typed) return typed;
    if (auto typed = control::console_command(session, fmt::format("connect {}", address)); !typed) return typed;
    if (auto popup = wait_error_popup(session, "Server connection timed out", 120s); !popup) return popup;
    return captured(session, "timeout");
  });
}

util::Result<void> map_typed_at_the_console(ControlSession& session) {
  return control::check_step(session, "map typed at the console", [&]() -> util::Result<void> {
    if (auto typed = control::console_command(session, "map mp_ruins"); !typed) return typed;
    // The team menu is the sign that the map has loaded and the match has taken the player in, so
    // the load has to fit within the 120 s.
    return done(control::expect_within(session, menu_holds("team_marinesopfor"), 120s,
                                       "the team menu of the match did not open"));
  });
}

util::Result<void> team_and_class_menus(ControlSession& session) {
  return control::check_step(session, "team and class menus", [&]() -> util::Result<void> {
    // The client drops a click on a menu the server opened a moment before: the team menu is given a moment
    // first, as the class menu is.
    if (auto waited = control::wait_frames(session, 500ms); !waited) return waited;
    if (auto clicked = control::click_menu_item(session, "auto_assign"); !clicked) return std::unexpected(clicked.error());
    if (auto opened = done(control::expect_within(session, menu_holds("changeclass"), 30s,
                                                  "the class menu did not open after the team was picked"));
        !opened) {
      return opened;
    }
    if (auto waited = control::wait_frames(session, 1s); !waited) return waited;
    if (auto clicked = control::click_menu_item(session, "Assault"); !clicked) return std::unexpected(clicked.error());
    // Being spawned and being alive are asked for in one condition, so a moment in which only one
    // holds does not end the wait.
    if (auto spawned = done(control::expect_within(session, Json{{"net.spawned", true}, {"player.alive", true}}, 120s,
                                                   "the player did not spawn"));
        !spawned) {
      return spawned;
    }
    return control::wait_frames(session, 2s);
  });
}

util::Result<void> kicked_by_the_server(ControlSession& session) {
  return control::check_step(session, "kicked by the server", [&]() -> util::Result<void> {
    // The kick goes by name, so the name is read from the client just before. With no name set,
    // the line sent to the server is "kick player".
    auto name = player_name(session);
    if (!name) return std::unexpected(std::move(name.error()));
    if (auto kicked = done(client_hardpoint::server_request(session, "exec", Json{{"line", fmt::format("kick {}", *name)}}));
        !kicked) {
      return kicked;
    }
    if (auto popup = wait_error_popup(session, "Player kicked", 30s); !popup) return popup;
    return captured(session, "kicked");
  });
}

}  // namespace step

util::Result<void> frontend_scenario(ControlSession& session) {
  // One text serves both steps, which is how they prove that map and devmap give the same reason.
  const std::string reason = missing_map_text(kMissingMap);
  if (auto shown = step::main_menu(session); !shown) return shown;
  // Has to come before the steps that fail, since it demands an empty com_errorMessage and does
  // not clear one.
  if (auto bare = step::bare_map(session); !bare) return bare;
  if (auto map = step::map_of_a_missing_map(session, reason); !map) return map;
  if (auto devmap = step::devmap_of_a_missing_map(session, reason); !devmap) return devmap;
  return step::connect_to_nobody(session);
}

util::Result<void> timeout_scenario(ControlSession& session, std::string_view mute_address) {
  if (auto shown = step::main_menu(session); !shown) return shown;
  return step::connect_never_answered(session, mute_address);
}

// Each step needs what the one before leaves: a loaded match for the menus, and a spawned player
// for the kick.
util::Result<void> kicked_scenario(ControlSession& session) {
  if (auto shown = step::main_menu(session); !shown) return shown;
  if (auto started = step::map_typed_at_the_console(session); !started) return started;
  if (auto joined = step::team_and_class_menus(session); !joined) return joined;
  return step::kicked_by_the_server(session);
}

void run_mute_server(net::UdpTransport& socket, std::stop_token stop) {
  std::vector<std::uint8_t> buffer(net::kRecvBufferBytes);
  while (!stop.stop_requested()) {
    auto got = socket.recv(buffer, kMuteReadWait);
    // A failed read and one that ran out of time are treated alike: the loop goes round and looks
    // at the stop request again.
    if (!got || !*got) continue;
    // Datagrams longer than the stock ones are read no further than these bytes.
    const std::size_t size = std::min<std::size_t>((*got)->size, 2048);
    const auto message = net::oob::decode(std::span(buffer).first(size));
    if (!message) continue;
    // Any other message that decodes, a connect request included, is dropped here without a reply,
    // and that silence is what makes the client time out.
    const auto* info = std::get_if<net::oob::GetInfo>(&*message);
    if (info == nullptr) continue;
    // Sends back the challenge of the query itself, so the answer can be matched to it; the
    // remaining values are fixed.
    const net::oob::InfoResponse answer{{{"challenge", fmt::format("{}", info->challenge)},
                                         {"protocol", "28"},
                                         {"hostname", "mute"},
                                         {"mapname", "mp_ruins"},
                                         {"gametype", "war"},
                                         {"sv_maxclients", "8"}}};
    socket.send((*got)->from, net::oob::encode(answer));
  }
}

// The thread is given the address of the transport, not of this object. Moving a MuteServer moves
// only the pointer that owns the transport, so the running thread's reference stays valid. The
// thread starts in the last initialiser, when the socket is already in place.
MuteServer::MuteServer(std::unique_ptr<net::UdpTransport> socket, std::string address)
    : socket_(std::move(socket)), address_(std::move(address)),
      thread_([socket = socket_.get()](std::stop_token stop) { run_mute_server(*socket, std::move(stop)); }) {}

util::Result<MuteServer> MuteServer::start() {
  const auto any_port = net::parse_address("127.0.0.1:0");
  // Port 0 lets the system choose, so the real port is known only after binding and is read back
  // from the socket below.
  auto socket = net::transport::bind_socket(*any_port);
  if (!socket) return util::fail(socket.error().message());
  const std::string address = fmt::format("127.0.0.1:{}", socket->local_addr().port);
  return MuteServer(std::make_unique<net::UdpTransport>(std::move(*socket)), address);
}

// A failed scenario does not keep the others from running; their failures are gathered and
// reported together.
StageReport run_scenarios(const StageCtx& ctx, const ClientHost& host, std::string_view mute_address) {
  StageReport report = StageReport::make(std::string(kStageName), Status::Passed);
  std::vector<std::string> failures;
  for (const Scenario& scenario : kScenarios) {
    const std::filesystem::path folder = ctx.stage_dir / scenario.name;
    std::string failure;
    auto session = host.launch(folder);
    if (!session) {
      failure = session.error().message;
    } else {
      // The result is kept rather than acted on at once, because the run record and the client's
      // exit must follow even when a step failed.
      const util::Result<void> body = run_body(scenario.name, *session, mute_address);
      // Must precede the quit, which consumes the session.
      const auto record = control::write_run(*session, control::kRunFile, {"menu", "console"});
      const control::ExitOutcome exit = host.quit(std::move(*session));
      // Only the first problem is reported, the cause before its likely effects: a failed step
      // outranks a record that was not written, and that outranks a bad exit code or a client that
      // had to be killed.
      if (!body) {
        failure = body.error().message;
      } else if (!record) {
        failure = fmt::format("the run's report could not be written: {}", record.error().message);
      } else if (exit.exited && exit.code != 0) {
        failure = fmt::format("the client exited {}",
                              control::exit_status_text(platform::ExitStatus{.code = exit.code, .signal = {}}));
      } else if (!exit.exited) {
        failure = "the client did not quit and was killed";
      }
    }
    std::vector<std::string> files = {std::string(control::kRunFile)};
    for (const std::string_view shot : scenario.screenshots) {
      if (!shot.empty()) files.push_back(fmt::format("{}.png", shot));
    }
    for (const std::string& file : files) {
      std::error_code error;
      // Only files that are there get listed, so a scenario that broke off early shows just what
      // it left, such as "frontend/badmap.png" without the refused picture. With the error code
      // overload, a failing check counts as absent instead of throwing.
      if (std::filesystem::exists(folder / file, error)) report.files.push_back(fmt::format("{}/{}", scenario.name, file));
    }
    if (!failure.empty()) failures.push_back(fmt::format("{}: {}", scenario.name, failure));
  }
  report.notes.push_back(
      "map and devmap of nosuchmap and a connect to 127.0.0.1:28999 typed at the console, a connect that is never "
      "answered, and a kick from a match started with map at the console and joined through the team and class menus "
      "each opened error_popmenu with the reason over the main menu, with no match left");
  if (!failures.empty()) {
    report.status = Status::Failed;
    // Gives one line such as "timeout: the client did not quit and was killed; kicked: the player
    // did not spawn".
    report.reason = fmt::format("{}", fmt::join(failures, "; "));
  }
  return report;
}

util::Result<StageReport> run(const StageCtx& ctx) {
  auto opened = stages::client_preflight(ctx, kStageName);
  if (!opened) return std::unexpected(std::move(opened.error()));
  // The preflight yields either a finished report, which is the stage's result as it stands, or
  // the path of the client to launch.
  if (auto* report = std::get_if<StageReport>(&*opened)) return std::move(*report);
  const std::filesystem::path client = std::get<std::filesystem::path>(*opened);
  // Kept in a local until the scenarios are over; when it goes out of scope its thread is stopped
  // and joined.
  auto mute = MuteServer::start();
  if (!mute) {
    return StageReport::failed(std::string(kStageName),
                               fmt::format("the stage's mute server did not start: {}", mute.error().message));
  }
  const std::filesystem::path install = *ctx.install;
  // The launch function refers to the locals above, so this host must not outlive the call it is
  // passed to.
  const ClientHost host{
      .launch = [&](const std::filesystem::path& folder) {
        return control::launch_client(client, install, folder, {"--bots", "3"});
      },
      .quit = [](control::ControlSession&& session) { return control::quit(std::move(session), kClientQuitLimit); },
  };
  return run_scenarios(ctx, host, mute->address());
}

}  // namespace harness::client_error
