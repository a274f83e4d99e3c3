/*
 * Drives a running game client through a control session, one function for each step of the HUD
 * stage, and turns what the client reports into a result or a failure message. The functions in
 * the step namespace run their work under control::check_step with the step's name; the longer
 * bodies stand outside it. The usual path is to send a command or key, wait for the client's state
 * to match, and hand back the first error. Steps build on each other: class_menu needs the menu
 * team_menu leaves open, class_change_message takes the time spawn returned, and the crosshair
 * steps share one look model.
 */
#include "harness/stages/client_hud_steps.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "devctrl/protocol.h"
#include "harness/control/hud_checks.h"
#include "harness/control/input.h"
#include "harness/control/waits.h"
#include "harness/stages/client_hud_aim.h"
#include "harness/stages/client_hud_helpers.h"

namespace harness::client_hud {
namespace {

using namespace std::chrono_literals;
using control::Action;
using control::Json;

// Used to read and restore the cvar. The console line that raises it spells the name out again, so
// the two have to change together.
constexpr std::string_view kRecordLevelCvar = "winvoice_mic_reclevel";

// Drops the reply and keeps the error, so that a step with no value to return can end on a request
// or a wait.
util::Result<void> done(util::Result<Json> reply) {
  if (!reply) return std::unexpected(std::move(reply.error()));
  return {};
}

// Builds the matcher for a state value that must hold the given entry. It serves for text, as with
// the console, and for lists, as with the open menus.
Json contains(std::string_view text) { return Json{{"contains", text}}; }

// Sets the value on the server. The same request without a value only reads, which is how
// stock_server_dvar_registrations uses it.
util::Result<void> sv_voice(control::ControlSession& session, std::string_view value) {
  return done(control::request(session, Json{{"cmd", "server"}, {"op", "cvar"}, {"name", "sv_voice"}, {"value", value}}));
}

// A console line, then up to the window for the console's text to hold the awaited text.
util::Result<Json> console_and_wait(control::ControlSession& session, std::string_view line, std::string_view awaited,
                                    std::chrono::seconds window, std::string_view what) {
  // Nothing here empties the console first, so the awaited text should be one that neither earlier
  // output nor the typed line contains. For example, `bots` is typed and `<count>` is awaited.
  if (auto typed = control::console_command(session, line); !typed) return std::unexpected(std::move(typed.error()));
  return control::expect_within(session, Json{{"console.text", contains(awaited)}}, window, what);
}

// The tint the HUD uses for a side, the look driver on it for the wait, and a capture once it was seen.
struct TintCheck {
  // Where the client states the colour to look for: entry 0 of the team tints for teammates, entry
  // 1 for enemies.
  std::string_view tint_path;
  Side side;
  // The list of tints recorded over that side, which must come to contain the colour read from
  // tint_path.
  std::string_view tints_path;
  // The failure message if the colour never turns up.
  std::string_view what;
  std::string_view capture;
};
constexpr TintCheck kEnemyTint{"hud.stats.crosshair_team_tints.1", Side::Enemy, "hud.stats.crosshair_enemy_tints",
                               "the crosshair never took the enemy team's colour over an enemy", "crosshair_enemy"};
constexpr TintCheck kTeammateTint{"hud.stats.crosshair_team_tints.0", Side::Teammate, "hud.stats.crosshair_friend_tints",
                                  "the crosshair never took the player's team colour over a teammate",
                                  "crosshair_friend"};

// The colour is read from the client and not fixed here, so the check holds whichever team the
// player was put on. If entry 1 reads \"1.000 0.300 0.300\", the enemy check waits until
// crosshair_enemy_tints contains exactly that text.
util::Result<void> crosshair_tint(control::ControlSession& session, control::LookModel& look, const TintCheck& check) {
  auto tint = control::state_value(session, check.tint_path);
  if (!tint) return std::unexpected(std::move(tint.error()));
  const bool teammate = check.side == Side::Teammate;
  const Json expectation{{std::string(check.tints_path), Json{{"contains", *tint}}}};
  // The look model outlives this call, so the switch is set only around the search and cleared
  // before its result is examined.
  if (teammate) look.aim_at_team_mates = true;
  auto aimed = find_player_to_aim(session, look, !teammate, expectation, check.what);
  // Later steps aim at enemies again, whatever this one found.
  if (teammate) look.aim_at_team_mates = false;
  if (!aimed) return aimed;
  if (auto captured = control::capture(session, check.capture); !captured) {
    return std::unexpected(std::move(captured.error()));
  }
  return {};
}

}  // namespace

// Opens the voice options with the record level raised, checks the meter, then restores the level
// and closes the menu. The cleanup does not depend on the checks, so that a failed meter does not
// leave an altered cvar or an open menu to the steps that follow.
util::Result<void> record_level_ownerdraw(control::ControlSession& session, bool microphone_present,
                                          std::vector<std::string>& notes) {
  // Taken before anything is opened; the list of open menus at the end has to equal it.
  auto menus_before = control::state_value(session, "menu.open");
  if (!menus_before) return std::unexpected(std::move(menus_before.error()));
  auto saved = control::request(session, Json{{"cmd", "cvar"}, {"name", kRecordLevelCvar}});
  if (!saved) return std::unexpected(std::move(saved.error()));
  // The old level is put back through a `set` line, so it has to be there as text. Without it the
  // step stops before it changes anything.
  const auto value = saved->find("value");
  if (value == saved->end() || !value->is_string()) return util::fail("missing winvoice_mic_reclevel");
  const std::string level = value->get<std::string>();

  for (const std::string_view line : {"set winvoice_mic_reclevel 65535", "openmenu options_voice"}) {
    if (auto typed = control::console_command(session, line); !typed) return typed;
  }
  // The three checks run one after another and stop at the first failure, whose error stays in
  // checked while the cleanup goes on.
  util::Result<void> checked = done(control::expect_within(
      session, Json{{"hud.report.record_meter_marks", Json{{"ge", 1}}}}, 10s,
      "the voice options never drew the record level (265)"));
  if (checked) checked = record_level(microphone_present, notes, session);
  if (checked) checked = record_meter_rect(session, notes);
  if (!checked) {
    // The open menus are noted only to explain the failure. If they cannot be read the note is
    // dropped, so that this does not hide the real error.
    if (auto open = control::state_value(session, "menu.open"); open) {
      notes.push_back(fmt::format("open menus: {}", devctrl::protocol::to_text(*open)));
    }
  }
  // Both results are kept and judged later. Returning here on an error would skip the close
  // command below.
  const util::Result<void> restored =
      control::console_command(session, fmt::format("set {} {}", kRecordLevelCvar, level));
  const util::Result<void> closed = control::console_command(session, "closemenu options_voice");
  // The failed check is reported before any trouble with the cleanup, because it is the more
  // telling of the two.
  if (!checked) return checked;
  if (!restored) return restored;
  if (!closed) return closed;
  // Gives the client time to act on the close command before its menus are compared.
  if (auto paused = control::wait_frames(session, 500ms); !paused) return paused;
  auto menus_after = control::state_value(session, "menu.open");
  if (!menus_after) return std::unexpected(std::move(menus_after.error()));
  // Comparing whole lists catches a menu left open as well as one that was closed by mistake.
  if (*menus_after == *menus_before) return {};
  return util::fail(fmt::format("closing the voice options left {} open, not {}",
                                devctrl::protocol::to_text(*menus_after), devctrl::protocol::to_text(*menus_before)));
}

// Checks both edges of the talk key: frames must flow while it is held and stop once it is
// released. Without a microphone the step passes and leaves a note saying that nothing was
// checked.
util::Result<void> voice_capture(control::ControlSession& session, bool microphone_present,
                                 std::vector<std::string>& notes) {
  if (!microphone_present) {
    notes.emplace_back("voice capture not run: no test microphone (ORVIK_TEST_MIC unset; #488)");
    return {};
  }
  // The counter may already be above 0, so all later readings are measured against this one.
  auto sent_before = state_number(session, "voice.sent");
  if (!sent_before) return std::unexpected(std::move(sent_before.error()));
  const std::uint64_t s0 = *sent_before;
  if (auto pressed = control::key_bind(session, "+talk", Action::Down); !pressed) return pressed;
  // At least 25 new frames are needed: with 40 sent before, the wait ends at 65. The microphone
  // must be open at the same time.
  auto sending = control::expect_within(
      session, Json{{"voice.mic_open", true}, {"voice.sent", Json{{"ge", s0 + 25}}}}, 10s,
      fmt::format("holding +talk sent no voice frames from the test microphone (sent before: {})", s0));
  // Read while the key is still down, since the failure message below should describe the state
  // during the hold.
  auto voice = control::state(session, "voice");
  if (!voice) return std::unexpected(std::move(voice.error()));
  // The key goes up before the wait is judged, so a failed wait does not leave the client talking.
  if (auto released = control::key_bind(session, "+talk", Action::Up); !released) return released;
  if (!sending) return util::fail(voice_note(sending.error().message, *voice));
  // Frames already under way may still be counted just after the release, so the first of the two
  // readings waits for them.
  if (auto paused = control::wait_frames(session, 300ms); !paused) return paused;
  auto s1 = state_number(session, "voice.sent");
  if (!s1) return std::unexpected(std::move(s1.error()));
  // A full second without the key: if the counter moves in that time, sending did not stop.
  if (auto paused = control::wait_frames(session, 1s); !paused) return paused;
  auto s2 = state_number(session, "voice.sent");
  if (!s2) return std::unexpected(std::move(s2.error()));
  if (*s1 != *s2) return util::fail(fmt::format("voice frames went on after +talk was released ({} -> {})", *s1, *s2));
  // The counters are unsigned, so the difference is taken only when it is positive: 10 before and
  // 60 after give 50, while a counter that fell gives 0 and does not wrap around.
  notes.push_back(fmt::format("voice: {} frames sent while +talk was held", *s1 > s0 ? *s1 - s0 : 0));
  return {};
}

namespace step {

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
    // The step ends with the class menu open, which class_menu relies on when it clicks straight
    // away.
    return done(control::expect_within(session, Json{{"menu.open", contains("changeclass")}}, 30s,
                                       "the class menu did not open after the team was picked"));
  });
}

