/*
 * Drives a launched client through the stock menus of a listen-server match, up to a change of
 * team and class, and turns the outcome into a stage report. `run` launches the client and hands
 * the session to `finish`, which runs the steps, records the run, quits the client and picks the
 * verdict. A step is a chain of lambdas that `in_order` runs, and it builds on the state the step
 * before left behind: the open menu, the spawned player, the team. After the first spawn, each
 * step opens the in-game menu itself and ends with every menu closed.
 */
#include "harness/stages/client_menu/client_ingame_menu.h"

#include <array>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "harness/control/input.h"
#include "harness/control/waits.h"
#include "harness/stages/client_menu/client_custom_class.h"
#include "harness/stages/common/client_run.h"
#include "harness/stages/common/client_session.h"

namespace harness::client_ingame_menu {
namespace {

using namespace std::chrono_literals;
using control::Action;
using control::ControlSession;
using control::Json;
using Step = util::Result<void>;
using control::in_order;
using stages::capture_step;
using stages::click_step;
using stages::expect_step;
using Texts = std::span<const std::string_view>;

constexpr std::array<std::string_view, 6> kFirstTeamShown = {"OpFor", "Marines", "Auto-Assign", "Controls", "Options", "Leave Game"};
// Before the player has joined, the team menu must not offer Spectator. Later in the match the
// same menu must offer it.
constexpr std::array<std::string_view, 1> kFirstTeamAbsent = {"Spectator"};
constexpr std::array<std::string_view, 5> kFirstClassShown = {"Assault", "Spec Ops", "Heavy Gunner", "Demolitions", "Sniper"};
constexpr std::array<std::string_view, 7> kIngameShown = {"Choose Class", "Change Team", "Controls", "Options",
                                                          "Call Vote",    "Mute Players", "Leave Game"};
// The team menu is named team_marinesopfor both before joining and in mid-match, so only these two
// lists tell the two states apart. OpFor is in neither list, so this check says nothing about it.
constexpr std::array<std::string_view, 3> kMidTeamShown = {"Marines", "Auto-Assign", "Spectator"};
constexpr std::array<std::string_view, 3> kMidTeamAbsent = {"Controls", "Options", "Leave Game"};

// Holds when `menu` is anywhere in the list of open menus, not only on top.
Step menu_holds(ControlSession& session, std::string_view menu, std::chrono::seconds limit, std::string_view note) {
  return expect_step(session, Json{{"menu.open", Json{{"contains", menu}}}}, limit, note);
}

Step run_for(ControlSession& session, std::chrono::nanoseconds duration) { return control::wait_frames(session, duration); }

// Copies the views into strings because `open_menus` is given vectors. An empty `absent` refuses
// nothing.
Step items(ControlSession& session, Texts shown, Texts absent) {
  const std::vector<std::string> wanted(shown.begin(), shown.end());
  const std::vector<std::string> refused(absent.begin(), absent.end());
  return client_session::open_menus(session, wanted, refused);
}

}  // namespace

Step open_menu(ControlSession& session) {
  // Needs a start with no menu open. The wait below accepts whichever menu is first in the list,
  // so one left over from an earlier step would satisfy it even if the key did nothing.
  return in_order([&] { return control::key_bind(session, "togglemenu", Action::Tap); },
                  [&] {
                    return expect_step(session, Json{{"menu.open.0", Json{{"exists", true}}}}, 5s,
                                       "the in-game menu did not open on the menu key");
                  },
                  [&] { return run_for(session, 1s); });
}

Step wait_no_menu(ControlSession& session, std::string_view reason) {
  // The whole list must be empty. If Escape took ["ingame", "changeclass"] back to ["ingame"],
  // this would still fail, which is what makes it a test of returning to the game.
  return expect_step(session, Json{{"menu.open", Json{{"len", 0}}}}, 5s, reason);
}

// Starts from the main menu and ends with the first team menu open, which `initial_team_and_class`
// then clicks. The team menu gets 90 s, against 20 s for the create-server menu, because the
// server has to start in between.
Step create_server(ControlSession& session) {
  return control::check_step(session, "create server", [&] {
    // Sets the game type before the menu opens, since no click in this step chooses one.
    return in_order([&] { return control::console_command(session, "set ui_netGametypeName war"); },
                    [&] { return click_step(session, "Start New Server"); },
                    [&] { return menu_holds(session, "createserver", 20s, "Start New Server did not open the create-server menu"); },
                    [&] { return click_step(session, "Start"); },
                    [&] { return menu_holds(session, "team_marinesopfor", 90s, "the listen server's team menu did not open"); },
                    [&] { return run_for(session, 1s); },
                    [&] { return items(session, kFirstTeamShown, kFirstTeamAbsent); },
                    [&] { return capture_step(session, "team_pre"); });
  });
}

// Joins OpFor as Assault. The team number and the weapon are read only after the spawn; the weapon
// prefix is what shows that the Assault pick took effect, as "m16_gl_mp" begins with "m16_gl".
Step initial_team_and_class(ControlSession& session) {
  return control::check_step(session, "initial team and class", [&] {
    return in_order([&] { return click_step(session, "OpFor"); },
                    [&] { return menu_holds(session, "changeclass", 30s, "the class menu did not open after OpFor was picked"); },
                    [&] { return run_for(session, 1s); }, [&] { return items(session, kFirstClassShown, {}); },
                    [&] { return capture_step(session, "class_pre"); }, [&] { return click_step(session, "Assault"); },
                    [&] {
                      // Both fields must hold, so being spawned on the connection without a living
                      // player is not enough.
                      return expect_step(session, Json{{"net.spawned", true}, {"player.alive", true}}, 120s,
                                         "the player did not spawn");
                    },
                    [&] { return run_for(session, 3s); },
                    [&] { return expect_step(session, Json{{"player.team", 1}}, 5s, "the player did not join OpFor"); },
                    [&] { return client_custom_class::wait_weapon(session, "m16_gl", 5s); });
  });
}

Step escape_closes_the_ingame_menu(ControlSession& session) {
  return control::check_step(session, "Escape closes the in-game menu", [&] {
    // `open_menu` does not look at which menu opened; the item check is what shows it to be the
    // in-game menu. The screenshot has to come before Escape, while the menu is still up.
    return in_order([&] { return open_menu(session); }, [&] { return items(session, kIngameShown, {}); },
                    [&] { return capture_step(session, "escape_menu"); },
                    [&] { return control::key(session, "escape", Action::Tap); },
                    [&] { return wait_no_menu(session, "Escape did not close the in-game menu"); });
  });
}

Step escape_closes_the_class_menu(ControlSession& session) {
  return control::check_step(session, "Escape closes the class menu", [&] {
    // The class menu is reached from the in-game menu here, so Escape must leave neither of them
    // open.
    return in_order([&] { return open_menu(session); }, [&] { return click_step(session, "Choose Class"); },
                    [&] { return menu_holds(session, "changeclass", 5s, "Choose Class did not open the class menu"); },
                    [&] { return run_for(session, 1s); }, [&] { return capture_step(session, "class_in"); },
                    [&] { return control::key(session, "escape", Action::Tap); },
                    [&] { return wait_no_menu(session, "Escape did not close the class menu"); });
  });
}

// Judges only that the menu closes. The weapon is not looked at here; `team_and_class_change` does
// that for its own pick.
Step class_pick_returns_to_the_game(ControlSession& session) {
  return control::check_step(session, "class pick returns to the game", [&] {
    return in_order([&] { return open_menu(session); }, [&] { return click_step(session, "Choose Class"); },
                    [&] { return menu_holds(session, "changeclass", 5s, "Choose Class did not reopen the class menu"); },
                    [&] { return click_step(session, "Spec Ops"); },
                    [&] { return wait_no_menu(session, "the class menu did not close after Spec Ops was picked"); },
                    [&] { return run_for(session, 2s); });
  });
}

Step team_and_class_change(ControlSession& session) {
  return control::check_step(session, "team and class change", [&] {
    // The team and weapon are checked after the class menu has closed. The 90 s for the weapon
    // leave room for a respawn, and the OpFor Assault weapon "m16_gl" could not match "mp5". The
    // second wait for no menu comes 2 s after the weapon, to catch a menu that closed and then
    // came back.
    return in_order([&] { return open_menu(session); }, [&] { return click_step(session, "Change Team"); },
                    [&] { return menu_holds(session, "team_marinesopfor", 5s, "Change Team did not open the team menu"); },
                    [&] { return run_for(session, 1s); },
                    [&] { return items(session, kMidTeamShown, kMidTeamAbsent); },
                    [&] { return capture_step(session, "change_team"); }, [&] { return click_step(session, "Marines"); },
                    [&] { return menu_holds(session, "changeclass", 10s, "the other team's class menu did not open"); },
                    [&] { return click_step(session, "Spec Ops"); },
                    [&] { return wait_no_menu(session, "the class menu did not close after the team change"); },
                    [&] { return expect_step(session, Json{{"player.team", 2}}, 10s, "the player did not change to Marines"); },
                    [&] { return client_custom_class::wait_weapon(session, "mp5", 90s); },
                    [&] { return run_for(session, 2s); },
                    [&] { return wait_no_menu(session, "a menu reopened after the team change"); },
                    [&] { return capture_step(session, "changed"); });
  });
}

Step run_steps(ControlSession& session) {
  // The order matters: the later steps need a spawned player, and the team change needs one on
  // team 1, or its check for team 2 could hold without the click.
  return in_order([&] { return create_server(session); }, [&] { return initial_team_and_class(session); },
                  [&] { return escape_closes_the_ingame_menu(session); }, [&] { return escape_closes_the_class_menu(session); },
                  [&] { return class_pick_returns_to_the_game(session); }, [&] { return team_and_class_change(session); });
}

StageReport finish(ControlSession&& session, const std::filesystem::path& folder) {
  const Step steps = run_steps(session);
  // Recorded even when a step failed, and before the quit, because `quit` takes the session over.
  const auto summary = client_session::record_in_one_life(session, control::kRunFile);
  const control::ExitOutcome exit = control::quit(std::move(session), 30s);

  StageReport report = StageReport::make(std::string(kStageName), Status::Passed);
  report.files.push_back(fmt::format("control/{}", control::kRunFile));
  for (const std::string_view shot : {"team_pre", "class_pre", "escape_menu", "class_in", "change_team", "changed"}) {
    std::error_code error;
    // The error_code overload keeps a file system error from throwing; such a shot is left out. A
    // run that stopped early lists just the shots it took.
    if (std::filesystem::exists(folder / fmt::format("{}.png", shot), error)) report.files.push_back(fmt::format("control/{}.png", shot));
  }
  std::optional<std::string> reason;
  // The first cause wins. If a step failed and the client then also exited with code 1, the reason
  // is the step's message alone.
  if (!steps) {
    reason = steps.error().message;
  } else if (!summary) {
    reason = fmt::format("the run's report could not be read: {}", summary.error().message);
  } else if (auto judged = client_session::check_run_report(*summary); !judged) {
    reason = judged.error().message;
  } else if (!exit.exited || exit.code != 0) {
    reason = fmt::format("the client did not exit successfully: {}",
                         stages::exit_debug_text(exit));
  }
  if (reason) {
    report.status = Status::Failed;
    report.reason = std::move(reason);
  } else {
    report.notes.emplace_back(
        "Escape and the class and team picks each returned to the game; the team changed and the new class spawned");
  }
  return report;
}

util::Result<StageReport> run(const StageCtx& ctx) {
  // There are three outcomes: an error to pass up, a finished report to return as it is, or the
  // path of the client to launch.
  auto opened = stages::client_preflight(ctx, kStageName);
  if (!opened) return std::unexpected(std::move(opened.error()));
  if (auto* report = std::get_if<StageReport>(&*opened)) return std::move(*report);
  const std::filesystem::path folder = ctx.stage_dir / "control";
  auto session = control::launch_client(std::get<std::filesystem::path>(*opened), *ctx.install, folder, {"--bots", "9"});
  // A failed launch is a failed report, not an error of the stage function.
  if (!session) return StageReport::failed(std::string(kStageName), std::move(session.error().message));
  return finish(std::move(*session), folder);
}

}  // namespace harness::client_ingame_menu
