/*
 * Turns config text into commands and writes the player's settings back out as config text.
 * exec_fallback_defaults runs the starting binds and exec_profile_config runs the player's own
 * file and records where later saves go. Both end by clearing config_dirty, so
 * save_config_if_changed writes only after something has set it again. The config namespace holds
 * the pieces underneath: a splitter for command lines, a separate tokenizer for files of required
 * dvars, and checks that keep file names inside their folder. Saved files go through
 * write_with_folders, which makes the folder before it replaces the file.
 */
#include "client/input/config.h"

#include <algorithm>
#include <cerrno>
#include <fmt/format.h>
#include <system_error>

#include "assets/vfs/search_path.h"
#include "logging/log.h"
#include "net/ui_text.h"
#include "platform/whole_file.h"
#include "util/ascii.h"
#include "util/check.h"
#include "util/decimal.h"
#include "util/saturate.h"
#include "util/utf8.h"

namespace input {

// Run as one command text, so language.cfg is executed after default_mp.cfg.
const std::string_view kInstallStartupText = "exec default_mp.cfg\nexec language.cfg\n";

// These lines end in CR LF and those of the other texts in a plain LF; split_command_text takes
// both.
const std::string_view kFallbackStartupText =
    "// Used only when no install is at hand (tests, tools): enough binds to move and shoot. A real run executes the\r\n"
    "// install's own default_mp.cfg instead.\r\n"
    "unbindall\r\n"
    "bind w \"+forward\"\r\n"
    "bind s \"+back\"\r\n"
    "bind a \"+moveleft\"\r\n"
    "bind d \"+moveright\"\r\n"
    "bind space \"+gostand\"\r\n"
    "bind shift \"+breath_sprint\"\r\n"
    "bind mouse1 \"+attack\"\r\n"
    "bind mouse2 \"+toggleads_throw\"\r\n"
    "bind r \"+reload\"\r\n"
    "bind tab \"+scores\"\r\n"
    "bind escape \"togglemenu\"\r\n";

// exec_fallback_defaults runs this after either startup text, so the fallback's unbindall cannot
// wipe these binds.
const std::string_view kExtraBindsText =
    "// Binds the stock PC config has no counterpart for: keyboard look (also the fly camera's arrows), the mouse wheel\n"
    "// and the gamepad. Applied after the install's default_mp.cfg, before the profile's config_mp.cfg.\n"
    "bind leftarrow \"+left\"\n"
    "bind rightarrow \"+right\"\n"
    "bind uparrow \"+lookup\"\n"
    "bind downarrow \"+lookdown\"\n"
    "// Chat and voting, for an install whose stock config does not bind them. The console is the `~` key, which the\n"
    "// window handles itself.\n"
    "bind t \"chatmodepublic\"\n"
    "bind y \"chatmodeteam\"\n"
    "bind f1 \"vote yes\"\n"
    "bind f2 \"vote no\"\n"
    "bind mwheelup \"weapnext\"\n"
    "bind mwheeldown \"weapprev\"\n"
    "\n"
    "bind pad_a \"+gostand\"\n"
    "bind pad_b \"+movedown\"\n"
    "bind pad_x \"+reload\"\n"
    "bind pad_y \"weapnext\"\n"
    "bind pad_lb \"+frag\"\n"
    "bind pad_rb \"+smoke\"\n"
    "bind pad_rt \"+attack\"\n"
    "bind pad_lt \"+speed_throw\"\n"
    "bind pad_ls \"+breath_sprint\"\n"
    "bind pad_rs \"+melee\"\n"
    "bind pad_start \"togglemenu\"\n"
    "bind pad_back \"+scores\"\n"
    "bind pad_dpad_up \"+activate\"\n"
    "bind pad_dpad_down \"+prone\"\n"
    "bind pad_dpad_left \"+leanleft\"\n"
    "bind pad_dpad_right \"+leanright\"\n";

namespace {

constexpr std::string_view kTarget = "orvik::input";
// A profile configuration is a few kilobytes; anything near this is not one.
constexpr std::size_t kProfileConfigLimit = 16u << 20;

assets::IoError io_error(std::string message) { return {assets::IoErrorKind::Os, std::move(message), 0}; }

// The first `limit` characters of UTF-8 text; an ill-formed byte counts as one character.
std::string_view first_characters(std::string_view text, std::size_t limit) {
  // A byte offset, while count counts characters, so the cut falls between characters: with a
  // limit of 1, a two-byte letter followed by "a" gives both bytes of the letter.
  std::size_t end = 0;
  for (std::size_t count = 0; count < limit && end < text.size(); ++count) {
    end += util::decode_one(text.substr(end)).length;
  }
  return text.substr(0, end);
}

// Compares whole components, so "a/../b" and "a/.." are found while "a..b" is not. Only '/'
// separates here; the callers turn backslashes into slashes first.
bool has_dot_dot_component(std::string_view path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    // For the last component find gives npos. Without the min, slash + 1 would wrap to 0 and the
    // scan would start over without end.
    const std::size_t slash = std::min(path.find('/', start), path.size());
    if (path.substr(start, slash - start) == "..") return true;
    start = slash + 1;
  }
  return false;
}

// The whitespace of read_token. A form feed counts here, while split_commands takes it as an
// ordinary character.
constexpr bool is_token_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

}  // namespace

