/*
 * Checks that LiveParts reports what is plugged into it, and reports nothing again once that is
 * taken away. Most of the tests share a fixture with a real input state and routing, change the
 * plain shell, frame or netplay objects in place and read the answers back as JSON or probe text.
 * One test makes and loses a real GPU device, and is skipped where there is none. The last one
 * drives the App's request handler with protocol lines, so parsing, answering and reply writing
 * are covered together.
 */
#include "client/app/client_parts.h"

#include <gtest/gtest.h>

#include <utility>

#include <fmt/format.h>

#include "client/app/testing/frame_fixture.h"
#include "client/input/cvar.h"
#include "client/input/dispatch.h"
#include "client/input/events.h"
#include "client/netplay/testing/frame_fakes.h"
#include "client/shell/server_events.h"
#include "devctrl/protocol.h"
#include "testkit/gpu/gpu.h"

namespace app {
namespace {

using devctrl::Json;

// `input` and `routing` are declared before `parts`, which keeps references to both; members are
// built in this order and destroyed in reverse, so the references hold for the whole life of
// `parts`.
struct LivePartsFixture : ::testing::Test {
  // The input state needs a dispatcher before a test can run command lines such as `set` through
  // exec_text.
  LivePartsFixture() { input.commands = &input::shared_dispatcher(); }
  input::InputState input = input::new_state();
  Routing routing;
  LiveParts parts{ClientModules{.input = input, .routing = routing}};
};

TEST_F(LivePartsFixture, WithoutTheirModulesSectionsAreNull) {
  EXPECT_FALSE(parts.menus_up());
  EXPECT_EQ(parts.menu_section(), nullptr);
  EXPECT_EQ(parts.hud_section(), nullptr);
  EXPECT_EQ(parts.voice_section(), nullptr);
  EXPECT_FALSE(parts.console());
  EXPECT_FALSE(parts.surfaces_drawn());
  EXPECT_FALSE(parts.distortion_drawn());
  EXPECT_EQ(parts.gpu_description(), nullptr);
  EXPECT_EQ(parts.game(), nullptr);
  // Rendering is the exception among the sections: without any failure record it is still an
  // object, with empty lists, because an empty record takes the place of the missing one.
  EXPECT_EQ(parts.render_section(), Json::parse(R"({"image_failures": [], "material_failures": {}})"));
  const host::ProbeFacts facts = parts.probe_facts();
  EXPECT_FALSE(facts.game);
  EXPECT_FALSE(facts.menus);
  parts.mark_device_lost();  // no context: nothing to mark
}

TEST_F(LivePartsFixture, ShellGivesMenusConsoleAndHud) {
  shell::Shell shell;
  shell.game.dead = true;
  shell.game.gametype = "war";
  shell.game.hud_time = 1000;
  // One line before and one after the HUD time of 1000, so the feed flag has to come from the
  // second.
  shell.game.feed_expiry[2] = {900, 1200};
  shell::PlayerRow row;
  row.client = 3;
  shell.game.player_rows = {row};
  // Indexed by client number: client 3 is on team 2, which gives the score row [3, 2] below.
  shell.player_teams = {0, 0, 0, 2};
  shell.own_client = 3;
  shell.server_rows.resize(2);
  parts.set_shell(&shell);

  ASSERT_TRUE(parts.menus_up());
  const Json menu = parts.menu_section();
  EXPECT_EQ(menu["open"], Json::array());
  // The shell is up but no menu is open, so the section exists and just its focus is null.
  EXPECT_EQ(menu["focused"], nullptr);
  EXPECT_EQ(menu["server_rows"], 2);
  EXPECT_EQ(menu["build"], nullptr);

  const Json hud = parts.hud_section();
  EXPECT_TRUE(hud["dead"].get<bool>());
  EXPECT_EQ(hud["gametype"], "war");
  EXPECT_TRUE(hud["live"]["feed"].get<bool>()) << "one line ends after the HUD time";
  EXPECT_EQ(hud["live"]["score_rows"], Json::parse("[[3, 2]]"));
  EXPECT_EQ(hud["live"]["own"], 3);
  EXPECT_EQ(hud["report"], nullptr) << "no HUD state plugged in";

  auto console = parts.console();
  ASSERT_TRUE(console);
  EXPECT_FALSE(console->open);
  // `parts` refers to this same routing object, so the change shows without plugging anything in
  // again.
  routing.text_target = kTextConsole;
  EXPECT_TRUE(parts.console()->open);

  ASSERT_TRUE(parts.probe_facts().menus);
  // set_shell was called without frame fields, so the 2D switch still has its default.
  EXPECT_EQ(probe_value(parts.probe_facts(), "hud2d"), "0") << "no paint has drawn the 2D layer yet";
  // Clearing the shell clears its frame fields too, so both the sections and the menu probes go.
  parts.set_shell(nullptr);
  EXPECT_EQ(parts.menu_section(), nullptr);
  EXPECT_FALSE(parts.probe_facts().menus);
}

// The console and either chat field take the typed text, and each is reported as an open console.
TEST_F(LivePartsFixture, TheChatFieldsCountAsAnOpenConsole) {
  shell::Shell shell;
  parts.set_shell(&shell);
  const std::pair<std::uint8_t, bool> cases[] = {
      {kTextGame, false}, {kTextConsole, true}, {kTextPublicChat, true}, {kTextTeamChat, true}};
  for (const auto& [target, open] : cases) {
    // The cast makes a failure print the target as a number; a std::uint8_t would be streamed as a
    // character.
    SCOPED_TRACE(static_cast<int>(target));
    routing.text_target = target;
    ASSERT_TRUE(parts.console());
    EXPECT_EQ(parts.console()->open, open);
  }
  parts.set_shell(nullptr);
}

// The menus' probes read the shell and what its last paint kept: the overlay's line, the 2D switch, the
// subtitle window against the shell's clock, the centre-print time and the crosshair.
TEST_F(LivePartsFixture, MenuProbesReadTheShellAndItsLastPaint) {
  shell::Shell shell;
  shell::FrameFields frame;
  shell.clock_ms = 5000;
  shell.centre_print_ms = 1500;
  frame.draw_2d = false;
  frame.debug_overlay = "(58-62, 1) 60 FPS";
  parts.set_shell(&shell, &frame);
  // Asks for fresh facts on each call, so edits to the shell and frame between the checks are
  // seen.
  const auto probe = [&](std::string_view name) { return probe_value(parts.probe_facts(), name); };
  EXPECT_EQ(probe("hud2d"), "0");
  // "fps" tells whether an overlay line exists, and "fpstext" gives the line itself; both change
  // when the line is reset further down.
  EXPECT_EQ(probe("fps"), "1");
  EXPECT_EQ(probe("fpstext"), "(58-62, 1) 60 FPS");
  EXPECT_EQ(probe("centertime"), "1500");
  EXPECT_EQ(probe("subtitle"), "0");
  EXPECT_EQ(probe("crosshair_alpha"), std::nullopt) << "no game in progress";

  auto& subtitles = shell.hud_view.feeds.windows[shell::kSubtitleWindow];
  // Expires exactly at clock_ms, the edge of the strict comparison.
  subtitles.push_back({.pieces = {}, .added = 1000, .expires = 5000});
  EXPECT_EQ(probe("subtitle"), "0") << "ended at the shell's clock";
  // The ended line stays in the window, so this also shows that one live line is enough whatever
  // stands before it.
  subtitles.push_back({.pieces = {}, .added = 4000, .expires = 5001});
  EXPECT_EQ(probe("subtitle"), "1");
  frame.debug_overlay.reset();
  EXPECT_EQ(probe("fps"), "0");
  EXPECT_EQ(probe("fpstext"), "");

  // The crosshair's alpha is the layout's: the minimum wins over a lower faded alpha; hidden is hidden.
  hud::ReticleState& reticle = shell.hud_view.reticle;
  reticle.projection_scale = 1;
  reticle.base_alpha = 0;
  reticle.minimum_alpha = 0.75f;
  auto made = netplay::testing::make_netplay();
  ASSERT_TRUE(made->netplay);
  // The crosshair probe has a value only during a game: the same shell gave none above, before
  // this call.
  parts.set_game(made->netplay.get(), &made->services);
  EXPECT_EQ(probe("crosshair_alpha"), "0.75");
  // The value menu_probes takes as hidden. The probe then says so in words, although the minimum
  // alpha is still 0.75.
  reticle.visibility = 2;
  EXPECT_EQ(probe("crosshair_alpha"), "hidden");
}

// The App's own lines (control echoes, listen-server output, screenshot notes) and the shell's are one store:
// the console the player reads is the one the state document shows.
TEST_F(LivePartsFixture, TheAppPrintsIntoTheShellsConsole) {
  // No shell is attached yet, so the line is kept in the routing's own store until attach_console
  // moves it.
  append_console_line(routing, "] before the menus");
  shell::Shell shell;
  // Printed before the attach, so it comes first in the list below: the lines kept by the App are
  // added behind what the shell already holds.
  shell::print_console(shell, "from the shell");
  parts.set_shell(&shell);
  attach_console(routing, &shell);
  EXPECT_TRUE(routing.console_lines.empty()) << "what the App kept moved into the shell";
  append_console_line(routing, "Wrote screenshots/shot0000.tga");
  ASSERT_TRUE(parts.console());
  EXPECT_EQ(parts.console()->lines, (std::vector<std::string>{"from the shell", "] before the menus",
                                                              "Wrote screenshots/shot0000.tga"}));
  EXPECT_EQ(parts.console()->lines, shell.console_lines);

  // The count stays at 3 in the check that follows, so the line is held back from the shell's
  // store.
  routing.console_print_off = true;
  append_console_line(routing, "quiet");
  EXPECT_EQ(shell.console_lines.size(), 3u) << "cl_noprint holds the App's lines back too";
  // After detaching, lines go to the routing's own store again. It holds just the new one, since
  // the earlier lines stayed with the shell.
  attach_console(routing, nullptr);
  routing.console_print_off = false;
  append_console_line(routing, "no menus");
  EXPECT_EQ(routing.console_lines, (std::deque<std::string>{"no menus"}));
}

TEST_F(LivePartsFixture, ExecRunsTheLineAsTyped) {
  // `set` needs no shell; the input state's dispatcher runs it at once.
  parts.exec_text("set cg_test 5");
  EXPECT_EQ(input::cvar::get(input.dvars, "cg_test"), "5");
  // Without menus a shell word is handed on as a line, since no shell is there to run it.
  parts.exec_text("setfromdvar copy cg_test");
  EXPECT_EQ(input::cvar::get(input.dvars, "copy"), std::nullopt);
  EXPECT_EQ(input.forward_queue.back(), "setfromdvar copy cg_test");

  // With menus the shell's dispatcher runs it, and behind a pending wait the line waits its turn.
  shell::Shell shell;
  parts.set_shell(&shell);
  // The same line that was forwarded above now runs: the shell copies the value 5 of cg_test into
  // `copy`.
  parts.exec_text("setfromdvar copy cg_test");
  EXPECT_EQ(input::cvar::get(input.dvars, "copy"), "5");
  // A pending wait makes the next line queue, so cg_test still reads 5 after `set cg_test 6`.
  input.wait = 1;
  parts.exec_text("set cg_test 6");
  EXPECT_EQ(input::cvar::get(input.dvars, "cg_test"), "5");
  ASSERT_EQ(input.pending.size(), 1u);
  // The queued line keeps its origin, so it still counts as a control command when its turn comes.
  EXPECT_EQ(input.pending.front().origin, input::CommandOrigin::Control);
}

TEST_F(LivePartsFixture, GameComesAndGoes) {
  // `made` owns the netplay and its services, and `parts` is given only their addresses, so `made`
  // has to live until the game is cleared.
  auto made = netplay::testing::make_netplay();
  ASSERT_TRUE(made->netplay);
  parts.set_game(made->netplay.get(), &made->services);
  ASSERT_NE(parts.game(), nullptr);
  EXPECT_TRUE(parts.game()->query("report").is_object());
  EXPECT_TRUE(parts.probe_facts().game);
  parts.set_game(nullptr, nullptr);
  EXPECT_EQ(parts.game(), nullptr);
}

// The aerial kill-cam camera follows all of its dvars, those the game state's record leaves out too.
TEST_F(LivePartsFixture, TheAerialCameraProbeFollowsItsDvars) {
  auto made = netplay::testing::make_netplay();
  ASSERT_TRUE(made->netplay);
  parts.set_game(made->netplay.get(), &made->services);
  input::cvar::set(input.dvars, "sv_cheats", "1", false);
  // The values all differ, so two swapped dvars would change the text. The expected numbers fit
  // 300 + 40 = 340 for the distance, 340 - 120 = 220, 340 + 200 = 540 and 540 + 500 = 1040 for the
  // blur ranges, with the field of view 60, the near start 20 and the blurs 7 and 5 unchanged.
  for (const auto& [name, value] : {std::pair{"cg_airstrikeKillCamDist", "300"}, {"cg_airstrikeKillCamFov", "60"},
                                    {"cg_airstrikeKillCamCloseZDist", "40"}, {"cg_airstrikeKillCamNearBlurStart", "20"},
                                    {"cg_airstrikeKillCamNearBlurEnd", "120"}, {"cg_airstrikeKillCamFarBlurStart", "200"},
                                    {"cg_airstrikeKillCamFarBlurDist", "500"}, {"cg_airstrikeKillCamNearBlur", "7"},
                                    {"cg_airstrikeKillCamFarBlur", "5"}}) {
    input::cvar::set(input.dvars, name, value, false);
  }
  EXPECT_EQ(probe_value(parts.probe_facts(), "air_camera"), "340 60 20 220 540 1040 7 5");
  parts.set_game(nullptr, nullptr);
}

TEST_F(LivePartsFixture, SurfacesAndVoiceReadTheirSources) {
  const std::vector<std::uint64_t> series{4, 9};
  const bool distortion = true;
  voice::MicCapture mic;
  mic.blocks_sent = 12;
  mic.status_text = "no microphone";
  // These sources have no setter; they are plugged in through modules() and read by pointer at
  // each question.
  parts.modules().surfaces_drawn = &series;
  parts.modules().distortion_drawn = &distortion;
  // Playback stays absent, so this also checks that one voice module is enough for a section.
  parts.modules().microphone = &mic;
  EXPECT_EQ(parts.surfaces_drawn(), 9u);
  EXPECT_TRUE(parts.distortion_drawn());
  const Json voice = parts.voice_section();
  EXPECT_EQ(voice["sent"], 12);
  // The capture has no stream, so it reads as closed although it has sent 12 blocks.
  EXPECT_FALSE(voice["mic_open"].get<bool>());
  EXPECT_EQ(voice["note"], "no microphone");
}

TEST_F(LivePartsFixture, LoseDeviceMarksTheContextLost) {
  if (auto problem = testkit::gpu::unavailable()) GTEST_SKIP() << *problem;
  auto context = testkit::gpu::headless_context();
  ASSERT_TRUE(context);
  // The test keeps its own share of the context, so it can look at the device after `parts` has
  // destroyed it.
  auto shared = std::make_shared<render::gpu::GpuContext>(std::move(*context));
  parts.set_gpu(shared);
  ASSERT_NE(parts.gpu_description(), nullptr);
  EXPECT_FALSE(parts.gpu_description()->name.empty());
  // With no reason recorded beforehand, mark_device_lost goes on to destroy the device; an earlier
  // reason would make it return.
  EXPECT_FALSE(render::gpu::recorded_lost_reason(*shared));
  parts.mark_device_lost();
  EXPECT_EQ(render::gpu::recorded_lost_reason(*shared), kLostOnRequest);
  EXPECT_TRUE(shared->device.is_lost()) << "the device itself is gone, not only marked";
}

// The control host over the live parts and a real netplay that has not connected yet: what a driver's
// script sees of the game before any connection, through the App's own request handler.
TEST(LiveControl, RequestsReachAGameBeforeItConnects) {
  testing::FrameFixture fixture;
  input::InputState input = input::new_state_with_defaults();
  // Uses the App's own routing, so the parts and the request handler see the same console target.
  LiveParts parts{ClientModules{.input = input, .routing = fixture.app.routing}};
  auto made = netplay::testing::make_netplay();
  ASSERT_TRUE(made->netplay);
  parts.set_game(made->netplay.get(), &made->services);
  ControlAnswers answers(parts);
  fixture.app.control_requests = &answers;
  // Sends one protocol line through parsing, the App's handler and the reply writer, then reads
  // the written text back. A request that the handler has not answered yet gives the string
  // "pending".
  auto ask = [&](std::string_view line, std::uint64_t seq) -> Json {
    auto parsed = devctrl::protocol::parse_request(line, 1, seq);
    EXPECT_TRUE(parsed) << line;
    const auto reply = fixture.app.handle(*parsed);
    return reply ? Json::parse(devctrl::protocol::write_reply(*reply)) : Json("pending");
  };

  const Json state = ask(R"({"cmd":"state","what":"net","id":1})", 1);
  EXPECT_EQ(state["net"]["connected"], false);
  for (const char* empty : {"refused", "dropped", "motd"}) EXPECT_EQ(state["net"][empty], nullptr) << empty;
  EXPECT_EQ(ask(R"({"cmd":"state","what":"entities","id":2})", 2)["entities"], Json::parse(R"({"count":0,"list":[]})"));
  for (const char* none : {"scoreboard", "player"}) {
    EXPECT_EQ(ask(fmt::format(R"({{"cmd":"state","what":"{}","id":3}})", none), 3)[none], nullptr) << none;
  }

  // Both conditions already hold, so the wait is answered in the same call with 0 ms, not left
  // pending.
  const Json waited = ask(R"({"cmd":"wait","id":4,"state":{"entities.count":0,"net.connected":false}})", 4);
  EXPECT_EQ(waited["ok"], true);
  EXPECT_EQ(waited["waited_ms"], 0);
  EXPECT_EQ(waited["observed"], Json::parse(R"({"entities.count":0,"net.connected":false})"));

  // Both expectations fail: there is no connection, and with no player the origin is observed as
  // null. The error is the two mismatch texts joined by "; ".
  const Json asserted = ask(R"({"cmd":"assert","id":5,"expect":{"net.connected":true,"player.origin":[0,0,0]}})", 5);
  EXPECT_EQ(asserted["ok"], false);
  ASSERT_EQ(asserted["mismatches"].size(), 2u);
  EXPECT_EQ(asserted["error"], asserted["mismatches"][0].get<std::string>() + "; " +
                                   asserted["mismatches"][1].get<std::string>());
  EXPECT_EQ(asserted["observed"], Json::parse(R"({"net.connected":false,"player.origin":null})"));

  // A named press goes through the same event path as the window's keys: its bind runs when the frame
  // hands the events to the input state.
  input.binds["k"] = "weapnext";
  EXPECT_EQ(ask(R"({"cmd":"key","name":"k","id":6})", 6)["ok"], true);
  // One named press queues two events, yet the bind's command is forwarded once, as the last check
  // shows.
  ASSERT_EQ(fixture.app.input_events.size(), 2u);
  // std::exchange empties the App's queue and returns the old events by value; the loop keeps that
  // temporary alive while it runs.
  for (const input::InputEvent& event : std::exchange(fixture.app.input_events, {})) input::handle_event(input, event);
  EXPECT_EQ(input.forward_queue, (std::vector<std::string>{"weapnext"}));
}

}  // namespace
}  // namespace app
