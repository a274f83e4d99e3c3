#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "logging/capture.h"
#include "net/address.h"
#include "net/testing/pem_pair.h"
#include "server/core/cvar.h"
#include "server/core/listen.h"
#include "server/core/server.h"
#include "server/core/testing/server_fixture.h"
#include "testkit/temp_dir.h"

namespace server {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using testing::FakeContent;
using testing::ServerFixture;

bool logged(const std::vector<logging::CapturedEvent>& events, std::string_view message) {
  return std::ranges::any_of(events, [&](const logging::CapturedEvent& e) { return e.message == message; });
}

TEST(Construct, LinesInOrderFromAnInstall) {
  std::string hostname_while_loading;
  ServerFixture f({.startup_commands = start_commands(std::vector<std::string>{
                       "ignored", "+set", "sv_hostname", "Two Words", "+set", "fs_game", "mymod", "+echo", "last"}),
                   .install = "/games/vexa",
                   .content =
                       [&](FakeContent& content) {
                         content.game_files = GameFiles{.language = "german",
                                                        .archives = {"main/zq_00.zqd", "mods/mymod/zq_x.zqd"},
                                                        .map_names = {"mp_ruins"}};
                         content.base_zones = std::vector<ZoneLoad>{{"common_mp", 12.4}, {"ui_mp", 2.6}};
                         content.search_path_files["default_mp.cfg"] = "echo defaults";
                         content.search_path_files["language.cfg"] = "echo language";
                         content.on_base_zones = [&](Server& server) {
                           hostname_while_loading = cvar::get_string(server.cvars, "sv_hostname");
                           f.clock.advance(std::chrono::milliseconds(250));
                         };
                       },
                   .keep_construction_lines = true});
  ASSERT_NE(f.server, nullptr);
  EXPECT_EQ(hostname_while_loading, "Two Words");
  EXPECT_THAT(f.content->opened, ElementsAre("/games/vexa mymod"));
  EXPECT_THAT(f.console(), ElementsAre("Vexa MP headless server (orvik)", "install: /games/vexa (language german)",
                                       "fs_game: mymod", "execing default_mp.cfg from disk", "defaults",
                                       "execing language.cfg from disk", "language", "zone common_mp: 12 ms",
                                       "zone ui_mp: 3 ms", "--- Common Initialization Complete (250 ms) ---",
                                       // The start-up sets run again as console commands, under the flags.
                                       "fs_game is write protected.", "last"));
  EXPECT_TRUE(f.server->extra_archives);
  EXPECT_TRUE(f.server->common_fastfiles_loaded);
  EXPECT_THAT(f.server->map_names, ElementsAre("mp_ruins"));
  EXPECT_EQ(f.server->construction_ms, 250.0);
  EXPECT_EQ(f.server->transport, nullptr);
  EXPECT_TRUE(f.server->commands.commands.empty());
}

TEST(Construct, FailuresAndTheMissingEntityKeys) {
  ServerFixture unopened({.install = "inst",
                          .content = [](FakeContent& c) { c.game_files = std::unexpected(std::string("no main folder")); },
                          .may_fail = true});
  EXPECT_EQ(unopened.server, nullptr);
  EXPECT_EQ(unopened.error, "inst: no main folder");

  ServerFixture unloaded({.install = "inst",
                          .content = [](FakeContent& c) { c.base_zones = std::unexpected(std::string("zone broken")); },
                          .may_fail = true});
  EXPECT_EQ(unloaded.error, "ERROR: zone broken");

  logging::CaptureScope scope;
  ServerFixture keyless({.install = "inst"});
  const auto events = scope.finish();
  EXPECT_FALSE(keyless.server->entity_keys);
  EXPECT_TRUE(logged(events, "entity field types missing"));

  ServerFixture keyed({.install = "inst", .content = [](FakeContent& c) { c.zone_files["editor/keys.txt"] = "k"; }});
  EXPECT_EQ(keyed.server->entity_keys, "k");
}

TEST(Construct, WordsBeforeTheFirstPlusAreDroppedAndALonePlusIsEmpty) {
  EXPECT_THAT(start_commands(std::vector<std::string>{"a", "b", "+", "x", "+set", "sv_hostname", "a\tb"}),
              ElementsAre(" x", "set sv_hostname \"a\tb\""));
}

TEST(Listen, BindAddressesUrlsAndPorts) {
  struct Case {
    std::string_view text;
    std::string_view address;  // empty: refused
  } cases[] = {
      {"28961", "0.0.0.0:28961"},     {"+7", "0.0.0.0:7"},          {"127.0.0.1:0", "127.0.0.1:0"},
      {"[::1]:9", "[::1]:9"},         {"65536", ""},                {"-1", ""},
      {"localhost:1", ""},            {"", ""},                     {"12 ", ""},
  };
  for (const Case& c : cases) {
    const auto parsed = parse_wt_bind(c.text);
    if (c.address.empty()) {
      ASSERT_FALSE(parsed) << c.text;
      EXPECT_EQ(parsed.error(), "expected [host:]port");
    } else {
      ASSERT_TRUE(parsed) << c.text;
      EXPECT_EQ(net::format_address(*parsed), c.address);
    }
  }
  EXPECT_EQ(wt_url(*net::parse_address("0.0.0.0:5")), "https://localhost:5/");
  EXPECT_EQ(wt_url(*net::parse_address("[::]:5")), "https://localhost:5/");
  EXPECT_EQ(wt_url(*net::parse_address("10.1.2.3:28961")), "https://10.1.2.3:28961/");
  EXPECT_EQ(wt_url(*net::parse_address("[fe80::1]:80")), "https://[fe80::1]:80/");
  EXPECT_EQ(udp_port(0), 0);
  EXPECT_EQ(udp_port(65535), 65535);
  EXPECT_EQ(udp_port(65536), 28960);
  EXPECT_EQ(udp_port(-1), 28960);
}

TEST(Listen, InfoJsonKeepsTheUrlFirst) {
  net::wt::CertHash hash{};
  hash[0] = 0xff;
  const auto bound = *net::parse_address("127.0.0.1:4433");
  // Alphabetical order would put the digest first.
  EXPECT_EQ(wt_info_json(bound, hash),
            "{\"url\":\"https://127.0.0.1:4433/\",\"certHashSha256Base64\":\"/wAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=\"}");
  EXPECT_EQ(wt_info_json(bound, std::nullopt), "{\"url\":\"https://127.0.0.1:4433/\"}");
}

ServerFixture networked(std::vector<std::string> sets) {
  std::vector<std::string> commands{"set net_port 0"};
  commands.insert(commands.end(), sets.begin(), sets.end());
  return ServerFixture({.startup_commands = std::move(commands), .bind_network = true, .keep_construction_lines = true});
}

TEST(Listen, UdpOnAnEphemeralPort) {
  ServerFixture f = networked({});
  ASSERT_NE(f.server->transport, nullptr);
  const std::uint16_t port = f.server->transport->local_addr().port;
  EXPECT_NE(port, 0);
  EXPECT_THAT(f.console(), Contains(fmt::format("listening on udp port {}", port)));
  EXPECT_FALSE(f.server->wt_url);
  // Kept by the server (the fake network has no traffic to tell): its bound port is where it receives.
  ASSERT_TRUE(local_address(*f.server));
  EXPECT_EQ(local_address(*f.server)->port, port);
  EXPECT_FALSE(local_address(*ServerFixture().server)) << "no socket, no address";
}

TEST(Listen, BrowserEndpointHostsAndItsInfoFile) {
  testkit::TempDir dir;
  const std::string info = (dir.path() / "wt.json").string();
  struct Case {
    std::string bind;
    std::string host;
  } cases[] = {{"0", "localhost"}, {"127.0.0.1:0", "127.0.0.1"}, {"[::1]:0", "[::1]"}};
  for (const Case& c : cases) {
    ServerFixture f = networked({"set net_wt " + c.bind, "set net_wt_info " + info});
    ASSERT_NE(f.server->transport, nullptr) << c.bind << ": " << ::testing::PrintToString(f.console());
    ASSERT_TRUE(f.server->wt_url);
    EXPECT_THAT(*f.server->wt_url, StartsWith("https://" + c.host + ":"));
    EXPECT_THAT(f.console(), Contains("listening on webtransport " + *f.server->wt_url));
    EXPECT_THAT(f.console(), Contains(HasSubstr("webtransport certificate (valid 13 days) sha256 base64=")));
    std::FILE* file = std::fopen(info.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    char buffer[512] = {};
    const std::size_t size = std::fread(buffer, 1, sizeof buffer, file);
    std::fclose(file);
    const std::string text(buffer, size);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    const auto json = nlohmann::ordered_json::parse(text);
    EXPECT_EQ(json.begin().key(), "url");
    EXPECT_EQ(json["url"], *f.server->wt_url);
    EXPECT_EQ(json["certHashSha256Base64"].get<std::string>().size(), 44u);
  }
}

TEST(Listen, AGivenCertificateLeavesOnlyTheUrl) {
  testkit::TempDir dir;
  const net::TestPemPair pem = net::make_test_pem_pair();
  const auto cert = dir.write("cert.pem", pem.cert);
  const auto key = dir.write("key.pem", pem.key);
  const std::string info = (dir.path() / "wt.json").string();
  ServerFixture f = networked({"set net_wt 127.0.0.1:0", "set net_wt_cert " + cert.string(),
                               "set net_wt_key " + key.string(), "set net_wt_info " + info});
  ASSERT_NE(f.server->transport, nullptr) << ::testing::PrintToString(f.console());
  ASSERT_TRUE(f.server->wt_url);
  EXPECT_THAT(f.console(), Not(Contains(HasSubstr("webtransport certificate"))));
  std::FILE* file = std::fopen(info.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  char buffer[256] = {};
  const std::size_t size = std::fread(buffer, 1, sizeof buffer, file);
  std::fclose(file);
  EXPECT_EQ(std::string(buffer, size), "{\"url\":\"" + *f.server->wt_url + "\"}");
}

TEST(Listen, BrowserEndpointFailuresLeaveNoNetwork) {
  testkit::TempDir dir;
  struct Case {
    std::vector<std::string> sets;
    std::string warning;
  } cases[] = {
      {{"set net_wt junk"}, "WARNING: webtransport junk: expected [host:]port"},
      {{"set net_wt 0", "set net_wt_cert c.pem"}, "WARNING: webtransport 0: net_wt_cert and net_wt_key go together"},
      {{"set net_wt 0", "set net_wt_info " + (dir.path() / "no" / "such" / "wt.json").string()},
       "WARNING: webtransport 0: " + (dir.path() / "no" / "such" / "wt.json").string() + ": No such file or directory"},
  };
  for (const Case& c : cases) {
    logging::CaptureScope scope;
    ServerFixture f = networked(c.sets);
    const auto events = scope.finish();
    EXPECT_EQ(f.server->transport, nullptr) << c.warning;
    EXPECT_THAT(f.console(), Contains(c.warning));
    EXPECT_THAT(f.console(), Not(Contains(HasSubstr("listening on udp"))));
    EXPECT_TRUE(logged(events, "webtransport endpoint did not start")) << c.warning;
  }
}

TEST(Listen, ABusyUdpPortIsAWarning) {
  ServerFixture first = networked({});
  const std::uint16_t port = first.server->transport->local_addr().port;
  ServerFixture second = networked({fmt::format("set net_port {}", port)});
  EXPECT_EQ(second.server->transport, nullptr);
  EXPECT_THAT(second.console(), Contains(StartsWith(fmt::format("WARNING: cannot bind udp port {}: ", port))));
}

// A socket held before construction is the server's when it asks for that port; one of another port is left
// to its holder, which closes it.
TEST(Listen, AHeldPortIsTakenOnlyByItsOwnPort) {
  auto socket = net::transport::bind_socket(net::Address::v4({0, 0, 0, 0}, 0));
  ASSERT_TRUE(socket);
  const std::uint16_t held_port = socket->local_addr().port;
  {
    const HeldUdpPort hold(std::move(*socket));
    logging::CaptureScope scope;
    ServerFixture f = networked({fmt::format("set net_port {}", held_port)});
    const auto events = scope.finish();
    ASSERT_NE(f.server->transport, nullptr);
    EXPECT_EQ(f.server->transport->local_addr().port, held_port);
    EXPECT_THAT(f.console(), Not(Contains(StartsWith("WARNING: cannot bind udp port"))));
    EXPECT_FALSE(logged(events, "cannot bind udp port"));
  }
  auto other = net::transport::bind_socket(net::Address::v4({0, 0, 0, 0}, 0));
  ASSERT_TRUE(other);
  const std::uint16_t other_port = other->local_addr().port;
  {
    const HeldUdpPort hold(std::move(*other));
    ServerFixture f = networked({});
    ASSERT_NE(f.server->transport, nullptr);
    EXPECT_NE(f.server->transport->local_addr().port, other_port);
  }
  EXPECT_TRUE(net::transport::bind_socket(net::Address::v4({0, 0, 0, 0}, other_port))) << "the holder closed it";
}

TEST(Print, LineEndsAndTheBlockDrop) {
  ServerFixture f;
  print(*f.server, "one\r\ntwo");
  print(*f.server, "");
  print(*f.server, "\n");
  EXPECT_THAT(f.server->console_output, ElementsAre("one", "two", ""));
  f.server->print_capture.emplace();
  print(*f.server, "one\r\ntwo");
  EXPECT_EQ(f.server->console_output.size(), 3u);
  f.server->print_capture.reset();

  f.server->console_output.clear();
  std::string block;
  for (int i = 1; i <= 4000; ++i) block += fmt::format("{}\n", i);
  print(*f.server, block);
  EXPECT_EQ(f.server->console_output.size(), 4000u);
  // Each line is checked before it goes in: one print of two lines drops once.
  print(*f.server, "a\nb\n");
  EXPECT_EQ(f.server->console_output.size(), 3002u);
  EXPECT_EQ(f.server->console_output.front(), "1001");
  EXPECT_EQ(f.server->console_output.back(), "b");
}

TEST(RunFrames, CommandsWaitsQuitAndZeroFrames) {
  ServerFixture f;
  f.start_map();
  queue_commands(*f.server, "set sv_hostname one; wait; set sv_hostname two");
  run_frames(*f.server, 1);
  EXPECT_EQ(cvar::get_string(f.server->cvars, "sv_hostname"), "one");
  run_frames(*f.server, 1);
  EXPECT_EQ(cvar::get_string(f.server->cvars, "sv_hostname"), "two");
  EXPECT_EQ(f.server->level_time, 2 * f.server->frame_length);
  EXPECT_EQ(f.server->frames_run, 2u);

  print(*f.server, "pending\n");
  std::vector<std::string> sunk;
  f.server->console_sink = [&](std::string_view line) { sunk.emplace_back(line); };
  run_frames(*f.server, 0);
  EXPECT_THAT(sunk, ElementsAre("pending"));
  EXPECT_EQ(f.server->frames_run, 2u);

  queue_commands(*f.server, "quit; set sv_hostname three");
  run_frames(*f.server, 3);
  EXPECT_EQ(cvar::get_string(f.server->cvars, "sv_hostname"), "two");
  EXPECT_THAT(f.server->commands.commands, ElementsAre(HasSubstr("set sv_hostname three")));
}

TEST(RunFrames, EveryFrameReachesTheHook) {
  ServerFixture f;
  f.start_map();
  int reports = 0;
  f.server->frame_observer = [&](const FrameTiming&) { ++reports; };
  run_frames(*f.server, 4);
  EXPECT_EQ(reports, 4);
  EXPECT_EQ(f.game->loop_allowance_clears, 4);
}

TEST(SetCvarCommand, LatchedNotice) {
  ServerFixture f;
  const std::string current(cvar::get_string(f.server->cvars, "sv_maxclients"));
  EXPECT_EQ(set_cvar_command(*f.server, "sv_maxclients", current), std::nullopt);
  EXPECT_TRUE(f.server->console_output.empty());
  EXPECT_EQ(set_cvar_command(*f.server, "sv_maxclients", current == "8" ? "9" : "8"), std::nullopt);
  EXPECT_THAT(f.server->console_output, ElementsAre("sv_maxclients will be changed upon restarting."));
}

TEST(FindClientByName, CaseColourCodesAndSlots) {
  ServerFixture f;
  f.start_map();
  auto& clients = f.server->level.clients;
  clients.at(3).name = "Ghost";  // free: never found
  f.client_in_game(5, "^1Red^7Fox");
  clients.at(6).connection_state = GameClient::kConnecting;
  clients.at(6).name = "joiner";
  f.client_in_game(7, "redfox");
  EXPECT_EQ(find_client_by_name(clients, "REDFOX"), 5);
  EXPECT_EQ(find_client_by_name(clients, "^2red^3fox"), 5);
  EXPECT_EQ(find_client_by_name(clients, "^1Red^7Fox"), 5);
  EXPECT_EQ(find_client_by_name(clients, "Joiner"), 6);
  EXPECT_EQ(find_client_by_name(clients, "ghost"), std::nullopt);
  EXPECT_EQ(find_client_by_name(clients, "nobody"), std::nullopt);
}

}  // namespace
}  // namespace server
