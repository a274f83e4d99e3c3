// The real orvik-server as a child process: command line, start-up, console input and the control
// listener as a driver meets them.
#include <algorithm>
#include <csignal>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devctrl/polled.h"
#include "devctrl/protocol.h"
#include "server/main/command_line.h"
#include "testkit/install/minimal_server.h"
#include "testkit/install_tree.h"
#include "testkit/line_client.h"
#include "testkit/running_child.h"
#include "testkit/temp_dir.h"
#include "testkit/zip_writer.h"

namespace server::main {
namespace {

using namespace std::chrono_literals;
using devctrl::Json;
using Words = std::vector<std::string>;

// The path is a macro that the build must define, so the tests run the program built with them.
constexpr std::string_view kBinary = ORVIK_SERVER_BINARY;
// The longest wait for one reply line; a reply that comes sooner ends the wait.
constexpr std::chrono::seconds kReply{20};

// A working folder that is also the home and configuration root, so no install is found but the one named.
struct Place {
  // Each Place has its own temporary folder, so the control.addr files of two servers never mix.
  testkit::TempDir dir;
  testkit::InstallTree install;
  Place() { testkit::minimal_server_install().write(install); }

  // The child works in `dir`, and its home and configuration root lie there too. The default log
  // filter lets devctrl's debug lines through, as tests wait on what the server logs to standard
  // error.
  testkit::ChildStart start(Words args, testkit::ChildStdin in = testkit::ChildStdin::Pipe,
                            std::string log = "info,devctrl=debug") const {
    testkit::ChildEnv env;
    env.set = {{"HOME", dir.path().string()}, {"XDG_CONFIG_HOME", (dir / "config").string()}, {"ORVIK_LOG", log}};
    // Clears what the environment of the test run may hold. VEXA_PATH names an install, for one,
    // and would give the server another place to look.
    env.unset = {"VEXA_PATH", "ORVIK_LOG_DIR", "LOG_FILTER", "APPDATA"};
    return {.program = std::string(kBinary), .args = std::move(args), .folder = dir.path(), .env = std::move(env), .in = in};
  }

