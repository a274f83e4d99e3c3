// The entry with fake modes, in this process: which mode runs, what it prints and writes, its exit code.
#include "client/main/entry.h"

#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/main/command_line.h"
#include "logging/capture.h"
#include "platform/env.h"
#include "platform/registry.h"
#include "testkit/temp_dir.h"

namespace client::main {
namespace {

using Words = std::vector<std::string>;

// An entry whose modes record that they ran and answer as the test says, on a home folder with an install.
struct Entry {
  // The temporary folder serves as the fake home and holds the install, so the paths a test checks
  // lie below it.
  testkit::TempDir home;
  platform::FakeEnvironment env;
  platform::FakeRegistry registry;
  std::vector<std::string> ran;
  std::string out;
  std::string err;
  std::vector<std::string> input_failures;
  SelftestResult audio = devctrl::Json{{"audio", "ok"}};
  SelftestResult fx = devctrl::Json{{"fx", "ok"}};
  // Two kinds of failure fit in here: an unexpected text means there is no report, while a
  // TourReport with failures still carries one.
  std::expected<TourReport, std::string> tour = TourReport{devctrl::Json{{"views", 2}}, {}};
  std::expected<void, std::string> app;
  // Stays empty until the fake application runs, so a test can tell "not started" from "started
  // with these options".
  std::optional<display::ClientOptions> app_options;

  // HOME leads the default log folder into the temporary folder. The main and zone folders make
  // install pass as a game folder, but it is found only when a test names it with --install or
  // VEXA_PATH.
  Entry() {
    env.set("HOME", home.path().string());
    home.mkdir("install/main");
    home.mkdir("install/zone");
  }
  std::string install() const { return (home / "install").string(); }

