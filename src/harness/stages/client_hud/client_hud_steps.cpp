/*
 * Checks a game client's HUD from the outside: it sends console lines, key presses and menu clicks
 * through a ControlSession, then waits for the client's reported state to match. The functions in
 * the step namespace run their bodies under check_step with a name, and a typical body reads a
 * baseline, acts, waits within a window and compares. Failures travel back as util::Result errors,
 * so the first one ends the step. Keys, cvars and open menus outlive a step, which is why changes
 * are usually undone before a verdict is returned. Steps also lean on one another: team_menu
 * leaves open the menu that class_menu clicks in, and the LookModel carries its shot count from
 * earlier steps into fire.
 */
#include "harness/stages/client_hud/client_hud_steps.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "devctrl/expectation.h"
#include "devctrl/protocol.h"
#include "harness/control/hud_checks.h"
#include "harness/control/input.h"
#include "harness/control/waits.h"
#include "harness/stages/client_hud/client_hud_aim.h"
#include "harness/stages/client_hud/client_hud_server.h"
#include "harness/stages/common/client_hud_helpers.h"

namespace harness::client_hud {
namespace {

using namespace std::chrono_literals;
using control::Action;
using control::Json;

// Used to read the level and to put it back; the console line that sets 65535 spells the same name
// out, so the two must stay in step.
constexpr std::string_view kRecordLevelCvar = "winvoice_mic_reclevel";

// Drops the matched state and keeps the error, so a step that returns nothing can end directly on
// a wait or a capture.
util::Result<void> done(util::Result<Json> reply) {
  if (!reply) return std::unexpected(std::move(reply.error()));
  return {};
}

// Serves both as a text search in console.text and as a membership test on lists such as
// menu.open.
Json contains(std::string_view text) { return Json{{"contains", text}}; }

// The value in the request makes this a write; the same server request without one is a read, as
// in stock_server_dvar_registrations.
util::Result<void> sv_voice(control::ControlSession& session, std::string_view value) {
  return done(control::request(session, Json{{"cmd", "server"}, {"op", "cvar"}, {"name", "sv_voice"}, {"value", value}}));
}

// A console line, then up to the window for the console's text to hold the awaited text.
util::Result<Json> console_and_wait(control::ControlSession& session, std::string_view line, std::string_view awaited,
                                    std::chrono::seconds window, std::string_view what) {
  if (auto typed = control::console_command(session, line); !typed) return std::unexpected(std::move(typed.error()));
  return control::expect_within(session, Json{{"console.text", contains(awaited)}}, window, what);
}

// The tint the HUD uses for a side, the look driver on it for the wait, and a capture once it was seen.
struct TintCheck {
  // State path of the colour itself. It is read when the check runs, so no colour is fixed in the
  // table.
  std::string_view tint_path;
  Side side;
  // State path of the tints reported for this side; the wait is over once it contains the colour
  // read from tint_path.
  std::string_view tints_path;
  // Failure text for the wait on the tint.
  std::string_view what;
  std::string_view capture;
};
// Entry 1 of the team tints is the enemy team's colour and entry 0, below, the player's own, so
// the two checks must not swap indices.
constexpr TintCheck kEnemyTint{"hud.stats.crosshair_team_tints.1", Side::Enemy, "hud.stats.crosshair_enemy_tints",
                               "the crosshair never took the enemy team's colour over an enemy", "crosshair_enemy"};
constexpr TintCheck kTeammateTint{"hud.stats.crosshair_team_tints.0", Side::Teammate, "hud.stats.crosshair_friend_tints",
                                  "the crosshair never took the player's team colour over a teammate",
                                  "crosshair_friend"};

// Reads the side's colour first, then lets find_player_to_aim steer until the reported tints
// contain it. The capture comes last, so a picture is taken only after the tint was seen.
util::Result<void> crosshair_tint(control::ControlSession& session, control::LookModel& look, const TintCheck& check) {
  auto tint = control::state_value(session, check.tint_path);
  if (!tint) return std::unexpected(std::move(tint.error()));
  const bool teammate = check.side == Side::Teammate;
  const Json expectation{{std::string(check.tints_path), Json{{"contains", *tint}}}};
  // The flag lives in the LookModel shared with other steps, so it is raised just for this search.
  if (teammate) look.aim_at_team_mates = true;
  auto aimed = find_player_to_aim(session, look, !teammate, expectation, check.what);
  // Later steps aim at enemies again, whatever this one found.
  if (teammate) look.aim_at_team_mates = false;
  // Looked at only after the flag is back down, so a failed search does not leave the driver
  // aiming at team mates.
  if (!aimed) return aimed;
  if (auto captured = control::capture(session, check.capture); !captured) {
    return std::unexpected(std::move(captured.error()));
  }
  return {};
}

}  // namespace

// Saves the open menus and the recording level, sets the level to 65535, opens the voice options
// and runs three checks on the drawn meter. Once the checks have run, the level is put back and
// the menu closed whatever they found, and the menu list must then equal the saved one.
util::Result<void> record_level_ownerdraw(control::ControlSession& session, bool microphone_present,
                                          std::vector<std::string>& notes) {
  auto menus_before = control::state_value(session, "menu.open");
  if (!menus_before) return std::unexpected(std::move(menus_before.error()));
  auto saved = control::request(session, Json{{"cmd", "cvar"}, {"name", kRecordLevelCvar}});
  if (!saved) return std::unexpected(std::move(saved.error()));
  // The level is kept as text because it is pasted unchanged into the set line that restores it. A
  // missing or non-text value stops here, before anything has been changed.
  const auto value = saved->find("value");
  if (value == saved->end() || !value->is_string()) return util::fail("missing winvoice_mic_reclevel");
  const std::string level = value->get<std::string>();

  // The level goes in before the menu opens, so the first meter drawn already belongs to 65535.
  for (const std::string_view line : {"set winvoice_mic_reclevel 65535", "openmenu options_voice"}) {
    if (auto typed = control::console_command(session, line); !typed) return typed;
  }
  // The two checks below look at the drawn meter, so they wait for a first mark; each runs only if
  // the one before it passed.
  util::Result<void> checked = done(control::expect_within(
      session, Json{{"hud.report.record_meter_marks", Json{{"ge", 1}}}}, 10s,
      "the voice options never drew the record level (265)"));
  if (checked) checked = record_level(microphone_present, notes, session);
  if (checked) checked = record_meter_rect(session, notes);
  // Must come before closemenu, or the note would no longer show what was open at the failure. An
  // error from this read is dropped so that it cannot hide the failed check.
  if (!checked) {
    if (auto open = control::state_value(session, "menu.open"); open) {
      notes.push_back(fmt::format("open menus: {}", devctrl::protocol::to_text(*open)));
    }
  }
  // Both undo commands are sent before either result is looked at, so a failed restore does not
  // keep the menu from being closed.
  const util::Result<void> restored =
      control::console_command(session, fmt::format("set {} {}", kRecordLevelCvar, level));
  const util::Result<void> closed = control::console_command(session, "closemenu options_voice");
  // The check's own failure outranks one from the clean-up, since it is what the step was run for.
  if (!checked) return checked;
  if (!restored) return restored;
  if (!closed) return closed;
  // Gives the menu half a second to go away; the comparison below is a single read, not a wait.
  if (auto paused = control::wait_frames(session, 500ms); !paused) return paused;
  auto menus_after = control::state_value(session, "menu.open");
  if (!menus_after) return std::unexpected(std::move(menus_after.error()));
  // Compares the whole list rather than asking for an empty one, so menus that were open
  // beforehand are allowed as long as the same ones remain.
  if (*menus_after == *menus_before) return {};
  return util::fail(fmt::format("closing the voice options left {} open, not {}",
                                devctrl::protocol::to_text(*menus_after), devctrl::protocol::to_text(*menus_before)));
}

// Counts voice frames around a held +talk: the counter must climb while the key is down and stand
// still after it is up. Without a test microphone it leaves a note and succeeds, so a machine with
// no microphone does not fail the run.
util::Result<void> voice_capture(control::ControlSession& session, bool microphone_present,
                                 std::vector<std::string>& notes) {
  if (!microphone_present) {
    notes.emplace_back("voice capture not run: no test microphone (ORVIK_TEST_MIC unset; #488)");
    return {};
  }
  auto sent_before = state_number(session, "voice.sent");
  if (!sent_before) return std::unexpected(std::move(sent_before.error()));
  const std::uint64_t s0 = *sent_before;
  if (auto pressed = control::key_bind(session, "+talk", Action::Down); !pressed) return pressed;
  // Asks for 25 frames beyond the baseline: with 100 sent before, the counter must reach 125. The
  // result is kept, not returned, so that the key can be released first.
  auto sending = control::expect_within(
      session, Json{{"voice.mic_open", true}, {"voice.sent", Json{{"ge", s0 + 25}}}}, 10s,
      fmt::format("holding +talk sent no voice frames from the test microphone (sent before: {})", s0));
  // Read while +talk is still down, so a failure text built from it describes the client during
  // the hold and not after it.
  auto voice = control::state(session, "voice");
  if (!voice) return std::unexpected(std::move(voice.error()));
  if (auto released = control::key_bind(session, "+talk", Action::Up); !released) return released;
  if (!sending) return util::fail(voice_note(sending.error().message, *voice));
  // Frames may still leave just after the release; the first count is taken once this pause is
  // over, so that they do not look like a stuck key.
  if (auto paused = control::wait_frames(session, 300ms); !paused) return paused;
  auto s1 = state_number(session, "voice.sent");
  if (!s1) return std::unexpected(std::move(s1.error()));
  // A full second between the two counts gives a key that is still sending time to show itself as
  // a difference.
  if (auto paused = control::wait_frames(session, 1s); !paused) return paused;
  auto s2 = state_number(session, "voice.sent");
  if (!s2) return std::unexpected(std::move(s2.error()));
  if (*s1 != *s2) return util::fail(fmt::format("voice frames went on after +talk was released ({} -> {})", *s1, *s2));
  // The counters are unsigned, so the test guards the subtraction: 100 before and 130 after gives
  // 30, while a counter that went backwards gives 0 instead of wrapping to a huge number.
  notes.push_back(fmt::format("voice: {} frames sent while +talk was held", *s1 > s0 ? *s1 - s0 : 0));
  return {};
}

std::uint64_t scoreboard_height_for(std::uint64_t line) { return 22 * line + 96; }

std::uint64_t centred_top(std::uint64_t line, std::uint64_t rows) { return rows < line ? line - rows / 2 + 1 : 1; }

namespace step {

// Takes the appearance of the class menu as proof that the team was accepted, and leaves that menu
// open for class_menu. The 90 seconds cover the time until the first menu shows up.
util::Result<void> team_menu(control::ControlSession& session) {
  return control::check_step(session, "team menu", [&]() -> util::Result<void> {
    if (auto opened = control::expect_within(session, Json{{"menu.open", contains("team_marinesopfor")}}, 90s,
                                             "the team menu did not open");
        !opened) {
      return std::unexpected(std::move(opened.error()));
    }
    if (auto clicked = control::click_menu_item(session, "auto_assign"); !clicked) {
      return std::unexpected(std::move(clicked.error()));
    }
    return done(control::expect_within(session, Json{{"menu.open", contains("changeclass")}}, 30s,
                                       "the class menu did not open after the team was picked"));
  });
}

// Does not wait for the class menu itself, so it has to follow a step that saw it open, as
// team_menu does. An empty menu list is the sign that the class was taken.
util::Result<Json> class_menu(control::ControlSession& session) {
  return control::check_step(session, "class menu", [&]() -> util::Result<Json> {
    if (auto clicked = control::click_menu_item(session, "Assault"); !clicked) {
      return std::unexpected(std::move(clicked.error()));
    }
    return control::expect_within(session, Json{{"menu.open", Json{{"len", 0}}}}, 10s,
                                  "the class menu did not close after the class was picked");
  });
}

// Returns the client's clock as read just after the spawn was seen. class_change_message takes
// such a reading and counts its grace period from it.
util::Result<double> spawn(control::ControlSession& session) {
  return control::check_step(session, "spawn", [&]() -> util::Result<double> {
    // Both conditions sit in one expectation, so they must hold in the same state: spawned and
    // alive, not first one and then the other.
    if (auto spawned = control::expect_within(session, Json{{"net.spawned", true}, {"player.alive", true}}, 120s,
                                              "the player did not spawn");
        !spawned) {
      return std::unexpected(std::move(spawned.error()));
    }
    auto seconds = control::state_value(session, "client.seconds");
    if (!seconds) return std::unexpected(std::move(seconds.error()));
    return number_or_zero(&*seconds);
  });
}

// Enables voice on the server, holds +talk until the local talker mark has been drawn at least
// once, and ends by switching voice off again.
util::Result<void> voice_talking_ownerdraw(control::ControlSession& session) {
  return control::check_step(session, "voice talking ownerdraw", [&]() -> util::Result<void> {
    if (auto on = sv_voice(session, "1"); !on) return on;
    if (auto pressed = control::key_bind(session, "+talk", Action::Down); !pressed) return pressed;
    auto drawn = control::expect_within(session, Json{{"hud.report.local_talker_marks", Json{{"ge", 1}}}}, 10s,
                                        "the speaking player's ownerdraw 266 never drew");
    // Released before the wait's result is looked at, so that a mark that never drew does not
    // leave +talk down for later steps.
    if (auto released = control::key_bind(session, "+talk", Action::Up); !released) return released;
    if (!drawn) return std::unexpected(std::move(drawn.error()));
    return sv_voice(session, "0");
  });
}

util::Result<void> record_level_ownerdraw(control::ControlSession& session, std::vector<std::string>& notes) {
  return control::check_step(session, "record level ownerdraw", [&]() -> util::Result<void> {
    // Only whether the variable is set counts; an empty value still means present. The std::string
    // copy supplies the terminating zero that getenv needs.
    const bool microphone_present = std::getenv(std::string(kTestMicVariable).c_str()) != nullptr;
    return client_hud::record_level_ownerdraw(session, microphone_present, notes);
  });
}

// Asks the server for each cvar in the table and stops at the first that differs. It has to run
// while the values are still the registered ones, since a step that sets one of them would show up
// here as a wrong default.
util::Result<void> stock_server_dvar_registrations(control::ControlSession& session) {
  return control::check_step(session, "stock server dvar registrations", [&]() -> util::Result<void> {
    for (const StockDvar& dvar : kStockServerDvars) {
      auto reply = control::request(session, Json{{"cmd", "server"}, {"op", "cvar"}, {"name", dvar.name}});
      if (!reply) return std::unexpected(std::move(reply.error()));
      // A reply without a value becomes null, which then appears in the failure text as the value
      // that was got.
      const Json value = reply->value("value", Json());
      if (value != Json(dvar.value)) {
        return util::fail(fmt::format("{}: expected registered default {}, got {}", dvar.name, dvar.value,
                                      devctrl::protocol::to_text(value)));
      }
    }
    return {};
  });
}

// All three conditions must hold together, and client.look_gate has to be null, not merely false
// or empty.
util::Result<Json> mouse_input_ready(control::ControlSession& session) {
  return control::check_step(session, "mouse input ready", [&]() -> util::Result<Json> {
    return control::expect_within(
        session, Json{{"client.focused", true}, {"client.pointer_locked", true}, {"client.look_gate", nullptr}}, 10s,
        "the match window did not get focus and pointer lock");
  });
}

// Asks for two signs in one state: the line's text in the console and a chat count of at least 1
// on the HUD. The count alone could come from an earlier message, so the text is what ties the
// result to this line.
util::Result<Json> chat(control::ControlSession& session) {
  return control::check_step(session, "chat", [&]() -> util::Result<Json> {
    constexpr std::string_view kLine = "hello from the script";
    // The last argument picks the audience: false sends to everybody, true to the team, as
    // team_only_incoming_chat uses it.
    if (auto sent = control::chat_line(session, kLine, false); !sent) return std::unexpected(std::move(sent.error()));
    return control::expect_within(session, Json{{"console.text", contains(kLine)}, {"hud.stats.chat", Json{{"ge", 1}}}},
                                  20s, "the chat line never came back");
  });
}

// Only the announcement is awaited; how the vote ends is not checked.
util::Result<Json> callvote(control::ControlSession& session) {
  return control::check_step(session, "callvote", [&] {
    return console_and_wait(session, "callvote kick bot5", "called a vote", 20s, "the vote call was not announced");
  });
}

// Without a number the command answers with its usage line, and the literal <count> in that line
// is what the wait looks for.
util::Result<Json> bots_usage(control::ControlSession& session) {
  return control::check_step(session, "bots usage", [&] {
    return console_and_wait(session, "bots", "<count>", 10s, "the server's usage line for `bots` did not arrive");
  });
}

// The scoreboard is held up during the wait because the listed players are counted there. Twelve
// bots plus the player make the 13 that must be listed.
util::Result<Json> bots_12(control::ControlSession& session) {
  return control::check_step(session, "bots 12", [&]() -> util::Result<Json> {
    if (auto typed = control::console_command(session, "bots 12"); !typed) return std::unexpected(std::move(typed.error()));
    if (auto pressed = control::key_bind(session, "+scores", Action::Down); !pressed) {
      return std::unexpected(std::move(pressed.error()));
    }
    auto listed = control::expect_within(session, Json{{"hud.live.players_listed", Json{{"ge", 13}}}}, 30s,
                                         "the scoreboard did not list the bots the console asked for");
    // Comes before the wait's result is returned, so the scoreboard key is up again even when too
    // few players were listed.
    if (auto released = control::key_bind(session, "+scores", Action::Up); !released) {
      return std::unexpected(std::move(released.error()));
    }
    return listed;
  });
}

// Waits out the grace period, changes class through the in-game menu, and expects one more bold
// message on the HUD whose text was resolved to real words.
util::Result<void> class_change_message(control::ControlSession& session, double spawned_at) {
  return control::check_step(session, "class change message", [&]() -> util::Result<void> {
    // Spawned at 12.5 means waiting until the client clock reads 32.5. The window is 25 seconds,
    // five more than the longest wait a fresh spawn needs.
    if (auto graced = control::expect_within(session, Json{{"client.seconds", Json{{"ge", spawned_at + 20.0}}}}, 25s,
                                             "the clock did not run past the grace period");
        !graced) {
      return std::unexpected(std::move(graced.error()));
    }
    // The baseline is taken before any menu is touched, so a message that arrives as early as the
    // click on the class still counts as new.
    auto bold = state_number(session, "hud.stats.messages.1");
    if (!bold) return std::unexpected(std::move(bold.error()));
    if (auto tapped = control::key_bind(session, "togglemenu", Action::Tap); !tapped) return tapped;
    // Any open menu satisfies this, because only the first entry's existence is asked for; the
    // click on Choose Class is what needs the right one.
    if (auto opened = control::expect_within(session, Json{{"menu.open.0", Json{{"exists", true}}}}, 10s,
                                             "the in-game menu did not open on the menu key");
        !opened) {
      return std::unexpected(std::move(opened.error()));
    }
    if (auto clicked = control::click_menu_item(session, "Choose Class"); !clicked) {
      return std::unexpected(std::move(clicked.error()));
    }
    if (auto classes = control::expect_within(session, Json{{"menu.open", contains("changeclass")}}, 10s,
                                              "Choose Class did not open the class menu");
        !classes) {
      return std::unexpected(std::move(classes.error()));
    }
    if (auto clicked = control::click_menu_item(session, "Spec Ops"); !clicked) {
      return std::unexpected(std::move(clicked.error()));
    }
    if (auto closed = control::expect_within(session, Json{{"menu.open", Json{{"len", 0}}}}, 10s,
                                             "the class menu did not close after the class was picked");
        !closed) {
      return std::unexpected(std::move(closed.error()));
    }
    // Compares with the baseline instead of a fixed number, since bold messages may have been
    // shown before this step.
    if (auto shown = control::expect_within(session, Json{{"hud.stats.messages.1", Json{{"gt", *bold}}}}, 20s,
                                            "no bold message followed the class change");
        !shown) {
      return std::unexpected(std::move(shown.error()));
    }
    // Allows a second for the message to be drawn and any key without a text to be recorded in the
    // unresolved list.
    if (auto paused = control::wait_frames(session, 1s); !paused) return paused;
    auto unresolved = control::state_value(session, "hud.stats.unresolved");
    if (!unresolved) return std::unexpected(std::move(unresolved.error()));
    // The list is not tied to this message: a key recorded there earlier fails the step too. A
    // value that is not an array counts as nothing unresolved.
    if (unresolved->is_array() && !unresolved->empty()) {
      return util::fail(
          fmt::format("the message came out as a string key: {}", devctrl::protocol::to_text(*unresolved)));
    }
    return {};
  });
}

// Follows one chat counter through three lines. Starting from 4, the global line under the filter
// must leave it at 4, the team line must take it to at least 5, and the global line after the
// filter is off to at least 6.
util::Result<void> team_only_incoming_chat(control::ControlSession& session) {
  return control::check_step(session, "team-only incoming chat", [&]() -> util::Result<void> {
    auto before = state_number(session, "hud.stats.chat");
    if (!before) return std::unexpected(std::move(before.error()));
    const std::uint64_t c = *before;
    if (auto typed = control::console_command(session, "set cg_teamChatsOnly 1"); !typed) return typed;
    if (auto sent = control::chat_line(session, "global_hidden_369", false); !sent) return sent;
    // That something does not appear can only be shown by letting time pass, so this is a fixed
    // pause and not a wait on a condition.
    if (auto paused = control::wait_frames(session, 2s); !paused) return paused;
    auto hidden = state_number(session, "hud.stats.chat");
    if (!hidden) return std::unexpected(std::move(hidden.error()));
    // Asks for an exact match, so any other chat line counted in those two seconds would fail the
    // step as well.
    if (*hidden != c) return util::fail("cg_teamChatsOnly did not suppress incoming global chat");
    if (auto sent = control::chat_line(session, "team_visible_369", true); !sent) return sent;
    if (auto shown = control::expect_within(session, Json{{"hud.stats.chat", Json{{"gt", c}}}}, 10s,
                                            "team chat was suppressed");
        !shown) {
      return std::unexpected(std::move(shown.error()));
    }
    if (auto typed = control::console_command(session, "set cg_teamChatsOnly 0"); !typed) return typed;
    if (auto sent = control::chat_line(session, "global_visible_369", false); !sent) return sent;
    // The team line has already moved the counter past c, so the bound is c + 1; with plain c the
    // wait would be met before the global line came back.
    return done(control::expect_within(session, Json{{"hud.stats.chat", Json{{"gt", c + 1}}}}, 10s,
                                       "global chat did not return"));
  });
}

util::Result<void> voice_capture(control::ControlSession& session, std::vector<std::string>& notes) {
  return control::check_step(session, "voice capture", [&]() -> util::Result<void> {
    const bool microphone_present = std::getenv(std::string(kTestMicVariable).c_str()) != nullptr;
    // The namespace is needed: inside step the plain name finds the two-argument step function and
    // hides the three-argument one that does the work.
    return client_hud::voice_capture(session, microphone_present, notes);
  });
}

// Checks three things about cg_fov: the stock value, the horizontal angle the view derives from it
// at the current aspect, and that a value above the range is not taken.
util::Result<void> field_of_view(control::ControlSession& session) {
  return control::check_step(session, "field of view", [&]() -> util::Result<void> {
    // Asks the client anew on each call, so it returns what the cvar holds now. A reply without a
    // value becomes null and matches none of the texts below.
    const auto fov = [&session]() -> util::Result<Json> {
      auto reply = control::request(session, Json{{"cmd", "cvar"}, {"name", "cg_fov"}});
      if (!reply) return std::unexpected(std::move(reply.error()));
      return reply->value("value", Json());
    };
    auto start = fov();
    if (!start) return std::unexpected(std::move(start.error()));
    // The reply carries cvar values as text, so the comparison is with the string "65"; the number
    // 65 would not be equal.
    if (*start != Json("65")) {
      return util::fail(fmt::format("cg_fov starts at {}, not the stock 65", devctrl::protocol::to_text(*start)));
    }
    auto view = control::state_value(session, "view");
    if (!view) return std::unexpected(std::move(view.error()));
    // Type and key are tested first because indexing a mutable Json by a missing key would add it,
    // and indexing a non-object can throw. A null pointer stands for a field that is not there.
    const double fov_x = number_or_zero(view->is_object() && view->contains("fov_x") ? &(*view)["fov_x"] : nullptr);
    const double aspect = number_or_zero(view->is_object() && view->contains("aspect") ? &(*view)["aspect"] : nullptr);
    // 0.75 x tan 32.5 degrees: cg_fov 65 is the horizontal angle at 4:3, and wider screens widen it.
    const double expected = 2 * std::atan(aspect * 0.4778026956056199) * 57.29577951308232;
    // At 4:3 the expected angle is 65 degrees and at 16:9 about 80.7. A tenth of a degree is
    // allowed, so the two floating-point results need not agree exactly.
    if (std::abs(fov_x - expected) > 0.1) {
      return util::fail(fmt::format("the horizontal field of view is {}, not the {:.2f} cg_fov 65 gives at aspect {}",
                                    fov_x, expected, aspect));
    }
    // Reads the cvar back after a pause, so the result is what the client kept and not what was
    // typed.
    const auto set_and_read = [&](std::string_view line) -> util::Result<Json> {
      if (auto typed = control::console_command(session, line); !typed) return std::unexpected(std::move(typed.error()));
      if (auto paused = control::wait_frames(session, 300ms); !paused) return std::unexpected(std::move(paused.error()));
      return fov();
    };
    // Tried while the value is still 65, because the check expects 65 afterwards. A client that
    // clamped 90 to the upper limit would report 80 and fail.
    auto at_90 = set_and_read("set cg_fov 90");
    if (!at_90) return std::unexpected(std::move(at_90.error()));
    auto at_80 = set_and_read("set cg_fov 80");
    if (!at_80) return std::unexpected(std::move(at_80.error()));
    // Puts the stock value back before the verdict, so a failed range check does not leave the
    // view at 80.
    if (auto typed = control::console_command(session, "set cg_fov 65"); !typed) return typed;
    if (*at_90 == Json("65") && *at_80 == Json("80")) return {};
    return util::fail(fmt::format(
        "cg_fov is {} after `set cg_fov 90` (the 2.4 range is 65 to 80) and {} after `set cg_fov 80`",
        devctrl::protocol::to_text(*at_90), devctrl::protocol::to_text(*at_80)));
  });
}

// Tests vision sets in three parts: a timed blend must start and be caught in its middle, a set
// without a file must give the same look as the default set, and the map's own set must come back
// at the end.
util::Result<void> vision_sets(control::ControlSession& session) {
  return control::check_step(session, "vision sets", [&]() -> util::Result<void> {
    auto naked = control::state_value(session, "look.naked");
    if (!naked) return std::unexpected(std::move(naked.error()));
    // Remembered for the restore at the end. It stays empty when the client reports no text, and
    // the restore is then skipped.
    const std::string map_set = naked->is_string() ? naked->get<std::string>() : std::string();
    if (auto typed = control::console_command(session, "visionsetnaked default_night 3"); !typed) return typed;
    if (auto started = control::expect_within(session, Json{{"look.naked", "default_night"}, {"look.blend.ms", 3000}},
                                              10s, "visionsetnaked default_night 3 did not start a 3 s blend on the client");
        !started) {
      return std::unexpected(std::move(started.error()));
    }
    const platform::Clock& clock = *session.timing().clock;
    // Well beyond the 3 second blend, so the loop normally ends because a sample says so; the
    // deadline only stops a blend that never finishes.
    const auto deadline = clock.now() + 8s;
    std::uint64_t samples = 0;
    std::uint64_t telling = 0;
    while (clock.now() < deadline) {
      auto look = control::state_value(session, "look");
      if (!look) return std::unexpected(std::move(look.error()));
      auto sample = vision_blend_sample(*look);
      if (!sample) return std::unexpected(std::move(sample.error()));
      // A sample of kind 2 ends the loop without being counted. The others are added up, so kinds
      // 0, 1, 1, 0, 2 give 4 samples of which 2 are telling.
      if (sample->kind == 2) break;
      ++samples;
      telling += static_cast<std::uint64_t>(sample->kind);
      if (auto paused = control::wait_frames(session, 100ms); !paused) return paused;
    }
    // One telling sample is enough. With none, the blend was not seen where the eased curve and a
    // straight line differ, so nothing would have been tested.
    if (telling == 0) {
      return util::fail(fmt::format(
          "{} samples of the 3 s blend, none between 20% and 80% where the eased curve leaves the straight line",
          samples));
    }
    // Types a line, waits for its expectation, pauses and returns the look then applied. A null
    // expectation skips the wait; both calls below pass a real one.
    const auto applied_after = [&session](std::string_view line, const Json& expectation,
                                          std::string_view what) -> util::Result<Json> {
      if (auto typed = control::console_command(session, line); !typed) return std::unexpected(std::move(typed.error()));
      if (!expectation.is_null()) {
        if (auto seen = control::expect_within(session, expectation, 10s, what); !seen) {
          return std::unexpected(std::move(seen.error()));
        }
      }
      // The expectation speaks of the named or missing set, while the applied look is a separate
      // value, so it gets a little time to follow.
      if (auto paused = control::wait_frames(session, 300ms); !paused) return std::unexpected(std::move(paused.error()));
      return control::state_value(session, "look.applied");
    };
    if (auto paused = control::wait_frames(session, 300ms); !paused) return paused;
    // The look before the missing set is asked for, normally that of default_night, used below to
    // show that something changed.
    auto a0 = control::state_value(session, "look.applied");
    if (!a0) return std::unexpected(std::move(a0.error()));
    // The missing set has to come before the default one. In the other order the default look
    // would already be on, and a client that ignored the missing set would pass.
    auto a1 = applied_after("visionsetnaked does_not_exist 0",
                            Json{{"look.missing", contains("vision/does_not_exist.vision")}},
                            "a vision set with no file was not reported missing");
    if (!a1) return std::unexpected(std::move(a1.error()));
    auto a2 = applied_after("visionsetnaked default 0", Json{{"look.naked", "default"}},
                            "visionsetnaked default did not reach the client");
    if (!a2) return std::unexpected(std::move(a2.error()));
    // Two conditions are needed: a1 equal to a2 shows that the fallback is the default look, and
    // a1 different from a0 shows that the look moved at all and did not just stay where it was.
    if (!devctrl::protocol::json_equal(*a1, *a2) || devctrl::protocol::json_equal(*a1, *a0)) {
      return util::fail(fmt::format("a missing vision file did not fall back to vision/default.vision: {} against "
                                    "default {} (was {})",
                                    devctrl::protocol::to_text(*a1), devctrl::protocol::to_text(*a2),
                                    devctrl::protocol::to_text(*a0)));
    }
    if (map_set.empty()) return {};
    // Duration 0 as in the two lines above, so the map's look returns without another blend.
    if (auto typed = control::console_command(session, fmt::format("visionsetnaked {} 0", map_set)); !typed) return typed;
    return done(control::expect_within(session, Json{{"look.naked", map_set}}, 10s,
                                       "the map's vision set did not come back"));
  });
}

// Holds a grenade long enough to see the crosshair grow, throws it, sees the count fall, and then
// waits for the player to be alive. The player may die from the cooked grenade, so the last wait
// allows for a respawn.
util::Result<void> throw_grenade(control::ControlSession& session) {
  return control::check_step(session, "throw", [&]() -> util::Result<void> {
    auto frag = control::state_value(session, "hud.report.frag");
    if (!frag) return std::unexpected(std::move(frag.error()));
    auto second = control::state_value(session, "hud.report.second");
    if (!second) return std::unexpected(std::move(second.error()));
    std::string watched;
    std::uint64_t baseline = 0;
    // Picks the count to watch: the frag count if the HUD shows a whole number there, otherwise
    // the second grenade's. The path is stored with its baseline so that the later wait looks at
    // the same one.
    if (const auto count = whole_count(&*frag)) {
      watched = "hud.report.frag";
      baseline = *count;
    } else if (const auto other = whole_count(&*second)) {
      watched = "hud.report.second";
      baseline = *other;
    } else {
      return util::fail("the HUD shows no grenade to throw");
    }
    auto cook_frames = control::state_value(session, "hud.stats.crosshair_cook_frames");
    if (!cook_frames) return std::unexpected(std::move(cook_frames.error()));
    // The frame counter runs on over the whole session, so the target is relative: from 50 it has
    // to go above 80. A counter that is not a whole number starts from 0.
    const std::uint64_t cooked_past = whole_count(&*cook_frames).value_or(0) + 30;
    if (auto pressed = control::key_bind(session, "+frag", Action::Down); !pressed) return pressed;
    util::Result<void> cooking = done(control::expect_within(
        session,
        Json{{"player.grenade_time_left", Json{{"gt", 0}}}, {"hud.stats.crosshair_cook_frames", Json{{"gt", cooked_past}}}},
        10s, "holding the grenade key cooked no grenade under a drawn crosshair"));
    // Taken while the key is still down, since the picture should show the crosshair during the
    // cook. A failed capture joins the failed wait, so both go through the release below.
    if (cooking) {
      if (auto captured = control::capture(session, "crosshair_cook"); !captured) {
        cooking = std::unexpected(std::move(captured.error()));
      }
    }
    // Lets go of the key before reporting, and an error from that release takes the place of the
    // cooking error.
    if (!cooking) {
      if (auto released = control::key_bind(session, "+frag", Action::Up); !released) return released;
      return cooking;
    }
    // Read before the release, while the grenade is still in hand.
    auto growth = control::state_value(session, "hud.stats.crosshair_cook_growth_max");
    if (!growth) return std::unexpected(std::move(growth.error()));
    const double grown = number_or_zero(&*growth);
    if (auto released = control::key_bind(session, "+frag", Action::Up); !released) return released;
    // Judged only after the key is up. A growth of exactly 5 passes, 4.9 does not.
    if (grown < 5) return util::fail(fmt::format("the crosshair's centre grew by at most {} while the grenade cooked", grown));
    if (auto thrown = control::expect_within(session, Json{{watched, Json{{"lt", baseline}}}}, 30s,
                                             "the grenade count never dropped");
        !thrown) {
      return std::unexpected(std::move(thrown.error()));
    }
    // Leaves time for the explosion. Without it, the wait below could be met at once by a player
    // who is about to be killed by the grenade.
    if (auto paused = control::wait_frames(session, 4s); !paused) return paused;
    return done(control::expect_within(session,
                                       Json{{"hud.report.live", true},
                                            {"hud.live.killcam", false},
                                            {"hud.live.dead", false},
                                            {"hud.report.health", Json{{"gt", 0}}}},
                                       120s, "the player did not come back after the cooked grenade"));
  });
}

namespace {

// The whole state document's counts of drawn frames and of frames with the scoreboard up.
util::Result<std::pair<std::uint64_t, std::uint64_t>> frame_counts(control::ControlSession& session) {
  // Both counters come from one document, so they describe the same moment; two separate requests
  // could have frames drawn between them.
  auto document = control::request(session, Json{{"cmd", "state"}});
  if (!document) return std::unexpected(std::move(document.error()));
  return std::pair{count_or_zero(devctrl::protocol::lookup_path(*document, "client.frames")),
                   count_or_zero(devctrl::protocol::lookup_path(*document, "hud.stats.scoreboard_frames"))};
}

// Expects the caller to hold +scores throughout. Checks that the board stays up across drawn
// frames, that the down arrow still turns the view, and that the wheel scrolls the board without
// changing the weapon.
util::Result<void> scoreboard_held(control::ControlSession& session) {
  if (auto shown = control::expect_within(
          session, Json{{"hud.scoreboard_shown", true}, {"hud.live.players_listed", Json{{"ge", 13}}}}, 10s,
          "the scoreboard did not come up on the bind");
      !shown) {
    return std::unexpected(std::move(shown.error()));
  }
  auto before = frame_counts(session);
  if (!before) return std::unexpected(std::move(before.error()));
  if (auto drawn = control::expect_within(session, Json{{"client.frames", Json{{"ge", before->first + 30}}}}, 30s,
                                          "fewer than thirty frames were drawn while Tab was held");
      !drawn) {
    return std::unexpected(std::move(drawn.error()));
  }
  auto after = frame_counts(session);
  if (!after) return std::unexpected(std::move(after.error()));
  // The counters are unsigned, so a count that did not rise is taken as 0 instead of wrapping
  // round.
  const std::uint64_t frames = after->first > before->first ? after->first - before->first : 0;
  const std::uint64_t up = after->second > before->second ? after->second - before->second : 0;
  // At least nine frames in ten must show the board, worked out in whole numbers: of 40 frames, 36
  // pass because 360 is not below 360, and 35 fail with 350.
  if (frames < 30 || 10 * up < 9 * frames) {
    return util::fail(fmt::format("the scoreboard was up on {} of the {} frames drawn while Tab was held", up, frames));
  }
  if (auto captured = control::capture(session, "scoreboard"); !captured) return std::unexpected(std::move(captured.error()));
  // Scroll position, pitch and weapon are all read before any input is sent, because each is a
  // baseline for one of the checks that follow.
  auto top_before = control::state_value(session, "hud.scores_top");
  if (!top_before) return std::unexpected(std::move(top_before.error()));
  auto pitch = control::state_value(session, "player.angles.0");
  if (!pitch) return std::unexpected(std::move(pitch.error()));
  auto weapon_before = control::state_value(session, "player.weapon");
  if (!weapon_before) return std::unexpected(std::move(weapon_before.error()));
  if (auto down = control::key(session, "downarrow", Action::Down); !down) return down;
  if (auto paused = control::wait_frames(session, 300ms); !paused) return paused;
  if (auto up_key = control::key(session, "downarrow", Action::Up); !up_key) return up_key;
  // Pitch grows when looking down: from 5 it must rise above 7. The margin of 2 keeps a tiny
  // movement from passing as the key's effect.
  if (auto looked = control::expect_within(session, Json{{"player.angles.0", Json{{"gt", number_or_zero(&*pitch) + 2.0}}}},
                                           5s, "the down arrow did not look down while Tab was held");
      !looked) {
    return std::unexpected(std::move(looked.error()));
  }
  auto top_arrow = control::state_value(session, "hud.scores_top");
  if (!top_arrow) return std::unexpected(std::move(top_arrow.error()));
  if (!devctrl::protocol::json_equal(*top_arrow, *top_before)) {
    return util::fail("the down arrow scrolled the scoreboard; it is the binds' key");
  }
  // One notch down. The arrow check is finished by now, so a moved list can only be put down to
  // the wheel.
  if (auto turned = control::wheel(session, -1.0); !turned) return turned;
  if (auto paused = control::wait_frames(session, 300ms); !paused) return paused;
  auto top_wheel = control::state_value(session, "hud.scores_top");
  if (!top_wheel) return std::unexpected(std::move(top_wheel.error()));
  const auto t0 = whole_count(&*top_before);
  const auto t2 = whole_count(&*top_wheel);
  // With two whole numbers the list must have moved exactly 3 lines, from 1 to 4 for example. If
  // neither read gives a number the check passes, and if just one does it fails.
  const bool stepped = t0 && t2 ? *t2 == *t0 + 3 : !t0 && !t2;
  if (!stepped) {
    return util::fail(fmt::format("one wheel notch moved the scoreboard from line {} to {}, not by the stock step of 3",
                                  devctrl::protocol::to_text(*top_before), devctrl::protocol::to_text(*top_wheel)));
  }
  auto weapon_after = control::state_value(session, "player.weapon");
  if (!weapon_after) return std::unexpected(std::move(weapon_after.error()));
  // On its way to the binds, a wheel notch could switch weapons; an unchanged weapon shows that
  // the scoreboard kept it.
  if (!devctrl::protocol::json_equal(*weapon_after, *weapon_before)) {
    return util::fail("the wheel over the scoreboard reached the binds (the weapon changed)");
  }
  return {};
}

// Returns a reference into the document, so the document must outlive it. The fallback null is
// static so that its reference stays valid after the return.
const Json& live_of(const Json& document) {
  static const Json kNull;
  const Json* live = devctrl::protocol::lookup_path(document, "hud.live");
  return live != nullptr ? *live : kNull;
}

// One try of the centring: the outcome is the mismatch text, none when the list opened centred.
util::Result<std::optional<std::string>> centring_try(control::ControlSession& session) {
  auto document = control::request(session, Json{{"cmd", "state"}});
  if (!document) return std::unexpected(std::move(document.error()));
  auto line = scoreboard_rows(live_of(*document));
  if (!line) return std::unexpected(std::move(line.error()));
  // One row fewer than the viewer's line, so the list cannot show the viewer from the top and has
  // to open scrolled. Needs a line of at least 1, as the result is unsigned.
  const std::uint64_t rows = *line - 1;
  if (auto typed = control::console_command(session, fmt::format("set cg_scoreboardHeight {}", scoreboard_height_for(*line)));
      !typed) {
    return std::unexpected(std::move(typed.error()));
  }
  // The height must be in force before the key goes down, because the check is about where the
  // list stands when it opens.
  if (auto paused = control::wait_frames(session, 300ms); !paused) return std::unexpected(std::move(paused.error()));
  if (auto pressed = control::key_bind(session, "+scores", Action::Down); !pressed) {
    return std::unexpected(std::move(pressed.error()));
  }
  auto shown = control::expect_within(session, Json{{"hud.scoreboard_shown", true}, {"hud.scores_top", Json{{"ge", 1}}}},
                                      10s, "the scoreboard did not come up on the bind");
  // The snapshot is taken while the board is still up. Its error and the wait's are looked at only
  // after the release, so neither leaves the key held.
  auto opened = control::request(session, Json{{"cmd", "state"}});
  if (auto released = control::key_bind(session, "+scores", Action::Up); !released) {
    return std::unexpected(std::move(released.error()));
  }
  if (!shown) return std::unexpected(std::move(shown.error()));
  if (!opened) return std::unexpected(std::move(opened.error()));
  // Scores can change between the two requests and move the viewer to another line, so it is read
  // again from the same snapshot as the list's top.
  auto now_line = scoreboard_rows(live_of(*opened));
  if (!now_line) return std::unexpected(std::move(now_line.error()));
  const std::uint64_t top = count_or_zero(devctrl::protocol::lookup_path(*opened, "hud.scores_top"));
  const std::uint64_t want = centred_top(*now_line, rows);
  // An empty optional means centred. A viewer who changed line counts as a mismatch even if the
  // top fits, because the height was chosen for the old line; the caller can then try again.
  if (*now_line == *line && top == want) return std::optional<std::string>();
  return std::optional<std::string>(fmt::format(
      "the viewer is on line {} of their team with {} rows in view; the list opened at line {}, not {}", *now_line, rows,
      top, want));
}

// Releasing the key only asks for the board to close; callers wait here so that their next press
// opens it afresh.
util::Result<void> scoreboard_down(control::ControlSession& session) {
  return done(control::expect_within(session, Json{{"hud.scoreboard_shown", false}}, 10s, "the scoreboard did not go down"));
}

}  // namespace

// Holds the key around scoreboard_held and releases it whatever that found, so the many early
// returns in there need no release of their own.
util::Result<void> scoreboard(control::ControlSession& session) {
  return control::check_step(session, "scoreboard", [&]() -> util::Result<void> {
    if (auto paused = control::wait_frames(session, 2s); !paused) return paused;
    if (auto pressed = control::key_bind(session, "+scores", Action::Down); !pressed) return pressed;
    const util::Result<void> checked = scoreboard_held(session);
    if (auto released = control::key_bind(session, "+scores", Action::Up); !released) return released;
    return checked;
  });
}

// Tries the centring up to three times, restores the height, then checks scrolling with a
// different step. Both cvars are put back before the result they affected is returned.
util::Result<void> scoreboard_centre(control::ControlSession& session) {
  return control::check_step(session, "scoreboard centre", [&]() -> util::Result<void> {
    constexpr int kTries = 3;
    std::optional<std::string> mismatch;
    for (int attempt = 1; attempt <= kTries; ++attempt) {
      auto tried = centring_try(session);
      // Only a mismatch leads to another try; an error from the session itself ends the step at
      // once.
      if (!tried) return std::unexpected(std::move(tried.error()));
      // Each try overwrites the last, so the reported text is that of the final try and is empty
      // after a success.
      mismatch = std::move(*tried);
      if (!mismatch) break;
      if (auto down = scoreboard_down(session); !down) return down;
    }
    if (auto typed = control::console_command(session, "set cg_scoreboardHeight 435"); !typed) return typed;
    if (mismatch) return util::fail(std::move(*mismatch));
    // The loop leaves without this wait after a successful try, so it is made up for here before
    // the key is pressed again.
    if (auto down = scoreboard_down(session); !down) return down;
    // Differs from the 3 lines scoreboard_held expects, so the scroll check runs with a step other
    // than the stock one.
    if (auto typed = control::console_command(session, "set cg_scoreboardScrollStep 2"); !typed) return typed;
    if (auto paused = control::wait_frames(session, 300ms); !paused) return paused;
    if (auto pressed = control::key_bind(session, "+scores", Action::Down); !pressed) return pressed;
    const util::Result<void> scrolled = scoreboard_scroll(session);
    if (auto released = control::key_bind(session, "+scores", Action::Up); !released) return released;
    if (auto typed = control::console_command(session, "set cg_scoreboardScrollStep 3"); !typed) return typed;
    return scrolled;
  });
}

// hold_until takes the look model because the player has to keep acting until something fills the
// message window. The extra second passes before the picture is taken.
util::Result<void> feed(control::ControlSession& session, control::LookModel& look) {
  return control::check_step(session, "feed", [&]() -> util::Result<void> {
    if (auto up = control::hold_until(look, session, Json{{"hud.live.feed", true}}, 120s, "no message window had a line up");
        !up) {
      return std::unexpected(std::move(up.error()));
    }
    if (auto paused = control::wait_frames(session, 1s); !paused) return paused;
    return done(control::capture(session, "feed"));
  });
}

// After the check has passed, takes three pictures a second apart, so that the killcam is recorded
// over time and not at a single instant.
util::Result<void> killcam(control::ControlSession& session) {
  return control::check_step(session, "killcam", [&]() -> util::Result<void> {
    if (auto shown = client_hud::killcam(session); !shown) return shown;
    if (auto captured = control::capture(session, "killcam_first"); !captured) {
      return std::unexpected(std::move(captured.error()));
    }
    if (auto paused = control::wait_frames(session, 1s); !paused) return paused;
    if (auto captured = control::capture(session, "killcam_next"); !captured) {
      return std::unexpected(std::move(captured.error()));
    }
    if (auto paused = control::wait_frames(session, 1s); !paused) return paused;
    return done(control::capture(session, "killcam"));
  });
}

// Uses the same four conditions for being alive as throw_grenade, then demands that the low-health
// overlay is completely gone.
util::Result<void> respawn(control::ControlSession& session) {
  return control::check_step(session, "respawn", [&]() -> util::Result<void> {
    if (auto back = control::expect_within(session,
                                           Json{{"hud.report.live", true},
                                                {"hud.live.killcam", false},
                                                {"hud.live.dead", false},
                                                {"hud.report.health", Json{{"gt", 0}}}},
                                           120s, "the player did not come back from the dead");
        !back) {
      return std::unexpected(std::move(back.error()));
    }
    auto alpha = control::state_value(session, "hud.report.overlay_alpha");
    if (!alpha) return std::unexpected(std::move(alpha.error()));
    // A value that is not a number is read as 1.0, so an overlay without a usable reading fails
    // instead of passing as clear.
    const double value = alpha->is_number() ? alpha->get<double>() : 1.0;
    if (value != 0) return util::fail(fmt::format("the low-health overlay is still at alpha {} after the respawn", value));
    return {};
  });
}

// Makes sure that the player has fired at least once. If an earlier step already did so it only
// tidies up; otherwise an enemy bot is made idle, placed near the player and pursued until a shot
// is counted or a minute has passed.
util::Result<void> fire(control::ControlSession& session, control::LookModel& look) {
  return control::check_step(session, "fire", [&]() -> util::Result<void> {
    if (look.shots > 0) {
      // Both clean-up actions are sent before either result is returned, so keys that fail to
      // release do not keep the bots idle.
      const util::Result<void> released = control::release_keys(look, session);
      if (auto active = server_exec(session, "set bot_idle 0"); !active) return active;
      return released;
    }
    auto team_value = control::state_value(session, "player.team");
    if (!team_value) return std::unexpected(std::move(team_value.error()));
    const auto team = whole_count(&*team_value);
    // A missing number fails here too, since an empty optional differs from both 1 and 2.
    // Everything below may therefore use the team's value.
    if (team != 1u && team != 2u) {
      return util::fail(fmt::format("the player is on no team ({})",
                                    team ? fmt::format("Some({})", *team) : std::string("None")));
    }
    auto client_value = control::state_value(session, "player.client");
    if (!client_value) return std::unexpected(std::move(client_value.error()));
    const auto slot = whole_count(&*client_value);
    if (!slot) return util::fail("the player has no client slot");
    // With teams 1 and 2, taking the player's team from 3 gives the other one: 1 becomes 2 and 2
    // becomes 1.
    auto bot = live_bot_slot(session, 3 - *team);
    if (!bot) return std::unexpected(std::move(bot.error()));
    // The bots are idled before the move, so the one placed beside the player does not walk off or
    // fight in the meantime.
    if (auto idle = server_exec(session, "set bot_idle 1"); !idle) return idle;
    if (auto placed = server_exec(session, fmt::format("devtele {} near {} 200", *bot, *slot)); !placed) return placed;

    const platform::Clock& clock = *session.timing().clock;
    const auto deadline = clock.now() + 60s;
    util::Result<void> outcome;
    // Every way out of this loop is a break that sets the outcome, never a return, so that control
    // reaches the line that wakes the bots again.
    for (;;) {
      if (clock.now() >= deadline) {
        const util::Result<void> released = control::release_keys(look, session);
        // If the keys could not be released, that error is reported in place of the timeout.
        outcome = released ? util::fail(fmt::format("the stage's player never fired in {} ticks (turned with {})",
                                                    look.steering_steps, control::look_gate_note(look)))
                           : released;
        break;
      }
      if (auto paused = control::wait_frames(session, 150ms); !paused) {
        outcome = paused;
        break;
      }
      if (auto ticked = control::pursue_tick(look, session); !ticked) {
        outcome = ticked;
        break;
      }
      // Checked straight after the tick that may have fired, so the pursuit stops at the first
      // shot.
      if (look.shots > 0) {
        outcome = control::release_keys(look, session);
        break;
      }
    }
    if (auto active = server_exec(session, "set bot_idle 0"); !active) return active;
    return outcome;
  });
}

// Has the server give a bot the helicopter, then allows two minutes for the icon's first mark,
// because the helicopter has to become active before anything is drawn.
util::Result<void> helicopter_compass_ownerdraw(control::ControlSession& session) {
  return control::check_step(session, "helicopter compass ownerdraw", [&]() -> util::Result<void> {
    if (auto called = server_exec(session, "devhardpoint bot helicopter_mp"); !called) return called;
    if (auto drawn = control::expect_within(session, Json{{"hud.report.helicopter_marks", Json{{"ge", 1}}}}, 120s,
                                            "an active helicopter never drew its minimap icon (155)");
        !drawn) {
      return std::unexpected(std::move(drawn.error()));
    }
    return done(control::capture(session, "helicopter-compass"));
  });
}

// Polls the client's copy of sv_cheats, which the server sets, and calls god only after it reads
// 1. This step does not switch cheats on itself, so that has to have happened before.
util::Result<void> crosshair_cheats(control::ControlSession& session) {
  return control::check_step(session, "crosshair cheats", [&]() -> util::Result<void> {
    const platform::Clock& clock = *session.timing().clock;
    const auto deadline = clock.now() + 15s;
    for (;;) {
      auto reply = control::request(session, Json{{"cmd", "cvar"}, {"name", "sv_cheats"}});
      if (!reply) return std::unexpected(std::move(reply.error()));
      // Tested ahead of the deadline, so the value is read at least once and a last-moment change
      // still counts.
      if (reply->value("value", Json()) == Json("1")) return god(session);
      if (clock.now() >= deadline) return util::fail("the client never took sv_cheats 1 from the server");
      if (auto paused = control::wait_frames(session, 250ms); !paused) return paused;
    }
  });
}

util::Result<void> crosshair_over_an_enemy(control::ControlSession& session, control::LookModel& look) {
  return control::check_step(session, "crosshair over an enemy", [&] { return crosshair_tint(session, look, kEnemyTint); });
}

// The step shares its name with the function that does the work, so the call names the outer
// namespace to avoid calling itself.
util::Result<void> crosshair_enemy_colour_off(control::ControlSession& session, control::LookModel& look) {
  return control::check_step(session, "crosshair enemy colour off",
                             [&] { return client_hud::crosshair_enemy_colour_off(session, look); });
}

// Leaves the look model aiming at enemies again, whether or not the tint was seen, so it can run
// before or after the enemy checks.
util::Result<void> crosshair_over_a_teammate(control::ControlSession& session, control::LookModel& look) {
  return control::check_step(session, "crosshair over a teammate",
                             [&] { return crosshair_tint(session, look, kTeammateTint); });
}

}  // namespace step
}  // namespace harness::client_hud