  // The server on this install with its control listener on a port of the system's choice.
  Words served(Words more = {}) const {
    // Port 0 leaves the choice to the system, so servers can run side by side without a clash. The
    // control port is then known only from control.addr, which is why that file is asked for.
    Words args = {"--install", install.root().string(), "+set", "net_port", "0",
                  "--control", "0", "--control-file", (dir / "control.addr").string()};
    // The test's own words go last, so that they can replace the ones above: a second "--control"
    // counts over the first.
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }
};

// The address the server wrote, once its log says it listens there.
std::string listening_address(const Place& place, testkit::RunningChild& server) {
  // The log line is the sign that the file is written. Reading control.addr without waiting could
  // find it missing.
  const auto logged = server.wait_err("control channel listening");
  // EXPECT and an early return, because GoogleTest's ASSERT macros only work in functions that
  // return void.
  EXPECT_TRUE(logged.has_value()) << server.err();
  if (!logged) return {};
  const std::string file = testkit::read_text(place.dir / "control.addr");
  EXPECT_TRUE(file.starts_with("127.0.0.1:") && file.ends_with("\n")) << file;
  const std::string address = file.substr(0, file.size() - 1);
  EXPECT_NE(logged->find("addr=" + address), std::string::npos) << *logged;
  return address;
}

testkit::LineClient connect(const std::string& address) {
  auto client = testkit::LineClient::connect(address);
  EXPECT_TRUE(client.has_value()) << address;
  return std::move(*client);
}

// Takes the next unread line, whichever request it answers. When none comes in time the test is
// marked failed and a null Json is returned.
Json reply(testkit::LineClient& client) {
  const auto line = client.read_line(kReply);
  EXPECT_TRUE(line.has_value());
  return line ? Json::parse(*line) : Json();
}

// Pairs a request with the next line read, so no earlier reply may still be unread on this client;
// otherwise that one is returned in place of the answer.
Json ask(testkit::LineClient& client, const Json& request) {
  EXPECT_TRUE(client.send(devctrl::protocol::to_text(request) + "\n"));
  return reply(client);
}

std::string cvar(testkit::LineClient& client, std::string_view name) {
  const Json answer = ask(client, {{"cmd", "cvar"}, {"name", name}});
  return answer.value("value", Json()).is_string() ? answer["value"].get<std::string>() : "<none>";
}

// The reply has to arrive before the process ends, and the process must then end with code 0. A
// failed ASSERT in here leaves only this helper, not the calling test.
void quit_over_control(testkit::LineClient& client, testkit::RunningChild& server) {
  EXPECT_EQ(ask(client, {{"cmd", "quit"}}).value("quitting", false), true);
  const auto exit = server.wait_exit();
  ASSERT_TRUE(exit.has_value()) << server.err();
  EXPECT_EQ(exit->code, 0) << server.err();
}

TEST(ServerProgram, StartupWordsReachTheServer) {
  struct Case {
    Words args;
    std::map<std::string, std::string> cvars;
  };
  // The first case gives no words and so pins the defaults that the later ones change.
  const std::vector<Case> cases = {
      {{}, {{"sv_pure", "1"}, {"g_log", "games_mp.log"}}},
      {{"+set", "g_log", "x.log"}, {{"g_log", "x.log"}}},
      {{"+set", "sv_pure", "0"}, {{"sv_pure", "0"}}},
      {{"--wt-info=x.json"}, {{"net_wt_info", "x.json"}}},
      // A later port replaces the first; a "+" before it is taken.
      {{"--control", "+0"}, {{"sv_pure", "1"}}},
  };
  // A new server per case, since cvars set by one case would still hold in the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Place place;
    testkit::RunningChild server(place.start(place.served(c.args)));
    auto client = connect(listening_address(place, server));
    for (const auto& [name, value] : c.cvars) EXPECT_EQ(cvar(client, name), value) << name;
    const Json map = ask(client, {{"cmd", "state"}, {"what", "map"}}).value("map", Json::object());
    // The fallbacks `true` and "?" differ from the expected values, so an answer that lacks the
    // key fails as well.
    EXPECT_EQ(map.value("running", true), false);
    EXPECT_EQ(map.value("map", "?"), "");
    // The same read back as a user types it: bare names on the console, with either line end.
    bool crlf = false;
    // The line end alternates from cvar to cvar. In the first case g_log, first in the map's
    // order, is sent with LF and sv_pure with CR LF; cases with one cvar send LF only.
    for (const auto& [name, value] : c.cvars) {
      ASSERT_TRUE(server.write(name + (crlf ? "\r\n" : "\n")));
      crlf = !crlf;
      const auto shown = server.wait_out("\"" + name + "\" is: ");
      ASSERT_TRUE(shown.has_value()) << server.out();
      EXPECT_TRUE(shown->starts_with("\"" + name + "\" is: \"" + value + "\" default: ")) << *shown;
    }
    // No map was started, so the command is turned down with a message and the server goes on to
    // answer the quit below.
    ASSERT_TRUE(server.write("map_restart\r\n"));
    EXPECT_TRUE(server.wait_out("Server is not running.").has_value()) << server.out();
    quit_over_control(client, server);
  }
}

// Standard error must equal the message exactly. These cases name no usable install, so a search
// for one before the words are checked would put other text there.
TEST(ServerProgram, Refusals) {
  struct Case {
    Words args;
    std::string err;
  };
  // The bad ports lie one step outside each end of the range, or have letters after the digits.
  // Arguments are counted from 1 without the program name: in the last case "+set" is 1, "x" is 2
  // and the byte 0xFF is 3.
  const std::vector<Case> cases = {
      {{"--control", "-1"}, "invalid --control port -1: expected 0..=65535\n"},
      {{"--control", "65536"}, "invalid --control port 65536: expected 0..=65535\n"},
      {{"--control", "12ab"}, "invalid --control port 12ab: expected 0..=65535\n"},
      {{"--control-file", "--control", "5"}, "--control-file needs --control\n"},
      {{"--install", "--control", "5"}, "--install needs a value\n"},
      {{"--control-stdio=x"}, "--control-stdio is not available: stdin/stdout are the server console/log\n"},
      {{"--wt-key"}, "--wt-key needs a value\n"},
      {{"+set", "x", "\xff"}, "argument 3 is not valid UTF-8 text\n"},
  };
  // One Place is enough for all cases, as a process has ended before the next one starts.
  Place place;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    testkit::RunningChild server(place.start(c.args));
    const auto exit = server.wait_exit();
    ASSERT_TRUE(exit.has_value());
    EXPECT_EQ(exit->code, 1);
    EXPECT_EQ(server.err(), c.err);
    EXPECT_EQ(server.out(), "");
  }
}

