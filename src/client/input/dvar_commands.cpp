/*
 * Turns console words into reads and writes of the dvar table in `state.dvars`. run_dvar_command
 * folds the word and picks a branch; the set family, `reset` and `toggle` end in set_from_console,
 * which checks in a fixed order, stores, marks the config dirty and then feeds the capture hook.
 * menu_set_dvar shares the first group of checks and then stores by itself. A refused write leaves
 * both the table and `config_dirty` as they were.
 */
#include "client/input/dvar_commands.h"

#include <cstdint>
#include <vector>

#include <fmt/format.h>

#include "client/input/config.h"
#include "logging/log.h"
#include "logging/redact.h"
#include "net/oob.h"
#include "util/ascii.h"
#include "util/decimal.h"
#include "util/utf8.h"
#include "util/variable_name.h"

namespace input {
namespace {

constexpr std::string_view kTarget = "orvik::input";

// A password the server compares byte for byte must reach it unchanged: one that a connectionless
// message would alter is refused here rather than stored and never matched.
bool is_password_dvar(std::string_view name) {
  return util::iequals(name, "password") || util::iequals(name, "rconpassword");
}

// The refusals the console and the menus share: the console lines of the first that applies, or none.
// `locked_event` logs the refused locked value, as the console does.
std::optional<std::vector<std::string>> shared_refusal(const InputState& state, std::string_view name,
                                                       std::string_view value, bool locked_event) {
  // The read-only and write-protected lines print the folded name, so `set VERSION x` answers
  // "version is read only."; the locked lines repeat the caller's spelling.
  const std::string folded = util::to_lower(name);
  if (state.is_read_only(name)) return std::vector{fmt::format("{} is read only.", folded)};
  if (cvar::is_cheats_switch(name)) return std::vector{fmt::format("{} is write protected.", folded)};
  // Writing the locked value itself passes, in any letter case and with blanks around it: with a
  // lock at 0, " 0 " goes on and "1" is refused. Only the comparison trims; the value goes on as
  // given.
  if (const auto locked = cvar::locked_value(name); locked && !util::iequals(util::trim(value), locked->value)) {
    // The menu path passes false because it logs its own warning for a refusal; logging here too
    // would report one refusal twice.
    if (locked_event && logging::enabled(logging::Level::Info, kTarget)) {
      logging::info(kTarget, fmt::format("dvar value refused: {}", locked->reason),
                    {{"cvar", std::string(name)}, {"value", std::string(value)}});
    }
    return std::vector{fmt::format("'{}' is not a valid value for dvar '{}'", value, name),
                       fmt::format("  Domain is {} ({})", locked->value, locked->reason)};
  }
  if (is_password_dvar(name)) {
    // The fault's own text is the console line, so this refusal does not repeat the value as the
    // locked one does.
    if (const auto fault = net::oob::password_fault(value)) return std::vector{std::string(*fault)};
  }
  return std::nullopt;
}

void print_lines(InputState& state, std::vector<std::string> lines) {
  for (std::string& line : lines) print_console(state, std::move(line));
}

// Text that is no number counts as 0 instead of failing, so `set cg_fov wide` is later refused as
// '0'.
float parse_float_or_zero(std::string_view text) { return util::parse_float(util::trim(text)).value_or(0.0f); }

std::string join_words(std::span<const std::string> words) {
  std::string joined;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) joined.push_back(' ');
    joined.append(words[i]);
  }
  return joined;
}

// `folded` must already be lower case, since it is compared exactly and printed in the usage line.
// Only `set` tests the name and only `seta` archives; `sets` and `setu` do neither.
void set_family(InputState& state, std::string_view folded, std::span<const std::string> args) {
  // A name without a value is a usage error, so `set x` neither clears nor shows x.
  if (args.size() < 2) {
    print_console(state, fmt::format("USAGE: {} <variable> <value>", folded));
    return;
  }
  if (folded == "set" && !util::is_variable_name(args[0])) {
    print_console(state, fmt::format("invalid variable name: {}", args[0]));
    return;
  }
  set_from_console(state, args[0], join_words(args.subspan(1)), folded == "seta");
}

