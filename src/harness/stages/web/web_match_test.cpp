// What the browser stages share: finding the browser and the browser build, the WebTransport info, the
// local web server's report lines, the browser log's GPU failures, and the web-client and web-match stages
// as far as they go without a browser build on the machine.
#include "harness/stages/web/web_match.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "harness/stages/common/net_server.h"
#include "harness/stages/web/testing/installed_server.h"
#include "harness/stages/web/web_client.h"
#include "server/core/console.h"
#include "server/core/server.h"
#include "testkit/http_server.h"
#include "testkit/install/main_job.h"
#include "testkit/temp_dir.h"
#include <gmock/gmock.h>
#include "harness/stages/common/support.h"
#include <optional>
#include <set>
#include <nlohmann/json.hpp>

namespace harness::web_match {
namespace {

using Json = nlohmann::json;

// Puts a file with mode 0755 under the temp folder, since a plain write gives no promise of an
// execute bit and a program search may ask for one. The script's text is only a shebang line,
// because the searches below are judged by the path they return.
void make_program(const testkit::TempDir& dir, std::string_view rel) {
  const auto path = dir.write(rel, std::string_view("#!/bin/sh\n"));
  ::chmod(path.c_str(), 0755);
}

// Folder b holds both chrome and chromium, while a holds only google-chrome-stable, so the cases
// can tell the order of folders from the order of names. With PATH a:b the answer is
// a/google-chrome-stable: a less preferred name in an earlier folder beats chromium in a later
// one.
TEST(FindChromium, TheVariableThenPathOrderThenNameOrder) {
  testkit::TempDir dir;
  make_program(dir, "a/google-chrome-stable");
  make_program(dir, "b/chrome");
  make_program(dir, "b/chromium");
  dir.mkdir("c/chromium");  // a folder is no browser
  const std::string a = (dir / "a").string();
  const std::string b = (dir / "b").string();
  const std::string c = (dir / "c").string();
  struct Case {
    std::string_view label;
    platform::FakeEnvironment env;
    std::optional<std::filesystem::path> browser;
  };
  // The first case names a file that does not exist and still gets it back, although b on the same
  // PATH holds real programs. A set variable therefore ends the search, and a wrong value shows up
  // only when the browser is started.
  const Case cases[] = {
      {"a set variable is taken unchecked", {{"ORVIK_CHROME", "/no/such/chrome"}, {"PATH", b}}, "/no/such/chrome"},
      {"chromium before chrome in one entry", {{"PATH", b}}, dir / "b" / "chromium"},
      {"an earlier entry wins", {{"PATH", a + ":" + b}}, dir / "a" / "google-chrome-stable"},
      {"a folder of the name is passed over", {{"PATH", c + ":" + b}}, dir / "b" / "chromium"},
      {"nothing on the path", {{"PATH", c}}, std::nullopt},
      {"no path at all", {}, std::nullopt},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.label);
    EXPECT_EQ(find_chromium(test.env), test.browser);
  }
}

// The lookup has no empty result: with python3 in no PATH folder, or with no PATH set, it gives
// the bare name and leaves the finding to whoever starts it. The first case also puts a folder
// that does not exist ahead of the right one, which must be passed over and not end the search.
TEST(FindOnPath, PythonFromThePathElseItsBareName) {
  testkit::TempDir dir;
  make_program(dir, "bin/python3");
  EXPECT_EQ(python_program(platform::FakeEnvironment{{"PATH", "/nonexistent:" + (dir / "bin").string()}}),
            dir / "bin" / "python3");
  EXPECT_EQ(python_program(platform::FakeEnvironment{{"PATH", "/nonexistent"}}), std::filesystem::path("python3"));
  EXPECT_EQ(python_program(platform::FakeEnvironment{}), std::filesystem::path("python3"));
}

// Creates the two files that web_files asks for, serve.py and pkg/orvik_bg.wasm. That check looks
// only at whether they exist, so their contents play no part in it.
void make_web_build(const testkit::TempDir& dir, std::string_view folder) {
  dir.write(std::string(folder) + "/serve.py", std::string_view("print()\n"));
  dir.write(std::string(folder) + "/pkg/orvik_bg.wasm", std::string_view("\0asm"));
}

TEST(FindWebDir, TheVariableAloneElseBesideTheDriverThenTheCurrentFolder) {
  testkit::TempDir dir;
  make_web_build(dir, "bin/web");
  make_web_build(dir, "top/web");
  make_web_build(dir, "here/web");
  // This folder has serve.py but no wasm, so it must count as no build. It serves two cases: named
  // by the variable it gives nothing, and beside the driver it is passed over.
  dir.write("half/web/serve.py", std::string_view(""));
  dir.mkdir("top/build/bin");
  // Neither driver file is ever created; the search has only the path to go by. The deep one lies
  // in top/build/bin, so its build at top/web is found by climbing from bin to build to top.
  const auto driver = dir / "bin" / "orvik-harness";
  const auto deep_driver = dir / "top" / "build" / "bin" / "orvik-harness";
  struct Case {
    std::string_view label;
    platform::FakeEnvironment env;
    std::optional<std::filesystem::path> driver;
    std::optional<std::filesystem::path> found;
  };
  // A set variable shuts out the other places: half/web is incomplete, and the result is none even
  // though bin/web beside the driver is whole. Without the variable, a driver in half falls
  // through to here/web. With no driver path the result is none, although here/web holds a build.
  const Case cases[] = {
      {"a variable without the wasm gives nothing", {{"ORVIK_WEB_DIR", (dir / "half" / "web").string()}}, driver,
       std::nullopt},
      {"a variable with a build", {{"ORVIK_WEB_DIR", (dir / "top" / "web").string()}}, driver, dir / "top" / "web"},
      {"beside the driver before the current folder", {}, driver, dir / "bin" / "web"},
      {"in a folder above the driver's", {}, deep_driver, dir / "top" / "web"},
      {"the current folder last", {}, dir / "half" / "orvik-harness", dir / "here" / "web"},
      {"no driver path", {}, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The current folder is handed in as an argument, so the test need not change the working
    // directory of the whole process.
    EXPECT_EQ(find_web_dir(c.env, c.driver, dir / "here"), c.found);
  }
}

TEST(WebTransportInfo, AddressPortHashAndCanvas) {
  const Json info = Json::parse(R"({"url": "https://127.0.0.1:4433/", "certHashSha256Base64": "ab+c/d="})");
  EXPECT_EQ(info_url(info), "https://127.0.0.1:4433/");
  EXPECT_EQ(cert_hash_param(info), "ab+c/d=");
  // A member of the wrong type is treated like a missing one: a url that is a number gives none
  // instead of a JSON type exception.
  EXPECT_EQ(info_url(Json::parse(R"({"url": 4433})")), std::nullopt);
  EXPECT_EQ(cert_hash_param(Json::parse(R"({})")), std::nullopt);
  // Base64 may hold +, / and =, which have meanings of their own in a query string; a bare + is
  // commonly decoded as a space, which would spoil the hash. The three become %2B, %2F and %3D.
  EXPECT_EQ(query_safe("ab+c/d="), "ab%2Bc%2Fd%3D");

  struct PortCase {
    std::string_view url;
    std::uint16_t port;
  };
  // Port 0 is the answer for no usable port, so callers need no separate error. The slash after
  // the port is optional, a word in its place gives 0, and so does 70000, which is above the 65535
  // a 16-bit port can hold.
  for (const PortCase& c : {PortCase{"https://127.0.0.1:4433/", 4433}, PortCase{"https://127.0.0.1:4433", 4433},
                            PortCase{"https://127.0.0.1:port/", 0}, PortCase{"https://127.0.0.1:70000", 0},
                            PortCase{"no colon", 0}}) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(endpoint_port(c.url), c.port);
  }

  struct SizeCase {
    std::string_view text;
    std::optional<std::pair<double, double>> size;
  };
  // The text must be two numbers around a single x and nothing more. Fractions pass, as in
  // 1280.5x720, while spaces, a missing width, another separator or a third number give none and
  // not a partly read size.
  const SizeCase sizes[] = {{"1280x720", std::pair(1280.0, 720.0)},
                            {"1280.5x720", std::pair(1280.5, 720.0)},
                            {"1280 x 720", std::nullopt},
                            {"x720", std::nullopt},
                            {"1280*720", std::nullopt},
                            {"12x34x56", std::nullopt}};
  for (const SizeCase& c : sizes) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(canvas_size(c.text), c.size);
  }
}

TEST(BrowserLog, TheFirstGpuFailureLineTrimmed) {
  testkit::TempDir dir;
  // Two lines here count as failures, the indented CommandBuffer one and the later device lost
  // one. Only the earlier comes back, without its outer blanks. A log that cannot be found reads
  // the same as a quiet one.
  const auto log = dir.write("browser.log", std::string_view("[1:1] starting\n  [2:2] Invalid CommandBuffer 7  \n"
                                                              "[3:3] device lost\n"));
  EXPECT_EQ(browser_gpu_errors(log), "[2:2] Invalid CommandBuffer 7");
  EXPECT_EQ(browser_gpu_errors(dir.write("quiet.log", std::string_view("all fine\n"))), std::nullopt);
  EXPECT_EQ(browser_gpu_errors(dir / "none.log"), std::nullopt);
}

TEST(ReportReader, OnlyReportLinesPassAndTheChannelClosesAtTheEnd) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  platform::Fd read_end(fds[0]);
  platform::Fd write_end(fds[1]);
  // Of the five lines three pass. The serving line has no prefix, and the bare REPORT lacks the
  // space that belongs to it. The carriage return after the JSON is dropped, REPORT with only its
  // space gives an empty text, and the last line counts although no newline ends it.
  const std::string_view text = "serving on 18090\nREPORT {\"a\": 1}\r\nREPORT \nREPORT\nREPORT last";
  ASSERT_EQ(::write(write_end.get(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
  // The reader stops at the end of the pipe, which comes only once the last write end is closed.
  // Left open, it would make report_reader wait for ever on this same thread.
  write_end.reset();
  // The reader runs to its end before anything is received, so the channel must have room for all
  // the passing lines. Three pass and eight fit.
  util::Channel<std::string> lines(8);
  report_reader(std::move(read_end), lines);
  std::vector<std::string> got;
  while (auto line = lines.recv()) got.push_back(*line);
  EXPECT_EQ(got, (std::vector<std::string>{"{\"a\": 1}", "", "last"}));
}

TEST(WebStages, EachSkipsWithoutItsTools) {
  testkit::TempDir dir;
  const StageCtx with_install{.stage_dir = dir / "stage", .install = dir.path()};
  const StageCtx without_install{.stage_dir = dir / "stage", .install = std::nullopt};
  const WebTools none{};
  const WebTools web_only{.web_dir = dir / "web", .browser = std::nullopt};
  const WebTools both{.web_dir = dir / "web", .browser = dir / "chromium"};
  // The table holds references, so the contexts and tools above must stay alive as named variables
  // until the loop is done.
  struct Case {
    std::string_view label;
    const StageCtx& ctx;
    const WebTools& tools;
    std::string reason;
  };
  const Case cases[] = {
      {"no browser build", with_install, none, std::string(kNoWebBuild)},
      {"no browser", with_install, web_only, std::string(kNoChromium)},
      {"no install", without_install, both, std::string(kNoInstall)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Missing tools are no error: the call succeeds with a report whose status is Skipped and
    // whose reason names what is lacking. Hence the result itself is asserted first.
    const auto client = web_client::run_with(c.ctx, c.tools);
    ASSERT_TRUE(client);
    EXPECT_EQ(client->name, "web-client");
    EXPECT_EQ(client->status, Status::Skipped);
    EXPECT_EQ(client->reason, c.reason);
  }
  // web-match asks for the client program before the install.
  const auto match = run_with(with_install, none);
  ASSERT_TRUE(match);
  EXPECT_EQ(match->name, "web-match");
  EXPECT_EQ(match->reason, std::string(kNoWebBuild));
  // A skip must leave nothing on disk. The check comes last so that it covers the web-client runs
  // above as well as web-match.
  EXPECT_FALSE(std::filesystem::exists(dir / "stage"));
}

TEST(WebClientStage, EachBackEndsOutcome) {
  testkit::TempDir dir;
  const auto quiet_log = dir.write("quiet.log", std::string_view("fine\n"));
  const auto lost_log = dir.write("lost.log", std::string_view("x\n GPU process: device lost \n"));
  // The overlay mixes JSON numbers with numbers written as text, such as 900 beside "4.5" and
  // "12". The metrics checked below must come out as numbers from both forms.
  const Json drew = Json::parse(R"js({"adapter": {"vendor": "swiftshader"}, "overlay": {
      "load, play click to first frame (ms)": 900, "CPU ms/frame (last 60)": "4.5", "wasm memory MiB": 64,
      "surfaces drawn": "12", "backend": "webgl2"}})js");
  {
    // The report starts as Failed, so the Passed seen below can only have been set by
    // record_backend. The same report then goes through two more calls, since later back ends add
    // to or overturn what earlier ones left.
    StageReport report = StageReport::make("web-client", Status::Failed);
    EXPECT_EQ(web_client::record_backend(report, "webgl", drew, quiet_log), web_client::Next::Go);
    EXPECT_EQ(report.status, Status::Passed);
    EXPECT_EQ(report.metrics.at("webgl_load_ms"), 900);
    EXPECT_EQ(report.metrics.at("webgl_cpu_ms"), 4.5);
    EXPECT_EQ(report.metrics.at("webgl_surfaces"), 12);
    EXPECT_EQ(report.notes, (std::vector<std::string>{"webgl requestAdapter: {\"vendor\":\"swiftshader\"}",
                                                      "webgl: \"webgl2\""}));
    // A WebGPU run without an adapter adds its notes and nothing else; the WebGL2 verdict stands.
    const Json unavailable = Json::parse(R"({"adapter": null, "unavailable": true})");
    // The log passed here does contain a device lost line, yet the verdict stays Passed: without
    // an adapter there was no WebGPU device to judge, so the log must not count against the run.
    EXPECT_EQ(web_client::record_backend(report, "webgpu", unavailable, lost_log), web_client::Next::Go);
    EXPECT_EQ(report.status, Status::Passed);
    EXPECT_FALSE(report.metrics.contains("webgpu_surfaces"));
    EXPECT_EQ(report.notes.back(), "webgpu: requestAdapter returned no adapter");
    // A WebGPU device that failed in the browser's log fails the stage even after WebGL2 passed.
    EXPECT_EQ(web_client::record_backend(report, "webgpu", drew, lost_log), web_client::Next::Stop);
    EXPECT_EQ(report.status, Status::Failed);
    EXPECT_EQ(report.reason, "the WebGPU device failed: GPU process: device lost");
  }
  // Zero surfaces and an unreadable count both leave the stage Failed, but the answer is still Go,
  // so one back end that drew nothing does not keep the next from being tried.
  for (const std::string_view surfaces : {"0", "n/a"}) {
    SCOPED_TRACE(surfaces);
    StageReport report = StageReport::make("web-client", Status::Failed);
    Json none = drew;
    none["overlay"]["surfaces drawn"] = surfaces;
    EXPECT_EQ(web_client::record_backend(report, "webgl", none, quiet_log), web_client::Next::Go);
    EXPECT_EQ(report.status, Status::Failed);
    // Text that is no number is stored as NaN and not left out, so the metric is present either
    // way; at() would throw if it were missing.
    EXPECT_EQ(std::isnan(report.metrics.at("webgl_surfaces")), surfaces == "n/a");
  }
  StageReport report = StageReport::make("web-client", Status::Failed);
  // A probe that gave no result at all is different from one that drew nothing: it ends the stage,
  // its error text becomes the reason as it stands, and no metric is written.
  EXPECT_EQ(web_client::record_backend(report, "webgl", std::unexpected(std::string("a browser adapter probe failed")), quiet_log),
            web_client::Next::Stop);
  EXPECT_EQ(report.reason, std::string("a browser adapter probe failed"));
  EXPECT_TRUE(report.metrics.empty());
}

TEST(PageControl, AnswersAreTakenApartAndJudged) {
  // The head must be closed by a blank line before anything else is looked at. Even a good status
  // line is refused without it, and the error quotes what did arrive.
  EXPECT_EQ(split_http_answer("HTTP/1.1 200 OK").error(), "no HTTP response: HTTP/1.1 200 OK");
  EXPECT_EQ(split_http_answer("garbage\r\nX: y\r\n\r\nbody").error(), "bad HTTP status line: garbage\r\nX: y");
  const auto split = split_http_answer("HTTP/1.1 404 Not Found\r\nX: y\r\n\r\n nope \n");
  ASSERT_TRUE(split);
  EXPECT_EQ(split->status, 404);
  // Splitting keeps the body byte for byte, blanks included. The trimming happens in
  // judge_page_reply, which is why its message below ends in a plain nope.
  EXPECT_EQ(split->body, " nope \n");
  const Json wait = "wait";
  EXPECT_EQ(judge_page_reply(wait, *split).error(), "\"wait\" -> HTTP 404: nope");
  // A reply can fail in stages: first by its HTTP status, then by not being JSON, then by ok being
  // false. In the last case the page's own error text is used if it sent one, otherwise a fixed
  // phrase, and the command is quoted in front so the log shows which request it was.
  EXPECT_EQ(judge_page_reply(wait, {.status = 200, .body = R"({"ok": false})"}).error(), "\"wait\": the request failed");
  EXPECT_EQ(judge_page_reply(wait, {.status = 200, .body = R"({"ok": false, "error": "timeout"})"}).error(),
            "\"wait\": timeout");
  EXPECT_TRUE(judge_page_reply(wait, {.status = 200, .body = "not json"}).error().starts_with("bad reply not json: "));
  EXPECT_EQ(judge_page_reply(wait, {.status = 200, .body = R"( {"ok": true, "n": 1} )"}).value(), Json({{"ok", true}, {"n", 1}}));
}

TEST(PageControl, RequestsArePostedWithTheirNumberAndAFailedWaitIsRetriedUntilItsLimit) {
  testkit::HttpServer web;
  web.answer("/control", testkit::HttpAnswer(R"({"ok": true, "client": {"frames": 3}})"));
  int pumps = 0;
  const platform::SteppingClock clock(std::chrono::seconds(1));
  PageControl page(web.port(), [&] { ++pumps; }, clock);
  EXPECT_EQ(page.state("client").value(), Json({{"frames", 3}}));
  // The reply has a client member but no server one. An absent part gives a null JSON value, not
  // an error, so a caller must be ready for null.
  EXPECT_EQ(page.state("server").value(), Json());
  EXPECT_EQ(page.requests(), 2u);
  // The pump callback has to run while requests are out, so that the caller's own work goes on
  // during them. Only a lower bound is checked, as the number of rounds depends on timing.
  EXPECT_GE(pumps, 2);

  testkit::HttpServer refusing;
  refusing.answer("/control", testkit::HttpAnswer(R"({"ok": false})"));
  PageControl waiting(refusing.port(), [] {}, clock);
  // A refusal does not end a wait at once. When the limit is reached, the caller's sentence, the
  // limit and the last refusal are joined into one error, so the text tells both what was awaited
  // and why it did not come.
  const auto waited = waiting.wait({{"client.frames", {{"ge", 1}}}}, "the page never drew a frame", std::chrono::seconds(4));
  ASSERT_FALSE(waited);
  EXPECT_EQ(waited.error(), "the page never drew a frame within 4 s: \"wait\": the request failed");
  EXPECT_GE(waiting.requests(), 1u);
  EXPECT_EQ(refusing.requests().front(), "/control");
}

TEST(BrowserVisit, TheFirstJsonLineIsThePageReportAndBotsAreNoPeople) {
  testkit::TempDir dir;
  auto made = web_testing::installed_server(dir);
  ASSERT_TRUE(made.has_value()) << made.error();
  server::Server& server = **made;
  ASSERT_EQ(server::exec_text(server, "map mp_ruins"), std::nullopt);
  ASSERT_EQ(server::exec_text(server, "bots 2"), std::nullopt);
  const auto browser = dir.write("browser", std::string_view("#!/bin/sh\nexec sleep 600\n"));
  ::chmod(browser.c_str(), 0755);

  util::Channel<std::string> lines(4);
  // Both lines are queued before the visit begins. The first is not JSON and must be passed over;
  // the second has blanks around it and must still parse.
  ASSERT_TRUE(lines.send("ready"));
  ASSERT_TRUE(lines.send(R"( {"overlay": {"frames": 3}} )"));
  const auto run = launch_browser(dir / "browser", "http://localhost/", dir / "profile", lines, server);
  ASSERT_TRUE(run) << run.error().text();
  ASSERT_TRUE(run->page_report);
  EXPECT_EQ(*run->page_report, Json({{"overlay", {{"frames", 3}}}}));
  // The two bots are in the game, yet both client counts stay at 0 and no first spawn is noted.
  // Counting them would make it look as if the page had joined.
  EXPECT_EQ(run->peak_clients, 0u);
  EXPECT_EQ(run->final_clients, 0u);
  EXPECT_FALSE(run->first_spawn_ms);
  EXPECT_TRUE(run->server_net);

  const auto missing = launch_browser(dir / "no-browser", "http://localhost/", dir / "profile", lines, server);
  ASSERT_FALSE(missing);
  // A program that cannot be started is reported with its path and the system's text, here the one
  // for ENOENT.
  EXPECT_EQ(missing.error().text(), fmt::format("cannot start {}: No such file or directory", (dir / "no-browser").string()));
}

// A newline ends a line and does not begin another: "a\nb\n" and "a\nb" both give a and b, and an
// empty text gives no lines. Blank lines in between are kept, so an empty argument would show up
// in a comparison.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return lines;
}

// A stand-in browser that writes its arguments, one a line, beside itself and ends.
std::filesystem::path arguments_browser(const testkit::TempDir& dir) {
  // Quoting "$@" keeps an argument with blanks in one piece, which the host rule among the
  // switches needs. Each start overwrites args.txt, so a reader sees the latest start only.
  const auto browser = dir.write(
      "browser", std::string_view(fmt::format("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '{}'\n", (dir / "args.txt").string())));
  ::chmod(browser.c_str(), 0755);
  return browser;
}

// Every start has the loopback-only host rule, and the one address it is handed is the page's the stage built.
TEST(BrowserStart, EveryStartIsKeptToTheLoopbackAndHandedOnlyTheStagesAddress) {
  // In Chromium's rule syntax the MAP part makes every host name fail to resolve, and the two
  // EXCLUDE parts let the loopback names through. The text is compared whole, so a changed
  // exclusion fails here.
  EXPECT_NE(std::ranges::find(kBrowserSwitches, "--host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE 127.0.0.1 , EXCLUDE localhost"),
            kBrowserSwitches.end());
  testkit::TempDir dir;
  const auto browser = arguments_browser(dir);
  const std::string page = "http://localhost:18092/?dev-install=/install&autostart";
  const std::string args[] = {"--user-data-dir=/tmp/profile", page};
  auto started = start_browser(browser, args);
  ASSERT_TRUE(started) << started.error().text();
  // The argument file is complete only after the script has ended, so the exit must come before
  // the read.
  ASSERT_TRUE(started->wait_exit());
  std::vector<std::string> expected(kBrowserSwitches.begin(), kBrowserSwitches.end());
  // Chromium refuses to run as root with its sandbox on, so the extra switch is expected for root
  // alone. Its place matters in the comparison: after the fixed switches and before the caller's
  // arguments.
  if (::geteuid() == 0) expected.emplace_back(kNoSandbox);
  expected.insert(expected.end(), std::begin(args), std::end(args));
  EXPECT_EQ(lines_of(testkit::read_text(dir / "args.txt")), expected);

  // A visit hands the browser its profile and the address, and nothing else that is not a switch.
  auto made = web_testing::installed_server(dir);
  ASSERT_TRUE(made.has_value()) << made.error();
  util::Channel<std::string> lines(2);
  ASSERT_TRUE(lines.send("{}"));
  const auto run = launch_browser(browser, page, dir / "profile", lines, **made);
  ASSERT_TRUE(run) << run.error().text();
  const std::vector<std::string> visit = lines_of(testkit::read_text(dir / "args.txt"));
  ASSERT_FALSE(visit.empty());
  // Only the front part is compared, because the arguments that belong to this visit follow the
  // fixed switches.
  EXPECT_TRUE(std::ranges::equal(std::span(visit).first(kBrowserSwitches.size()), kBrowserSwitches));
  std::vector<std::string> not_switches;
  for (const std::string& arg : visit) {
    // Chromium takes an argument without leading dashes as something to open. The page address
    // must be the only such argument, and the last.
    if (!arg.starts_with("--")) not_switches.push_back(arg);
  }
  EXPECT_EQ(not_switches, std::vector<std::string>{page});
  EXPECT_EQ(visit.back(), page);
}

// The control poster's thread body: its answer or its error over the channel, which it then closes.
TEST(PageControl, ThePosterSendsTheAnswerOrTheErrorAndCloses) {
  testkit::HttpServer web;
  web.answer("/control", testkit::HttpAnswer(R"({"ok": true})"));
  util::Channel<std::expected<std::string, std::string>> answers(1);
  // The temporary thread is joined on the spot, so the result is already in the channel when it is
  // received. Room for one entry is enough for the poster to finish without a receiver.
  std::jthread([&] { post_control(R"({"cmd": "state"})", answers, web.port()); }).join();
  auto answer = answers.recv();
  ASSERT_TRUE(answer && *answer) << (answer ? answer->error() : "nothing sent");
  EXPECT_TRUE((*answer)->starts_with("HTTP/1.")) << **answer;
  EXPECT_TRUE(split_http_answer(**answer).value().body.contains(R"({"ok": true})")) << **answer;
  EXPECT_EQ(web.requests(), std::vector<std::string>{"/control"});
  EXPECT_FALSE(answers.recv()) << "the channel is closed after the answer";

  // Nobody at the port: the system's text, and the channel closed all the same.
  const std::uint16_t closed_port = [] {
    // The server takes a port and gives it up when the lambda returns, which yields a number that
    // was just in use and now has no listener. A fixed number might belong to some other program
    // on the machine.
    testkit::HttpServer gone;
    return gone.port();
  }();
  util::Channel<std::expected<std::string, std::string>> refused(1);
  std::jthread([&] { post_control("{}", refused, closed_port); }).join();
  auto error = refused.recv();
  ASSERT_TRUE(error);
  ASSERT_FALSE(*error);
  EXPECT_EQ(error->error(), "Connection refused");
  EXPECT_FALSE(refused.recv());
}

TEST(PageControl, TheGameplayHudOfBothClients) {
  // The first list is the native client's, the second the browser's. Each must hold 81, 119 and
  // 159; order does not matter and the extra 5 is ignored. The native list is judged first, so the
  // next line names only its missing 81 although the browser's is empty.
  EXPECT_EQ(parity_hud_gap({119, 81, 159, 5}, {159, 119, 81}), std::nullopt);
  EXPECT_EQ(parity_hud_gap({119, 159}, {}), "native parity HUD lacks gameplay ownerdraws [81]");
  EXPECT_EQ(parity_hud_gap({119, 81, 159}, {81}), "browser parity HUD lacks gameplay ownerdraws [119, 159]");
}

}  // namespace
}  // namespace harness::web_match

