/*
 * Runs console text for the app. `command` splits the text, and `run_one` compares the first word
 * of each command without regard to case and calls its handler. A word without a branch there goes
 * to `fallback`, which asks `console::route_command` for its owner and passes the command to the
 * input layer, the server, the listen server's console or the unknown-command report. Handlers
 * reach the session, sound and menus through `CommandSteps`, read settings from `input.dvars` and
 * answer through `print`. Where several conditions fail at once, the order of the checks decides
 * which message the user sees.
 */
#include "client/app/commands.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "client/app/connect.h"
#include "client/console/route.h"
#include "client/console/text.h"
#include "client/input/config.h"
#include "client/input/cvar.h"
#include "logging/log.h"
#include "net/info.h"
#include "platform/descriptor.h"
#include "platform/process.h"
#include "util/ascii.h"
#include "util/decimal.h"

namespace app {

namespace {

constexpr std::string_view kTarget = "orvik::app";
constexpr std::string_view kNotConnected = "Not connected to a server.";

// Puts exactly one space between words, whatever stood there before: `cmd say  hi` with two spaces
// sends `say hi`.
std::string joined(std::span<const std::string> words) { return fmt::format("{}", fmt::join(words, " ")); }

// A missing dvar and one whose trimmed text is no 32-bit decimal both give the fallback, so a
// `rate` of `fast` reaches the server as the 90000 that `name` passes in.
std::int32_t dvar_int(const input::InputState& input, std::string_view name, std::int32_t fallback) {
  const auto text = input::cvar::get(input.dvars, name);
  if (!text) return fallback;
  const auto value = util::parse_decimal<std::int32_t>(util::trim(*text));
  return value.value_or(fallback);
}

// An absent argument and an unreadable one look the same to the caller: both give the fallback.
float word_float(std::span<const std::string> args, std::size_t index, float fallback) {
  if (index >= args.size()) return fallback;
  return util::parse_float(util::trim(args[index])).value_or(fallback);
}

void record(CommandSteps& steps, const input::InputState& input, std::span<const std::string> args) {
  // Without an argument the clock names the demo, as in `demo_1767000000`, and a negative clock
  // counts as 0. Words after the first are ignored.
  const std::string name =
      args.empty() ? fmt::format("demo_{}", std::max<std::int64_t>(steps.unix_seconds(), 0)) : args.front();
  // Each refusal comes out of this lambda as one error text, so the log warning and the printed
  // line share a single exit. The name is checked before the folder is created, so a refused name
  // creates nothing. The connection is checked after it, so the folder can exist although no
  // recording began.
  const auto started = [&]() -> std::expected<std::string, std::string> {
    const auto path = check_demo_name(steps.demo_folder(), name);
    if (!path) return std::unexpected(path.error());
    std::error_code error;
    std::filesystem::create_directories(steps.demo_folder(), error);
    if (error) return std::unexpected(error.message());
    if (!steps.has_netplay()) return std::unexpected(std::string("not connected to a server"));
    if (auto recorded = steps.record_demo(path->string()); !recorded) return std::unexpected(recorded.error());
    return path->string();
  }();
  if (!started) {
    logging::warn(kTarget, "record: cannot start the demo", {{"demo", name}, {"error", started.error()}});
    print(steps, input, fmt::format("record: {}", started.error()));
    return;
  }
  print(steps, input, fmt::format("recording to {}.", *started));
}

void bots(CommandSteps& steps, input::InputState& input, std::span<const std::string> args) {
  // Empty for anything but a single unsigned decimal that fits 64 bits: no word, two words, `-1`
  // or `5x`. This is reported only after the listen server check, so without a server even a bad
  // count gets the server message.
  const auto count = args.size() == 1 ? util::parse_decimal<std::uint64_t>(args.front()) : std::nullopt;
  if (!steps.has_listen_server()) {
    print(steps, input, "bots: only on a server started from this client");
    return;
  }
  if (!count) {
    print(steps, input, "usage: bots <count>");
    return;
  }
  // The cap applies to the saved value alone: `bots 100` stores 64 in `bot_count` but queues `bots
  // 100`.
  input::exec_command_text(input, fmt::format("seta bot_count {}", std::min<std::uint64_t>(*count, 64)),
                           std::nullopt, false);
  steps.queue_listen_command(fmt::format("bots {}", *count));
}

void name(CommandSteps& steps, input::InputState& input, std::span<const std::string> args) {
  if (args.empty()) {
    if (steps.has_ui()) print(steps, input, fmt::format("\"name\" is \"{}\"", input::cvar::text_or_empty(input.dvars, "name")));
    return;
  }
  // Quoted, so a name holding ';', '"' or '//' stays one word of one command.
  input::exec_command_text(input, "set name " + input::config::quote(args.front()), std::nullopt, false);
  if (steps.has_netplay()) {
    // The name is taken from the argument, not read back from the dvar, so the message carries the
    // new name whenever the `set` above takes effect. A missing or unreadable `rate` or `snaps` is
    // sent as 90000 or 30.
    steps.send_command(net::oob::userinfo_command(args.front(), dvar_int(input, "rate", 90000), dvar_int(input, "snaps", 30)));
  }
}

void client_info(CommandSteps& steps, const input::InputState& input) {
  // No `Netplay` gives 0, an active session 9, and a `Netplay` whose session is not active yet 3.
  const std::uint32_t state = !steps.has_netplay() ? 0 : steps.session_active() ? 9 : 3;
  print(steps, input, "--------- Client Information ---------");
  print(steps, input, fmt::format("state: {}", state));
  print(steps, input, fmt::format("Server: {}", steps.has_netplay() ? steps.server_address() : std::string()));
  print(steps, input, "User info settings:");
  for (const std::string_view dvar : {"name", "rate", "snaps"}) {
    // A missing dvar gets no line; a present one has its name padded to 20 columns.
    if (const auto value = input::cvar::get(input.dvars, dvar)) print(steps, input, fmt::format("{:<20}{}", dvar, *value));
  }
  print(steps, input, std::string(38, '-'));
}

void voice_chat(CommandSteps& steps, const input::InputState& input, bool team, std::span<const std::string> args) {
  // These cases end without a message: no `Netplay`, no snapshot yet, or anything but one word
  // after the command.
  if (!steps.has_netplay() || args.size() != 1) return;
  const auto player = steps.newest_player();
  if (!player) return;
  // Intermission lets everyone speak, whatever the flag says. Only a player who is neither in
  // intermission nor playing gets the refusal below.
  if (player->movement_type == 5 || (player->flags & 0x4) != 0) {
    steps.send_command(fmt::format("{} {}", team ? "vsay_team" : "vsay", args.front()));
    return;
  }
  constexpr std::string_view kKey = "CGAME_NOSPECTATORVOICECHAT";
  print(steps, input, steps.has_ui() ? steps.localize(kKey) : std::string(kKey));
}

void play_local(CommandSteps& steps, const input::InputState& input, std::string_view word,
                std::span<const std::string> args) {
  if (args.empty() || args.size() > 4) {
    print(steps, input, fmt::format("USAGE: {} <sndalias> [<dist> <yaw> <pitch>]", word));
    return;
  }
  const std::string& alias = args.front();
  const auto listener = steps.listener();
  // The checks run from left to right, so an alias is looked up only once there is a listener and
  // sound is ready. All three failures print the same text, so that message does not prove the
  // alias is unknown.
  if (!listener || !steps.sound_ready() || !steps.has_alias(alias)) {
    print(steps, input, fmt::format("Couldn't find sound alias \"{}\".", alias));
    return;
  }
  // With only an alias given, the sound plays 100 units ahead of the listener, neither turned nor
  // raised.
  const auto point = local_sound_point(*listener, word_float(args, 1, 100), word_float(args, 2, 0), word_float(args, 3, 0));
  steps.play_alias_at(alias, point);
  print(steps, input, fmt::format("Playing local sound alias \"{}\" at ({:.2f}, {:.2f}, {:.2f}).", alias, point[0], point[1], point[2]));
}

void image_list(CommandSteps& steps, const input::InputState& input, std::span<const std::string> args) {
  // Only `all` as the sole argument is reported as the stock variant. `imagelist all x` lists the
  // images just as a bare `imagelist` does.
  if (args.size() == 1 && util::iequals(args.front(), "all")) {
    console::report_stock_command("imagelist all", kImageListStockIssue);
    return;
  }
  const auto lines = steps.image_list();
  if (!lines) {
    print(steps, input, "WARNING: imagelist: no install to read images from", kChannelGfx);
    return;
  }
  for (const auto& line : *lines) print(steps, input, line, kChannelGfx);
}

void reload_material(CommandSteps& steps, const input::InputState& input, std::span<const std::string> args) {
  if (args.size() != 1) {
    print(steps, input, "Usage: reloadmaterialtextures <materialname>", kChannelGfx);
    return;
  }
  if (!steps.reload_material_images(args.front())) {
    print(steps, input, fmt::format("ReloadMaterialTextures: Material '{}' is not currently loaded.", args.front()), kChannelGfx);
  }
}

void load_sun(CommandSteps& steps, input::InputState& input, std::span<const std::string> args) {
  if (args.size() != 1) {
    print(steps, input, "USAGE: r_loadsun <sunname>\n  sunname must not have an extension", kChannelGfx);
    return;
  }
  // A missing `sv_cheats` counts as 0, so the command stays refused until the dvar is set to
  // something else.
  if (input::cvar::get_number(input.dvars, "sv_cheats", 0) == 0) {
    print(steps, input, "You must have cheats enabled to use r_loadsun", kChannelGfx);
    return;
  }
  if (!steps.map_loaded()) {
    print(steps, input, "You can't r_loadsun while a map isn't loaded", kChannelGfx);
    return;
  }
  const std::string path = fmt::format("sun/{}.sun", args.front());
  // A name that climbs out of the sun folder is not read at all, as saving refuses it.
  const auto loaded = is_safe_sun_name(args.front()) ? steps.load_sun_file(path) : std::nullopt;
  // A refused name and a file that could not be loaded share this warning. For a refused name
  // `load_sun_file` is not called at all.
  if (!loaded) {
    print(steps, input, fmt::format("WARNING: couldn't load sun file '{}'", path), kChannelGfx);
    return;
  }
  // The two channel bits are alternatives: the lines appear when either channel is shown.
  for (const auto& line : loaded->lines) print(steps, input, line, kChannelError | kChannelSystem);
  // The dvars are read again only if the file changed one, and that reading comes before the
  // materials are registered. Registering also needs a `Netplay`, so with a map but no `Netplay`
  // only the dvars are read.
  if (loaded->changed && steps.map_loaded()) {
    steps.read_sun_dvars();
    if (steps.has_netplay()) steps.register_sun_materials();
  }
}

void save_sun(CommandSteps& steps, const input::InputState& input, std::span<const std::string> args) {
  if (args.size() != 1) {
    print(steps, input, "USAGE: r_savesun <sunname>\n  sunname must not have an extension", kChannelGfx);
    return;
  }
  const std::string path = fmt::format("sun/{}.sun", args.front());
  const auto saved = steps.save_sun_file(path);
  if (saved) return;
  switch (saved.error().failure) {
    case SunSaveFailure::NoUserFolder:
      print(steps, input, fmt::format("WARNING: couldn't save sun file '{}': no user folder", path), kChannelGfx);
      return;
    case SunSaveFailure::LeavesUserFolder:
      // This failure prints two lines, the refusal and then the general one from the case below.
      // The first names the path from the error, the second the path built here.
      print(steps, input, fmt::format("^3WARNING: refusing to create relative path \"{}\"", saved.error().path),
            kChannelError | kChannelFiles);
      [[fallthrough]];
    case SunSaveFailure::CannotWrite:
      print(steps, input, fmt::format("Failed to open {}", path), kChannelFiles);
      return;
  }
}

void fallback(CommandSteps& steps, input::InputState& input, std::span<const std::string> words) {
  const std::string& word = words.front();
  const auto owner = console::route_command(word);
  if (!owner) {
    // Releasing an unclaimed `-` word is dropped without a message. A `+` word skips the listen
    // server and is reported unknown, and any other word goes to the listen server's console
    // before the session is considered.
    if (word.starts_with('-')) return;
    if (!word.starts_with('+') && steps.has_listen_server()) {
      steps.queue_listen_console_line(joined(words));
      return;
    }
    forward_unknown_command(steps, input, words);
    return;
  }
  switch (owner->kind) {
    case console::OwnerKind::Cheat:
      // A cheat word runs locally only if a dvar of that name exists. Otherwise it is treated as
      // unknown, which in an active session sends it to the server; the listen server's console is
      // not tried.
      if (input::cvar::get(input.dvars, word)) {
        input::exec_command_text(input, joined(words), std::nullopt, false);
      } else {
        forward_unknown_command(steps, input, words);
      }
      return;
    case console::OwnerKind::Server:
      if (!steps.has_netplay()) {
        print(steps, input, fmt::format("{}: not connected to a server", word));
      } else if (const auto text = console::server_command_text(words)) {
        steps.send_command(*text);
      }
      return;
    case console::OwnerKind::App:
      // Reached only when the routing gives a word to the app but `run_one` has no branch for it.
      // A new app command therefore needs both.
      logging::error(kTarget, "app command without a handler", {{"command", word}});
      return;
    case console::OwnerKind::Input:
    case console::OwnerKind::Shell:
    case console::OwnerKind::Frame:
      input::exec_command_text(input, joined(words), std::nullopt, false);
      return;
    case console::OwnerKind::Stock:
      // A stock word has a row of its own but belongs to no class: it takes the path of an unknown one.
      if (!word.starts_with('+') && steps.has_listen_server()) {
        steps.queue_listen_console_line(joined(words));
      } else {
        forward_unknown_command(steps, input, words);
      }
      return;
  }
}

// Kept in lower case because `run_one` looks up the folded word here; an entry with a capital
// would never match.
constexpr std::array<std::string_view, 6> kEqWords = {"snd_seteq",  "snd_seteqfreq", "snd_seteqgain",
                                                      "snd_seteqq", "snd_seteqtype", "snd_deactivateeq"};

void run_one(CommandSteps& steps, input::InputState& input, std::span<const std::string> words) {
  const std::string& word = words.front();
  // The folded copy serves comparison only. Messages, forwarding and the fallback use the word as
  // typed, so `SND_PLAYLOCAL` shows up in capitals in its own usage line. `words` must not be
  // empty, which `command` ensures.
  const std::string folded = util::to_lower(word);
  const auto args = words.subspan(1);
  if (folded == "cmd") {
    // `cmd` needs an active session, while `rcon` below needs only a `Netplay`. In a session,
    // `cmd` without arguments sends nothing.
    if (!steps.session_active()) {
      print(steps, input, kNotConnected);
    } else if (!args.empty()) {
      steps.send_command(joined(args));
    }
  } else if (folded == "rcon") {
    if (!steps.has_netplay()) {
      print(steps, input, "rcon: not connected to a server");
      return;
    }
    steps.send_rcon(input::cvar::text_or_empty(input.dvars, "rconpassword"), joined(args));
  } else if (folded == "record") {
    record(steps, input, args);
  } else if (folded == "stoprecord") {
    // `finish_demo` is called only with a `Netplay`; without one the answer is the same as for no
    // running recording.
    print(steps, input, steps.has_netplay() && steps.finish_demo() ? "Stopped demo." : "Not recording a demo.");
  } else if (folded == "centerview") {
    if (steps.has_netplay() && steps.newest_player()) steps.set_view_pitch(0);
  } else if (folded == "mp_quickmessage") {
    if (!steps.has_netplay() || !steps.has_ui()) return;
    if (const auto player = steps.newest_player(); player && (player->flags & 0x4) != 0) steps.open_quick_message();
  } else if (folded == "viewpos") {
    // Without a usable view the word is handled as unknown, so in an active session it still
    // travels to the server.
    const auto view = steps.session_active() ? steps.valid_view() : std::nullopt;
    if (!view) {
      forward_unknown_command(steps, input, words);
      return;
    }
    // `lround` rounds halves away from zero: an origin of 1.4, -2.6, 3.5 prints as `(1 -3 4)`.
    print(steps, input, fmt::format("({} {} {}) : {} {}", std::lround(view->origin[0]), std::lround(view->origin[1]),
                                    std::lround(view->origin[2]), std::lround(view->yaw), std::lround(view->pitch)));
  } else if (folded == "bots") {
    bots(steps, input, args);
  } else if (folded == "name") {
    name(steps, input, args);
  } else if (folded == "clientinfo") {
    client_info(steps, input);
  } else if (folded == "configstrings") {
    if (!steps.session_active()) {
      print(steps, input, kNotConnected);
      return;
    }
    for (std::uint32_t index = 0; index < kConfigStringCount; ++index) {
      // Empty strings are left out, so the printed indexes can have gaps.
      if (const auto text = steps.config_string(index); text && !text->empty()) {
        print(steps, input, fmt::format("{:>4}: {}", index, *text));
      }
    }
  } else if (folded == "showip") {
    print(steps, input, fmt::format("IP: {}", local_ip_address()));
  } else if (folded == "meminfo") {
    // Whole MiB, rounded down. A size that cannot be read also prints as 0.
    print(steps, input, fmt::format("memory: rss {} MiB", resident_memory() / 1'048'576));
  } else if (folded == "voicechat" || folded == "voiceteamchat") {
    voice_chat(steps, input, folded == "voiceteamchat", args);
  } else if (folded == "snd_playlocal") {
    play_local(steps, input, word, args);
  } else if (std::ranges::find(kEqWords, std::string_view(folded)) != kEqWords.end()) {
    // Gets the whole command, first word included, since that word tells the six equaliser
    // commands apart.
    for (const auto& line : steps.eq_command(words)) print(steps, input, line);
  } else if (folded == "imagelist") {
    image_list(steps, input, args);
  } else if (folded == "reloadmaterialtextures") {
    reload_material(steps, input, args);
  } else if (folded == "r_loadsun") {
    load_sun(steps, input, args);
  } else if (folded == "r_savesun") {
    save_sun(steps, input, args);
  } else {
    fallback(steps, input, words);
  }
}

}  // namespace

void print(CommandSteps& steps, const input::InputState& input, std::string_view text, std::uint32_t channels) {
  if (!steps.has_ui() || steps.print_off()) return;
  // Channels of 0 mean the text is tied to none and skips this filter.
  if (channels != 0 && (input.print_channels & channels) == 0) return;
  // The piece after the last newline is printed even when it is empty, so `a\n` gives two lines,
  // `a` and an empty one. A text without a newline passes once.
  while (true) {
    const auto end = text.find('\n');
    steps.append_console_line(std::string(text.substr(0, end)));
    if (end == std::string_view::npos) return;
    text.remove_prefix(end + 1);
  }
}

void command(CommandSteps& steps, input::InputState& input, std::string_view text) {
  for (const auto& words : input::config::split_commands(text)) {
    if (words.empty()) continue;
    // One span for each command, open until `run_one` returns, so log events raised by the command
    // fall inside it. It carries the first word, not the arguments.
    const logging::Span span("command", {{"name", words.front()}});
    run_one(steps, input, words);
  }
}

void forward_unknown_command(CommandSteps& steps, input::InputState& input, std::span<const std::string> words) {
  const std::string word = words.empty() ? std::string() : words.front();
  // The listen server is not asked here. Callers that want its console must try it first, as
  // `fallback` does.
  if (steps.session_active() && !word.starts_with('+')) {
    steps.send_command(joined(words));
    return;
  }
  console::report_unknown_command(word);
  print(steps, input, fmt::format("Unknown command \"{}\"", word));
}

std::uint64_t resident_memory() { return platform::resident_memory().value_or(0); }

std::string local_ip_address() {
  const int raw = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (raw < 0) return "127.0.0.1";
  const platform::Fd socket(raw);
  sockaddr_in any{};
  any.sin_family = AF_INET;
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(9);
  ::inet_pton(AF_INET, "192.0.2.1", &target.sin_addr);
  sockaddr_in local{};
  socklen_t size = sizeof(local);
  char text[INET_ADDRSTRLEN] = {};
  // Each step needs the one before it, and the first failure ends the chain. Connecting a datagram
  // socket only makes the system choose a route and a local address, which `getsockname` then
  // reads.
  if (::bind(raw, reinterpret_cast<const sockaddr*>(&any), sizeof(any)) != 0 ||
      ::connect(raw, reinterpret_cast<const sockaddr*>(&target), sizeof(target)) != 0 ||
      ::getsockname(raw, reinterpret_cast<sockaddr*>(&local), &size) != 0 ||
      ::inet_ntop(AF_INET, &local.sin_addr, text, sizeof(text)) == nullptr) {
    return "127.0.0.1";
  }
  return text;
}

std::array<float, 3> local_sound_point(const SoundListener& listener, float dist, float yaw_degrees, float pitch_degrees) {
  constexpr float kRadians = std::numbers::pi_v<float> / 180.0f;
  // The listener's yaw is already in radians, while the arguments are degrees. Subtracting the yaw
  // turns clockwise: from yaw 0 at the origin, 10 units at 90 degrees end at y = -10. The pitch is
  // negated here and its sine subtracted below, so a positive pitch raises the point.
  const float h = listener.yaw - yaw_degrees * kRadians;
  const float p = -pitch_degrees * kRadians;
  return {listener.origin[0] + std::cos(p) * std::cos(h) * dist, listener.origin[1] + std::cos(p) * std::sin(h) * dist,
          listener.origin[2] - std::sin(p) * dist};
}

// True means the name is accepted, so callers must test for false to refuse it.
bool is_safe_sun_name(std::string_view name) { return input::config::user_file_name(name).has_value(); }

}  // namespace app