void min_over_max(InputState& state, std::string_view name, std::string_view min, std::string_view max) {
  print_console(state, fmt::format("dvar {}: min {} should not be greater than max {}", name, min, max));
}

}  // namespace

std::string console_capture_line(std::string_view name, std::string_view value, bool archive) {
  // Captured lines end up in transcripts and logs: a secret never travels in them.
  if (logging::has_secret_key(name)) value = "*";
  std::string line = fmt::format("{} {} \"", archive ? "seta" : "set", name);
  for (const char c : value) {
    // Where char is signed, UTF-8 bytes from 0x80 up would be negative and fall below 0x20; the
    // cast keeps them in the line.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) continue;
    // An inner double quote would end the quoted value early, so it becomes an apostrophe.
    line += c == '"' ? '\'' : c;
  }
  line += '"';
  return line;
}

// Nothing is written until the last check has passed, so false means the dvar keeps its old value
// and the reason has been printed.
bool set_from_console(InputState& state, std::string_view name, std::string_view value, bool archive) {
  if (auto refusal = shared_refusal(state, name, value, true)) {
    print_lines(state, std::move(*refusal));
    return false;
  }
  // A missing `sv_cheats` reads as 0, which leaves the protection on.
  if (cvar::is_cheat_protected(name) && cvar::get_number(state.dvars, "sv_cheats", 0.0f) == 0.0f) {
    // The loop only finds the table's spelling for the message: `R_FULLBRIGHT` is reported as
    // r_fullbright. The write is refused whatever it finds.
    for (const CheatDvar& row : kCheatDvars) {
      if (util::iequals(row.name, name)) {
        print_console(state, fmt::format("{} is cheat protected.", row.name));
        break;
      }
    }
    return false;
  }
  // Holds the text as typed. The float limits only look at its number; a domain may replace it
  // with a normalised form.
  std::string stored(value);
  if (const auto limits = cvar::float_limits(name)) {
    const float number = parse_float_or_zero(value);
    // Written as a negated range test so that NaN, which fails both comparisons, is refused as
    // well. With limits 65 to 80, 70 passes and 90 does not.
    if (!(number >= limits->min && number <= limits->max)) {
      print_console(state, fmt::format("'{}' is not a valid value for dvar '{}'", util::shortest_decimal(number), name));
      print_console(state, fmt::format("  Domain is any number from {} to {}", util::shortest_decimal(limits->min),
                                       util::shortest_decimal(limits->max)));
      return false;
    }
  }
  if (const auto dvar = cvar::info(state.dvars, name); dvar && dvar->domain) {
    auto valid = cvar::validate(*dvar->domain, stored);
    if (!valid) {
      print_console(state, fmt::format("'{}' is not a valid value for dvar '{}'", valid.error().value, name));
      print_console(state, fmt::format("  Domain is {}", valid.error().description));
      return false;
    }
    stored = std::move(*valid);
  }
  cvar::set_from_command(state.dvars, name, stored, archive);
  state.config_dirty = true;
  // The capture runs after the store and gets the normalised text, so it sees what the table was
  // given and no refused write.
  if (state.capture_console_line) state.capture_console_line(console_capture_line(name, stored, archive));
  return true;
}

// The result tells whether the word names a dvar, not whether the write went through: `cg_fov 90`
// prints its refusal and still returns true.
bool dvar_command(InputState& state, std::string_view word, std::span<const std::string> args) {
  const auto value = cvar::get(state.dvars, word);
  if (!value) return false;
  if (args.empty()) {
    print_console(state, fmt::format("\"{}\" is \"{}\"", word, *value));
  } else {
    set_from_console(state, word, join_words(args), false);
  }
  return true;
}