namespace config {

// Reads the line one character at a time, collecting an argument in arg and the arguments in
// command. Blanks end an argument, ';' or a line feed ends the command, and empty commands are
// dropped: `a 1;; b` gives {a, 1} and {b}. A quote does not end an argument, so `ab"c d"` is the
// single argument `abc d`.
std::vector<Command> split_commands(std::string_view line) {
  std::vector<Command> commands;
  Command command;
  std::string arg;
  // Tells an empty quoted argument from no argument: `set x ""` has three arguments, the last one
  // empty, though arg holds no text in either case.
  bool started = false;
  bool quoted = false;
  const auto end_arg = [&] {
    if (started) command.push_back(std::move(arg));
    // A moved-from string has an unspecified value, so it is cleared before it collects the next
    // argument.
    arg.clear();
    started = false;
  };
  const auto end_command = [&] {
    end_arg();
    if (!command.empty()) commands.push_back(std::move(command));
    command.clear();
  };
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    const char next = i + 1 < line.size() ? line[i + 1] : '\0';
    if (quoted) {
      if (c == '"') {
        quoted = false;
      } else if (c == '\\' && i + 1 < line.size() && (next == '"' || next == '\\' || next == 'n')) {
        arg.push_back(next == 'n' ? '\n' : next);
        // Steps over the escaped character, so that an escaped quote does not close the argument.
        ++i;
      } else {
        // Any other character after a backslash is read on its own next.
        arg.push_back(c);
      }
      continue;
    }
    switch (c) {
      case '\t':
      case '\r':
      case ' ': end_arg(); break;
      case '\n':
      case ';': end_command(); break;
      case '"':
        quoted = true;
        started = true;
        break;
      case '/':
        // An unquoted "//" drops the rest of the line, even in the middle of a word: `say a//b`
        // gives say and a.
        if (next == '/') {
          end_command();
          return commands;
        }
        [[fallthrough]];
      default:
        arg.push_back(c);
        started = true;
    }
  }
  // The last command has no separator after it. A quote left open also ends here, with its text
  // kept.
  end_command();
  return commands;
}

// Splits line by line, so a quote left open on one line cannot swallow the lines after it.
std::vector<Command> split_command_text(std::string_view text) {
  std::vector<Command> commands;
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    // Outside quotes a CR would only separate arguments, but after an open quote it would become
    // part of the value.
    if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    for (Command& command : split_commands(line)) commands.push_back(std::move(command));
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  return commands;
}

std::string quote(std::string_view text) {
  std::string out;
  net::ui::quote(text, out);
  return out;
}

// Refuses a bad name instead of repairing it: empty, starting or ending with a slash, holding a
// colon or a NUL, or with a ".." component. Backslashes come back as slashes, so `cfg\mine` gives
// "cfg/mine".
std::expected<std::string, assets::IoError> user_file_name(std::string_view name) {
  std::string normal(name);
  std::ranges::replace(normal, '\\', '/');
  // The length 2 is needed because a view built from the bare literal would stop at the NUL and
  // search for nothing.
  if (normal.empty() || normal.front() == '/' || normal.back() == '/' ||
      normal.find_first_of(std::string_view("\0:", 2)) != std::string::npos || has_dot_dot_component(normal)) {
    return std::unexpected(assets::IoError{assets::IoErrorKind::InvalidInput, std::string(kOutsideUserFolder), 0});
  }
  return normal;
}

