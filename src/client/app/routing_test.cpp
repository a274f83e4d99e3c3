/*
 * Drives the routing functions with fake steps that log each call as a line of text, so that a
 * test can compare both the receivers and their order. Most tests build a `RouteFixture`, set the
 * shell, menu and target state on it, feed in events or a fired frame, and then check the log, the
 * `Routing` fields and the App's flags. The last test instead sends a request over a real loopback
 * connection and follows it through `poll_control` until the reply arrives.
 */
#include "client/app/routing.h"

#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client/app/testing/connect_fake.h"
#include "client/app/testing/frame_fixture.h"
#include "client/app/testing/route_fake.h"
#include "client/app/testing/record_fake.h"
#include "devctrl/transport.h"
#include "logging/capture.h"
#include "platform/whole_file.h"
#include "testkit/line_client.h"
#include "testkit/temp_dir.h"

namespace app {
namespace {

namespace request = shell::request;
using shell::ScreenshotFormat;
using shell::ShellRequest;

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using input::KeyEvent;
using input::PhysicalKey;

// The defaults describe a fresh press that produced no text; tests override only what they are
// about.
KeyEvent key(PhysicalKey physical, bool pressed = true, bool repeat = false, std::optional<std::string> text = std::nullopt) {
  return KeyEvent{.text = std::move(text), .logical = input::UnidentifiedKey{}, .pressed = pressed, .repeat = repeat, .physical = physical};
}

// Plugs both fakes into the App, since `finish_commands` reaches `connect` through the App and not
// through a parameter.
struct RouteFixture : testing::FrameFixture {
  RouteFixture() {
    app.route_steps = &route;
    app.connect_steps = &connect_steps;
  }
  std::vector<std::string> route_events(std::vector<input::InputEvent> events) {
    // The log is cleared first, so each result covers one `route_input` call, while menu state and
    // the text target carry over between calls.
    route.calls.clear();
    app.input_events = std::move(events);
    route_input(app, route);
    return route.calls;
  }
  testing::FakeRouteSteps route;
  testing::FakeConnectSteps connect_steps;
};

// Covers each starting target with a fresh press, then a repeat and a release, neither of which
// may change anything.
TEST(Routing, TheBackquoteTogglesTheConsoleOncePerPress) {
  struct Case {
    std::uint8_t before;
    input::InputEvent event;
    std::uint8_t after;
  };
  const Case cases[] = {
      {kTextPublicChat, key(PhysicalKey::Backquote), kTextConsole},
      {kTextTeamChat, key(PhysicalKey::Backquote), kTextConsole},
      {kTextGame, key(PhysicalKey::Backquote), kTextConsole},
      {kTextConsole, key(PhysicalKey::Backquote), kTextGame},
      {kTextGame, key(PhysicalKey::Backquote, true, true), kTextGame},
      {kTextConsole, key(PhysicalKey::Backquote, false), kTextConsole},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << int(c.before) << " -> " << int(c.after));
    RouteFixture f;
    f.app.routing.text_target = c.before;
    const auto calls = f.route_events({c.event});
    EXPECT_EQ(f.app.routing.text_target, c.after);
    // Only a switch has a fixed log. The two unchanged cases are ordinary input to the game or the
    // console, so their calls are not compared.
    if (c.before != c.after) {
      EXPECT_THAT(calls, ElementsAre("clear_console_edit", "release_all_keys", "mirror_log_lines"));
    }
  }
  // Without a shell the key goes to the game like any other, and the target stays put.
  RouteFixture bare;
  bare.route.shell = false;
  EXPECT_THAT(bare.route_events({key(PhysicalKey::Backquote)}), ElementsAre("game_input 0"));
  EXPECT_EQ(bare.app.routing.text_target, kTextGame);
}

TEST(Routing, TypedTextGoesToTheConsoleOrIsDropped) {
  RouteFixture f;
  f.app.routing.text_target = kTextConsole;
  // "ab" arrives as the codes 97 and 98, while the release of A yields none. The closing
  // "mirror_log_lines" comes from the command step that follows the events whenever a shell is
  // loaded.
  EXPECT_THAT(f.route_events({input::TextEvent{"ab"}, key(PhysicalKey::KeyA, false)}),
              ElementsAre("console_key 97", "console_key 98", "mirror_log_lines"));

  // The target says console but there is no shell, so the text is lost and does not leak into the
  // game.
  RouteFixture bare;
  bare.route.shell = false;
  bare.app.routing.text_target = kTextConsole;
  EXPECT_THAT(bare.route_events({input::TextEvent{"ab"}}), IsEmpty());
}

// The wheel is offered to the scoreboard first and reaches the game only if refused.
TEST(Routing, TheScoreboardTakesTheWheelFromTheGame) {
  RouteFixture f;
  f.route.open_menus = 1;
  f.route.focus = kScoreboardFocus;
  // 1114128 is 0x110010, `kKeyWheelUp`; one higher is `kKeyWheelDown`.
  EXPECT_THAT(f.route_events({input::WheelEvent{1}}), ElementsAre("scoreboard_key 1114128", "mirror_log_lines"));
  f.route.scoreboard_takes = false;
  // A wheel event is logged as "game_input 4"; keys appear as 0, the cursor as 2 and mouse buttons
  // as 3.
  EXPECT_THAT(f.route_events({input::WheelEvent{-1}}), ElementsAre("scoreboard_key 1114129", "game_input 4", "mirror_log_lines"));
  // No menu open: the wheel is the game's.
  f.route.open_menus = 0;
  EXPECT_THAT(f.route_events({input::WheelEvent{1}}), ElementsAre("game_input 4", "mirror_log_lines"));
}

// With a capture waiting, a usable key, button or wheel movement becomes a bind name and goes no
// further. Without one, the same kinds of event act on the menu.
TEST(Routing, MenuFocusCapturesBindsAndEndsHeldBinds) {
  RouteFixture f;
  f.route.open_menus = 1;
  f.route.capture_waiting = true;
  f.route.scoreboard_takes = false;
  // Escape is never captured: it reaches the menu as a key.
  EXPECT_THAT(f.route_events({key(PhysicalKey::Escape)}), ElementsAre("scoreboard_key 27", "menu_key 27", "mirror_log_lines"));
  EXPECT_THAT(f.route_events({input::WheelEvent{1}}), ElementsAre("capture_bind_key mwheelup", "mirror_log_lines"));
  EXPECT_THAT(f.route_events({input::WheelEvent{-2}}), ElementsAre("capture_bind_key mwheeldown", "mirror_log_lines"));
  EXPECT_THAT(f.route_events({input::MouseButtonEvent{.button = 2, .pressed = true}}),
              ElementsAre("capture_bind_key mouse3", "mirror_log_lines"));
  EXPECT_THAT(f.route_events({key(PhysicalKey::KeyA)}), ElementsAre("capture_bind_key a", "mirror_log_lines"));
  // A repeat is neither captured nor passed to the menu, even though it carries text.
  EXPECT_THAT(f.route_events({key(PhysicalKey::KeyA, true, true, "a")}), ElementsAre("mirror_log_lines")) << "a repeat";

  f.route.capture_waiting = false;
  // Both releases reach the game, and the one of button 0 is marked for the menu as well. No
  // pointer position is known when button 1 is pressed, so no cursor call precedes its code.
  // Button 2 and the mouse motion leave no trace.
  EXPECT_THAT(f.route_events({key(PhysicalKey::KeyW, false), input::MouseButtonEvent{.button = 0, .pressed = false},
                              input::MouseButtonEvent{.button = 1, .pressed = true}, input::CursorPositionEvent{10, 20},
                              input::MouseButtonEvent{.button = 2, .pressed = true}, input::MouseMotionEvent{1, 1}}),
              ElementsAre("game_input 0", "game_input 3", "mark_mouse_release", "scoreboard_key 1114127", "menu_key 1114127",
                          "dispatch_cursor 10,20", "mirror_log_lines"));
}

// A pointer placed while no menu took it (the game had it, or the menu opened later) is where a click
// on a menu lands.
TEST(Routing, AMenuClickLandsWhereThePointerWasPlaced) {
  RouteFixture f;
  f.route.scoreboard_takes = false;
  // No menu is open yet, so the game receives the movement, but the routing remembers the
  // position.
  EXPECT_THAT(f.route_events({input::CursorPositionEvent{439, 294}}), ElementsAre("game_input 2", "mirror_log_lines"));
  f.route.open_menus = 1;
  EXPECT_THAT(f.route_events({input::MouseButtonEvent{.button = 0, .pressed = true}}),
              ElementsAre("dispatch_cursor 439,294", "scoreboard_key 1114126", "menu_key 1114126", "mirror_log_lines"));
  // The position is sent twice: once for the movement itself and once more just before the click.
  EXPECT_THAT(f.route_events({input::CursorPositionEvent{20, 30}, input::MouseButtonEvent{.button = 0, .pressed = true}}),
              ElementsAre("dispatch_cursor 20,30", "dispatch_cursor 20,30", "scoreboard_key 1114126", "menu_key 1114126",
                          "mirror_log_lines"));
}

// Traces the countdown: the first call lowers `frames` from 1 to 0, the second runs the text, and
// the third finds the queue empty.
TEST(Routing, QueuedCommandsWaitWithoutTheShell) {
  RouteFixture f;
  f.route.shell = false;
  f.route.pending = {.text = "echo hi", .wait = true, .frames = 1};
  EXPECT_THAT(f.route_events({}), IsEmpty());
  EXPECT_THAT(f.route_events({}), ElementsAre("run_command echo hi"));
  EXPECT_FALSE(f.route.pending.wait);
  EXPECT_THAT(f.route_events({}), IsEmpty());
}

TEST(Routing, ListenServerItemsKeepTheNewestLines) {
  RouteFixture f;
  f.route.listen = true;
  std::string text;
  for (int i = 0; i < 257; ++i) text += "line " + std::to_string(i) + (i % 2 ? "\r\n" : "\n");
  f.route.listen_items = {{.command = "", .console_text = text}, {.command = "kick bot1; status", .console_text = std::nullopt}};
  // The text item makes no step call because its lines go straight to the App's list; of the
  // command item only the part before the semicolon is routed.
  EXPECT_THAT(f.route_events({}), ElementsAre("mirror_log_lines", "route_unknown_command kick bot1"));
  ASSERT_EQ(f.app.routing.console_lines.size(), kConsoleLineLimit);
  EXPECT_EQ(f.app.routing.console_lines.front(), "line 1");
  EXPECT_EQ(f.app.routing.console_lines.back(), "line 256");

  // With printing off, new text neither joins the list nor pushes an old line out.
  f.app.routing.console_print_off = true;
  f.route.listen_items = {{.command = "", .console_text = "hidden"}};
  f.route_events({});
  EXPECT_EQ(f.app.routing.console_lines.back(), "line 256");
}

// Builds the frame as the bind functions receive it: commands fired once, named buttons held down,
// and the button bits.
input::InputFrame fired_frame(std::vector<std::string> commands, std::vector<std::string> held = {}, std::uint32_t buttons = 0) {
  input::InputFrame frame;
  frame.commands = std::move(commands);
  frame.held_buttons = std::move(held);
  frame.buttons = buttons;
  return frame;
}

// One frame mixes every route a bind text can take. The toggle matches in any case, "exec" runs at
// once, and the restart, the cheat, the screenshot and the unknown word are deferred in the order
// they were fired. "QUIT" and "bind x y" leave nothing behind.
TEST(Routing, BindCommandsOfAGameFrame) {
  RouteFixture f;
  auto frame = fired_frame({"ToggleConsole", "QUIT", "exec game.cfg", "vid_restart; noclip", "bind x y", "screenshotJpeg shot1",
                            "nosuchcommand 1"});
  game_bind_commands(f.app, f.route, f.loop, frame);
  EXPECT_EQ(f.app.routing.text_target, kTextConsole);
  EXPECT_FALSE(f.loop.exited) << "quit is compared exactly";
  EXPECT_THAT(f.route.calls, ElementsAre("clear_console_edit", "release_all_keys", "exec_text exec game.cfg"));
  EXPECT_THAT(f.app.deferred,
              ElementsAre(ShellRequest{request::Command{"vid_restart"}}, ShellRequest{request::Command{"noclip"}},
                          ShellRequest{request::Screenshot{{.name = "shot1", .format = ScreenshotFormat::Jpeg, .silent = false}}},
                          ShellRequest{request::Command{"nosuchcommand 1"}}));

  // The console is still the target from the first frame, so this also shows that commands pass
  // while text is being typed.
  auto quit = fired_frame({"quit"});
  game_bind_commands(f.app, f.route, f.loop, quit);
  EXPECT_TRUE(f.loop.exited);
}

// The four rows follow the branches of the filter. Held names survive only during normal play,
// whereas commands also survive with the console open.
TEST(Routing, WhatTheGameKeepsOfTheBinds) {
  struct Case {
    std::string_view name;
    bool autoplay;
    std::uint8_t target;
    int open_menus;
    bool keeps_commands, keeps_held;
    std::uint32_t buttons;
  };
  // Bit 0x1 is added to the two buttons that autoplay keeps, to show that its mask removes other
  // bits.
  const std::uint32_t all = 0x1 | input::kButtonFrag | input::kButtonSmoke;
  const Case cases[] = {
      {"autoplay", true, kTextGame, 0, false, false, input::kButtonFrag | input::kButtonSmoke},
      {"playing", false, kTextGame, 0, true, true, all},
      {"menu focused", false, kTextGame, 1, false, false, 0},
      {"console open", false, kTextConsole, 0, true, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RouteFixture f;
    f.app.options.autoplay = c.autoplay;
    f.app.routing.text_target = c.target;
    f.route.open_menus = c.open_menus;
    auto frame = fired_frame({"weapnext"}, {"scores"}, all);
    game_bind_commands(f.app, f.route, f.loop, frame);
    EXPECT_EQ(frame.commands.empty(), !c.keeps_commands);
    EXPECT_EQ(frame.held_buttons.empty(), !c.keeps_held);
    EXPECT_EQ(frame.buttons, c.buttons);
  }
}

TEST(Routing, MainMenuScoreboardAndFullscreen) {
  RouteFixture f;
  auto toggle = fired_frame({"togglemenu"});
  // Scoreboard mode does not count as menu focus, so opening it as the main menu must set
  // `keep_pointer_free`.
  f.route.main_menu = "scoreboard";
  game_bind_commands(f.app, f.route, f.loop, toggle);
  EXPECT_THAT(f.route.calls, ElementsAre("open_main_menu scoreboard"));
  EXPECT_TRUE(f.app.keep_pointer_free) << "scoreboard mode leaves the pointer free";

  f.route.calls.clear();
  // The second frame still holds the button and must not open the menu again.
  game_late_bind_commands(f.app, f.route, fired_frame({}, {"scores"}));
  game_late_bind_commands(f.app, f.route, fired_frame({}, {"scores"}));
  // "Scores" does not match "scores", so this frame counts as a release and closes the scoreboard.
  game_late_bind_commands(f.app, f.route, fired_frame({"togglefullscreen"}, {"Scores"}));
  EXPECT_THAT(f.route.calls, ElementsAre("open_menu scoreboard", "close_menu scoreboard"));
  EXPECT_EQ(f.window->fullscreen_toggles, 1);

  f.route.calls.clear();
  // During loading the same command ends the session instead of opening a menu, and the loop keeps
  // running.
  loading_bind_commands(f.route, f.loop, fired_frame({"togglemenu"}));
  EXPECT_THAT(f.route.calls, ElementsAre("end_session"));
  EXPECT_FALSE(f.loop.exited);
  menu_bind_commands(f.app, f.loop, fired_frame({"quit", "togglefullscreen"}));
  EXPECT_TRUE(f.loop.exited);
  EXPECT_EQ(f.window->fullscreen_toggles, 2);
}

// The first row meets every condition for a grab; each later row breaks exactly one of them.
TEST(Routing, ThePointerIsGrabbedOnlyWhilePlaying) {
  struct Case {
    std::string_view name;
    int open_menus;
    bool focused, autoplay, freed;
    bool grabbed;
  };
  const Case cases[] = {
      {"playing", 0, true, false, false, true},
      {"menu focused", 1, true, false, false, false},
      {"window not focused", 0, false, false, false, false},
      {"autoplay", 0, true, true, false, false},
      {"freed by the player", 0, true, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RouteFixture f;
    f.route.open_menus = c.open_menus;
    f.route.focused = c.focused;
    f.app.options.autoplay = c.autoplay;
    f.app.keep_pointer_free = c.freed;
    pointer_step(f.app, f.route);
    EXPECT_EQ(f.app.pointer_grabbed, c.grabbed);
    if (c.open_menus > 0) {
      EXPECT_FALSE(f.app.keep_pointer_free);
    }
  }
}

// Runs the two late frame steps in order: the capture key is handed over, then output and deferred
// requests are flushed.
TEST(Routing, CommandOutputAndDeferredRequests) {
  RouteFixture f;
  f.app.routing.command_output = {"one", "two"};
  f.app.routing.pending_capture_key = "dpad_up";
  hand_capture_key(f.app, f.route);
  EXPECT_THAT(f.route.calls, ElementsAre("capture_bind_key dpad_up"));
  f.app.deferred.emplace_back(request::Quit{});
  ASSERT_TRUE(finish_commands(f.app, f.route, f.loop));
  // No shell console is attached, so the lines stay in the App's own list, where they can be read
  // back.
  EXPECT_THAT(f.app.routing.console_lines, ElementsAre("one", "two"));
  EXPECT_TRUE(f.loop.exited);
  EXPECT_THAT(f.app.deferred, IsEmpty());

  // Without a shell the output goes to the log, and the deferred quit is discarded before
  // `connect` sees it.
  RouteFixture bare;
  bare.route.shell = false;
  bare.app.routing.command_output = {"printed"};
  bare.app.deferred.emplace_back(request::Quit{});
  const auto events = logging::capture_events([&] { ASSERT_TRUE(finish_commands(bare.app, bare.route, bare.loop)); });
  EXPECT_FALSE(bare.loop.exited) << "without the shell no request is handled";
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].message, "command output");
  EXPECT_EQ(events[0].field("text"), "printed");
}

}  // namespace
}  // namespace app

