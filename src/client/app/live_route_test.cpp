/*
 * Plays keys, text, wheel steps and bind commands through LiveRouteSteps over a real input state,
 * mostly with a real shell too. The fixtures hand the steps references to their own members,
 * chiefly a slot that points to the shell, and route() sends one batch of events through
 * route_input. The tests then read the effects where they land: dvars, binds, button counts, the
 * menu stack, shell requests and the routing's text target. The slot may be null, and then the
 * routing has to manage without the shell.
 */
#include "client/app/live_route.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client/app/testing/command_fake.h"
#include "client/app/testing/frame_fixture.h"
#include "client/input/cvar.h"
#include "client/input/dispatch.h"
#include "client/listen/testing/listen_reset.h"
#include "client/shell/testing/headless_shell.h"
#include "client/ui/runtime.h"
#include "client/ui/testing/menus.h"

namespace app {
namespace {

using input::KeyEvent;
using input::PhysicalKey;
using ::testing::ElementsAre;

// The editing keys name themselves as the window layer reports them; the others are unidentified.
KeyEvent key(PhysicalKey physical, bool pressed = true, bool repeat = false) {
  // Plain letters stay unidentified and act through binds by their physical key; typed characters
  // come as separate TextEvent values.
  input::LogicalKey logical = input::UnidentifiedKey{};
  if (physical == PhysicalKey::Enter) logical = input::NamedKey::Enter;
  if (physical == PhysicalKey::Escape) logical = input::NamedKey::Escape;
  return KeyEvent{.text = std::nullopt, .logical = logical, .pressed = pressed, .repeat = repeat, .physical = physical};
}

std::string dvar(const input::InputState& input, std::string_view name) {
  return input::cvar::text_or_empty(input.dvars, name);
}

// The routing on the real input state and a real shell whose menus are built in code; the session has no
// neighbours, the unknown-command path ends in the recording command steps.
struct LiveRoute : ::testing::Test, testing::FrameFixture {
  // steps_ already holds a reference to slot when this body runs, so assigning the slot here is
  // enough for the steps to find the shell. The shared listen state is cleared here and again in
  // the destructor, so results of one test can't show up in another.
  LiveRoute() {
    shell.ui = ui::testing::state_of({
        {.name = "main", .key_scripts = {{'a', "setdvar ui_pressed a"}}},
        {.name = "scoreboard"},
        {.name = "controls", .items = {{.name = "fire", .type = 14, .dvar = "+attack"}}},
    });
    slot = &shell;
    listen::testing::reset_shared();
  }
  ~LiveRoute() override { listen::testing::reset_shared(); }

  void route(std::vector<input::InputEvent> events) {
    app.input_events = std::move(events);
    route_input(app, steps_);
  }