// Only the last component is looked at: "my.dir/foo" becomes "my.dir/foo.cfg", while "foo.txt"
// keeps its own extension.
std::string with_cfg_extension(std::string_view name) {
  const std::size_t last_separator = name.find_last_of("/\\");
  const std::string_view last = last_separator == std::string_view::npos ? name : name.substr(last_separator + 1);
  std::string out(name);
  if (last.find('.') == std::string_view::npos) out += ".cfg";
  return out;
}

// Unlike user_file_name this tidies the path: empty and "." components are dropped, so
// "/./maps//a/" gives "maps/a". A path with nothing left gives none.
std::optional<std::string> safe_relative_path(std::string_view text) {
  std::string path(text);
  std::ranges::replace(path, '\\', '/');
  // A plain text search, so "a../b" is refused as well, although its first component is not "..".
  if (path.find("../") != std::string::npos || path.find_first_of(std::string_view("\0:", 2)) != std::string::npos) {
    return std::nullopt;
  }
  // A last component of ".." leaves the folder as surely as "../" does.
  if (has_dot_dot_component(path)) return std::nullopt;
  std::string out;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t slash = std::min(path.find('/', start), path.size());
    const std::string_view component = std::string_view(path).substr(start, slash - start);
    if (!component.empty() && component != ".") {
      if (!out.empty()) out += '/';
      out += component;
    }
    start = slash + 1;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

// Takes the next token off the front of cursor, after blanks and comments. The token is a view
// into the same text and lives no longer than it. With cross_lines false, a line end before the
// token gives none.
std::optional<std::string_view> read_token(std::string_view& cursor, bool cross_lines) {
  std::size_t at = 0;
  while (true) {
    while (at < cursor.size() && is_token_space(cursor[at])) {
      if (cursor[at] == '\n' && !cross_lines) {
        // Leaves the line feed in place, so that a caller skipping to the next line does not lose
        // a whole line.
        cursor.remove_prefix(at);
        return std::nullopt;
      }
      ++at;
    }
    if (cursor.substr(at).starts_with("//")) {
      const std::size_t lf = cursor.find('\n', at);
      at = lf == std::string_view::npos ? cursor.size() : lf;
      continue;
    }
    if (cursor.substr(at).starts_with("/*")) {
      const std::size_t close = cursor.find("*/", at + 2);
      const std::size_t after = close == std::string_view::npos ? cursor.size() : close + 2;
      // A block comment that spans lines ends the line just as a bare line feed does.
      const bool held_line_end = cursor.substr(at, after - at).find('\n') != std::string_view::npos;
      at = after;
      if (held_line_end && !cross_lines) {
        cursor.remove_prefix(at);
        return std::nullopt;
      }
      continue;
    }
    break;
  }
  if (at >= cursor.size()) {
    cursor.remove_prefix(cursor.size());
    return std::nullopt;
  }
  // Quoted text has no escapes and may run over line ends; without a closing quote it takes the
  // rest of the text. Only this branch can give an empty token.
  if (cursor[at] == '"') {
    const std::size_t close = cursor.find('"', at + 1);
    const std::size_t end = close == std::string_view::npos ? cursor.size() : close;
    const std::string_view token = cursor.substr(at + 1, end - at - 1);
    cursor.remove_prefix(close == std::string_view::npos ? cursor.size() : close + 1);
    return token;
  }
  // Only a blank ends a bare token, so "a//b" and `a"b` are each one token.
  std::size_t end = at;
  while (end < cursor.size() && !is_token_space(cursor[end])) ++end;
  const std::string_view token = cursor.substr(at, end - at);
  cursor.remove_prefix(end);
  return token;
}

// Reads lines of a dvar name and its value, accepting only the given names. The dvars are first
// put back to their reset values, so one the file leaves out does not keep an earlier value.
// Unknown names and missing ones end up as messages, and complete tells whether the file named
// each required dvar.
RequiredDvars exec_required(DvarTable& table, std::span<const std::string_view> names, std::string_view text,
                            std::string_view file_name) {
  for (const std::string_view name : names) {
    auto reset = cvar::reset_value(table, name);
    ORVIK_CHECK(reset.has_value(), "a required dvar is not in the table");
    cvar::set(table, name, *reset, false);
  }
  // With no NUL, find gives npos and substr keeps the whole text.
  text = text.substr(0, text.find('\0'));
  RequiredDvars result;
  std::vector<bool> seen(names.size(), false);
  std::string_view cursor = text;
  while (true) {
    const auto token = read_token(cursor, true);
    // An empty quoted name ends the reading just as the end of the text does.
    if (!token || token->empty()) break;
    const auto named = std::ranges::find_if(names, [&](std::string_view name) { return util::iequals(name, *token); });
    if (named != names.end()) {
      // The value must stand on the same line. A name on its own sets an empty value and still
      // counts as seen.
      const std::string value(read_token(cursor, false).value_or(std::string_view()));
      cvar::set(table, *named, value, false);
      seen[static_cast<std::size_t>(named - names.begin())] = true;
    } else {
      result.messages.push_back(fmt::format("^3WARNING: unknown dvar '{}' in file '{}'", *token, file_name));
    }
    // Whatever follows the value on its line is ignored.
    const std::size_t lf = cursor.find('\n');
    if (lf == std::string_view::npos) break;
    cursor.remove_prefix(lf + 1);
  }
  result.complete = std::ranges::all_of(seen, [](bool s) { return s; });
  if (!result.complete) {
    result.messages.push_back(fmt::format("^1ERROR: the following dvars were not specified in file '{}'", file_name));
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (!seen[i]) result.messages.push_back(fmt::format("^1Error:   {}", names[i]));
    }
  }
  return result;
}

