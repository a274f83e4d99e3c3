/*
 * Turns the program's arguments into ClientOptions, or into an ExitRequest that carries an error
 * message or, for help, no message. One pass over the arguments sends each `--` option through a
 * table of small setters and gathers each `+` word with the words after it into a console line.
 * Rules that involve several options run after that pass, because options may come in any order.
 * The usage text is built from a second table of its own. The parser keeps no state between calls;
 * the usage text is built once and kept.
 */
#include "client/main/command_line.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>

#include "assets/vfs/game_folders.h"
#include "client/display/settings.h"
#include "client/main/command_words.h"
#include "util/ascii.h"
#include "util/decimal.h"
#include "util/utf8.h"

namespace client::main {
namespace {

using display::ClientOptions;
using Applied = std::expected<void, std::string>;

// The usage's option lines: a row with no form continues the help text of the row before it.
struct UsageRow {
  // Shown in the left column; it is display text and isn't matched against arguments.
  std::string_view form;
  std::string_view help;
};

// Printed in this order. Nothing ties these rows to kOptions, so a new option needs an entry in
// both tables. `--model-count` has no row of its own and is mentioned in the continuation of
// `--show-models`.
constexpr std::array kUsageRows = {
    UsageRow{"--install <dir>", "game install (else VEXA_PATH, the folder picked last time, Steam and registry locations, ./VEXA, a folder prompt that is remembered)"},
    UsageRow{"--map <name>", "map zone to load (default mp_ruins)"},
    UsageRow{"--game <mods/name>", "run a mod (fs_game): its mod.ff, ZQDs and menus, and the server's too with --listen"},
    UsageRow{"--size WxH", "window size, or the video mode for --fullscreen exclusive"},
    UsageRow{"--refresh <hz>", "refresh rate for exclusive fullscreen"},
    UsageRow{"--monitor <n>", "monitor (1 is the first) fullscreen goes to; the `r_monitor` dvar after start"},
    UsageRow{"--fullscreen <kind>", "windowed (default), borderless or exclusive"},
    UsageRow{"--present <mode>", "auto (default, vsync), fifo, mailbox or immediate"},
    UsageRow{"--backend <name>", "graphics backend: auto (default), or one of vulkan, metal, dx12, gl, webgpu (webgpu or webgl in a browser)"},
    UsageRow{"--no-bc", "decode BC textures on the CPU, as GPUs and browsers without BC do (bounded decoded memory)"},
    UsageRow{"--shadows <mode>", "sun shadow maps: depth (default, hardware comparison), color or off"},
    UsageRow{"--no-fog / --no-lights", "switch the map's fog / spot and omni primary lights off"},
    UsageRow{"--fov <degrees>", "horizontal field of view at 4:3 (default 65, the game's cg_fov; held to its 65 to 80); wider displays widen it (Hor+)"},
    UsageRow{"--flythrough", "fly the scripted path, then exit"},
    UsageRow{"--duration <secs>", "flythrough length (default 12)"},
    UsageRow{"--fly-at <secs>", "hold the flythrough at this time of its path (the same picture every run, for comparing renders; `pose` in client.json gives its setviewpos line)"},
    UsageRow{"--out <dir>", "flythrough output: frames.raw.csv, frames.phases.csv (where each frame went), frames.pose.csv (each frame's camera), client.json (the screenshot's camera as `pose`), flythrough.mp4, screenshot.png"},
    UsageRow{"--show-models", "smoke scene: the game's player models in different poses and the first-person weapon in"},
    UsageRow{"", "front of a fixed camera (--model-count N sets the number of players, default 7)"},
    UsageRow{"--video / --screenshot", "record a video / save a screenshot during the flythrough"},
    UsageRow{"--config-dir <dir>", "the user's profiles (stats, key binds and settings per profile; default: <config dir>/orvik)"},
    UsageRow{"--harness-profile", "with --config-dir: use only a fully unlocked profile `harness` seeded there (kept if it exists), never the player's own or the install's profiles (harness)"},
    UsageRow{"--audio-selftest", "check the sound system on the real tables without a window or sound card, then exit (harness stage)"},
    UsageRow{"--viewmodel-tour <n>", "draw the first-person weapon headless from n spawn points of --map (two headings each) with and without it, and fail when it is tinted one colour or black (viewmodel.json in --out, harness)"},
    UsageRow{"--fx-selftest", "play effects on the real content without a window: an explosion draws and ends, an impact leaves a decal, a shot flashes, the vision and shock files work, then exit (harness stage)"},
    UsageRow{"--input-selftest", "check key binds, mouse look and the config file without a window, then exit (harness stage)"},
    UsageRow{"--listen", "play a team deathmatch against bots on a server started inside this process"},
    UsageRow{"--gametype <name>", "gametype of the --listen server (war, dm, dom, koth, sab, sd; default war with no limits)"},
    UsageRow{"--bots <n>", "bots on the listen server (default none; the bot_count setting says when this is not given)"},
    UsageRow{"--connect <host:port>", "play on a server (see orvik-server)"},
    UsageRow{"--name <name>", "player name on the server"},
    UsageRow{"--no-sound", "mix the sound without opening a sound card"},
    UsageRow{"--ui-tour <dir>", "open the game's menus in turn, save a screenshot of each and ui.json to <dir>, then exit (harness)"},
    UsageRow{"--no-autojoin", "do not answer the server's team and class menus by default (direct --listen/--connect)"},
    UsageRow{"--control <port>", "open the dev control channel on 127.0.0.1:<port> (0 picks one; off unless given); see docs/control-channel.md"},
    UsageRow{"--control-file <path>", "write the port --control 0 took to <path>, as host:port"},
    UsageRow{"--control-stdio", "talk the control channel over stdin and stdout instead of a socket"},
    UsageRow{"--fx-demo <name>", "play the named effect (fx/...) in front of the player every 1.5 s, for looking at effects"},
    UsageRow{"--autoplay", "a scripted player instead of the keyboard, for --duration seconds (harness stage 4)"},
    UsageRow{"--list-display-modes [--json]", "print the GPU, monitors, video modes and present modes, then exit"},
    UsageRow{"+<command> [args]", "a console line, as the game's command line takes it: `+set`/`+seta`/`+sets`/`+setu` set"},
    UsageRow{"", "the variable before the configs run and again after them (so it outranks them), the others"},
    UsageRow{"", "(`+exec x.cfg`, `+connect host:port`, `+map mp_ruins`, `+name x`) run once the client is up;"},
    UsageRow{"", "the line runs to the next `+` word or `--` option"},
};

// Width of the form column in characters. With the two-space indent, help text starts after 25
// characters.
constexpr std::size_t kFormWidth = 23;

// `--install <dir>` is 15 characters long, so it gets 8 spaces to reach the column.
std::string build_usage() {
  std::string text = "orvik: Vexa multiplayer client (world viewer)\n\nusage: orvik [options] [+command args ...]\n";
  for (const UsageRow& row : kUsageRows) {
    if (row.form.empty()) {
      // The extra 2 stands for the indent that rows with a form get, so continued help lines up
      // under the help above it.
      text.append(kFormWidth + 2, ' ');
    } else {
      text += "  ";
      text += row.form;
      // A form of 23 characters or more can't be padded to the column and gets three spaces
      // instead: `--list-display-modes [--json]` has 29, so its help starts after 34 characters.
      text.append(row.form.size() < kFormWidth ? kFormWidth - row.form.size() : 3, ' ');
    }
    text += row.help;
    text += '\n';
  }
  text += "\nInteractive: WASD move, Space/Ctrl up/down, Shift fast, arrows look, click to capture the mouse, Esc "
          "releases it (quit with the `quit` command or by closing the window).\n"
          "Keys are the config file's binds, e.g. bind w +forward.";
  return text;
}

// The type argument sets the range the option can hold: `--control` asks for 16 bits, as a port
// needs, and `--size` for 32. An empty result becomes the option's own error text in the caller.
template <class Unsigned>
std::optional<Unsigned> read_unsigned(std::string_view text) {
  return util::parse_decimal<Unsigned>(text);
}

// Decimal text with an optional sign, point and exponent, or inf, infinity or nan in any case. A value
// beyond the range of a double is refused: no display runs at such a rate.
std::optional<double> read_double(std::string_view text) {
  // std::from_chars takes a leading minus but no plus, so the plus is removed by hand. A second
  // sign is then refused, or `+-60` would read as -60.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) return std::nullopt;
  }
  // Catches both an empty argument and a lone `+`.
  if (text.empty()) return std::nullopt;
  double value = 0;
  // from_chars stops at the first character it can't use and still reports success, so the end
  // pointer must be compared too: `60hz` stops after `60` and is refused. It ignores the locale,
  // so the decimal point is a dot on every system.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Used for the options stored as float: the field of view, the duration and the fly-at time.
std::optional<float> read_float(std::string_view text) { return util::parse_float(text); }

// Lets a setter return an error in one expression. The parser later wraps the text in an
// ExitRequest.
Applied fail(std::string message) { return std::unexpected(std::move(message)); }

// An option: its exact spelling, whether it takes the next argument, and what it does.
struct OptionRow {
  // Compared whole and with case, so `--size=800x600` or `--Size` finds no row.
  std::string_view name;
  // When false, the next argument is left for the main loop and the setter gets an empty view.
  bool takes_value;
  // A plain function pointer, so the lambdas in the table can't capture; all they change is the
  // options passed in.
  Applied (*apply)(ClientOptions& options, std::string_view value);
};

// Setters overwrite, so with `--map a --map b` the map is b. A setter that can refuse its value
// checks it before storing anything. Most text values are stored as typed, and a wrong name among
// them isn't noticed here.
constexpr std::array kOptions = {
    OptionRow{"--install", true, [](ClientOptions& o, std::string_view v) -> Applied {
                o.install = std::string(v);
                // Kept beside the value so that a path the user typed can be told from a default
                // one.
                o.install_given = true;
                return {};
              }},
    OptionRow{"--map", true, [](ClientOptions& o, std::string_view v) -> Applied {
                o.map = std::string(v);
                return {};
              }},
    OptionRow{"--game", true, [](ClientOptions& o, std::string_view v) -> Applied {
                // The same check is applied to `+set fs_game`, so both ways of choosing a mod
                // accept the same names.
                if (!assets::vfs::is_valid_dir_name(v)) return fail("--game takes mods/<name>");
                o.game = std::string(v);
                return {};
              }},
    OptionRow{"--size", true, [](ClientOptions& o, std::string_view v) -> Applied {
                // Split at the first lower-case x: `1280x720` gives 1280 and 720, while `1280X720`
                // has no split point and is refused.
                const std::size_t x = v.find('x');
                if (x == std::string_view::npos) return fail("--size takes WxH");
                const auto width = read_unsigned<std::uint32_t>(v.substr(0, x));
                if (!width) return fail("bad width");
                const auto height = read_unsigned<std::uint32_t>(v.substr(x + 1));
                if (!height) return fail("bad height");
                // Stored only after both halves have parsed, so there's never a new width with an
                // old height.
                o.size = display::Size{*width, *height};
                // Shared by `--size`, `--refresh`, `--monitor` and `--fullscreen`: it tells that
                // some display choice came from the command line, not which one.
                o.display_given = true;
                return {};
              }},
    OptionRow{"--refresh", true, [](ClientOptions& o, std::string_view v) -> Applied {
                const auto value = read_double(v);
                if (!value) return fail("bad refresh");
                o.refresh = *value;
                o.display_given = true;
                return {};
              }},
    OptionRow{"--monitor", true, [](ClientOptions& o, std::string_view v) -> Applied {
                const auto value = read_unsigned<std::size_t>(v);
                if (!value) return fail("bad monitor");
                // Stored as typed, counting from 1 as the usage says; no offset is taken off here,
                // and whether such a monitor exists isn't checked.
                o.monitor = *value;
                o.display_given = true;
                return {};
              }},
    OptionRow{"--fullscreen", true, [](ClientOptions& o, std::string_view v) -> Applied {
                // Exact lower-case words. An unknown one returns before display_given is set.
                if (v == "windowed") {
                  o.fullscreen = display::FullscreenKind::Windowed;
                } else if (v == "borderless") {
                  o.fullscreen = display::FullscreenKind::Borderless;
                } else if (v == "exclusive") {
                  o.fullscreen = display::FullscreenKind::Exclusive;
                } else {
                  return fail("unknown fullscreen kind " + std::string(v));
                }
                o.display_given = true;
                return {};
              }},
    OptionRow{"--present", true, [](ClientOptions& o, std::string_view v) -> Applied {
                // Kept as text, like the backend name below, so a misspelt mode passes the parser.
                o.present = std::string(v);
                return {};
              }},
    OptionRow{"--backend", true, [](ClientOptions& o, std::string_view v) -> Applied {
                o.backend = std::string(v);
                return {};
              }},
    OptionRow{"--no-bc", false, [](ClientOptions& o, std::string_view) -> Applied {
                o.no_bc = true;
                return {};
              }},
    OptionRow{"--shadows", true, [](ClientOptions& o, std::string_view v) -> Applied {
                if (v == "off") {
                  // Writes into the render settings, as the fog and light switches do, and leaves
                  // display_given alone.
                  o.render.sun_shadows = display::ShadowMode::Off;
                } else if (v == "depth") {
                  o.render.sun_shadows = display::ShadowMode::Depth;
                } else if (v == "color") {
                  o.render.sun_shadows = display::ShadowMode::Color;
                } else {
                  return fail("unknown shadow mode " + std::string(v));
                }
                return {};
              }},
    OptionRow{"--no-fog", false, [](ClientOptions& o, std::string_view) -> Applied {
                o.render.fog = false;
                return {};
              }},
    OptionRow{"--no-lights", false, [](ClientOptions& o, std::string_view) -> Applied {
                o.render.primary_lights = false;
                return {};
              }},
    OptionRow{"--fov", true, [](ClientOptions& o, std::string_view v) -> Applied {
                const auto value = read_float(v);
                if (!value) return fail("bad fov");
                // The 65 to 80 range named in the usage isn't applied at this point; the number is
                // stored as parsed.
                o.fov = *value;
                o.fov_given = true;
                return {};
              }},
    OptionRow{"--flythrough", false, [](ClientOptions& o, std::string_view) -> Applied {
                o.flythrough = true;
                return {};
              }},
    OptionRow{"--duration", true, [](ClientOptions& o, std::string_view v) -> Applied {
                const auto value = read_float(v);
                if (!value) return fail("bad duration");
                o.duration = *value;
                return {};
              }},
    OptionRow{"--fly-at", true, [](ClientOptions& o, std::string_view v) -> Applied {
                const auto value = read_float(v);
                if (!value) return fail("bad time");
                o.fly_at = *value;
                return {};
              }},
    OptionRow{"--out", true, [](ClientOptions& o, std::string_view v) -> Applied {
                o.out = std::string(v);
                return {};
              }},
    OptionRow{"--show-models", false, [](ClientOptions& o, std::string_view) -> Applied {
                // The same field `--model-count` writes, so the later of the two wins:
                // `--show-models --model-count 3` gives 3, the reverse order 7. The 7 must agree
                // with the default named in the usage.
                o.model_count = 7;
                return {};
              }},
    OptionRow{"--model-count", true, [](ClientOptions& o, std::string_view v) -> Applied {
                const auto value = read_unsigned<std::size_t>(v);
                if (!value) return fail("bad model count");
                o.model_count = *value;
                return {};
              }},
    OptionRow{"--video", false, [](ClientOptions& o, std::string_view) -> Applied {
                o.video = true;
                return {};
              }},
    OptionRow{"--screenshot", false, [](ClientOptions& o, std::string_view) -> Applied {
                o.screenshot = true;
                return {};
              }},
    OptionRow{"--config-dir", true, [](ClientOptions& o, std::string_view v) -> Applied {
                o.config_dir = std::string(v);
                return {};
              }},
    OptionRow{"--harness-profile", false, [](ClientOptions& o, std::string_view) -> Applied {
                o.harness_profile = true;
                return {};
              }},
    OptionRow{"--audio-selftest", false, [](ClientOptions& o, std::string_view) -> Applied {
                o.audio_selftest = true;
                return {};
              }},
    OptionRow{"--viewmodel-tour", true, [](ClientOptions& o, std::string_view v) -> Applied {
                const auto value = read_unsigned<std::size_t>(v);
                if (!value) return fail("bad view count");
                // The count parser takes whole numbers only, as for `--bots` and `--model-count`.
                o.viewmodel_tour = *value;
                return {};
              }},
    OptionRow{"--fx-selftest", false, [](ClientOptions& o, std::string_view) -> Applied {
                o.fx_selftest = true;
                return {};
              }},
    OptionRow{"--input-selftest", false, [](ClientOptions& o, std::string_view) -> Applied {
                o.input_selftest = true;
                return {};
              }},
    OptionRow{"--listen", false, [](ClientOptions& o, std::string_view) -> Applied {
                o.listen = true;
                return {};
              }},
    OptionRow{"--gametype", true, [](ClientOptions& o, std::string_view v) -> Applied {
                o.gametype = std::string(v);
                return {};
              }},
    OptionRow{"--bots", true, [](ClientOptions& o, std::string_view v) -> Applied {
                const auto value = read_unsigned<std::size_t>(v);
                if (!value) return fail("bad bot count");
                o.bots = *value;
                return {};
              }},
    OptionRow{"--connect", true, [](ClientOptions& o, std::string_view v) -> Applied {
                o.connect = std::string(v);
                return {};
              }},
    OptionRow{"--name", true, [](ClientOptions& o, std::string_view v) -> Applied {
                o.name = std::string(v);
                // Marks the name as typed by the user, as install_given does for the install path.
                o.name_given = true;
                return {};
              }},
    OptionRow{"--no-sound", false, [](ClientOptions& o, std::string_view) -> Applied {
                o.no_sound = true;
                return {};
              }},
    OptionRow{"--ui-tour", true, [](ClientOptions& o, std::string_view v) -> Applied {
                o.ui_tour = std::string(v);
                return {};
              }},
    OptionRow{"--no-autojoin", false, [](ClientOptions& o, std::string_view) -> Applied {
                o.autojoin = false;
                return {};
              }},
    OptionRow{"--control", true, [](ClientOptions& o, std::string_view v) -> Applied {
                // Zero is a valid value here and, by the usage, asks for any free port. Reading
                // into 16 bits keeps the stored number within 0 to 65535.
                const auto value = read_unsigned<std::uint16_t>(v);
                if (!value) return fail("--control takes a port");
                o.control_port = *value;
                return {};
              }},
    OptionRow{"--control-file", true, [](ClientOptions& o, std::string_view v) -> Applied {
                o.control_file = std::string(v);
                return {};
              }},
    OptionRow{"--control-stdio", false, [](ClientOptions& o, std::string_view) -> Applied {
                o.control_stdio = true;
                return {};
              }},
    OptionRow{"--fx-demo", true, [](ClientOptions& o, std::string_view v) -> Applied {
                o.fx_demo = std::string(v);
                return {};
              }},
    OptionRow{"--autoplay", false, [](ClientOptions& o, std::string_view) -> Applied {
                o.autoplay = true;
                return {};
              }},
    OptionRow{"--list-display-modes", false, [](ClientOptions& o, std::string_view) -> Applied {
                o.list_display_modes = true;
                return {};
              }},
    OptionRow{"--json", false, [](ClientOptions&, std::string_view) -> Applied { return {}; }},
};

// White space of either kind, a double quote or a semicolon would split or end the console line.
bool needs_quotes(std::string_view word) {
  // An empty word would vanish when the line is joined with spaces: `+set x ""` must keep its
  // empty value.
  if (word.empty()) return true;
  std::string_view rest = word;
  while (!rest.empty()) {
    // Decoded by character and not by byte, since white space outside ASCII takes several bytes in
    // UTF-8. The loop ends only if the decoder reports a length of at least 1, for malformed bytes
    // too.
    const util::Utf8Char c = util::decode_one(rest);
    if (c.code == '"' || c.code == ';' || util::is_white_space(c.code)) return true;
    rest.remove_prefix(c.length);
  }
  return false;
}

// The last valid "set fs_game" line's value; an invalid one is the error.
std::expected<std::optional<std::string>, std::string> fs_game_from(const std::vector<std::string>& commands) {
  // Walks backwards because a later setting overrides an earlier one: after `+set fs_game mods/a
  // +set fs_game mods/b` the answer is mods/b, and the first line is never looked at.
  for (auto it = commands.rbegin(); it != commands.rend(); ++it) {
    const auto words = set_command_words(*it);
    // Word 0 is the command and word 1 the variable, whose name is compared without regard to
    // case. Lines that set other variables are passed over.
    if (!words || words->size() < 2 || !util::iequals((*words)[1], "fs_game")) continue;
    std::string value;
    // The value is all the words from index 2 on, joined by single spaces, so `set fs_game mods/my
    // mod` gives `mods/my mod`.
    for (std::size_t i = 2; i < words->size(); ++i) {
      if (i > 2) value += ' ';
      value += (*words)[i];
    }
    // Ends the search: a bad last setting is an error, with no fallback to an earlier good one.
    if (!assets::vfs::is_valid_dir_name(value)) return std::unexpected(std::string("+set fs_game takes mods/<name>"));
    return value;
  }
  // Success with nothing inside: no line set fs_game, which the caller must keep apart from the
  // error case.
  return std::optional<std::string>{};
}

}  // namespace

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid. C++ makes the initialization of a local static thread-safe.
const std::string& usage_text() {
  static const std::string text = build_usage();
  return text;
}

// The arguments `--map mp_ruins +set x 1 --listen` give map mp_ruins, listen on, and one
// plus-command, `set x 1`. The span must hold the arguments only: a program name in front would be
// refused as an unknown option. The first error ends the parse and the options filled so far are
// dropped.
std::expected<ClientOptions, ExitRequest> parse_command_line(std::span<const std::string> args) {
  ClientOptions options;
  // Needed next to display_given, which other options set as well, for the borderless rule after
  // the loop.
  bool size_given = false;
  std::optional<std::string> open;  // the plus-command being gathered
  // Called wherever a line can end: at a new `+` word, at an option and after the last argument.
  // The reset matters because a moved-from optional still holds a string, which the next call
  // would add again.
  const auto close_open = [&] {
    if (open) options.plus_commands.push_back(std::move(*open));
    open.reset();
  };
  // Always carries a message; the help request below returns an ExitRequest without one.
  const auto refuse = [](std::string message) { return std::unexpected(ExitRequest{std::move(message)}); };

  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Tested before anything else, so a word with a plus starts a new line even where a value was
    // meant: `+set x +5` gives `set x` and `5`.
    if (arg.starts_with('+')) {
      close_open();
      open = arg.substr(1);
      continue;
    }
    // A single dash doesn't make an option, apart from `-h`, so `+set x -5` keeps its negative
    // number.
    const bool is_option = arg.starts_with("--") || arg == "-h";
    // Outside a plus-command a bare word isn't skipped: it falls through to the table lookup and
    // is refused, `foo` as `unknown option foo`.
    if (!is_option && open) {
      // The shell has already removed the user's quotes, so a word such as `hello there` has to be
      // quoted again or the console would read it as two. No space is added after a bare `+`,
      // whose line is still empty.
      if (!open->empty()) *open += ' ';
      *open += needs_quotes(arg) ? quote_word(arg) : arg;
      continue;
    }
    // An option ends the open line, so words after its value no longer join that line.
    close_open();
    // Arguments are handled in order, so an error before `--help` is reported in its place, while
    // one after it is never reached.
    if (arg == "-h" || arg == "--help") return std::unexpected(ExitRequest{});
    const auto* row = std::ranges::find(kOptions, std::string_view(arg), &OptionRow::name);
    if (row == kOptions.end()) return refuse("unknown option " + arg);
    std::string_view value;
    if (row->takes_value) {
      // Happens only when the option is the last argument.
      if (i + 1 >= args.size()) return refuse(arg + " needs a value");
      // Takes the next argument whatever it starts with and steps over it, so `--name +x` sets a
      // name and opens no console line.
      value = args[++i];
    }
    if (auto applied = row->apply(options, value); !applied) return refuse(std::move(applied.error()));
    // Reached only once the size has parsed.
    if (row->name == "--size") size_given = true;
  }
  // The last line has no following word to end it; without this call it would be lost.
  close_open();