namespace app {
namespace {

// Answers "capture" once the frame has written it; the request waits until then.
class CaptureRequests final : public ControlRequests {
 public:
  // Runs again on each poll while the request waits. The first call stores the capture and returns
  // nothing; later calls do the same until the frame has set `capture_reply`, which is then
  // consumed and turned into the answer.
  std::optional<devctrl::ControlReply> dispatch(App& app, const devctrl::ControlRequest& request) override {
    if (request.cmd != "capture") return devctrl::protocol::make_reply(request.id, std::unexpected(std::string("unknown")));
    if (app.recording.capture_reply) {
      auto reply = std::move(*app.recording.capture_reply);
      app.recording.capture_reply.reset();
      if (!reply) return devctrl::protocol::make_reply(request.id, std::unexpected(reply.error()));
      return devctrl::protocol::make_reply(request.id, devctrl::Json::parse(reply->dump()));
    }
    // A repeated offer must not replace the capture that is already waiting to be written.
    if (!app.recording.capture) {
      app.recording.capture = CaptureRequest{.folder = std::nullopt, .inline_png = devctrl::protocol::request_bool(request, "inline").value_or(false)};
    }
    return std::nullopt;
  }
};

TEST(Routing, AControlCaptureOverALoopbackConnection) {
  testing::FrameFixture f;
  testkit::TempDir dir;
  f.app.options.out = dir.path();
  testing::FakeRecordSteps record;
  CaptureRequests requests;
  f.app.control_requests = &requests;
  auto listener = devctrl::transport::start_listener(0);
  ASSERT_TRUE(listener) << listener.error().text();
  // The client connects to the address the listener reports, so the test assumes no fixed one.
  const std::string address = (*listener)->address();
  f.app.routing.control = ControlHost{.channel = std::make_unique<devctrl::ControlChannel>(std::move(*listener)), .pending = {}, .taken = {}};
  auto client = testkit::LineClient::connect(address);
  ASSERT_TRUE(client);
  ASSERT_TRUE(client->send("{\"cmd\":\"capture\",\"id\":7,\"inline\":true}\n"));

  // Frames until the request is pending, one that writes the capture, then frames until it is answered.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!f.app.recording.capture && std::chrono::steady_clock::now() < deadline) {
    poll_control(f.app);
    std::this_thread::yield();
  }
  ASSERT_TRUE(f.app.recording.capture);
  // However many polls offered the request, its number is listed once.
  EXPECT_EQ(f.app.routing.control->pending.size(), 1u);
  record_and_capture(f.app, record, f.loop, 1);
  while (f.app.routing.control->channel->answered() < 1 && std::chrono::steady_clock::now() < deadline) {
    poll_control(f.app);
    std::this_thread::yield();
  }
  // The answer erased the number from `pending`, and with that list empty the pruning clears
  // `taken` too.
  EXPECT_TRUE(f.app.routing.control->pending.empty());
  EXPECT_TRUE(f.app.routing.control->taken.empty()) << "nothing pending: the taken numbers are forgotten";
  const auto line = client->read_line();
  ASSERT_TRUE(line);
  const auto reply = devctrl::Json::parse(*line);
  EXPECT_EQ(reply["id"], 7);
  EXPECT_EQ(reply["ok"], true);
  const auto bytes = platform::read_whole_file(dir / "control-1.png", 1 << 20);
  ASSERT_TRUE(bytes);
  // The inline image must hold the same bytes as the file written to the output folder.
  EXPECT_EQ(reply["png_base64"], devctrl::protocol::base64_encode(*bytes));
}

}  // namespace
}  // namespace app