  input::InputState input = input::new_state_with_defaults();
  shell::Shell shell;
  shell::Shell* slot = nullptr;
  Session session;
  PendingRequest pending;
  testing::FakeCommandSteps commands;
  // Declared last, so it is destroyed before the members it refers to.
  LiveRouteSteps steps_{{.input = input, .shell = slot, .routing = app.routing, .session = session,
                         .pending = pending, .commands = commands, .running = app.running}};
};

// Covers both directions: clear_console_edit copies the routing's target into the editor's mode,
// and console_key copies the mode back after each key.
TEST_F(LiveRoute, TheConsoleLineFollowsTheTextTargetBothWays) {
  route({key(PhysicalKey::Backquote), input::TextEvent{"set live_typed 7"}});
  EXPECT_EQ(app.routing.text_target, kTextConsole);
  EXPECT_EQ(shell.console_input.mode, console::ConsoleMode::Console);
  // The 16 characters are those of "set live_typed 7": 3 + 1 + 10 + 1 + 1. The backquote that
  // opened the line isn't among them.
  EXPECT_EQ(shell.console_input.chars.size(), 16u);

  route({key(PhysicalKey::Enter)});
  EXPECT_EQ(dvar(input, "live_typed"), "7") << "Enter ran the line through the shell";
  EXPECT_FALSE(shell.console_lines.empty());
  EXPECT_EQ(shell.console_lines.back(), "] set live_typed 7");

  // Escape closes the line inside the editor; the routing hears of it, so the next key is the game's.
  route({key(PhysicalKey::Escape)});
  EXPECT_EQ(app.routing.text_target, kTextGame);
  input.binds["w"] = "+forward";
  route({key(PhysicalKey::KeyW)});
  EXPECT_EQ(input.buttons["forward"].down_count, 1u);

  // A chat target set by the binds reaches the editor too: without it the line would stay closed.
  app.routing.text_target = kTextTeamChat;
  // Here the target changes without a key, so this call has to carry it over: it empties the line
  // and sets the mode to team chat.
  steps_.clear_console_edit();
  route({input::TextEvent{"hi"}, key(PhysicalKey::Enter)});
  ASSERT_EQ(shell.requests.size(), 1u);
  EXPECT_EQ(std::get<shell::request::Command>(shell.requests[0]).text, "say_team \"hi\"");
}

TEST_F(LiveRoute, ATypedScreenshotIsOneRequestOfTheShell) {
  route({key(PhysicalKey::Backquote), input::TextEvent{"screenshotJpeg shotA"}, key(PhysicalKey::Enter),
         input::TextEvent{"screenshot levelshot"}, key(PhysicalKey::Enter)});
  ASSERT_EQ(shell.requests.size(), 1u) << "levelshot is not taken";
  EXPECT_EQ(std::get<shell::request::Screenshot>(shell.requests[0]).request,
            (shell::ScreenshotRequest{.name = "shotA", .format = shell::ScreenshotFormat::Jpeg, .silent = false}));
  EXPECT_TRUE(app.deferred.empty()) << "the frame's own screenshot path stays for binds";
}

// Three rules meet here: an open menu gets the key presses, a release still goes to the game so a
// held button can't stick, and a waiting bind capture takes a wheel step as a key.
TEST_F(LiveRoute, MenusTakeKeysReleasesEndHeldBindsAndTheCaptureTakesTheWheel) {
  input.binds["k"] = "+attack";
  route({key(PhysicalKey::KeyK)});
  EXPECT_EQ(input.buttons["attack"].down_count, 1u);

  steps_.open_menu("main");
  ASSERT_TRUE(steps_.menus_open());
  route({input::TextEvent{"a"}, key(PhysicalKey::KeyK, false)});
  EXPECT_EQ(dvar(input, "ui_pressed"), "a") << "the menu's key script ran";
  EXPECT_EQ(input.buttons["attack"].down_count, 0u) << "the release still reached the game";

  steps_.open_menu("controls");
  // The wait names its item by two indices, the menu's number from the open stack and the item's
  // place in that menu, here 0 for "fire".
  const std::size_t controls = shell.ui.open_stack.back();
  shell.ui.bind_wait = std::pair{controls, std::size_t{0}};
  // Escape is no bind key: it reaches the menu, which gives up waiting and binds nothing.
  route({key(PhysicalKey::Escape)});
  EXPECT_FALSE(shell.ui.bind_wait);
  EXPECT_NE(input.binds["escape"], "+attack");
  shell.ui.bind_wait = std::pair{controls, std::size_t{0}};
  // An upward step arrives in capture_bind_key as the name "mwheelup", and finish_bind gives that
  // name the item's dvar text, "+attack", as its command.
  route({input::WheelEvent{.y = 1}});
  EXPECT_FALSE(shell.ui.bind_wait);
  EXPECT_EQ(input.binds["mwheelup"], "+attack");
}

TEST_F(LiveRoute, AButtonReleaseEndsAMenuDrag) {
  steps_.open_menu("main");
  shell.ui.drag = {.menu = shell.ui.open_stack.back(), .item = 0, .kind = ui::DragKind::SliderThumb};
  route({input::MouseButtonEvent{.button = 0, .pressed = false}});
  EXPECT_EQ(shell.ui.drag.kind, ui::DragKind::None);
}

TEST_F(LiveRoute, DeferredCommandsWaitAsLongWithoutTheShellAsWithIt) {
  // The same text waits the same number of frames whether the shell's pump or the routing runs it.
  const auto frames_until_run = [&](bool with_shell) {
    // Swapping the contents keeps the object steps_ refers to, while each run starts with default
    // dvars and no commands left from the run before.
    input::InputState fresh = input::new_state_with_defaults();
    std::swap(input, fresh);
    // With a null slot shell_loaded() is false, so the routing counts the wait down on the copy
    // from pending_commands(), and settle_pending() writes the count back.
    slot = with_shell ? &shell : nullptr;
    // The first command runs at once; "wait 3" holds the last one back in the input state's
    // pending queue.
    input::exec_command_text(input, "set before 1; wait 3; set after 1", std::nullopt, true);
    EXPECT_EQ(dvar(input, "before"), "1");
    for (int frame = 1; frame <= 10; ++frame) {
      route({});
      if (dvar(input, "after") == "1") return frame;
    }
    return 0;
  };
  const int with_shell = frames_until_run(true);
  // More than one frame proves that the wait held. It also rules out the 0 of a run that didn't
  // finish in ten frames, so the equality below can't come from two failures.
  EXPECT_GT(with_shell, 1);
  EXPECT_EQ(frames_until_run(false), with_shell);
}

TEST_F(LiveRoute, ListenConsoleResultsPrintOrGoTheUnknownWay) {
  session.listen_server.emplace();
  {
    // The guard must go at the end of this block, because the same list is locked again below.
    auto results = listen::shared().console_results.lock();
    results->push_back({.line = "status", .output = "map: mp_tiny\r\nnum score\n"});
    results->push_back({.line = "frobnicate now", .output = "", .not_handled = true});
    results->push_back({.line = "quiet", .output = ""});
  }
  route({});
  // One output is split at its line ends and the "\r" is dropped; the empty output of "quiet" adds
  // no line.
  EXPECT_THAT(app.routing.console_lines, ElementsAre("map: mp_tiny", "num score"));
  // A result marked not_handled goes to route_unknown_command, and the message names just the
  // first word, without "now".
  EXPECT_THAT(commands.lines, ElementsAre("Unknown command \"frobnicate\""));
  EXPECT_TRUE(listen::shared().console_results.lock()->empty());
  session.listen_server.reset();
}

TEST_F(LiveRoute, BindCommandsOfAGameFrameOnTheRealTables) {
  input::cvar::set(input.dvars, "g_scriptMainMenu", "scoreboard", false);
  input::InputFrame frame;
  frame.commands = {"screenshotJpeg silent", "screenshot levelshot", "meminfo", "clear", "togglemenu"};
  shell.console_lines = {"old line"};
  game_bind_commands(app, steps_, loop, frame);
  // Of the five commands two are deferred, the silent JPEG shot and "meminfo". The levelshot is
  // refused, while "clear" and "togglemenu" take effect within the call.
  ASSERT_EQ(app.deferred.size(), 2u);
  EXPECT_EQ(std::get<shell::request::Screenshot>(app.deferred[0]).request,
            (shell::ScreenshotRequest{.name = std::nullopt, .format = shell::ScreenshotFormat::Jpeg, .silent = true}));
  EXPECT_EQ(std::get<shell::request::Command>(app.deferred[1]).text, "meminfo") << "an app word waits for the frame's end";
  EXPECT_TRUE(shell.console_lines.empty()) << "a shell word runs at once";
  EXPECT_EQ(steps_.focus_mode(), kScoreboardFocus) << "the main menu named the scoreboard";
  EXPECT_TRUE(app.keep_pointer_free);
}

// The routing over a shell made from the install's own menus, as the live client makes it.
struct LiveRouteOnTheInstall : ::testing::Test, testing::FrameFixture {
  LiveRouteOnTheInstall() {
    // A shell that couldn't be made leaves the slot null, so a test has to check made() before it
    // calls a shell step.
    slot = menus.made() ? &menus.shell() : nullptr;
    // A key's release reaches the game's binds through the command path.
    menus.input.commands = &input::shared_dispatcher();
  }