  // Drops what a lone `+` leaves behind. Trimming is just for the test; the lines that stay keep
  // their text.
  std::erase_if(options.plus_commands, [](const std::string& command) { return util::trim_unicode(command).empty(); });
  // Runs after the loop so that fs_game outranks `--game` in either order: `+set fs_game mods/a
  // --game mods/b` gives mods/a. The line itself stays in plus_commands.
  auto game = fs_game_from(options.plus_commands);
  if (!game) return refuse(std::move(game.error()));
  // Two layers: the expected is known to hold a result here, and the optional inside it is empty
  // when no line set fs_game.
  if (*game) options.game = std::move(**game);

  // Clears any preset size when borderless was chosen without `--size`, leaving the size open.
  // This has to wait for the loop's end, as `--size` may follow `--fullscreen`.
  if (options.fullscreen == display::FullscreenKind::Borderless && !size_given) options.size.reset();
  if (options.connect && options.listen) return refuse("--connect and --listen are alternatives");
  // Looks at the two options only: a `+connect` line is just stored text at this point and doesn't
  // satisfy the rule.
  if (options.autoplay && !options.connect && !options.listen) return refuse("--autoplay needs --connect or --listen");
  // These four modes get the current directory when no output directory was named; in other runs
  // `out` stays empty, so its presence also says that one was asked for.
  if ((options.autoplay || options.flythrough || options.screenshot || options.video) && !options.out) options.out = ".";
  return options;
}

}  // namespace client::main