void menu_set_dvar(InputState& state, const ShellTables& shell, std::string_view name, std::string_view value) {
  std::string text(value);
  // The index is resolved before the checks, so they judge the text that would be stored. With two
  // choices offered, "1" becomes the second, while "2" is past the end and stays "2".
  if (const std::vector<std::string> offered = cvar::choices(name, shell); !offered.empty()) {
    if (const auto index = util::parse_decimal<std::uint32_t>(value); index && *index < offered.size()) {
      text = offered[*index];
    }
  }
  if (auto refusal = shared_refusal(state, name, text, false)) {
    const std::string_view shown = logging::has_secret_key(name) ? std::string_view("*") : std::string_view(text);
    logging::warn(kTarget, "a menu's dvar write was refused", {{"cvar", std::string(name)}, {"value", shown}});
    print_lines(state, std::move(*refusal));
    return;
  }
  // Reached without the cheat, float-limit or domain checks, so a menu can store 120 in `cg_fov`.
  // The capture hook is not called either.
  cvar::set(state.dvars, name, text, false);
  state.config_dirty = true;
}

void register_console_dvar(InputState& state, std::string_view name, const DvarDomain& domain,
                           std::string_view default_value, std::string_view kind_label) {
  if (auto registered = cvar::register_dvar(state.dvars, name, domain, default_value); !registered) {
    // The name comes from the error, not from the caller: registering `FLAG` over a boolean `flag`
    // prints 'flag'. `kind_label` brings its own article.
    print_console(state, fmt::format("dvar '{}' is not {} dvar", registered.error().name, kind_label));
  }
}

void list_dvars(InputState& state, std::optional<std::string_view> pattern) {
  const std::vector<DvarListing> listed = cvar::list_matching(state.dvars, pattern);
  for (const DvarListing& dvar : listed) {
    print_console(state, fmt::format("    {}   {} \"{}\"", dvar.archived ? 'A' : ' ', dvar.name, dvar.value));
  }
  print_console(state, fmt::format("\n{} total dvars", listed.size()));
}

void dump_dvars(InputState& state, std::optional<std::string_view> pattern) {
  const std::vector<DvarListing> listed = cvar::list_matching(state.dvars, pattern);
  // Pads an empty string with '=' to the given width; index 0 lets both fields use that one
  // argument. The line is 31 + 11 + 40 = 82 characters long.
  print_console(state, fmt::format("{0:=<31} DVAR DUMP {0:=<40}", ""));
  for (const DvarListing& dvar : listed) print_console(state, fmt::format("      {} \"{}\"", dvar.name, dvar.value));
  // The first number counts the matches, the second the whole table, so they differ when a pattern
  // leaves dvars out.
  print_console(state, fmt::format("\n{} total dvars\n{} dvar indexes", listed.size(), state.dvars.size()));
  print_console(state, fmt::format("{0:=<31} END DVAR DUMP {0:=<37}", ""));
}