// Text that does not parse as a number gives 0.
std::int32_t parse_int(std::string_view text) {
  return util::saturating_int(util::parse_double(util::trim_unicode(text)).value_or(0.0));
}

// Quoting is not restored: the arguments "a b" and "c" give "a b c", which would split into three.
std::string join_args(std::span<const std::string> args) {
  std::string out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) out += ' ';
    out += args[i];
  }
  return out;
}

// Gives the first command if it is a set, seta, sets or setu with a name and a value, and ignores
// commands after it. Case does not matter in the word, which is returned as typed.
std::optional<Command> parse_set_word(std::string_view text) {
  auto commands = split_commands(text);
  if (commands.empty() || commands.front().size() < 3) return std::nullopt;
  const std::string word = util::to_lower(commands.front().front());
  if (word != "set" && word != "seta" && word != "sets" && word != "setu") return std::nullopt;
  return std::move(commands.front());
}

}  // namespace config

// Writes archived dvars first, then the binds, both in sorted order, so equal states give equal
// text.
std::string config_text(const InputState& state) {
  std::string text = fmt::format("{}\n", kProfileConfigHeader);
  for (const auto& [name, value] : cvar::archived(state.dvars)) {
    text += fmt::format("seta {} {}\n", name, config::quote(value));
  }
  // Comes before the binds, so that running the file leaves no default bind on a key the player
  // has cleared.
  text += "unbindall\n";
  for (const auto& [key, command] : state.binds) {
    text += fmt::format("bind {} {}\n", config::quote(key), config::quote(command));
  }
  return text;
}

std::string defaults_text(const DvarTable& table, IsReadOnlyDvar is_read_only) {
  std::string text = fmt::format("{}\n", kDefaultsFileHeader);
  // Quoted like the profile's lines: a value written raw could end its command and start another.
  for (const auto& [name, value] : cvar::defaults_to_write(table, is_read_only)) {
    text += fmt::format("set {} {}\n", name, config::quote(value));
  }
  return text;
}

// Picks the install's configs only when a search path is set and default_mp.cfg is found on it;
// otherwise the built-in binds stand in.
void exec_fallback_defaults(InputState& state) {
  const bool has_install_config =
      state.search_path != nullptr && assets::vfs::locate(*state.search_path, "default_mp.cfg").has_value();
  exec_command_text(state, has_install_config ? kInstallStartupText : kFallbackStartupText, std::nullopt, false);
  exec_command_text(state, kExtraBindsText, std::nullopt, false);
  // Defaults are not a change by the player, so they must not cause a save.
  state.config_dirty = false;
}