  // Builds a new host for each call, but its functions write to this object: ran, out and err grow
  // over repeated calls. The answers are read when a mode runs, so a test sets them before the
  // call.
  int operator()(const Words& args) {
    ClientHost host;
    host.env = &env;
    // An empty optional inside a successful result is a prompt closed without a choice, not an
    // error. No dialog opens, and the search for an install ends without one.
    host.install = install::InstallHost{.env = &env, .registry = &registry, .pick_folder = [](std::string_view) {
                                          return std::expected<std::optional<std::filesystem::path>, std::string>(std::nullopt);
                                        }};
    host.write_out = [this](std::string_view text) { out += text; };
    host.write_err = [this](std::string_view text) { err += text; };
    host.modes.input_selftest = [this] {
      ran.push_back("input");
      return input_failures;
    };
    // Records just the last part of the install path, since the temporary folder's name differs
    // from run to run.
    host.modes.audio_selftest = [this](const std::filesystem::path& install, const std::string& map) {
      ran.push_back("audio " + install.filename().string() + " " + map);
      return audio;
    };
    host.modes.fx_selftest = [this](const std::filesystem::path&, const std::string&) {
      ran.push_back("fx");
      return fx;
    };
    host.modes.viewmodel_tour = [this](const std::filesystem::path&, const std::string&, std::size_t views,
                                       const std::optional<std::filesystem::path>&) {
      ran.push_back("tour " + std::to_string(views));
      return tour;
    };
    host.modes.run_app = [this](display::ClientOptions options) {
      ran.push_back("app");
      app_options = std::move(options);
      return app;
    };
    return run_client(args, host);
  }
};

// Several mode options may be given together, yet one mode runs: input goes before audio, and both
// audio and the tour go before fx. The application runs when none is asked for.
TEST(ClientEntry, FirstModeThatApplies) {
  struct Case {
    Words args;
    std::vector<std::string> ran;
  };
  const Case cases[] = {
      {{"--audio-selftest", "--fx-selftest", "--map", "mp_x"}, {"audio install mp_x"}},
      {{"--fx-selftest", "--viewmodel-tour", "2"}, {"tour 2"}},
      {{"--fx-selftest"}, {"fx"}},
      {{"--input-selftest", "--audio-selftest"}, {"input"}},
      {{}, {"app"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    // A fresh entry for each case, because ran would otherwise still hold the mode of the case
    // before.
    Entry run;
    Words args = c.args;
    args.insert(args.end(), {"--install", run.install()});
    EXPECT_EQ(run(args), 0);
    EXPECT_EQ(run.ran, c.ran);
  }
}

// The install comes from the environment here, not from an option. The words "+map" and "mp_x"
// reach the application as the single command "map mp_x", without the plus.
TEST(ClientEntry, ApplicationGetsTheInstallFound) {
  Entry run;
  run.env.set("VEXA_PATH", run.install());
  EXPECT_EQ(run({"+map", "mp_x"}), 0);
  ASSERT_TRUE(run.app_options);
  EXPECT_EQ(run.app_options->install, run.home / "install");
  EXPECT_EQ(run.app_options->plus_commands, Words{"map mp_x"});
  // Logging went to the configuration folder's logs.
  EXPECT_TRUE(std::filesystem::is_directory(run.home / ".config/orvik/logs"));

  // The same entry runs again. The exact comparison of err also shows that the first, successful
  // run wrote nothing there.
  run.app = std::unexpected(std::string("the renderer failed"));
  EXPECT_EQ(run({}), 1);
  EXPECT_EQ(run.err, "the renderer failed\n");
}

// The home folder does hold an install, but neither an option nor the environment points to it, so
// the search fails. The exit code is 1 and no mode starts.
TEST(ClientEntry, WithoutAnInstall) {
  Entry run;
  EXPECT_EQ(run({"--audio-selftest"}), 1);
  EXPECT_TRUE(run.ran.empty());
  EXPECT_TRUE(run.err.starts_with("Quellmark 4 install not found")) << run.err;
  EXPECT_NE(run.err.find("folder prompt: cancelled or unavailable"), std::string::npos);
  EXPECT_NE(run.err.find("Run orvik with --install"), std::string::npos);

  // Neither the input self-test nor the listing looks for one.
  Entry input;
  EXPECT_EQ(input({"--input-selftest"}), 0);
  EXPECT_EQ(input.ran, (std::vector<std::string>{"input"}));
  for (const Words& args : {Words{"--list-display-modes"}, Words{"--list-display-modes", "--json"}}) {
    Entry listing;
    EXPECT_EQ(listing(args), 0);
    EXPECT_EQ(listing.ran, (std::vector<std::string>{"app"}));
    EXPECT_TRUE(listing.app_options->list_display_modes);
  }
}

// Failure texts are joined with "; " on one line after the mode's name. A failed self-test has no
// report, so nothing is printed and no file is written even with --out.
TEST(ClientEntry, SelftestFailuresAndReports) {
  Entry run;
  run.input_failures = {"bind w", "mouse look"};
  EXPECT_EQ(run({"--input-selftest"}), 1);
  EXPECT_EQ(run.err, "input selftest failed: bind w; mouse look\n");

  Entry audio;
  audio.audio = std::unexpected(std::vector<std::string>{"no aliases", "no channels"});
  EXPECT_EQ(audio({"--audio-selftest", "--install", audio.install(), "--out", (audio.home / "out").string()}), 1);
  EXPECT_EQ(audio.err, "audio selftest failed: no aliases; no channels\n");
  EXPECT_TRUE(audio.out.empty());
  EXPECT_FALSE(std::filesystem::exists(audio.home / "out/audio.json"));

  Entry fx;
  // Neither out nor out/deep exists beforehand; the run creates both. The printed report ends with
  // a newline, the one in the file does not.
  EXPECT_EQ(fx({"--fx-selftest", "--install", fx.install(), "--out", (fx.home / "out/deep").string()}), 0);
  EXPECT_EQ(fx.out, "{\n  \"fx\": \"ok\"\n}\n");
  EXPECT_EQ(testkit::read_text(fx.home / "out/deep/fx.json"), "{\n  \"fx\": \"ok\"\n}");
  // --out given: no log folder.
  EXPECT_FALSE(std::filesystem::exists(fx.home / ".config/orvik/logs"));
}

// A tour with failures still prints its report and writes viewmodel.json, and only then ends with
// 1, so the report is there to explain the failure.
TEST(ClientEntry, TourReportIsWrittenBeforeItsFailuresCount) {
  Entry run;
  run.tour = TourReport{devctrl::Json{{"views", 1}}, {"view 0 is black", "view 1 is tinted"}};
  EXPECT_EQ(run({"--viewmodel-tour", "1", "--install", run.install(), "--out", run.home.path().string()}), 1);
  EXPECT_EQ(run.out, "{\n  \"views\": 1\n}\n");
  EXPECT_TRUE(std::filesystem::exists(run.home / "viewmodel.json"));
  EXPECT_EQ(run.err, "viewmodel tour failed: view 0 is black; view 1 is tinted\n");

  // Here the tour itself failed, so there is no report to print, just the error text.
  Entry error;
  error.tour = std::unexpected(std::string("no spawn points"));
  EXPECT_EQ(error({"--viewmodel-tour", "1", "--install", error.install()}), 1);
  EXPECT_EQ(error.err, "viewmodel tour failed: no spawn points\n");
  EXPECT_TRUE(error.out.empty());
}

TEST(ClientEntry, UnwritableOutIsLoggedAndTheReportStillPrinted) {
  Entry run;
  // A regular file in the middle of the path stops the folder from being created even for root,
  // whom permission bits would not stop.
  const std::filesystem::path blocked = run.home.write("blocked", "a file, not a folder");
  // Starts at a value the entry does not return here, so the check for 0 fails if the run never
  // sets it.
  int code = -1;
  const auto events = logging::capture_events(
      [&] { code = run({"--audio-selftest", "--install", run.install(), "--out", (blocked / "out").string()}); });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(run.out, "{\n  \"audio\": \"ok\"\n}\n");
  const auto logged = std::ranges::find(events, std::string("cannot write the selftest report"), &logging::CapturedEvent::message);
  // An assertion that stops the test, because the lines below dereference the iterator.
  ASSERT_NE(logged, events.end());
  EXPECT_EQ(logged->level, logging::Level::Error);
  EXPECT_EQ(logged->target, "orvik");
  EXPECT_EQ(logged->field("dir"), (blocked / "out").string());
  EXPECT_EQ(logged->field("file"), "audio.json");
  // Checked for presence alone, as the text comes from the system and may vary.
  EXPECT_TRUE(logged->field("error"));
}

// A bad command line ends with 2, apart from the 1 of a mode that failed. In "800x" the width is
// fine and the height is empty, hence "bad height".
TEST(ClientEntry, UsageErrorsAndHelp) {
  Entry run;
  EXPECT_EQ(run({"--size", "800x"}), 2);
  EXPECT_EQ(run.err, "error: bad height\n\n" + usage_text() + "\n");
  EXPECT_TRUE(run.out.empty());
  EXPECT_TRUE(run.ran.empty());

  Entry bytes;
  // Arguments count from 1: "--map" is the first, and the second holds the byte 0xff, which never
  // occurs in UTF-8.
  EXPECT_EQ(bytes({"--map", "mp\xff", "x"}), 2);
  EXPECT_TRUE(bytes.err.starts_with("error: argument 2 is not valid UTF-8 text\n\n")) << bytes.err;

  Entry help;
  // Arguments are read from left to right and --help ends the reading, so the unknown --bogus
  // behind it is not reported.
  EXPECT_EQ(help({"--map", "x", "--help", "--bogus"}), 0);
  EXPECT_EQ(help.out, usage_text() + "\n");
  EXPECT_TRUE(help.err.empty());
  EXPECT_FALSE(std::filesystem::exists(help.home / ".config"));
}

}  // namespace
}  // namespace client::main
