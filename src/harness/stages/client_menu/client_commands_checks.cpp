/*
 * Drives a running client through a control session: it types console lines, taps keys and reads
 * state values, and answers an error that tells what was seen when the client did not react as
 * wanted. Single words wait for one expected console line. The longer sequences for textures,
 * props and the sun change something and then poll a state value until a deadline. Their steps
 * build on each other through dvars, files, cheats and console output, so the order matters and
 * the first failure ends the sequence.
 */
#include "harness/stages/client_menu/client_commands_checks.h"

#include <array>
#include <cmath>

#include <fmt/format.h>

#include "devctrl/protocol.h"
#include "harness/control/console.h"
#include "harness/control/input.h"
#include "harness/control/waits.h"
#include "harness/stages/client_menu/client_frontend.h"
#include "platform/whole_file.h"
#include "util/ascii.h"
#include "util/decimal.h"
#include "util/text_form.h"
#include "util/utf8.h"

namespace harness::client_commands {
namespace {

using namespace std::chrono_literals;
using control::Action;
using control::ControlSession;
using control::Json;

// Wide enough for rounding: 0.37 held as a 32-bit float is about 0.370000005. The comparison is
// strict, so a difference of the full tolerance fails.
constexpr double kAlphaTolerance = 0.0001;
constexpr double kSavedAlpha = 0.37;
constexpr std::size_t kSunFileLines = 21;
constexpr std::size_t kMaxSunFileBytes = 1 << 20;
// Head and tail are matched apart, so whatever folder the warning prints in front of sun/ does not
// matter.
constexpr std::string_view kRelativeWarningHead = "^3WARNING: refusing to create relative path \"";
constexpr std::string_view kRelativeWarningTail = "sun/../zz_escape.sun\"";

util::Result<void> sent(util::Result<Json> reply) {
  if (!reply) return std::unexpected(std::move(reply.error()));
  return {};
}

// A key pressed and then let go; the release only once the press went through.
util::Result<void> press_and_release(ControlSession& session, std::string_view key) {
  if (auto pressed = control::key(session, key, Action::Down); !pressed) return pressed;
  return control::key(session, key, Action::Up);
}

// The typed line can hold the expected text itself: "cmd say line_through_cmd" contains
// line_through_cmd, so an echo counted as output would pass for the reply. That is what skip_echo
// is handed on for.
util::Result<void> typed_reply(ControlSession& session, std::string_view line, std::string_view expected,
                               bool skip_echo, std::chrono::seconds limit) {
  return await_reply_line(session, std::string(line), expected, skip_echo, limit);
}

bool alphas_equal(double a, double b) { return std::abs(a - b) < kAlphaTolerance; }

std::string json_text(const Json& value) { return devctrl::protocol::to_text(value); }

// One reading of the props summary against a wanted flag (and, when given, a count it must exceed), polled
// every 0.05 s of client time until the deadline taken before the first read: with 0 s one reading decides.
util::Result<PropsSummary> poll_props(ControlSession& session, std::string_view wanted, std::chrono::seconds limit,
                                      std::string_view what, std::optional<std::uint64_t> above = std::nullopt) {
  const platform::Clock& clock = *session.timing().clock;
  const auto deadline = clock.now() + limit;
  for (;;) {
    auto props = cgame_props(session);
    if (!props) return props;
    // Flag and count must hold in the same reading, and the count test is strict: with above = 3,
    // a reading of 3 stopped and moving "0" polls on, while 4 stopped ends the loop.
    if (props->moving == wanted && (!above || props->stopped > *above)) return props;
    // At the deadline counts as over: with 0 s the deadline equals the start, so on a clock that
    // has not advanced a plain "later than" would allow a second reading.
    if (clock.now() >= deadline) {
      return util::fail(fmt::format("{} within {} s: {} stopped, the struck prop moving {}", what, limit.count(),
                                    props->stopped, props->moving));
    }
    if (auto ran = control::wait_frames(session, 50ms); !ran) return std::unexpected(std::move(ran.error()));
  }
}

util::Result<void> strike_prop(ControlSession& session) {
  return sent(control::request(session, Json{{"cmd", "dev"}, {"op", "hitprop"}, {"arg", ""}}));
}

util::Result<void> dropped(util::Result<PropsSummary> props) {
  if (!props) return std::unexpected(std::move(props.error()));
  return {};
}

// Splits at line feeds into views of the text, which must outlive them. A closing line feed adds
// no empty last line, but blank lines in between are kept, which matters to has_set_alpha_line
// because it counts lines.
std::vector<std::string_view> file_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    std::string_view line = text.substr(start, end - start);
    // A carriage return is removed only when a line feed follows it; one at the very end of the
    // text stays in the last line.
    if (end < text.size() && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

}  // namespace

util::Result<void> the_pause_key_is_refused(ControlSession& session, std::string_view expected, bool skip_echo,
                                            std::chrono::seconds limit) {
  return await_reply_after(session, [&] { return press_and_release(session, "pause"); }, expected, skip_echo, limit);
}

util::Result<void> word_cmd_say(ControlSession& session, std::string_view expected, bool skip_echo,
                                std::chrono::seconds limit) {
  return typed_reply(session, "cmd say line_through_cmd", expected, skip_echo, limit);
}

util::Result<void> word_unknown_in_match(ControlSession& session, std::string_view expected, bool skip_echo,
                                         std::chrono::seconds limit) {
  return typed_reply(session, "zz_unknown_in_match", expected, skip_echo, limit);
}

util::Result<void> word_viewpos(ControlSession& session, std::string_view expected, bool skip_echo,
                                std::chrono::seconds limit) {
  return typed_reply(session, "viewpos", expected, skip_echo, limit);
}

util::Result<void> word_clientinfo(ControlSession& session, std::string_view expected, bool skip_echo,
                                   std::chrono::seconds limit) {
  return typed_reply(session, "clientinfo", expected, skip_echo, limit);
}

util::Result<void> word_configstrings(ControlSession& session, std::string_view expected, bool skip_echo,
                                      std::chrono::seconds limit) {
  return typed_reply(session, "configstrings", expected, skip_echo, limit);
}

util::Result<void> word_serverstatus(ControlSession& session, std::string_view expected, bool skip_echo,
                                     std::chrono::seconds limit) {
  return typed_reply(session, "serverstatus", expected, skip_echo, limit);
}

util::Result<void> word_snd_seteqq(ControlSession& session, std::string_view expected, bool skip_echo,
                                   std::chrono::seconds limit) {
  return typed_reply(session, "snd_setEqQ zz_chan 0 0 1", expected, skip_echo, limit);
}

util::Result<void> word_snd_playlocal(ControlSession& session, std::string_view expected, bool skip_echo,
                                      std::chrono::seconds limit) {
  return typed_reply(session, "snd_playLocal zz_noalias", expected, skip_echo, limit);
}

util::Result<void> seta_through_a_bind_prints_its_usage(ControlSession& session, std::string_view expected,
                                                        bool skip_echo, std::chrono::seconds limit) {
  return await_reply_after(session, [&] { return bind_and_tap(session, "f8", "seta zz_x"); }, expected, skip_echo, limit);
}

util::Result<void> a_dvar_named_give_typed_and_bound(ControlSession& session, std::string_view expected, bool skip_echo,
                                                     std::chrono::seconds limit) {
  return await_reply_after(session, [&] { return bind_and_tap(session, "f5", "give"); }, expected, skip_echo, limit);
}

// Unlike the f5 and f8 checks, nothing is bound here: f6 must already carry the word when this
// runs.
util::Result<void> a_word_that_is_no_button_typed_and_bound(ControlSession& session, std::string_view expected,
                                                            bool skip_echo, std::chrono::seconds limit) {
  return await_reply_after(session, [&] { return press_and_release(session, "f6"); }, expected, skip_echo, limit);
}

util::Result<void> escape_call_vote_restart_map(ControlSession& session, std::string_view expected, bool skip_echo,
                                                std::chrono::seconds limit) {
  return await_reply_after(
      session,
      [&]() -> util::Result<void> {
        // The item must be on the open menu already, as nothing here opens it. The click's result
        // is of another type, so only its error is passed on.
        auto clicked = control::click_menu_item(session, "Restart Map");
        if (!clicked) return std::unexpected(std::move(clicked.error()));
        return {};
      },
      expected, skip_echo, limit);
}

util::Result<void> word_bindlist(ControlSession& session, std::string_view expected, bool skip_echo,
                                 std::chrono::seconds limit) {
  return typed_reply(session, "bindlist", expected, skip_echo, limit);
}

util::Result<void> word_cmdlist(ControlSession& session, std::string_view expected, bool skip_echo,
                                std::chrono::seconds limit) {
  return typed_reply(session, "cmdlist togglecr*", expected, skip_echo, limit);
}

// The table is static, so the returned span stays valid after the call. A row pairs a check with
// its expected text and time limit; word_bindlist and word_cmdlist are not in it and take both
// from their caller.
std::span<const ServerWord> server_words() {
  static constexpr std::array kWords = {
      ServerWord{word_cmd_say, "line_through_cmd", 6s},
      ServerWord{word_unknown_in_match, "zz_unknown_in_match", 6s},
      ServerWord{word_viewpos, ") : ", 5s},
      ServerWord{word_clientinfo, "state: 9", 5s},
      ServerWord{word_configstrings, "17: ", 5s},
      ServerWord{word_serverstatus, "num: score: ping: name:", 10s},
      ServerWord{word_snd_seteqq, "Unknown channel name (zz_chan)", 5s},
      ServerWord{word_snd_playlocal, "Couldn't find sound alias \"zz_noalias\".", 5s},
  };
  return kWords;
}

// Takes a single reading of view.pitch and accepts it from lo to hi, both included. It presses no
// key and does not wait, so the view must have been moved and have settled before the call. A
// value that is not a number fails like one out of range.
util::Result<void> look_down_then_a_bound_centerview(ControlSession& session, double lo, double hi) {
  auto pitch = control::state_value(session, "view.pitch");
  if (!pitch) return std::unexpected(std::move(pitch.error()));
  if (pitch->is_number()) {
    const double value = pitch->get<double>();
    if (lo <= value && value <= hi) return {};
  }
  return util::fail(fmt::format("the view's pitch is {}, not within {}..{}", json_text(*pitch), util::shortest_double(lo),
                                util::shortest_double(hi)));
}

// Wants exactly two numbers: "12 7" gives 12 and 7, while "12", "12 7 1" and "12 x" give nothing.
std::optional<std::pair<std::uint64_t, std::uint64_t>> parse_two_counts(std::string_view text) {
  const std::vector<std::string_view> words = util::split_white_space(text);
  if (words.size() != 2) return std::nullopt;
  const auto first = util::parse_decimal<std::uint64_t>(words[0]);
  const auto second = util::parse_decimal<std::uint64_t>(words[1]);
  if (!first || !second) return std::nullopt;
  return std::pair{*first, *second};
}

util::Result<std::pair<std::uint64_t, std::uint64_t>> ui_texture_cache_counts(ControlSession& session) {
  auto value = control::state_value(session, "gfx.ui_texture_cache");
  if (!value) return std::unexpected(std::move(value.error()));
  if (value->is_string()) {
    if (auto counts = parse_two_counts(value->get_ref<const std::string&>())) return *counts;
  }
  return util::fail(fmt::format("gfx.ui_texture_cache is {}, not two counts", json_text(*value)));
}

// Judges the command by two counters, both of which must rise above the values read before it is
// typed: from (3, 40), a reading of (4, 40) polls on and (4, 41) ends the wait. The answer is the
// earlier pair, not the later one.
util::Result<std::pair<std::uint64_t, std::uint64_t>> the_renderer_commands_at_the_front_end(ControlSession& session) {
  auto before = ui_texture_cache_counts(session);
  if (!before) return before;
  if (auto typed = control::console_command(session, "reloadmaterialtextures ui_cursor"); !typed) {
    return std::unexpected(std::move(typed.error()));
  }
  const platform::Clock& clock = *session.timing().clock;
  const auto deadline = clock.now() + 5s;
  for (;;) {
    auto after = ui_texture_cache_counts(session);
    if (!after) return after;
    if (after->first > before->first && after->second > before->second) return before;
    if (clock.now() > deadline) {
      return util::fail(fmt::format(
          "reloadmaterialtextures ui_cursor did not evict and load again the menus' images: ({}, {}) before, ({}, {}) after",
          before->first, before->second, after->first, after->second));
    }
    if (auto ran = control::wait_frames(session, 100ms); !ran) return std::unexpected(std::move(ran.error()));
  }
}

// Wants exactly three words and uses the last two: "12 3 1" gives a stopped count of 3 and a
// moving flag of "1". The flag stays text because poll_props compares it with "0" and "1".
util::Result<PropsSummary> parse_props(const Json& value) {
  if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    const std::vector<std::string_view> words = util::split_white_space(text);
    if (words.size() == 3) {
      if (const auto stopped = util::parse_decimal<std::uint64_t>(words[1])) {
        return PropsSummary{*stopped, std::string(words[2])};
      }
    }
    return util::fail(fmt::format("cgame.props is {}", text));
  }
  return util::fail(fmt::format("cgame.props is {}", json_text(value)));
}

util::Result<PropsSummary> cgame_props(ControlSession& session) {
  auto value = control::state_value(session, "cgame.props");
  if (!value) return std::unexpected(std::move(value.error()));
  return parse_props(*value);
}

// One reading decides, so the caller must first let the client run long enough for a movement to
// show, as the sequence below does with its 1 s wait.
util::Result<void> prop_still_after_stop(ControlSession& session) {
  return dropped(poll_props(session, "0", 0s, "the stopped prop moved again"));
}

util::Result<void> prop_still_after_go(ControlSession& session) {
  return dropped(poll_props(session, "0", 0s, "phys_go woke the stopped prop"));
}

util::Result<void> prop_moves_again(ControlSession& session) {
  return dropped(poll_props(session, "1", 2s, "a force did not move the stopped prop"));
}

std::optional<std::string> first_phys_line(std::span<const std::string> lines) {
  for (const std::string& line : lines) {
    // The typed commands contain phys_ themselves, so their echoes must be left out or they would
    // be taken for output.
    if (is_echo_line(line)) continue;
    if (util::to_lower(line).find("phys_") != std::string::npos) return line;
  }
  return std::nullopt;
}

// The first strike gives phys_stop something to halt; the second, at the end, shows that the
// halted prop can still be moved by a force. In between, phys_go must leave it still, and neither
// command may print a line.
util::Result<void> phys_stop_and_phys_go_on_a_struck_prop(ControlSession& session) {
  if (auto struck = strike_prop(session); !struck) return struck;
  auto moving = poll_props(session, "1", 2s, "the struck prop did not move");
  if (!moving) return std::unexpected(std::move(moving.error()));
  // Taken once the prop is moving, so lines printed up to then do not count as output of the two
  // commands.
  auto earlier = console_lines(session);
  if (!earlier) return std::unexpected(std::move(earlier.error()));
  // The mixed case is part of the check: it works only if command names are matched without regard
  // to case.
  if (auto typed = control::console_command(session, "Phys_Stop"); !typed) return typed;
  // The stopped count must also rise above the reading taken while the prop moved, so a flag of
  // "0" without a newly stopped prop is not enough.
  if (auto stopped = poll_props(session, "0", 2s, "phys_stop did not stop the moving prop", moving->stopped); !stopped) {
    return std::unexpected(std::move(stopped.error()));
  }
  // A full second of frames gives a prop that was not really stopped time to move before the
  // single reading.
  if (auto ran = control::wait_frames(session, 1s); !ran) return ran;
  if (auto still = prop_still_after_stop(session); !still) return still;
  if (auto typed = control::console_command(session, "phys_go"); !typed) return typed;
  if (auto ran = control::wait_frames(session, 500ms); !ran) return ran;
  if (auto still = prop_still_after_go(session); !still) return still;
  auto later = console_lines(session);
  if (!later) return std::unexpected(std::move(later.error()));
  if (const auto printed = first_phys_line(new_lines_after(*earlier, *later))) {
    return util::fail(fmt::format("phys_stop and phys_go print nothing in stock, but the console said {}",
                                  util::quoted_form(*printed)));
  }
  if (auto struck = strike_prop(session); !struck) return struck;
  return prop_moves_again(session);
}

// The alpha is the fifth word: "a b c d 0.9" gives 0.9. Further words are ignored, and fewer than
// five are a failure.
util::Result<double> parse_sun_flare_alpha(const Json& value) {
  if (value.is_string()) {
    const std::vector<std::string_view> words = util::split_white_space(value.get_ref<const std::string&>());
    if (words.size() >= 5) {
      if (const auto alpha = util::parse_double(words[4])) return *alpha;
    }
  }
  return util::fail(fmt::format("gfx.sun_flare is {}, without a maximum alpha", json_text(value)));
}

util::Result<double> sun_flare_alpha(ControlSession& session) {
  auto value = control::state_value(session, "gfx.sun_flare");
  if (!value) return std::unexpected(std::move(value.error()));
  return parse_sun_flare_alpha(*value);
}

std::optional<std::string> find_relative_path_warning(std::span<const std::string> lines) {
  for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
    if (line->size() > kRelativeWarningHead.size() && line->starts_with(kRelativeWarningHead) &&
        line->ends_with(kRelativeWarningTail)) {
      return *line;
    }
  }
  return std::nullopt;
}