// Without a read path, or when the file does not exist, nothing is run and nothing is logged.
// Other read errors are logged and startup goes on.
void exec_profile_config(InputState& state, const std::optional<std::filesystem::path>& read_path,
                         const std::optional<std::filesystem::path>& save_path) {
  if (read_path) {
    auto bytes = platform::read_whole_file(*read_path, kProfileConfigLimit);
    if (bytes) {
      // May hold the text that the view below points into, so it has to outlive the exec call.
      std::string repaired;
      const std::string_view text =
          util::as_utf8(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), repaired);
      // The source is the base folder of the file's own `exec` lines: the folder it lies in, not the file.
      const std::string source = read_path->parent_path().string();
      exec_command_text(state, text,
                        util::is_valid_utf8(source) ? std::optional<std::string_view>(source) : std::nullopt, false);
    } else if (bytes.error() != std::errc::no_such_file_or_directory) {
      const std::string message = fmt::format("cannot read the profile config: {}", bytes.error().message());
      logging::warn(kTarget, message, {{"path", *read_path}});
    }
  }
  // Stored last, together with the cleared flag, so running the file does not itself count as a
  // change to save.
  state.profile_config_path = save_path;
  state.config_dirty = false;
}

// The first failing step ends the write: if the folder cannot be made, the file is not touched. A
// folder that already exists is no error.
std::expected<void, assets::IoError> write_with_folders(const std::filesystem::path& path, std::string_view text) {
  std::error_code error;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), error);
  if (error) return std::unexpected(io_error(fmt::format("{}: {}", path.parent_path().string(), error.message())));
  if (auto written = platform::replace_file(path, text); !written) {
    return std::unexpected(io_error(std::move(written.error())));
  }
  return {};
}

// Does nothing, and reports success, when there is no save path or nothing has changed.
std::expected<void, assets::IoError> save_config_if_changed(InputState& state) {
  if (!state.profile_config_path || !state.config_dirty) return {};
  if (auto written = write_with_folders(*state.profile_config_path, config_text(state)); !written) {
    return std::unexpected(std::move(written.error()));
  }
  // Reached only after a successful write. After a failure the flag stays set, so the next call
  // tries again.
  state.config_dirty = false;
  return {};
}

// The bool in UserFileError is true only when there is no config folder; a refused name or a
// failed write gives false and an IoError. On success the full path written is returned.
std::expected<std::filesystem::path, UserFileError> write_user_file(const InputState& state, std::string_view subfolder,
                                                                    std::string_view name, std::string_view text) {
  // The name is cut before it is checked, so the check sees what will be used. The extension is
  // added later and does not count towards the limit.
  auto normal = config::user_file_name(first_characters(name, config::kUserFileNameLimit));
  if (!normal) return std::unexpected(UserFileError{false, std::move(normal.error())});
  if (!state.config_dir) return std::unexpected(UserFileError{true, {}});
  const std::filesystem::path path = *state.config_dir / subfolder / config::with_cfg_extension(*normal);
  if (auto written = write_with_folders(path, text); !written) {
    return std::unexpected(UserFileError{false, std::move(written.error())});
  }
  return path;
}

std::expected<std::filesystem::path, UserFileError> write_config(const InputState& state, std::string_view name,
                                                                 IsReadOnlyDvar is_read_only) {
  return write_user_file(state, "main", name, defaults_text(state.dvars, is_read_only));
}

// Keys come in map order. A key with an empty command is left out, and the command is shown
// between quotes without escaping.
std::vector<std::string> bind_list_lines(const std::map<std::string, std::string, std::less<>>& binds) {
  std::vector<std::string> lines;
  for (const auto& [key, command] : binds) {
    if (!command.empty()) lines.push_back(fmt::format("{} \"{}\"", key, command));
  }
  return lines;
}

// Sends a release for each held key, so their commands see the key go up, then clears what is left
// in the buttons and sticks.
void release_all_keys(InputState& state) {
  // The names are copied first because key_event gets the whole state and may change held_keys,
  // which would upset a loop over it.
  std::vector<std::string> keys;
  keys.reserve(state.held_keys.size());
  for (const auto& [key, entries] : state.held_keys) keys.push_back(key);
  for (const std::string& key : keys) key_event(state, key, false);
  for (auto& [name, button] : state.buttons) {
    button.down_count = 0;
    button.down_since.reset();
  }
  state.left_stick = {};
  state.right_stick = {};
}

}  // namespace input
