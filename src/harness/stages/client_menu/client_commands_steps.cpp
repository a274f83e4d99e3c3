/*
 * Drives a running game client through one long scripted session and checks its answers on the
 * console, in its menus and in its reported state. The steps are wrapped in check_step under a
 * readable name and give back success or a failure text, and run_steps chains them. The order
 * matters, since they share one client: the front-end steps come first, one step then starts a
 * server and joins a team, and the later ones rely on being in that match. Small helpers at the
 * top type lines, press keys and wait for replies; the longer check bodies live in
 * client_commands_checks.
 */
#include "harness/stages/client_menu/client_commands_steps.h"

#include <functional>
#include <utility>

#include <fmt/format.h>

#include "devctrl/protocol.h"
#include "harness/control/console.h"
#include "harness/control/input.h"
#include "harness/control/waits.h"
#include "harness/stages/client_menu/client_commands_checks.h"
#include "harness/stages/client_menu/client_frontend.h"
#include "harness/stages/common/client_run.h"
#include "harness/stages/common/client_session.h"
#include "util/ascii.h"
#include "util/decimal.h"
#include "util/text_form.h"

namespace harness::client_commands {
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

// Types the line without looking at what it prints, for commands whose effect is checked
// afterwards through a cvar, a menu or the state.
Step type(ControlSession& session, std::string_view line) { return control::console_command(session, line); }

// The true passed on asks for the echo to be skipped, so the typed line coming back on the console
// cannot pass for the client's answer.
Step echo_free(ControlSession& session, std::string_view line, std::string_view expected) {
  return await_reply_line(session, std::string(line), expected, true, 5s);
}

Step run_for(ControlSession& session, std::chrono::nanoseconds duration) { return control::wait_frames(session, duration); }

Step tap(ControlSession& session, std::string_view key) { return control::key(session, key, Action::Tap); }

// Sends the two halves of a key press as separate requests, unlike tap, which leaves both to a
// single action. If the press fails, the release is not sent and the press's error is returned.
Step press_and_release(ControlSession& session, std::string_view key) {
  if (auto pressed = control::key(session, key, Action::Down); !pressed) return pressed;
  return control::key(session, key, Action::Up);
}

// Both members are views and own no text. The tables below are built from string literals, which
// live as long as the program.
struct Reply {
  std::string_view line;
  std::string_view expected;
};

// Stops at the first line without its answer, so the lines after it are not typed and the error
// belongs to the line that failed. An empty list succeeds.
Step replies(ControlSession& session, std::span<const Reply> list) {
  for (const Reply& reply : list) {
    if (auto answered = console_reply(session, reply.line, reply.expected); !answered) return answered;
  }
  return {};
}

// The same walk as replies, but through echo_free, so the typed line does not count as its own
// answer.
Step echo_free_replies(ControlSession& session, std::span<const Reply> list) {
  for (const Reply& reply : list) {
    if (auto answered = echo_free(session, reply.line, reply.expected); !answered) return answered;
  }
  return {};
}

Step typed_lines(ControlSession& session, std::initializer_list<std::string_view> lines) {
  for (const std::string_view line : lines) {
    if (auto done = type(session, line); !done) return done;
  }
  return {};
}

// Returns the oldest match, comparing capitals as written. The result is a copy of the line, so it
// stays valid when the caller passed a temporary list such as the one made from new_lines_after.
std::optional<std::string> first_containing(std::span<const std::string> lines, std::string_view text) {
  for (const std::string& line : lines) {
    if (line.find(text) != std::string::npos) return line;
  }
  return std::nullopt;
}

// The image count of the last line ending " total images": none when no such line or no number before it.
std::optional<std::uint64_t> image_count(std::span<const std::string> lines) {
  constexpr std::string_view kEnding = " total images";
  // Walks from the newest line back, so a count left by an earlier listing is not taken for the
  // present one.
  for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
    if (!line->ends_with(kEnding)) continue;
    // What stands before the ending must be one number once trimmed: "  812 total images" gives
    // 812, while "about 812 total images" gives none. The newest line with the ending decides
    // alone; if its number cannot be read, older lines are not tried.
    const auto count = util::parse_decimal<std::uint32_t>(util::trim(std::string_view(*line).substr(0, line->size() - kEnding.size())));
    return count ? std::optional<std::uint64_t>(*count) : std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

// Keeps a missing count apart from a count of zero in failure texts: "None" against "Some(0)".
std::string optional_form(const std::optional<std::uint64_t>& count) {
  return count ? fmt::format("Some({})", *count) : std::string("None");
}

// The text is quoted inside the Some, so an empty line or one with blanks at its ends can still be
// made out in a failure message.
std::string optional_form(const std::optional<std::string>& text) {
  return text ? fmt::format("Some({})", util::quoted_form(*text)) : std::string("None");
}

// Sets a marker, exports the configuration under two names, one without and one with its
// extension, and then runs the profile's own file. The marker must come back as "baseline", the
// value the profile file has to hold for this step; if it stays "exported", the profile file did
// not run or holds the wrong value.
Step writeconfig_exports_and_usage(ControlSession& session) {
  return control::check_step(session, "writeconfig exports and usage", [&]() -> Step {
    // This is the first step of the run, so it waits up to 60 s for the main menu before typing
    // anything.
    if (auto top = stages::wait_top_menu(session, "main_text", 60s); !top) return top;
    if (auto done = typed_lines(session, {"seta writeconfig_marker exported", "bind f10 \"say named_config_export\"",
                                          "writeconfig commands-export", "writeconfig commands-extension.cfg"});
        !done) {
      return done;
    }
    // No name and one word too many must both end in the usage line.
    static constexpr std::array kUsage = {Reply{"writeconfig", "Usage: writeconfig <filename>"},
                                          Reply{"writeconfig commands-invalid extra", "Usage: writeconfig <filename>"}};
    if (auto answered = replies(session, kUsage); !answered) return answered;
    // Taken before the exec, so that the search for a refusal below looks just at lines printed
    // since then.
    auto before = console_lines(session);
    if (!before) return util::fail(before.error().message);
    // Relative to the client's configuration folder: an absolute name is one the client refuses to run.
    if (auto done = type(session, fmt::format("exec \"{}\"", kProfileConfigName)); !done) return done;
    // The result is kept instead of returned at once on failure, because the console may explain
    // the failure better.
    auto marker = stages::expect_cvar(session, "writeconfig_marker", "baseline");
    if (marker) return marker;
    // The client's own words say why the file did not run, where the marker alone would not.
    auto after = console_lines(session);
    if (!after) return util::fail(after.error().message);
    // A refusal printed by the client replaces the marker's error. Without one, the marker's own
    // mismatch is returned below.
    if (auto refusal = first_containing(new_lines_after(*before, *after), "couldn't exec")) return util::fail(*refusal);
    return marker;
  });
}

// Goes through the console's own commands: usage lines, refusals, a bind read back, reset,
// togglep, the two lists and clear. The lines build on each other, so their order counts: the bind
// on f11 is read back by "bind f11" and again in the bind list, and the first unknown word serves
// as the witness for clear at the end.
Step front_end_console_commands(ControlSession& session) {
  return control::check_step(session, "front-end console commands", [&]() -> Step {
    static constexpr std::array kUsage = {
        Reply{"zz_unknown_at_front", "Unknown command \"zz_unknown_at_front\""},
        Reply{"bind", "bind <key> [command] : attach a command to a key"},
    };
    if (auto answered = replies(session, kUsage); !answered) return answered;
    // Has to come before the table below, whose first line asks for this bind.
    if (auto done = type(session, "bind f11 \"say bound_a\""); !done) return done;
    static constexpr std::array kRefusals = {
        Reply{"bind f11", "\"f11\" = \"say bound_a\""},
        Reply{"bind zz_nokey x", "\"zz_nokey\" isn't a valid key"},
        Reply{"unbind", "unbind <key> : remove commands from a key"},
        Reply{"set", "USAGE: set <variable> <value>"},
        Reply{"set zz.bad 1", "invalid variable name: zz.bad"},
        Reply{"reset", "USAGE: reset <variable>"},
        Reply{"setfromdvar zz_a", "USAGE: setfromdvar <dest_dvar> <source_dvar>"},
        Reply{"con_showchannel", "<channel> may include wildcards */?"},
        Reply{"openscriptmenu", "EXAMPLE: openscriptmenu ingame changeweapon"},
    };
    if (auto answered = replies(session, kRefusals); !answered) return answered;
    // The first set creates the variable and the second changes it. The reset must bring back
    // "first", the value it was created with, and not keep "second".
    if (auto done = typed_lines(session, {"set zz_reset first", "set zz_reset second", "reset zz_reset"}); !done) return done;
    if (auto reset = stages::expect_cvar(session, "zz_reset", "first"); !reset) return reset;
    if (auto done = type(session, "set zz_tp 0"); !done) return done;
    // Checks the toggle twice, once by the line it prints and once by the value itself, which must
    // have gone from 0 to 1.
    if (auto toggled = console_reply(session, "togglep zz_tp", "zz_tp toggled to 1"); !toggled) return toggled;
    if (auto set = stages::expect_cvar(session, "zz_tp", "1"); !set) return set;
    if (auto listed = word_bindlist(session, "f11 \"say bound_a\"", true, 5s); !listed) return listed;
    if (auto listed = word_cmdlist(session, "togglecrouch", true, 5s); !listed) return listed;
    auto lines = console_lines(session);
    if (!lines) return std::unexpected(std::move(lines.error()));
    if (!first_containing(*lines, "1 commands")) return util::fail("cmdlist togglecr* did not count 1 commands");
    if (auto done = type(session, "clear"); !done) return done;
    lines = console_lines(session);
    if (!lines) return std::unexpected(std::move(lines.error()));
    // The word was typed as the first line of this step, so before the clear it stood on the
    // console in the answer to it. Finding it now means that clear left old lines behind.
    if (const auto left = first_containing(*lines, "zz_unknown_at_front")) {
      return util::fail(fmt::format("clear left {} on the console", util::quoted_form(*left)));
    }
    return {};
  });
}

// A hidden channel can only be shown by something that fails to appear, so the step has two
// halves. With the channel hidden, r_smc_flush must not print "not implemented"; with the channel
// shown again, r_smc_stats must print those words.
Step the_error_channel_hidden_and_shown(ControlSession& session) {
  return control::check_step(session, "the error channel hidden and shown", [&]() -> Step {
    if (auto hidden = console_reply(session, "con_hidechannel error", "Hiding channel: error"); !hidden) return hidden;
    auto before = console_lines(session);
    if (!before) return std::unexpected(std::move(before.error()));
    if (auto done = type(session, "r_smc_flush"); !done) return done;
    // Gives the command a second to run and print. Reading the console at once could miss a late
    // line and let the step pass too early.
    if (auto ran = run_for(session, 1s); !ran) return ran;
    auto after = console_lines(session);
    if (!after) return std::unexpected(std::move(after.error()));
    // Compares against the lines read before the command, so the same words printed earlier do not
    // count as a leak.
    if (const auto printed = first_containing(new_lines_after(*before, *after), "not implemented")) {
      return util::fail(fmt::format("the hidden error channel still printed {}", util::quoted_form(*printed)));
    }
    // Showing the channel again is also needed for the steps that follow, which read their answers
    // from the same console.
    static constexpr std::array kShown = {Reply{"con_showchannel error", "Adding channel: error"},
                                          Reply{"r_smc_stats", "not implemented"}};
    return replies(session, kShown);
  });
}

// Expects the same form of answer that a made-up word gets in the front-end step, "Unknown
// command" with the word in quotes.
Step devgui_takes_the_unknown_command_path(ControlSession& session) {
  return control::check_step(session, "devgui takes the unknown-command path",
                             [&] { return console_reply(session, "devgui", "Unknown command \"devgui\""); });
}

// Checks the image listing first, then the refusals of reloadmaterialtextures, and last a reload
// that must really happen, which is judged by the texture-cache counters and not by printed text.
Step the_renderer_commands_step(ControlSession& session) {
  return control::check_step(session, "the renderer commands at the front end", [&]() -> Step {
    if (auto listed = echo_free(session, "imagelist", " total images"); !listed) return listed;
    auto lines = console_lines(session);
    if (!lines) return std::unexpected(std::move(lines.error()));
    const std::optional<std::uint64_t> images = image_count(*lines);
    // A missing or unreadable count and a count of 0 both fail; the message tells them apart as
    // None and Some(0).
    if (!images || *images == 0) return util::fail(fmt::format("imagelist counted no images: {}", optional_form(images)));
    // The related commands must be the very last line on the console. The test for an empty list
    // comes first because back() on an empty vector is undefined.
    if (lines->empty() || !lines->back().starts_with("Related commands: meminfo, imagelist")) {
      const std::optional<std::string> last = lines->empty() ? std::nullopt : std::optional(lines->back());
      return util::fail(fmt::format("imagelist did not end with its related commands: {}", optional_form(last)));
    }
    static constexpr std::array kReloads = {
        Reply{"imagelist all", "issue=581"},
        Reply{"reloadmaterialtextures", "Usage: reloadmaterialtextures <materialname>"},
        Reply{"reloadmaterialtextures zz_nomaterial",
              "ReloadMaterialTextures: Material 'zz_nomaterial' is not currently loaded."},
    };
    if (auto answered = echo_free_replies(session, kReloads); !answered) return answered;
    // The counters it returns are not needed here; just its error is passed on.
    if (auto reloaded = the_renderer_commands_at_the_front_end(session); !reloaded) {
      return std::unexpected(std::move(reloaded.error()));
    }
    lines = console_lines(session);
    if (!lines) return std::unexpected(std::move(lines.error()));
    // Looks through the whole console for the refusal in the form the unknown material got,
    // "Material 'zz_nomaterial'". The typed line has no quotes around ui_cursor, so its echo
    // cannot match.
    if (const auto refused = first_containing(*lines, "Material 'ui_cursor'")) {
      return util::fail(fmt::format("reloadmaterialtextures ui_cursor was refused: {}", util::quoted_form(*refused)));
    }
    return {};
  });
}

Step the_stock_commands_at_the_front_end(ControlSession& session) {
  return control::check_step(session, "the stock commands of #479 at the front end", [&]() -> Step {
    // Creates an integer variable with the value 5 and the range 0 to 10, which the next lines
    // read and try to leave.
    if (auto done = type(session, "dvar_int zz_cmdtest 5 0 10"); !done) return done;
    static constexpr std::array kDomain = {Reply{"zz_cmdtest", "\"zz_cmdtest\" is \"5\""},
                                           Reply{"zz_cmdtest 50", "Domain is any integer from 0 to 10"}};
    if (auto answered = echo_free_replies(session, kDomain); !answered) return answered;
    // The refused 50 must not have been stored, nor cut down to the upper limit 10: the value is
    // still 5.
    if (auto kept = stages::expect_cvar(session, "zz_cmdtest", "5"); !kept) return kept;
    // The limits are given the wrong way round, 9 as the lowest and 2 as the highest, and must be
    // refused.
    if (auto refused = echo_free(session, "dvar_int zz_cmdtest2 1 9 2", "min 9 should not be greater than max 2"); !refused) {
      return refused;
    }
    // The value is two words, and the next line must read them back joined by one blank, "ZZ_ENV=a
    // b".
    if (auto done = type(session, "setenv ZZ_ENV a b"); !done) return done;
    static constexpr std::array kClient = {Reply{"setenv ZZ_ENV", "ZZ_ENV=a b"}, Reply{"clientinfo", "Client Information"}};
    if (auto answered = echo_free_replies(session, kClient); !answered) return answered;
    auto lines = console_lines(session);
    if (!lines) return std::unexpected(std::move(lines.error()));
    // The reply check before this just waits for the heading, so the state line is looked for
    // separately.
    if (!first_containing(*lines, "state: 0")) return util::fail("clientinfo at the front end did not report state: 0");
    static constexpr std::array kFiles = {
        Reply{"configstrings", "Not connected to a server."},
        Reply{"serverstatus", "Usage: serverstatus [server]"},
        Reply{"fs_openedList", "Opened ZQD Names: zq_"},
    };
    if (auto answered = echo_free_replies(session, kFiles); !answered) return answered;
    lines = console_lines(session);
    if (!lines) return std::unexpected(std::move(lines.error()));
    // Two headings on one line mean that a line break between them was lost.
    if (const auto joined = first_containing(*lines, "Names: Opened ZQD")) {
      return util::fail(fmt::format("fs_openedList ran its lines together: {}", util::quoted_form(*joined)));
    }
    // The fdir pattern is meant to match no file, so its count must be 0.
    static constexpr std::array kRest = {
        Reply{"path", "Current search path:"},
        Reply{"fdir zz_none*", "0 files listed"},
        Reply{"writedefaults zz_defaults", "Writing zz_defaults.cfg."},
        Reply{"localservers", "Scanning for servers on the local network..."},
    };
    return echo_free_replies(session, kRest);
  });
}

// Tries a loopback address on which no server is expected. The client has to give up with its
// error menu, clear the message when escape closes that menu, and be back at the main menu without
// a connection. The server started in the next step depends on this clean return.
Step connect_to_an_address_nothing_answers_on(ControlSession& session) {
  return control::check_step(session, "connect to an address nothing answers on", [&]() -> Step {
    // The items are lambdas, so none of them acts until in_order calls it.
    if (auto done = in_order([&] { return type(session, "connect 127.0.0.1:28998 reconnect"); },
                             [&] { return stages::wait_top_menu(session, "error_popmenu", 30s); },
                             [&] { return stages::expect_cvar(session, "com_errorMessage", "127.0.0.1:28998 did not answer"); },
                             [&] { return tap(session, "escape"); }, [&] { return run_for(session, 1s); },
                             [&] { return stages::expect_cvar(session, "com_errorMessage", ""); },
                             [&] {
                               return expect_step(session, Json{{"client.in_world", false}}, 5s,
                                                  "the client did not come back to the front end");
                             },
                             [&] { return stages::wait_top_menu(session, "main_text", 5s); });
        !done) {
      return done;
    }
    auto net = control::state_value(session, "net");
    if (!net) return std::unexpected(std::move(net.error()));
    // A null net state stands for no connection. Anything else is printed in full, to show what
    // the failed attempt left behind.
    if (!net->is_null()) {
      return util::fail(fmt::format("the failed connect left a connection: {}", devctrl::protocol::to_text(*net)));
    }
    return {};
  });
}

// Takes the client from the main menu into a running match, on which the remaining steps build.
// The game type is set and read back before the server menu opens. The team menu gets 90 s, since
// the server has to start and the level has to load first, and the spawn gets 120 s. The team
// number 2 must be the Marines, just as openscriptmenu_moves_the_player later expects 1 for the
// other side.
Step start_a_server_and_join_the_marines(ControlSession& session) {
  return control::check_step(session, "start a server and join the Marines", [&] {
    return in_order([&] { return type(session, "set ui_netGametypeName war"); },
                    [&] { return stages::expect_cvar(session, "ui_netGametypeName", "war"); },
                    [&] { return click_step(session, "Start New Server"); },
                    [&] { return stages::wait_top_menu(session, "createserver", 20s); },
                    [&] { return click_step(session, "Start"); },
                    [&] { return stages::wait_top_menu(session, "team_marinesopfor", 90s); },
                    [&] { return run_for(session, 1s); }, [&] { return click_step(session, "Marines"); },
                    [&] { return stages::wait_top_menu(session, "changeclass", 30s); },
                    [&] { return run_for(session, 1s); }, [&] { return click_step(session, "Assault"); },
                    [&] { return wait_spawn(session, 120s); }, [&] { return run_for(session, 3s); },
                    [&] { return expect_step(session, Json{{"hud.live.own_team", 2}}, 5s, "the player is not a Marine"); });
  });
}

// Polls cgame.levelfade until it reads exactly "in 100". The state is read before the time is
// tested, so there is at least one look, and a value that arrives during the last wait is still
// seen.
Step the_levels_sound_faded_in(ControlSession& session) {
  return control::check_step(session, "the level's sound faded in over snd_levelFadeTime", [&]() -> Step {
    // The time comes from the session's clock and not straight from the system, so the limit
    // follows whatever clock the session was given.
    const platform::Clock& clock = *session.timing().clock;
    const auto began = clock.now();
    for (;;) {
      auto fade = control::state_value(session, "cgame.levelfade");
      if (!fade) return std::unexpected(std::move(fade.error()));
      // The type is tested first because get_ref throws when the value is not a string, for
      // instance while it is still null.
      if (fade->is_string() && fade->get_ref<const std::string&>() == "in 100") return {};
      if (clock.now() - began >= 5s) {
        return util::fail(fmt::format("the level's sound did not fade in over 100 ms: cgame.levelfade is {}",
                                      devctrl::protocol::to_text(*fade)));
      }
      if (auto ran = run_for(session, 100ms); !ran) return ran;
    }
  });
}

// The printed refusal is not enough: cl_paused must also still be 0 after the key.
Step the_pause_key_step(ControlSession& session) {
  return control::check_step(session, "the Pause key is refused", [&] {
    return in_order([&] { return the_pause_key_is_refused(session, "cl_paused is read only.", false, 5s); },
                    [&] { return stages::expect_cvar(session, "cl_paused", "0"); });
  });
}

using client_session::in_one_life;

// A respawn levels the view, and with nine bots playing the player may die while the key is held.
Step look_down_in_one_life(ControlSession& session) {
  return in_one_life(session, [&] {
    // Holds the key for a second, lets the view settle for half a second after the release and
    // then reads the pitch, which must have gone down to at least -20.
    return in_order([&] { return control::key(session, "downarrow", Action::Down); }, [&] { return run_for(session, 1s); },
                    [&] { return control::key(session, "downarrow", Action::Up); },
                    [&] { return run_for(session, 500ms); },
                    [&] { return look_down_then_a_bound_centerview(session, -90, -20); });
  });
}

// The view is turned down first so that centerview has something to undo. The ranges -90..-20 and
// -3..3 do not overlap, so the second check cannot pass on a view that did not move.
Step look_down_then_a_bound_centerview_step(ControlSession& session) {
  return control::check_step(session, "look down, then a bound centerview", [&] {
    return in_order([&] { return type(session, "bind f9 centerview"); }, [&] { return look_down_in_one_life(session); },
                    [&] { return capture_step(session, "lookdown"); }, [&] { return press_and_release(session, "f9"); },
                    [&] { return run_for(session, 500ms); },
                    [&] { return look_down_then_a_bound_centerview(session, -3, 3); },
                    [&] { return capture_step(session, "centered"); });
  });
}

// The second stoprecord shows that the first one really ended the recording: it must now answer
// that nothing is being recorded.
Step record_and_stoprecord(ControlSession& session) {
  return control::check_step(session, "record and stoprecord", [&] {
    return in_order([&] { return console_reply(session, "record stagedemo", "recording to"); },
                    [&] { return run_for(session, 2s); },
                    [&] { return console_reply(session, "stoprecord", "Stopped demo."); },
                    [&] { return console_reply(session, "stoprecord", "Not recording a demo."); });
  });
}

Step phys_stop_and_phys_go_step(ControlSession& session) {
  return control::check_step(session, "phys_stop and phys_go on a struck prop",
                             [&] { return phys_stop_and_phys_go_on_a_struck_prop(session); });
}

Step r_savesun_and_r_loadsun_step(ControlSession& session, const std::filesystem::path& config) {
  return control::check_step(session, "r_savesun and r_loadsun", [&] { return r_savesun_and_r_loadsun(session, config); });
}

// Passes true for the echo choice, so a typed word does not answer itself. Each word has its own
// time limit, and the first failure ends the step with the later words untried.
Step words_the_server_answers(ControlSession& session) {
  return control::check_step(session, "words the server answers", [&]() -> Step {
    for (const ServerWord& word : server_words()) {
      if (auto answered = word.check(session, word.expected, true, word.limit); !answered) return answered;
    }
    return {};
  });
}

Step seta_through_a_bind_step(ControlSession& session) {
  return control::check_step(session, "seta through a bind prints its usage", [&] {
    return seta_through_a_bind_prints_its_usage(session, "USAGE: seta <variable> <value>", false, 5s);
  });
}

// Uses a different value for each half. The bound key has to print "sentinel_bound", so the
// "sentinel" already on the console from the typed half cannot satisfy it.
Step a_dvar_named_give_step(ControlSession& session) {
  return control::check_step(session, "a dvar named give, typed and bound", [&] {
    return in_order([&] { return type(session, "set give sentinel"); },
                    [&] { return console_reply(session, "give", "\"give\" is \"sentinel\""); },
                    [&] { return type(session, "set give sentinel_bound"); },
                    [&] { return a_dvar_named_give_typed_and_bound(session, "\"give\" is \"sentinel_bound\"", false, 5s); });
  });
}

Step the_stance_commands(ControlSession& session) {
  return control::check_step(session, "the stance commands, typed and bound", [&] {
    // Standing is both flags false. Testing one of them alone would let a crouching player pass
    // for one who got up from prone, or the other way round.
    const Json standing = Json{{"player.crouched", false}, {"player.prone", false}};
    // A respawn stands the player up, but the client's stance latch outlives the death: a try cut short after
    // its first toggleprone leaves the latch prone, the new life goes prone with it, and that try's toggleprone
    // would stand him. A try after the first brings the latch back to standing before it begins.
    bool first_try = true;
    // The flag is captured by reference and lives outside this lambda, so it keeps its value from
    // one try to the next.
    return in_one_life(session, [&] {
      // On the first run exchange returns true and again is false; on later runs it returns false
      // and again is true. The flag is cleared right at the start, so a try that is cut short
      // counts as a try.
      const bool again = !std::exchange(first_try, false);
      return in_order([&]() -> Step {
                      if (!again) return {};
                      // gocrouch gives the latch a known stance whatever it was before, and
                      // togglecrouch then turns crouching into standing. Starting with a toggle
                      // would depend on the unknown old stance.
                      return in_order([&] { return type(session, "gocrouch"); },
                                      [&] { return type(session, "togglecrouch"); },
                                      [&] { return expect_step(session, standing, 5s, "the stance latch did not stand again"); });
                    },
                    [&] { return type(session, "toggleprone"); },
                    [&] { return expect_step(session, Json{{"player.prone", true}}, 5s, "toggleprone did not go prone"); },
                    [&] { return type(session, "toggleprone"); },
                    [&] { return expect_step(session, standing, 5s, "toggleprone again did not stand"); },
                    [&] { return bind_and_tap(session, "f7", "togglecrouch"); },
                    [&] { return expect_step(session, Json{{"player.crouched", true}}, 5s, "the bound togglecrouch did not crouch"); },
                    [&] { return tap(session, "f7"); },
                    [&] { return expect_step(session, standing, 5s, "the bound togglecrouch again did not stand"); });
    });
  });
}

// Two different words are used, +zz_typed and +zz_bound, so the answer to the typed one cannot be
// taken for the answer to the key.
Step a_word_that_is_no_button_step(ControlSession& session) {
  return control::check_step(session, "a +word that is no button, typed and bound", [&] {
    return in_order([&] { return console_reply(session, "+zz_typed", "Unknown command \"+zz_typed\""); },
                    [&] { return type(session, "bind f6 +zz_bound"); },
                    [&] {
                      return a_word_that_is_no_button_typed_and_bound(session, "Unknown command \"+zz_bound\"", false, 5s);
                    });
  });
}

// Waits until the menu is really on top before closing it; otherwise a menu that did not open
// would look like one that was closed.
Step openmenu_and_closemenu(ControlSession& session) {
  return control::check_step(session, "openmenu and closemenu", [&] {
    return in_order([&] { return type(session, "openmenu quickmessage"); },
                    [&] { return stages::wait_top_menu(session, "quickmessage", 5s); },
                    [&] { return type(session, "closemenu quickmessage"); },
                    [&] { return wait_menu_count(session, 5s, "closemenu left a menu open"); });
  });
}

// Uses the address that nothing answered on earlier. At the front end that attempt ended in an
// error menu, so the step waits 3 s for such an effect to show, and then wants no open menu and a
// connection that still stands.
Step connect_in_a_match_is_refused(ControlSession& session) {
  return control::check_step(session, "connect in a match is refused", [&] {
    return in_order(
        [&] { return console_reply(session, "connect 127.0.0.1:28998", "Already connected to a server. Disconnect first"); },
        [&] { return run_for(session, 3s); },
        [&] { return wait_menu_count(session, 1s, "the refused connect opened a menu"); },
        [&] { return expect_step(session, Json{{"net.connected", true}}, 1s, "the refused connect dropped the match"); });
  });
}

// Sends the team menu's answer straight from the console, without clicking in that menu. The
// player was put on team 2 when the server was started, so team 1 shows a real change. The class
// has to be chosen again before the player spawns on the new side.
Step openscriptmenu_moves_the_player(ControlSession& session) {
  return control::check_step(session, "openscriptmenu moves the player to the other team", [&] {
    return in_order([&] { return type(session, "openscriptmenu team_marinesopfor axis"); },
                    [&] { return expect_step(session, Json{{"hud.live.own_team", 1}}, 15s, "the player did not join the Opfor"); },
                    [&] { return stages::wait_top_menu(session, "changeclass", 10s); },
                    [&] { return run_for(session, 1s); }, [&] { return click_step(session, "Assault"); },
                    [&] { return wait_spawn(session, 60s); }, [&] { return run_for(session, 3s); });
  });
}

// The expected text comes from the caller and must be the localized form of @CLASS_CUSTOM3. The
// half second lets the command run before the cvar is read.
Step set_from_loc_string_step(ControlSession& session, std::string_view expected) {
  return control::check_step(session, "setFromLocString localizes into a cvar", [&] {
    return in_order([&] { return type(session, "setFromLocString customclass3 @CLASS_CUSTOM3"); },
                    [&] { return run_for(session, 500ms); },
                    [&] { return stages::expect_cvar(session, "customclass3", expected); });
  });
}

// Walks the menu path in order, pausing a second after a menu opens before going on. The last
// click is made by escape_call_vote_restart_map, which also waits up to 6 s for the announcement.
// Afterwards no menu may be left open, as the quick message step that follows starts from the game
// view.
Step escape_call_vote_restart_map_step(ControlSession& session) {
  return control::check_step(session, "Escape > Call Vote > Restart Map", [&] {
    const std::array<std::string, 1> call_vote = {"Call Vote"};
    const std::array<std::string, 2> votes = {"Restart Map", "Next Map"};
    // Goes through the key bound to togglemenu rather than naming a key.
    return in_order([&] { return control::key_bind(session, "togglemenu", Action::Tap); },
                    [&] { return run_for(session, 1s); },
                    [&] { return client_session::open_menus(session, call_vote, {}); },
                    [&] { return click_step(session, "Call Vote"); },
                    [&] { return stages::wait_top_menu(session, "callvote", 5s); }, [&] { return run_for(session, 1s); },
                    [&] { return client_session::open_menus(session, votes, {}); },
                    [&] { return capture_step(session, "callvote"); },
                    [&] { return escape_call_vote_restart_map(session, "called a vote", false, 6s); },
                    [&] { return wait_menu_count(session, 5s, "the vote left a menu open"); },
                    [&] { return run_for(session, 1s); });
  });
}

// A dead player has no quick message menu, and with nine bots playing the player may be dead as the key is
// pressed.
Step press_for_the_quick_message(ControlSession& session) {
  return in_one_life(session, [&] {
    return in_order([&] { return press_and_release(session, "b"); },
                    [&] { return stages::wait_top_menu(session, "quickmessage", 5s); });
  });
}

// Opens the quick message menu, presses 1 to enter its quick commands and 1 again to say the first
// of them. The step passes only when a new console line with "(Team)" comes back; the menus
// closing is not proof enough.
Step the_quick_message_menu_says_a_team_line(ControlSession& session) {
  return control::check_step(session, "the quick message menu says a team line", [&]() -> Step {
    if (auto opened = in_order([&] { return press_for_the_quick_message(session); },
                               [&] { return run_for(session, 500ms); }, [&] { return capture_step(session, "quickmessage"); });
        !opened) {
      return opened;
    }
    // Read before the first choice, so that team lines from earlier in the match are not taken for
    // this one.
    auto before = console_lines(session);
    if (!before) return std::unexpected(std::move(before.error()));
    if (auto said = in_order([&] { return tap(session, "1"); },
                             [&] { return stages::wait_top_menu(session, "quickcommands", 5s); },
                             [&] { return run_for(session, 500ms); }, [&] { return capture_step(session, "quickcommands"); },
                             [&] { return tap(session, "1"); },
                             [&] { return wait_menu_count(session, 5s, "the quick command left a menu open"); });
        !said) {
      return said;
    }
    const platform::Clock& clock = *session.timing().clock;
    const auto began = clock.now();
    for (;;) {
      auto lines = console_lines(session);
      if (!lines) return std::unexpected(std::move(lines.error()));
      // Compares with the same first reading on every round, so a line that arrives between two
      // polls is not lost.
      if (first_containing(new_lines_after(*before, *lines), "(Team)")) return {};
      if (clock.now() - began >= 8s) {
        // The menu on top is added to the message to help tell a key press that did not land from
        // a line that was not relayed; None means no menu was open.
        auto top = top_menu(session);
        if (!top) return std::unexpected(std::move(top.error()));
        return util::fail(fmt::format("the server relayed no team line; top menu {}", optional_form(*top)));
      }
      if (auto ran = run_for(session, 100ms); !ran) return ran;
    }
  });
}

// The order is part of the test. Steps that expect the main menu come before the server is
// started, the failed connect must leave no connection for that start, and the team change needs
// the player to be a Marine already. The config folder goes to the sun file step and
// custom_class_3 to the localization step.
Step run_steps(ControlSession& session, const std::filesystem::path& config, std::string_view custom_class_3) {
  return in_order([&] { return writeconfig_exports_and_usage(session); },
                  [&] { return front_end_console_commands(session); },
                  [&] { return the_error_channel_hidden_and_shown(session); },
                  [&] { return devgui_takes_the_unknown_command_path(session); },
                  [&] { return the_renderer_commands_step(session); },
                  [&] { return the_stock_commands_at_the_front_end(session); },
                  [&] { return connect_to_an_address_nothing_answers_on(session); },
                  [&] { return start_a_server_and_join_the_marines(session); },
                  [&] { return the_levels_sound_faded_in(session); }, [&] { return the_pause_key_step(session); },
                  [&] { return look_down_then_a_bound_centerview_step(session); },
                  [&] { return record_and_stoprecord(session); }, [&] { return phys_stop_and_phys_go_step(session); },
                  [&] { return r_savesun_and_r_loadsun_step(session, config); },
                  [&] { return words_the_server_answers(session); }, [&] { return seta_through_a_bind_step(session); },
                  [&] { return a_dvar_named_give_step(session); }, [&] { return the_stance_commands(session); },
                  [&] { return a_word_that_is_no_button_step(session); }, [&] { return openmenu_and_closemenu(session); },
                  [&] { return connect_in_a_match_is_refused(session); },
                  [&] { return openscriptmenu_moves_the_player(session); },
                  [&] { return set_from_loc_string_step(session, custom_class_3); },
                  [&] { return escape_call_vote_restart_map_step(session); },
                  [&] { return the_quick_message_menu_says_a_team_line(session); });
}

}  // namespace harness::client_commands