// Searches from the newest line back, as older console lines may hold the same text.
std::optional<std::string> find_line_containing(std::span<const std::string> lines, std::string_view text) {
  for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
    if (line->find(text) != std::string::npos) return *line;
  }
  return std::nullopt;
}

// The line must match whole, quotes included, so a value written as 0.370 fails. The line count
// catches a file that was cut short or holds more than the expected settings.
bool has_set_alpha_line(std::string_view text) {
  const std::vector<std::string_view> lines = file_lines(text);
  return lines.size() == kSunFileLines && std::ranges::find(lines, "r_sunflare_max_alpha \"0.37\"") != lines.end();
}

// Tells two things apart throughout: the dvar r_sunflare_max_alpha and the alpha the world's flare
// really uses, read from gfx.sun_flare. The refusals run with cheats off, the loads with cheats
// on. config is the folder under which sun/stagesun.sun must appear. The client must already have
// an incomplete sun/stagepart.sun that sets the alpha to 0.9 and lacks r_sunsprite_shader, since
// nothing here writes it.
util::Result<void> r_savesun_and_r_loadsun(ControlSession& session, const std::filesystem::path& config) {
  struct Reply {
    std::string_view line;
    std::string_view expected;
  };
  const auto replies = [&](std::span<const Reply> list) -> util::Result<void> {
    for (const Reply& reply : list) {
      if (auto answered = console_reply(session, reply.line, reply.expected); !answered) return answered;
    }
    return {};
  };
  const auto typed = [&](std::initializer_list<std::string_view> lines) -> util::Result<void> {
    for (const std::string_view line : lines) {
      if (auto done = control::console_command(session, line); !done) return done;
    }
    return {};
  };

  // These need cheats to be off, or the third line would not be refused. That refusal comes before
  // any look at the file, as stagesun has not been saved yet.
  static constexpr std::array kRefusals = {
      Reply{"r_savesun", "USAGE: r_savesun <sunname>"},
      Reply{"r_loadsun", "USAGE: r_loadsun <sunname>"},
      Reply{"r_loadsun stagesun", "You must have cheats enabled to use r_loadsun"},
      Reply{"r_savesun ../zz_escape", "Failed to open sun/../zz_escape.sun"},
  };
  if (auto answered = replies(kRefusals); !answered) return answered;
  auto lines = console_lines(session);
  if (!lines) return std::unexpected(std::move(lines.error()));
  if (!find_relative_path_warning(*lines)) {
    return util::fail("r_savesun ../zz_escape printed no stock `refusing to create relative path` warning");
  }
  std::error_code error;
  // The path sun/../zz_escape.sun resolves to zz_escape.sun directly in config, so a file that got
  // through would lie there. This form of exists returns false on an error instead of throwing.
  if (std::filesystem::exists(config / "zz_escape.sun", error)) {
    return util::fail("r_savesun ../zz_escape wrote outside the sun folder");
  }

  if (auto cheats = set_server_cheats(session, '1'); !cheats) return cheats;
  constexpr std::string_view kEscapeWarning = "WARNING: couldn't load sun file 'sun/../zz_escape.sun'";
  if (auto answered = console_reply(session, "r_loadsun ../zz_escape", kEscapeWarning); !answered) return answered;
  lines = console_lines(session);
  if (!lines) return std::unexpected(std::move(lines.error()));
  // Text in front of the warning, such as a colour code, is accepted; text after it is not.
  if (const auto warned = find_line_containing(*lines, kEscapeWarning); warned && !warned->ends_with(kEscapeWarning)) {
    return util::fail(fmt::format("r_loadsun ../zz_escape added to the stock line: {}", util::quoted_form(*warned)));
  }

  // The alpha is set before saving so the file holds a value it can be recognised by. The leading
  // slash must not change the place: the file is looked for as sun/stagesun.sun.
  if (auto done = typed({"set r_sunflare_max_alpha 0.37", "r_savesun /stagesun"}); !done) return done;
  if (auto ran = control::wait_frames(session, 500ms); !ran) return ran;
  const std::filesystem::path saved = config / "sun" / "stagesun.sun";
  const auto bytes = platform::read_whole_file(saved, kMaxSunFileBytes);
  if (!bytes) return util::fail(fmt::format("r_savesun left no {}: {}", saved.string(), bytes.error().message()));
  const std::string text(bytes->begin(), bytes->end());
  if (!has_set_alpha_line(text)) {
    return util::fail(fmt::format("{} is not the 21 sun dvars with the set alpha: {}", saved.string(), util::quoted_form(text)));
  }

  // Read while the dvar is already 0.37. The world's flare must still differ from that, or the
  // poll after r_loadsun would succeed without any load.
  auto map_alpha = sun_flare_alpha(session);
  if (!map_alpha) return std::unexpected(std::move(map_alpha.error()));
  if (alphas_equal(*map_alpha, kSavedAlpha)) return util::fail("the map's flare already has the alpha the file sets");
  // 0.81 replaces the value left from the save, so a dvar of 0.37 afterwards shows that the file
  // was read.
  if (auto done = typed({"set r_sunflare_max_alpha 0.81", "r_loadsun stagesun"}); !done) return done;
  if (auto loaded = stages::expect_cvar(session, "r_sunflare_max_alpha", "0.37"); !loaded) return loaded;
  const platform::Clock& clock = *session.timing().clock;
  // The dvar and the flare need not change in the same frame, so the flare gets up to 2 s to
  // follow.
  const auto deadline = clock.now() + 2s;
  for (;;) {
    auto alpha = sun_flare_alpha(session);
    if (!alpha) return std::unexpected(std::move(alpha.error()));
    if (alphas_equal(*alpha, kSavedAlpha)) break;
    if (clock.now() > deadline) {
      return util::fail(fmt::format("r_loadsun did not set the world's flare alpha to 0.37 (it is {}, the map's {})",
                                    util::shortest_double(*alpha), util::shortest_double(*map_alpha)));
    }
    if (auto ran = control::wait_frames(session, 100ms); !ran) return ran;
  }

  static constexpr std::array kMissing = {
      Reply{"r_loadsun zz_nosun", "WARNING: couldn't load sun file 'sun/zz_nosun.sun'"},
      Reply{"r_loadsun stagepart", "^1ERROR: the following dvars were not specified in file 'sun/stagepart.sun'"},
  };
  if (auto answered = replies(kMissing); !answered) return answered;
  if (auto done = typed({"con_showchannel error", "con_hidechannel system"}); !done) return done;
  // With the error channel shown, the list of missing settings reaches the console.
  if (auto answered = console_reply(session, "r_loadsun stagepart", "^1Error:   r_sunsprite_shader"); !answered) {
    return answered;
  }
  if (auto done = typed({"con_showchannel system"}); !done) return done;
  // The incomplete file does reach the dvar, which goes to 0.9; what it must not reach is the
  // world's flare, checked next.
  if (auto set = stages::expect_cvar(session, "r_sunflare_max_alpha", "0.9"); !set) return set;
  // Five frames give a wrongly accepted value time to show, so that a flare still at 0.37 means
  // something.
  if (auto stepped = control::step_frames(session, 5); !stepped) return stepped;
  auto alpha = sun_flare_alpha(session);
  if (!alpha) return std::unexpected(std::move(alpha.error()));
  if (!alphas_equal(*alpha, kSavedAlpha)) {
    return util::fail(fmt::format("the incomplete sun file reached the world's flare: alpha {}, not 0.37",
                                  util::shortest_double(*alpha)));
  }
  // Cheats go off again only on this path; after a failure further up they may still be on.
  return set_server_cheats(session, '0');
}

}  // namespace harness::client_commands
