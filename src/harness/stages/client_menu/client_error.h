// The client-error stage: every way a start, a map load or a join can fail ends as the stock game ends it,
// in the error popup "error_popmenu" over the main menu with the reason in com_errorMessage and no match
// left behind. Three scenarios, each on a fresh controlled client: the front end (a bare map, map and
// devmap of a missing map, a connect nothing answers), a connect to a mute server that answers queries but
// never the connect, and a kick from a match started at the console. Here too: the popup waits the stage
// and its check steps share, the steps themselves and the mute server.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

#include "harness/control/session.h"
#include "harness/report/stage_report.h"
#include "harness/stage/stage.h"
#include "net/transport.h"

namespace harness::client_error {

inline constexpr std::string_view kStageName = "client-error";
inline constexpr std::string_view kErrorPopup = "error_popmenu";
inline constexpr std::string_view kMainMenu = "main";
inline constexpr std::string_view kErrorCvar = "com_errorMessage";
inline constexpr std::string_view kMissingMap = "nosuchmap";
// Where nothing listens.
inline constexpr std::string_view kNobody = "127.0.0.1:28999";
// The name the client plays under when its profile names none.
inline constexpr std::string_view kPlayerName = "player";
// Typed before the connect that is never answered.
inline constexpr std::string_view kNoDownloads = "set cl_allowDownload 0";

// The reason a map load of a map that does not exist gives: Can't find map "{map}".
std::string missing_map_text(std::string_view map);

// com_errorMessage must hold the same words as `wanted` (split at white space, compared exactly);
// else "com_errorMessage is {value}, want {wanted}", both quoted.
util::Result<void> check_error_message(control::ControlSession& session, std::string_view wanted);
inline util::Result<void> expect_error_message(control::ControlSession& session, std::string_view wanted) {
  return check_error_message(session, wanted);
}

// The popup opens within the limit, its reason is `wanted`, and within 5 s more the client is back at the
// main menu with no match.
util::Result<void> wait_error_popup(control::ControlSession& session, std::string_view wanted,
                                    std::chrono::nanoseconds limit);

// The main menu is open, there is no connection and no world.
util::Result<void> wait_main_menu(control::ControlSession& session, std::chrono::nanoseconds limit);

// Escape closes the popup, and with it the reason.
util::Result<void> close_error_popup(control::ControlSession& session);

// The name the listen server knows the client's player by: the client's own "name" (what its profile
// gives), else the name the client plays under without one.
util::Result<std::string> player_name(control::ControlSession& session);

// The check steps of the three scenarios, each recorded under its name.
namespace step {
util::Result<void> main_menu(control::ControlSession& session);                                   // "main menu"
util::Result<void> bare_map(control::ControlSession& session);                                    // "bare map"
util::Result<void> map_of_a_missing_map(control::ControlSession& session, std::string_view reason);
util::Result<void> devmap_of_a_missing_map(control::ControlSession& session, std::string_view reason);
util::Result<void> connect_to_nobody(control::ControlSession& session);
util::Result<void> connect_never_answered(control::ControlSession& session, std::string_view address);
util::Result<void> map_typed_at_the_console(control::ControlSession& session);
util::Result<void> team_and_class_menus(control::ControlSession& session);
util::Result<void> kicked_by_the_server(control::ControlSession& session);
}  // namespace step

// The scenarios' bodies: their steps in order, the first failure's text.
util::Result<void> frontend_scenario(control::ControlSession& session);
util::Result<void> timeout_scenario(control::ControlSession& session, std::string_view mute_address);
util::Result<void> kicked_scenario(control::ControlSession& session);

// Until the stop is asked for, reads the socket (each read waits at most 50 ms) and answers a getinfo with
// an infoResponse (challenge, protocol 28, hostname mute, mapname mp_ruins, gametype war, sv_maxclients 8);
// every other datagram, a connect among them, goes unanswered.
void run_mute_server(net::UdpTransport& socket, std::stop_token stop);

// A mute server on 127.0.0.1 at a port the system picks, on a thread of its own until it goes.
class MuteServer {
 public:
  static util::Result<MuteServer> start();
  MuteServer(MuteServer&&) = default;
  ~MuteServer() = default;
  // "127.0.0.1:{port}".
  const std::string& address() const { return address_; }

 private:
  MuteServer(std::unique_ptr<net::UdpTransport> socket, std::string address);
  std::unique_ptr<net::UdpTransport> socket_;
  std::string address_;
  std::jthread thread_;  // last: stopped and joined before the socket goes
};

// How the stage starts and ends each scenario's client; tests hand in their own.
struct ClientHost {
  std::function<util::Result<control::ControlSession>(const std::filesystem::path& folder)> launch;
  std::function<control::ExitOutcome(control::ControlSession&&)> quit;
};

// The stage function.
util::Result<StageReport> run(const StageCtx& ctx);

// The stage from the scenarios on, with the mute server's address.
StageReport run_scenarios(const StageCtx& ctx, const ClientHost& host, std::string_view mute_address);

}  // namespace harness::client_error
