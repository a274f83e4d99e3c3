// The download job against the real dedicated server on loopback: the server lists its user map, a web
// server of the test kit holds the same file, and the job fetches it over HTTP or, when the web address
// fails, from the server itself.
#include <gtest/gtest.h>

#include <chrono>
#include <charconv>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "client/download/download.h"
#include "testkit/http_server.h"
#include "testkit/install/main_job.h"
#include "testkit/running_child.h"
#include "testkit/temp_dir.h"

namespace client::download {
namespace {

using namespace std::chrono_literals;

constexpr std::chrono::minutes kPatience{2};

// A console word holding "//", which would otherwise start a comment.
std::string console_word(std::string_view text) { return fmt::format("\"{}\"", text); }

TEST(MapDownloadWithRealServer, TheUserMapArrivesOverHttpAndFromTheServer) {
  testkit::TempDir dir;
  // The server runs mp_tiny as a user map; the client has the same install without it.
  testkit::SyntheticInstall served = testkit::main_job_install();
  const std::string map(testkit::kTinyMap);
  served.usermaps.insert_or_assign(map, served.zones.at(map));
  served.zones.erase(map);
  served.write(dir / "server");
  testkit::SyntheticInstall client = served;
  client.usermaps.erase(map);
  client.write(dir / "client");
  const std::string listed = fmt::format("usermaps/{0}/{0}.ff", map);
  const std::string bytes = testkit::read_text(dir / "server" / listed);

  testkit::HttpServer web;
  web.answer("/files/" + listed, testkit::HttpAnswer(bytes));

  testkit::ChildEnv env;
  env.set = {{"HOME", dir.path().string()}, {"XDG_CONFIG_HOME", (dir / "config").string()}, {"ORVIK_LOG", "info"}};
  env.unset = {"VEXA_PATH", "ORVIK_LOG_DIR", "LOG_FILTER", "APPDATA"};
  testkit::RunningChild server({.program = ORVIK_SERVER_BINARY,
                                .args = {"--install", (dir / "server").string(), "+set", "net_port", "0", "+set",
                                         "bot_count", "0", "+set", "sv_wwwDownload", "1", "+set", "sv_wwwBaseURL",
                                         console_word(web.url("/files/")), "+set", "sv_allowDownload", "1", "+map", map},
                                .folder = dir.path(),
                                .env = std::move(env)});
  const auto listening = server.wait_out("listening on udp port ", kPatience);
  ASSERT_TRUE(listening) << server.out() << server.err();
  std::uint16_t port = 0;
  const std::string_view digits = std::string_view(*listening).substr(listening->rfind(' ') + 1);
  ASSERT_EQ(std::from_chars(digits.data(), digits.data() + digits.size(), port).ec, std::errc());
  ASSERT_TRUE(server.wait_out(fmt::format("map {} loaded in ", map), kPatience)) << server.out() << server.err();
  const net::Address address = net::Address::v4({127, 0, 0, 1}, port);

  // The console runs its lines on the server's own frame: the job starts only once the server has said so.
  int marks = 0;
  const auto set_and_wait = [&](std::string_view name, const std::string& value) {
    const std::string mark = fmt::format("mark-{}", ++marks);
    return server.write_line(fmt::format("set {} {}", name, value)) && server.write_line("echo " + mark) &&
           server.wait_out(mark, kPatience).has_value();
  };
  const auto run_job = [&] {
    DownloadJob job = make_job(dir / "client", "", map, address, net::format_address(address));
    std::jthread worker([job] { download(job); });
    // Reading the server's output as it comes keeps it from blocking on a full pipe.
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    std::optional<DownloadResult> result;
    while (!result && std::chrono::steady_clock::now() < deadline) {
      (void)server.err_line(0ms);
      (void)server.out_line(0ms);
      result = job.result->recv_for(10ms);
    }
    // The outcome as text, so that a failure shows its reason: "done", the job's error, or "no result".
    if (!result) return std::string("no result");
    return *result ? std::string("done") : result->error();
  };

  // Over HTTP.
  EXPECT_EQ(run_job(), "done");
  EXPECT_TRUE(testkit::read_text(dir / "client" / listed) == bytes);
  EXPECT_EQ(web.requests(), std::vector<std::string>{"/files/" + listed});

  // A web address where nothing answers: the file comes from the game server.
  std::filesystem::remove_all(dir / "client/usermaps");
  ASSERT_TRUE(set_and_wait("sv_wwwBaseURL", console_word("http://127.0.0.1:9/files")));
  EXPECT_EQ(run_job(), "done");
  EXPECT_TRUE(testkit::read_text(dir / "client" / listed) == bytes);
  EXPECT_EQ(web.requests().size(), 1u);

  // A server that offers nothing refuses even its list, web address or not.
  std::filesystem::remove_all(dir / "client/usermaps");
  ASSERT_TRUE(set_and_wait("sv_allowDownload", "0"));
  EXPECT_EQ(run_job(), fmt::format("You do not have the map {}, and this server does not allow downloads", map));
  EXPECT_FALSE(std::filesystem::exists(dir / "client" / listed));
  server.write_line("quit");
}

}  // namespace
}  // namespace client::download