  void route(std::vector<input::InputEvent> events) {
    app.input_events = std::move(events);
    route_input(app, steps_);
  }

  shell::testing::HeadlessShell menus;
  shell::Shell* slot = nullptr;
  Session session;
  PendingRequest pending;
  testing::FakeCommandSteps commands;
  LiveRouteSteps steps_{{.input = menus.input, .shell = slot, .routing = app.routing, .session = session,
                         .pending = pending, .commands = commands, .running = app.running}};
};

// The popup's own escape script clears the error: the client only has to run it, and the main menu under
// the popup stays.
TEST_F(LiveRouteOnTheInstall, EscapeOverTheErrorPopupClearsTheErrorAndLeavesTheMainMenu) {
  ASSERT_TRUE(menus.made()) << menus.error();
  steps_.open_menu("main");
  input::cvar::set(menus.input.dvars, "com_errorMessage", "Can't find map \"nosuchmap\".", false);
  steps_.open_menu("error_popmenu");
  ASSERT_THAT(ui::open_menu_names(menus.shell().ui), ElementsAre("main", "error_popmenu"));

  route({key(PhysicalKey::Escape), key(PhysicalKey::Escape, false)});
  EXPECT_EQ(dvar(menus.input, "com_errorMessage"), "");
  EXPECT_THAT(ui::open_menu_names(menus.shell().ui), ElementsAre("main"));
}

// The queries answer for a null slot instead of failing, whereas steps that go through shell_of
// would trip its check.
TEST(LiveRouteHeadless, WithoutTheShellTheMenusAreClosed) {
  input::InputState input = input::new_state();
  shell::Shell* none = nullptr;
  Routing routing;
  Session session;
  PendingRequest pending;
  testing::FakeCommandSteps commands;
  std::optional<Running> running;
  LiveRouteSteps steps({.input = input, .shell = none, .routing = routing, .session = session, .pending = pending,
                        .commands = commands, .running = running});
  EXPECT_FALSE(steps.shell_loaded());
  EXPECT_FALSE(steps.menus_open());
  EXPECT_FALSE(menu_has_focus(steps));
  EXPECT_FALSE(steps.has_game_state());
  // The class is the owner's kind as a plain number, looked up by the word alone, so it needs no
  // shell; a word without an owner gives nullopt.
  EXPECT_EQ(steps.command_class("noclip"), 5);
  EXPECT_EQ(steps.command_class("frobnicate"), std::nullopt);
}

}  // namespace
}  // namespace app