namespace harness {
namespace {

using ::testing::ElementsAre;

TEST(StageHelpers, SetWordsAndTheBrowserBuild) {
  const std::vector<std::pair<std::string, std::string>> cvars = {{"net_port", "0"}, {"g_gametype", "war"}};
  // Each pair turns into three separate words, and the pairs keep their order. The value is a word
  // of its own, so no quoting is involved.
  EXPECT_THAT(stages::set_words(cvars), ElementsAre("+set", "net_port", "0", "+set", "g_gametype", "war"));
  EXPECT_TRUE(stages::set_words({}).empty());
  EXPECT_EQ(web_match::no_engine_command("vid_restart"), "no engine command vid_restart");

  testkit::TempDir dir;
  // The folder is tested at each step of being filled: empty, with serve.py only, then with the
  // wasm too. Only the last is a build, and a folder that does not exist is a plain no.
  EXPECT_FALSE(web_match::web_files(dir.path()));
  dir.write("serve.py", "");
  EXPECT_FALSE(web_match::web_files(dir.path()));
  dir.write("pkg/orvik_bg.wasm", "");
  EXPECT_TRUE(web_match::web_files(dir.path()));
  EXPECT_FALSE(web_match::web_files(dir / "missing"));
}

}  // namespace
}  // namespace harness