// A help word wins wherever it stands: in the place of a cvar's value after "+set g_log", or ahead
// of an install folder that does not exist.
TEST(ServerProgram, HelpNeedsNoInstall) {
  Place place;
  for (const Words& args : {Words{"-h"}, Words{"+set", "g_log", "-h"}, Words{"--help", "--install", "/nowhere"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    testkit::RunningChild server(place.start(args));
    const auto exit = server.wait_exit();
    ASSERT_TRUE(exit.has_value());
    EXPECT_EQ(exit->code, 0);
    EXPECT_EQ(server.out(), kUsage);
  }
}

TEST(ServerProgram, NoInstall) {
  Place place;
  // The path lies in a fresh temporary folder and is never created, so it is sure to be missing.
  const std::string missing = (place.dir / "missing").string();
  testkit::RunningChild server(place.start({"--install", missing}));
  const auto exit = server.wait_exit();
  ASSERT_TRUE(exit.has_value());
  EXPECT_EQ(exit->code, 1);
  const std::string& err = server.err();
  // Only the fixed parts of the message are compared, as the list of folders looked at depends on
  // the machine.
  EXPECT_NE(err.find("Quellmark 4 install not found (a folder with main and zone). Looked at:\n  "), std::string::npos) << err;
  EXPECT_NE(err.find(missing), std::string::npos) << err;
  EXPECT_NE(err.find("folder prompt: disabled"), std::string::npos) << err;
  EXPECT_TRUE(err.ends_with("Run orvik-server with --install <folder>, or set VEXA_PATH to the folder, or run orvik "
                            "once and pick the folder when it asks.\n"))
      << err;
}

// The lines of the text that hold `part`, without their line ends.
std::vector<std::string> lines_with(const std::string& text, std::string_view part) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    // The last line may have no LF; find then gives npos, and min turns that into the end of the
    // text. For "a\nb" the lines are 0 to 1 and 2 to 3, then `at` is 4 and the loop ends.
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string line = text.substr(at, end - at);
    if (line.find(part) != std::string::npos) lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

// The search path logs its own failures, once, with what failed; the server adds its decision, not the
// failure again.
TEST(ServerProgram, SearchPathFailuresAreLoggedOnce) {
  Place bare;
  // With this archive removed, what the test leaves in main is a .zqd file that is no archive. The
  // start must fail with the same "none found" line, logged a single time.
  std::filesystem::remove(bare.install / "main/zq_00.zqd");
  bare.install.file("main/other.zqd", "not an archive");
  testkit::RunningChild refused(bare.start({"--install", bare.install.root().string()}));
  const auto exit = refused.wait_exit();
  ASSERT_TRUE(exit.has_value());
  EXPECT_EQ(exit->code, 1);
  const auto none = lines_with(refused.err(), "no zqd files found in main");
  ASSERT_EQ(none.size(), 1u) << refused.err();
  EXPECT_NE(none[0].find(" ERROR "), std::string::npos) << none[0];
  EXPECT_TRUE(none[0].ends_with("assets::vfs: no zqd files found in main")) << none[0];

  Place place;
  testkit::ZipWriter zip;
  // Swaps the packed bytes after the entry is added, so the archive still lists broken.cfg and
  // only reading it fails. The low three bits of 0xFF mark a final block of type 3, which deflate
  // reserves, so unpacking stops at the first block.
  zip.add("broken.cfg", "set probe 1", testkit::ZipMethod::Deflate).data = std::vector<std::uint8_t>(8, 0xFF);
  place.install.archive("main/zq_01.zqd", zip);
  testkit::RunningChild server(place.start(place.served()));
  // The address is not needed; the call is here to wait until the server is up.
  listening_address(place, server);
  ASSERT_TRUE(server.write_line("exec broken"));
  EXPECT_TRUE(server.wait_out("couldn't exec broken.cfg").has_value()) << server.out();
  // The server is ended before its log is counted, so that a second line about the same failure
  // could not come too late to be seen.
  ASSERT_TRUE(server.write_line("quit"));
  ASSERT_TRUE(server.wait_exit().has_value());
  const auto unreadable = lines_with(server.err(), "broken.cfg");
  ASSERT_EQ(unreadable.size(), 1u) << server.err();
  EXPECT_NE(unreadable[0].find(" WARN "), std::string::npos) << unreadable[0];
  EXPECT_TRUE(unreadable[0].ends_with(
      "assets::vfs: cannot read zqd entry file=\"broken.cfg\" error=\"corrupt deflate stream\""))
      << unreadable[0];
}

TEST(ServerProgram, ControlPortTaken) {
  Place place;
  // This listener has to live until the test ends, because it is what keeps the port occupied.
  auto taken = devctrl::transport::start_polled_listener(0);
  ASSERT_TRUE(taken.has_value());
  const std::string port = (*taken)->address().substr(10);
  testkit::RunningChild server(place.start({"--install", place.install.root().string(), "+set", "net_port", "0", "--control", port}));
  const auto exit = server.wait_exit();
  ASSERT_TRUE(exit.has_value());
  EXPECT_EQ(exit->code, 1);
  // The match stops after the colon and leaves the reason that follows open.
  EXPECT_NE(server.err().find("the control channel did not open error=\"cannot listen on 127.0.0.1:" + port + ": "),
            std::string::npos)
      << server.err();
}

TEST(ServerProgram, ControlLines) {
  Place place;
  testkit::RunningChild server(place.start(place.served()));
  const std::string address = listening_address(place, server);
  auto first = connect(address);
  EXPECT_EQ(ask(first, {{"cmd", "ping"}, {"id", 1}}).value("server", ""), "orvik-server");
  ASSERT_TRUE(server.wait_err("control: a connection opened conn=1 peer=127.0.0.1:"));

  // A request in pieces is answered once its LF has come; CR LF, several CRs, and lines of blanks between.
  ASSERT_TRUE(first.send("{\"cmd\":\"pi"));
  ASSERT_TRUE(first.send("ng\",\"id\":2}\r\n   \n{\"cmd\":\"ping\",\"id\":3}\r\r\r\n"));
  // Ids 2 and 3 arrive in that order with nothing between them: the line of blanks gets no reply,
  // not even an error.
  EXPECT_EQ(reply(first).value("id", 0), 2);
  EXPECT_EQ(reply(first).value("id", 0), 3);

  // The longest line there may be is read; one byte more is refused once and the next line still works.
  auto second = connect(address);
  std::string longest = R"({"cmd":"ping","id":4,"pad":")";
  // Fills the line up to the exact limit, keeping two bytes for the closing quote and brace. The
  // start is 28 bytes long, so with a limit of 4194304 there are 4194274 letters. The LF is sent
  // on top and does not count.
  longest += std::string(devctrl::kMaxLineBytes - longest.size() - 2, 'p') + "\"}";
  ASSERT_EQ(longest.size(), devctrl::kMaxLineBytes);
  ASSERT_TRUE(second.send(longest + "\n"));
  EXPECT_EQ(reply(second).value("id", 0), 4);
  // The oversized line and a good one go out together, so the server has to find the LF that ends
  // the first to pick up the second.
  ASSERT_TRUE(second.send(std::string(devctrl::kMaxLineBytes + 1, 'x') + "\n{\"cmd\":\"ping\",\"id\":5}\n"));
  const Json refused = reply(second);
  EXPECT_EQ(refused.value("error", ""), "the request is longer than 4194304 bytes");
  // The refused line is all "x" and holds no id to give back, so the reply carries a null one.
  EXPECT_TRUE(refused["id"].is_null());
  EXPECT_EQ(reply(second).value("id", 0), 5);
  ASSERT_TRUE(server.wait_err("control: a connection opened conn=2"));

  // A peer that closes its side after its requests still reads every reply.
  auto third = connect(address);
  ASSERT_TRUE(third.send("{\"cmd\":\"ping\",\"id\":6}\n{\"cmd\":\"cvar\",\"name\":\"sv_pure\",\"id\":7}\n"));
  // Closes only the sending half; the client can still receive. The server must not take the end
  // of input as a reason to drop replies, but closes its side after the last one.
  third.shutdown_send();
  EXPECT_EQ(reply(third).value("id", 0), 6);
  EXPECT_EQ(reply(third).value("value", ""), "1");
  EXPECT_TRUE(third.closed_by_peer(kReply));

  // The first connection is still served after the others were refused a line or closed.
  quit_over_control(first, server);
}

TEST(ServerProgram, ConsoleInput) {
  Place place;
  testkit::RunningChild server(place.start(place.served()));
  auto client = connect(listening_address(place, server));
  // Console lines run as commands, CR LF ends included.
  ASSERT_TRUE(server.write_line("set probe \"a b\"\r"));
  // Console and control input reach the server by separate ways, with no order between them.
  // Waiting for the value avoids asking before the console line has run.
  const Json waited = ask(client, {{"cmd", "wait"}, {"state", {{"cvars.probe", "a b"}}}, {"timeout_ms", 20000}});
  EXPECT_EQ(waited.value("ok", false), true) << waited;
  // "quit" ends the server at once, standard input still open.
  ASSERT_TRUE(server.write_line("quit"));
  const auto exit = server.wait_exit();
  ASSERT_TRUE(exit.has_value());
  EXPECT_EQ(exit->code, 0);
  // The install's base zones were loaded on the way.
  for (const std::string_view zone : testkit::kBaseZones) {
    EXPECT_NE(server.out().find("zone " + std::string(zone) + ": "), std::string::npos) << server.out();
  }
}

TEST(ServerProgram, EndOfInputLeavesTheServerRunning) {
  struct Case {
    std::string name;
    testkit::ChildStdin in;
  };
  // Three ways for input to be missing: a pipe closed later on, a descriptor closed from the
  // start, and one that is at its end on the first read.
  for (const Case& c : {Case{"ended later", testkit::ChildStdin::Pipe}, Case{"closed at start", testkit::ChildStdin::Closed},
                        Case{"empty", testkit::ChildStdin::Null}}) {
    SCOPED_TRACE(c.name);
    Place place;
    testkit::RunningChild server(place.start(place.served(), c.in));
    auto client = connect(listening_address(place, server));
    // This matters for the piped case, whose input ends here with the server already running.
    server.close_stdin();
    EXPECT_EQ(ask(client, {{"cmd", "ping"}}).value("server", ""), "orvik-server");
    EXPECT_EQ(cvar(client, "sv_pure"), "1");
    quit_over_control(client, server);
  }
}

TEST(ServerProgram, SignalsAndAClosedOutput) {
  Place place;
  testkit::RunningChild server(place.start(place.served()));
  auto client = connect(listening_address(place, server));
  // Prints to an output nobody reads fail quietly.
  server.close_stdout();
  ASSERT_TRUE(server.write_line("no_such_command"));
  // Comes after the command that prints, so seeing the new value proves the server outlived the
  // failed print.
  ASSERT_TRUE(server.write_line("set after_print 1"));
  const Json waited = ask(client, {{"cmd", "wait"}, {"state", {{"cvars.after_print", "1"}}}, {"timeout_ms", 20000}});
  EXPECT_EQ(waited.value("ok", false), true) << waited;
  // SIGTERM is a quit.
  server.signal(SIGTERM);
  const auto exit = server.wait_exit();
  ASSERT_TRUE(exit.has_value());
  // Code 0 and no ending signal together show that SIGTERM was caught and led to an orderly exit,
  // where the default action would have been reported as a signal.
  EXPECT_EQ(exit->code, 0) << server.err();
  EXPECT_FALSE(exit->signal.has_value());
}

}  // namespace
}  // namespace server::main