util::Result<Json> class_menu(control::ControlSession& session) {
  return control::check_step(session, "class menu", [&]() -> util::Result<Json> {
    if (auto clicked = control::click_menu_item(session, "Assault"); !clicked) {
      return std::unexpected(std::move(clicked.error()));
    }
    // The list must be empty, so a further menu opening in place of the class menu also fails the
    // step.
    return control::expect_within(session, Json{{"menu.open", Json{{"len", 0}}}}, 10s,
                                  "the class menu did not close after the class was picked");
  });
}

// Returns the client's own clock once the player is alive. class_change_message counts its grace
// period from that value, so it must come from the same clock.
util::Result<double> spawn(control::ControlSession& session) {
  return control::check_step(session, "spawn", [&]() -> util::Result<double> {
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

util::Result<void> voice_talking_ownerdraw(control::ControlSession& session) {
  return control::check_step(session, "voice talking ownerdraw", [&]() -> util::Result<void> {
    // Voice is switched on at the server only for this check and off again after it has passed.
    if (auto on = sv_voice(session, "1"); !on) return on;
    if (auto pressed = control::key_bind(session, "+talk", Action::Down); !pressed) return pressed;
    auto drawn = control::expect_within(session, Json{{"hud.report.local_talker_marks", Json{{"ge", 1}}}}, 10s,
                                        "the speaking player's ownerdraw 266 never drew");
    // The key is released before the result is looked at, so a mark that never drew does not leave
    // it held.
    if (auto released = control::key_bind(session, "+talk", Action::Up); !released) return released;
    if (!drawn) return std::unexpected(std::move(drawn.error()));
    return sv_voice(session, "0");
  });
}

util::Result<void> record_level_ownerdraw(control::ControlSession& session, std::vector<std::string>& notes) {
  return control::check_step(session, "record level ownerdraw", [&]() -> util::Result<void> {
    // Only the presence of the variable matters; one set to an empty value also counts as a
    // microphone. The name is copied into a string because getenv needs a terminated one.
    const bool microphone_present = std::getenv(std::string(kTestMicVariable).c_str()) != nullptr;
    return client_hud::record_level_ownerdraw(session, microphone_present, notes);
  });
}

// Reads the cvars of the table from the server one by one and stops at the first that differs. A
// reply without a value becomes null and so fails the comparison.
util::Result<void> stock_server_dvar_registrations(control::ControlSession& session) {
  return control::check_step(session, "stock server dvar registrations", [&]() -> util::Result<void> {
    for (const StockDvar& dvar : kStockServerDvars) {
      auto reply = control::request(session, Json{{"cmd", "server"}, {"op", "cvar"}, {"name", dvar.name}});
      if (!reply) return std::unexpected(std::move(reply.error()));
      const Json value = reply->value("value", Json());
      if (value != Json(dvar.value)) {
        return util::fail(fmt::format("{}: expected registered default {}, got {}", dvar.name, dvar.value,
                                      devctrl::protocol::to_text(value)));
      }
    }
    return {};
  });
}

util::Result<Json> mouse_input_ready(control::ControlSession& session) {
  return control::check_step(session, "mouse input ready", [&]() -> util::Result<Json> {
    // All three must hold in the same state. The look gate is expected to be null, meaning that
    // the client names nothing that holds back mouse look.
    return control::expect_within(
        session, Json{{"client.focused", true}, {"client.pointer_locked", true}, {"client.look_gate", nullptr}}, 10s,
        "the match window did not get focus and pointer lock");
  });
}

util::Result<Json> chat(control::ControlSession& session) {
  return control::check_step(session, "chat", [&]() -> util::Result<Json> {
    constexpr std::string_view kLine = "hello from the script";
    if (auto sent = control::chat_line(session, kLine, false); !sent) return std::unexpected(std::move(sent.error()));
    // The counter alone would be met by any earlier chat line, so the console must also hold this
    // very text.
    return control::expect_within(session, Json{{"console.text", contains(kLine)}, {"hud.stats.chat", Json{{"ge", 1}}}},
                                  20s, "the chat line never came back");
  });
}

util::Result<Json> callvote(control::ControlSession& session) {
  return control::check_step(session, "callvote", [&] {
    return console_and_wait(session, "callvote kick bot5", "called a vote", 20s, "the vote call was not announced");
  });
}

util::Result<Json> bots_usage(control::ControlSession& session) {
  // `bots` without a number makes the server answer with its usage line, which shows that the
  // command reached it.
  return control::check_step(session, "bots usage", [&] {
    return console_and_wait(session, "bots", "<count>", 10s, "the server's usage line for `bots` did not arrive");
  });
}

util::Result<Json> bots_12(control::ControlSession& session) {
  return control::check_step(session, "bots 12", [&]() -> util::Result<Json> {
    if (auto typed = control::console_command(session, "bots 12"); !typed) return std::unexpected(std::move(typed.error()));
    if (auto pressed = control::key_bind(session, "+scores", Action::Down); !pressed) {
      return std::unexpected(std::move(pressed.error()));
    }
    // The 12 bots and the player make 13. The scoreboard key stays down during the wait, because
    // the players are counted from what the scoreboard lists.
    auto listed = control::expect_within(session, Json{{"hud.live.players_listed", Json{{"ge", 13}}}}, 30s,
                                         "the scoreboard did not list the bots the console asked for");
    if (auto released = control::key_bind(session, "+scores", Action::Up); !released) {
      return std::unexpected(std::move(released.error()));
    }
    return listed;
  });
}

util::Result<void> class_change_message(control::ControlSession& session, double spawned_at) {
  return control::check_step(session, "class change message", [&]() -> util::Result<void> {
    // 20 seconds must pass on the client's clock since the spawn: a player who spawned at 31.5 is
    // let through at 51.5.
    if (auto graced = control::expect_within(session, Json{{"client.seconds", Json{{"ge", spawned_at + 20.0}}}}, 25s,
                                             "the clock did not run past the grace period");
        !graced) {
      return std::unexpected(std::move(graced.error()));
    }
    // Counted before the menu is touched, so that a message arriving as soon as the class is
    // picked is still seen as new.
    auto bold = state_number(session, "hud.stats.messages.1");
    if (!bold) return std::unexpected(std::move(bold.error()));
    if (auto tapped = control::key_bind(session, "togglemenu", Action::Tap); !tapped) return tapped;
    // Any first entry will do, as the name of the in-game menu does not matter; the click on
    // Choose Class shows whether it was the right one.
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
    if (auto shown = control::expect_within(session, Json{{"hud.stats.messages.1", Json{{"gt", *bold}}}}, 20s,
                                            "no bold message followed the class change");
        !shown) {
      return std::unexpected(std::move(shown.error()));
    }
    // Leaves the message on screen for a while, so that a text key it could not resolve has time
    // to be recorded.
    if (auto paused = control::wait_frames(session, 1s); !paused) return paused;
    auto unresolved = control::state_value(session, "hud.stats.unresolved");
    if (!unresolved) return std::unexpected(std::move(unresolved.error()));
    if (unresolved->is_array() && !unresolved->empty()) {
      return util::fail(
          fmt::format("the message came out as a string key: {}", devctrl::protocol::to_text(*unresolved)));
    }
    return {};
  });
}

// Follows one counter through three lines. Starting at 3, the hidden global line must leave it at
// 3, the team line must raise it to 4, and the global line sent after the filter is lifted must
// raise it to 5.
util::Result<void> team_only_incoming_chat(control::ControlSession& session) {
  return control::check_step(session, "team-only incoming chat", [&]() -> util::Result<void> {
    auto before = state_number(session, "hud.stats.chat");
    if (!before) return std::unexpected(std::move(before.error()));
    const std::uint64_t c = *before;
    if (auto typed = control::console_command(session, "set cg_teamChatsOnly 1"); !typed) return typed;
    if (auto sent = control::chat_line(session, "global_hidden_369", false); !sent) return sent;
    // There is no event to wait for when a line is meant not to appear, so a fixed pause stands in
    // for it.
    if (auto paused = control::wait_frames(session, 2s); !paused) return paused;
    auto hidden = state_number(session, "hud.stats.chat");
    if (!hidden) return std::unexpected(std::move(hidden.error()));
    if (*hidden != c) return util::fail("cg_teamChatsOnly did not suppress incoming global chat");
    if (auto sent = control::chat_line(session, "team_visible_369", true); !sent) return sent;
    if (auto shown = control::expect_within(session, Json{{"hud.stats.chat", Json{{"gt", c}}}}, 10s,
                                            "team chat was suppressed");
        !shown) {
      return std::unexpected(std::move(shown.error()));
    }
    // The filter has to be lifted before the last line is sent, or that line would be hidden like
    // the first.
    if (auto typed = control::console_command(session, "set cg_teamChatsOnly 0"); !typed) return typed;
    if (auto sent = control::chat_line(session, "global_visible_369", false); !sent) return sent;
    // The team line has already used up one count, so the returning global line has to get past c
    // + 1.
    return done(control::expect_within(session, Json{{"hud.stats.chat", Json{{"gt", c + 1}}}}, 10s,
                                       "global chat did not return"));
  });
}

util::Result<void> voice_capture(control::ControlSession& session, std::vector<std::string>& notes) {
  return control::check_step(session, "voice capture", [&]() -> util::Result<void> {
    const bool microphone_present = std::getenv(std::string(kTestMicVariable).c_str()) != nullptr;
    return client_hud::voice_capture(session, microphone_present, notes);
  });
}

util::Result<void> field_of_view(control::ControlSession& session) {
  return control::check_step(session, "field of view", [&]() -> util::Result<void> {
    // Cvar values come back as text, which is why the comparisons below are with \"65\" and not
    // with a number.
    const auto fov = [&session]() -> util::Result<Json> {
      auto reply = control::request(session, Json{{"cmd", "cvar"}, {"name", "cg_fov"}});
      if (!reply) return std::unexpected(std::move(reply.error()));
      return reply->value("value", Json());
    };
    auto start = fov();
    if (!start) return std::unexpected(std::move(start.error()));
    if (*start != Json("65")) {
      return util::fail(fmt::format("cg_fov starts at {}, not the stock 65", devctrl::protocol::to_text(*start)));
    }
    auto view = control::state_value(session, "view");
    if (!view) return std::unexpected(std::move(view.error()));
    const double fov_x = number_or_zero(view->is_object() && view->contains("fov_x") ? &(*view)["fov_x"] : nullptr);
    const double aspect = number_or_zero(view->is_object() && view->contains("aspect") ? &(*view)["aspect"] : nullptr);
    // 0.75 x tan 32.5 degrees: cg_fov 65 is the horizontal angle at 4:3, and wider screens widen it.
    const double expected = 2 * std::atan(aspect * 0.4778026956056199) * 57.29577951308232;
    if (std::abs(fov_x - expected) > 0.1) {
      return util::fail(fmt::format("the horizontal field of view is {}, not the {:.2f} cg_fov 65 gives at aspect {}",
                                    fov_x, expected, aspect));
    }
    // The pause lets the client apply the line before the cvar is read back.
    const auto set_and_read = [&](std::string_view line) -> util::Result<Json> {
      if (auto typed = control::console_command(session, line); !typed) return std::unexpected(std::move(typed.error()));
      if (auto paused = control::wait_frames(session, 300ms); !paused) return std::unexpected(std::move(paused.error()));
      return fov();
    };
    auto at_90 = set_and_read("set cg_fov 90");
    if (!at_90) return std::unexpected(std::move(at_90.error()));
    auto at_80 = set_and_read("set cg_fov 80");
    if (!at_80) return std::unexpected(std::move(at_80.error()));
    // The stock value is put back before the readings are judged, so a wrong reading does not
    // leave later steps with another view.
    if (auto typed = control::console_command(session, "set cg_fov 65"); !typed) return typed;
    // A value outside the range is expected to fall back to 65, not to be cut to 80, while 80
    // itself is still accepted.
    if (*at_90 == Json("65") && *at_80 == Json("80")) return {};
    return util::fail(fmt::format(
        "cg_fov is {} after `set cg_fov 90` (the 2.4 range is 65 to 80) and {} after `set cg_fov 80`",
        devctrl::protocol::to_text(*at_90), devctrl::protocol::to_text(*at_80)));
  });
}

// Checks that a blend follows its eased curve, then that a set without a file falls back to the
// default one, and finally brings back the set the map started with.
util::Result<void> vision_sets(control::ControlSession& session) {
  return control::check_step(session, "vision sets", [&]() -> util::Result<void> {
    auto naked = control::state_value(session, "look.naked");
    if (!naked) return std::unexpected(std::move(naked.error()));
    // Kept for the end of the step. It stays empty if the client reports no name, and then nothing
    // is put back.
    const std::string map_set = naked->is_string() ? naked->get<std::string>() : std::string();
    if (auto typed = control::console_command(session, "visionsetnaked default_night 3"); !typed) return typed;
    // The command takes seconds and the client reports milliseconds, so 3 becomes 3000.
    if (auto started = control::expect_within(session, Json{{"look.naked", "default_night"}, {"look.blend.ms", 3000}},
                                              10s, "visionsetnaked default_night 3 did not start a 3 s blend on the client");
        !started) {
      return std::unexpected(std::move(started.error()));
    }
    const platform::Clock& clock = *session.timing().clock;
    // The limit lies well beyond the 3 seconds of the blend; normally the loop ends when a sample
    // says that the blend is over.
    const auto deadline = clock.now() + 8s;
    std::uint64_t samples = 0;
    std::uint64_t telling = 0;
    while (clock.now() < deadline) {
      auto look = control::state_value(session, "look");
      if (!look) return std::unexpected(std::move(look.error()));
      auto sample = vision_blend_sample(*look);
      if (!sample) return std::unexpected(std::move(sample.error()));
      // Kind 2 ends the sampling. Of the others, a kind of 1 counts as a telling sample and 0 adds
      // nothing.
      if (sample->kind == 2) break;
      ++samples;
      telling += static_cast<std::uint64_t>(sample->kind);
      if (auto paused = control::wait_frames(session, 100ms); !paused) return paused;
    }
    // Close to its ends the eased curve can hardly be told from a straight line, so a run without
    // a sample in the middle has proved nothing and fails.
    if (telling == 0) {
      return util::fail(fmt::format(
          "{} samples of the 3 s blend, none between 20% and 80% where the eased curve leaves the straight line",
          samples));
    }
    // Types a line, waits for the expected state if one is given, and reads the look in force
    // after a short pause. The pause matters because the name can change before the look is
    // applied.
    const auto applied_after = [&session](std::string_view line, const Json& expectation,
                                          std::string_view what) -> util::Result<Json> {
      if (auto typed = control::console_command(session, line); !typed) return std::unexpected(std::move(typed.error()));
      if (!expectation.is_null()) {
        if (auto seen = control::expect_within(session, expectation, 10s, what); !seen) {
          return std::unexpected(std::move(seen.error()));
        }
      }
      if (auto paused = control::wait_frames(session, 300ms); !paused) return std::unexpected(std::move(paused.error()));
      return control::state_value(session, "look.applied");
    };
    if (auto paused = control::wait_frames(session, 300ms); !paused) return paused;
    // The look of default_night, needed to tell a real fallback from a look that simply stayed as
    // it was.
    auto a0 = control::state_value(session, "look.applied");
    if (!a0) return std::unexpected(std::move(a0.error()));
    // The missing set must be tried before `default`. The other way round, a client that kept its
    // old look would seem to have fallen back.
    auto a1 = applied_after("visionsetnaked does_not_exist 0",
                            Json{{"look.missing", contains("vision/does_not_exist.vision")}},
                            "a vision set with no file was not reported missing");
    if (!a1) return std::unexpected(std::move(a1.error()));
    auto a2 = applied_after("visionsetnaked default 0", Json{{"look.naked", "default"}},
                            "visionsetnaked default did not reach the client");
    if (!a2) return std::unexpected(std::move(a2.error()));
    // Two conditions are needed: the missing set must look the same as the default one, and it
    // must differ from the look before it.
    if (!devctrl::protocol::json_equal(*a1, *a2) || devctrl::protocol::json_equal(*a1, *a0)) {
      return util::fail(fmt::format("a missing vision file did not fall back to vision/default.vision: {} against "
                                    "default {} (was {})",
                                    devctrl::protocol::to_text(*a1), devctrl::protocol::to_text(*a2),
                                    devctrl::protocol::to_text(*a0)));
    }
    if (map_set.empty()) return {};
    // A time of 0 brings the map's set back without a blend, so later steps do not start in the
    // middle of one.
    if (auto typed = control::console_command(session, fmt::format("visionsetnaked {} 0", map_set)); !typed) return typed;
    return done(control::expect_within(session, Json{{"look.naked", map_set}}, 10s,
                                       "the map's vision set did not come back"));
  });
}

// The setting is made on the server and reaches the client some time later, so the client's copy
// is polled. god is called only once that copy reads 1.
util::Result<void> crosshair_cheats(control::ControlSession& session) {
  return control::check_step(session, "crosshair cheats", [&]() -> util::Result<void> {
    const platform::Clock& clock = *session.timing().clock;
    const auto deadline = clock.now() + 15s;
    for (;;) {
      auto reply = control::request(session, Json{{"cmd", "cvar"}, {"name", "sv_cheats"}});
      if (!reply) return std::unexpected(std::move(reply.error()));
      if (reply->value("value", Json()) == Json("1")) return god(session);
      // The limit is tested after the reading, so there is at least one reading, and one that
      // succeeds late still counts.
      if (clock.now() >= deadline) return util::fail("the client never took sv_cheats 1 from the server");
      if (auto paused = control::wait_frames(session, 250ms); !paused) return paused;
    }
  });
}

// Runs the shared tint check for the enemy side. The look model comes from the caller and is
// handed on to the next crosshair steps.
util::Result<void> crosshair_over_an_enemy(control::ControlSession& session, control::LookModel& look) {
  return control::check_step(session, "crosshair over an enemy", [&] { return crosshair_tint(session, look, kEnemyTint); });
}

// The call inside names its namespace on purpose: both functions take the same parameters, so the
// bare name would call this one again without end.
util::Result<void> crosshair_enemy_colour_off(control::ControlSession& session, control::LookModel& look) {
  return control::check_step(session, "crosshair enemy colour off",
                             [&] { return client_hud::crosshair_enemy_colour_off(session, look); });
}

// Turns the look driver to teammates for this check only; crosshair_tint sets it back to enemies,
// even when no teammate was found.
util::Result<void> crosshair_over_a_teammate(control::ControlSession& session, control::LookModel& look) {
  return control::check_step(session, "crosshair over a teammate",
                             [&] { return crosshair_tint(session, look, kTeammateTint); });
}

}  // namespace step
}  // namespace harness::client_hud