namespace harness::selection_helpers {
namespace {

using nlohmann::json;
using Texts = std::vector<std::string>;

TEST(SelectionHelpers, MissingValuesAreThoseTheSetLacks) {
  const std::vector<std::int64_t> list = {3, 1, 4, 1, 5, -9};
  // The result keeps the order of the list, not a sorted one. From 3, 1, 4, 1, 5, -9 the set 1, 5
  // removes both ones and the five, leaving 3, 4, -9. Against an empty set the repeated 1 stays
  // twice.
  EXPECT_EQ(web_match::missing_values(list, {1, 5}), (std::vector<std::int64_t>{3, 4, -9}));
  EXPECT_EQ(web_match::missing_values(list, {}), list);
  EXPECT_TRUE(web_match::missing_values({}, {1}).empty());
}

TEST(SelectionHelpers, BrowserGpuErrorsFindTheFirstFailureLine) {
  const testkit::TempDir dir;
  struct Case {
    std::string_view name;
    std::string_view log;
    std::optional<std::string> found;
  };
  // The search is case-sensitive: Device Lost and a lower-case shared image message match nothing,
  // although similar words in the logs' usual spelling do. The first case also shows that a
  // carriage return is trimmed along with the blanks.
  const Case cases[] = {
      {"first of two", "start\n  [gpu] Invalid CommandBuffer 3 \r\nGPU device lost\n", "[gpu] Invalid CommandBuffer 3"},
      {"case as written", "Device Lost\nunable to create shared image\n", std::nullopt},
      {"factory", "x Could not find SharedImageBackingFactory y", "x Could not find SharedImageBackingFactory y"},
      {"clean log", "all good\n", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(web_match::browser_gpu_errors(dir.write("chrome.log", c.log)), c.found);
  }
  EXPECT_EQ(web_match::browser_gpu_errors(dir / "missing.log"), std::nullopt);
}

}  // namespace
}  // namespace harness::selection_helpers