// True means the word was recognised, even when all it did was print a usage line or a refusal.
bool run_dvar_command(InputState& state, std::string_view word, std::span<const std::string> args) {
  const std::string folded = util::to_lower(word);
  if (folded == "set" || folded == "seta" || folded == "sets" || folded == "setu") {
    set_family(state, folded, args);
  } else if (folded == "reset") {
    if (args.size() != 1) {
      print_console(state, "USAGE: reset <variable>");
    } else if (const auto reset = cvar::reset_value(state.dvars, args[0])) {
      // The default goes through the same checks as a typed value, so a cheat-protected dvar
      // cannot be reset while cheats are off. An unknown name prints nothing.
      set_from_console(state, args[0], *reset, false);
    }
  } else if (folded == "toggle" || folded == "togglep") {
    if (args.empty()) {
      print_console(state, fmt::format("USAGE: {} <variable> <optional value sequence>", folded));
    } else if (configure::toggle_dvar(state, args[0], args.subspan(1)) && folded == "togglep") {
      // Read back from the table because a domain may have normalised the value. After a failed
      // toggle the reason is already printed, so no second line follows.
      print_console(state, fmt::format("{} toggled to {}", args[0], cvar::get(state.dvars, args[0]).value_or("")));
    }
  } else if (folded == "dvar_bool") {
    if (args.size() != 2) {
      print_console(state, fmt::format("USAGE: {} <name> <default>", word));
    } else {
      // Any non-zero integer becomes "1", so 7 gives "1"; `x` parses as 0 and gives "0".
      register_console_dvar(state, args[0], DvarDomain::boolean(), config::parse_int(args[1]) != 0 ? "1" : "0",
                            "a boolean");
    }
  } else if (folded == "dvar_int" || folded == "dvar_float") {
    if (args.size() != 4) {
      print_console(state, fmt::format("USAGE: {} <name> <default> <min> <max>", word));
    } else if (folded == "dvar_int") {
      const std::int32_t value = config::parse_int(args[1]);
      const std::int32_t min = config::parse_int(args[2]);
      const std::int32_t max = config::parse_int(args[3]);
      // Equal bounds are accepted and leave a domain of a single value.
      if (max >= min) {
        register_console_dvar(state, args[0], DvarDomain::integer(min, max), std::to_string(value), "an integer");
      } else {
        min_over_max(state, args[0], std::to_string(min), std::to_string(max));
      }
    } else {
      const float value = parse_float_or_zero(args[1]);
      const float min = parse_float_or_zero(args[2]);
      const float max = parse_float_or_zero(args[3]);
      if (!(max < min)) {
        // The default is written back from its number, so "1.0" is registered as "1".
        register_console_dvar(state, args[0], DvarDomain::floating(min, max), util::shortest_decimal(value),
                              "a float");
      } else {
        min_over_max(state, args[0], util::shortest_decimal(min), util::shortest_decimal(max));
      }
    }
  } else if (folded == "dvarlist" || folded == "dvardump") {
    // Only the first argument is the pattern; further words are ignored.
    const auto pattern = args.empty() ? std::nullopt : std::optional<std::string_view>(args.front());
    if (folded == "dvarlist") {
      list_dvars(state, pattern);
    } else {
      dump_dvars(state, pattern);
    }
  } else {
    return false;
  }
  return true;
}

}  // namespace input

namespace configure {
namespace {

bool same_toggle_value(std::string_view a, std::string_view b) {
  // Text is compared first, so words such as `ON` and `on` match; the numeric comparison then lets
  // "2.0" match "2".
  if (util::iequals(a, b)) return true;
  const auto x = util::parse_float(util::trim_unicode(a));
  const auto y = util::parse_float(util::trim_unicode(b));
  return x && y && *x == *y;
}

}  // namespace

bool toggle_dvar(input::InputState& state, std::string_view name, std::span<const std::string> values) {
  const auto current = input::cvar::get(state.dvars, name);
  if (!current) {
    input::print_console(state, fmt::format("toggle failed: dvar '{}' not found.", name));
    return false;
  }
  std::string next;
  if (values.size() >= 2) {
    // Starting from the first value covers both a current value that is not listed and one equal
    // to the last: with 1 2 3, both 7 and 3 lead to 1.
    next = values.front();
    // The last value is not compared, as nothing follows it. The first match wins, so with 1 2 1 3
    // a dvar at 1 goes to 2, then back to 1, and 3 is not reached.
    for (std::size_t i = 0; i + 1 < values.size(); ++i) {
      if (same_toggle_value(*current, values[i])) {
        next = values[i + 1];
        break;
      }
    }
  } else if (values.size() == 1) {
    next = values.front();
  } else {
    const std::string_view trimmed = util::trim_unicode(*current);
    if (const auto number = util::parse_float(trimmed)) {
      // Any number but zero counts as on: "0.0" gives "1", while 2 gives "0", and so does NaN,
      // which is unequal to zero.
      next = *number == 0.0f ? "1" : "0";
    } else if (trimmed.empty()) {
      // An empty value counts as off.
      next = "1";
    } else {
      input::print_console(state,
                           fmt::format("'toggle' with no arguments makes no sense for dvar '{}'", name));
      return false;
    }
  }
  return input::set_from_console(state, name, next, false);
}

}  // namespace configure
