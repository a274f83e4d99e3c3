/*
 * Answers the function calls of menu expressions. call_function picks a case by id, reads its
 * arguments as texts or numbers, asks the environment or computes the answer itself, and returns
 * it as a menu value. An argument of the wrong kind gives a zero or an empty text and never an
 * error. Unknown player fields, team fields and hud elements also log a warning, through static
 * sites that outlive the call and deduplicate by key.
 */
#include <algorithm>
#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "client/ui/expr/expr.h"
#include "logging/log.h"
#include "util/ascii.h"
#include "util/saturate.h"

namespace ui {
namespace {

constexpr std::string_view kTarget = "orvik::ui::expr";

struct PlayerFieldRow {
  std::string_view name;
  std::uint8_t kind;
};
// The number beside each name is what player_value receives, so rows may move but a number must
// keep its name.
constexpr PlayerFieldRow kPlayerFields[] = {
    {"teamname", 0}, {"otherteamname", 1}, {"dead", 2},  {"clipAmmo", 3}, {"nightvision", 4},
    {"score", 5},    {"deaths", 6},        {"kills", 7}, {"ping", 8},
};

// Here the position is the number handed to hud_fade: "compass" is 2 because it stands third.
// Reordering the names would change which element is asked for.
constexpr std::string_view kHudElements[] = {"dpad", "weapon", "compass", "scoreboard"};

// Null for a number. The pointer refers into the given value, so it must not outlive it.
const Text* name_of(const MenuValue& v) { return std::get_if<Text>(&v); }

MenuValue flag(bool b) { return std::int32_t{b ? 1 : 0}; }

MenuValue empty_text() { return Text(); }

// Bytes of the UTF-8 character that starts the text (1 for a stray byte).
std::size_t first_char_size(std::string_view text) {
  // Needs a text that is not empty; localized_text tests for that first.
  const auto lead = static_cast<unsigned char>(text.front());
  std::size_t size = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  // A character cut short at the end of the text counts only the bytes that are there, which keeps
  // the caller's substr within range.
  return std::min(size, text.size());
}

MenuValue team_field(std::uint8_t team, const MenuValue& arg, const ExprEnv& env) {
  const Text* name = name_of(arg);
  // A number gives an empty text without a warning, whereas an unknown name below warns and gives
  // the integer 0.
  if (!name) return empty_text();
  if (util::iequals(name->view(), "score")) return env.team_value(team, false);
  if (util::iequals(name->view(), "name")) return env.team_value(team, true);
  // One site serves all the teams and its key is the field name alone, so the same unknown field
  // asked of another team has the same key.
  static logging::dedup::DedupSite site;
  logging::warn(site, name->view(), kTarget, "team field is unknown, using 0", {{"field", name->view()}});
  return std::int32_t{0};
}

MenuValue hud_fade_of(const MenuValue& arg, const ExprEnv& env) {
  const Text* name = name_of(arg);
  if (name) {
    if (const auto element = hud_element(name->view())) return env.hud_fade(*element);
  }
  static logging::dedup::DedupSite site;
  // The key is a constant, so all bad arguments, numbers as well as unknown names, count as one
  // warning.
  logging::warn(site, "hudfade", kTarget, "hudfade() names an unknown element, using 0");
  return 0.0f;
}

std::optional<LocalValue> local_of(const MenuValue& arg, const ExprEnv& env) {
  const Text* name = name_of(arg);
  // An argument that is not a text looks like a variable that does not exist, so the local_
  // conversions in call_function need only one default for both.
  if (!name) return std::nullopt;
  return env.local_var(name->view());
}

MenuValue duration_text(std::int32_t seconds) {
  const float minutes_exact = static_cast<float>(seconds) / 60.0f;
  // Seconds round to the nearest minute, ties to even: 30 gives 0 minutes and 90 gives 2. For
  // 90061 the result is 1501 minutes, printed as 1d 1h 1m.
  const std::int32_t minutes = util::saturating_int(std::nearbyint(minutes_exact));
  return expr::string_value(fmt::format("{}d {}h {}m", minutes / 1440, (minutes % 1440) / 60, minutes % 60));
}

MenuValue clock_text(std::int32_t seconds) {
  if (seconds < 0) return empty_text();
  // Minutes are padded with a space and never carried into hours: 65 gives " 1:05" and 3600 gives
  // "60:00".
  return expr::string_value(fmt::format("{:>2}:{:02}", seconds / 60, seconds % 60));
}

MenuValue bit_test(std::span<const MenuValue> args, const ExprEnv& env) {
  if (args.size() != 3) return std::int32_t{0};
  // Only the stat list's indices can hit, as every other stat is 0: a menu's range of all the integers
  // would otherwise read four billion of them in one frame.
  const std::int64_t first = std::max<std::int64_t>(expr::value_int(args[0]), 0);
  // The end is inclusive, so the last index is one below the count; an empty stat list gives -1
  // and the loop does not run. The 64-bit type lets the index step past the largest 32-bit integer
  // without overflow.
  const std::int64_t last = std::min<std::int64_t>(expr::value_int(args[1]), env.stat_count() - 1);
  const std::int32_t mask = expr::value_int(args[2]);
  for (std::int64_t i = first; i <= last; ++i) {
    // Any shared bit is enough, and the first stat that has one ends the search.
    if ((env.stat_value(static_cast<std::int32_t>(i)) & mask) != 0) return std::int32_t{1};
  }
  return std::int32_t{0};
}

MenuValue extreme(std::span<const MenuValue> args, bool smallest) {
  // Must come before the first element is read. With one argument the loop has nothing to do and
  // that argument is returned as a float.
  if (args.empty()) return 0.0f;
  float best = expr::value_float(args[0]);
  for (const MenuValue& arg : args.subspan(1)) {
    const float v = expr::value_float(arg);
    // Comparisons with NaN are false, so a NaN in first place stays the result and a later one is
    // passed over.
    if (smallest ? v < best : v > best) best = v;
  }
  return best;
}

}  // namespace

MenuValue player_field(const MenuValue& name, const MenuValue& fallback, const ExprEnv& env) {
  const Text* text = name_of(name);
  // The caller chooses what a number gives; function 38 passes an empty text.
  if (!text) return fallback;
  for (const PlayerFieldRow& row : kPlayerFields) {
    if (util::iequals(row.name, text->view())) return env.player_value(row.kind);
  }
  static logging::dedup::DedupSite site;
  logging::warn(site, text->view(), kTarget, "player field is unknown, using 0", {{"field", text->view()}});
  return std::int32_t{0};
}

std::optional<std::uint8_t> hud_element(std::string_view name) {
  for (std::size_t i = 0; i < std::size(kHudElements); ++i) {
    if (util::iequals(kHudElements[i], name)) return static_cast<std::uint8_t>(i);
  }
  return std::nullopt;
}

namespace expr {

MenuValue localized_text(std::span<const MenuValue> args, const ExprEnv& env) {
  std::vector<LocalizeArg> pairs;
  pairs.reserve(args.size());
  for (const MenuValue& arg : args) {
    if (const Text* text = name_of(arg)) {
      const std::string_view t = text->view();
      // An empty text or a lone marker is left out altogether, so the arguments after it move down
      // one place in the pattern's numbering.
      if (t.empty() || first_char_size(t) == t.size()) continue;
      pairs.push_back({std::string(t.substr(first_char_size(t))), true});
    } else {
      // Numbers go in as plain text and are not looked up: 1.5 becomes "1.500000".
      pairs.push_back({value_text(arg), false});
    }
  }
  return string_value(env.localize_args(pairs));
}

MenuValue call_function(std::uint8_t id, std::span<const MenuValue> args, const ExprEnv& env) {
  // The compile gives every call the arguments of its class; a missing one reads as the integer 0.
  static const MenuValue kNone = std::int32_t{0};
  // Both choices are existing objects, so the reference binds without copying a text.
  const MenuValue& arg = args.empty() ? kNone : args.front();
  switch (id) {
    case 23:
      // The angle is in radians, as std::sin takes it.
      return narrow(std::sin(static_cast<double>(value_float(arg))));
    case 24:
      return narrow(std::cos(static_cast<double>(value_float(arg))));
    case 25:
      return extreme(args, true);
    case 26:
      return extreme(args, false);
    case 27:
      return env.elapsed_ms();
    case 28:
    case 29:
      if (const Text* name = name_of(arg)) return text_to_int(env.dvar_text(name->view()));
      return std::int32_t{0};
    case 30:
      if (const Text* name = name_of(arg)) return narrow(text_to_float(env.dvar_text(name->view())));
      // Failures keep the type of the function's normal result: a float here, an integer for 28
      // and 29, a text for 31.
      return 0.0f;
    case 31:
      if (const Text* name = name_of(arg)) return string_value(env.dvar_text(name->view()));
      return empty_text();
    case 32:
      return env.stat_value(value_int(arg));
    case 33:
      return flag(env.menus_up());
    case 34:
      return flag(env.shell_shocked());
    case 35:
      return flag(env.scope_shown());
    case 36:
      return flag(env.scoreboard_shown());
    case 37:
      return flag(env.in_killcam());
    case 38:
      return player_field(arg, empty_text(), env);
    case 39:
      return flag(env.hud_flag());
    case 40:
    case 41:
    case 42:
    case 43:
      // Ids 40 to 43 become the teams 0 to 3.
      return team_field(static_cast<std::uint8_t>(id - 40), arg, env);
    case 44:
      if (const Text* name = name_of(arg)) return flag(env.menu_is_open(name->view()));
      return std::int32_t{0};
    case 45:
      return flag(env.function_45());
    case 46:
      return flag(env.function_46());
    case 47:
      return flag(env.function_47());
    case 48:
      return flag(env.function_48());
    case 49:
      return flag(env.function_49());
    case 50:
      return flag(env.function_50());
    case 51:
      return env.reserved_zero();
    case 52:
      return flag(env.function_52(value_float(arg)));
    case 53:
      return flag(env.function_53());
    case 54:
      return flag(env.function_54());
    case 55:
      return duration_text(value_int(arg));
    case 56:
      // All four arguments are indexed below, so any other number of them gives an empty text.
      if (args.size() != 4) return empty_text();
      return string_value(env.table_lookup(value_text(args[0]), value_int(args[1]), value_text(args[2]),
                                           value_int(args[3])));
    case 57:
      return localized_text(args, env);
    case 58:
      return local_int(local_of(arg, env));
    case 59:
      return flag(local_bool(local_of(arg, env)));
    case 60:
      return local_number(local_of(arg, env));
    case 61:
      return string_value(local_text(local_of(arg, env)));
    case 62:
      return env.time_left();
    case 63:
      return clock_text(value_int(arg));
    case 64:
      return flag(env.feed_live(value_int(arg)));
    case 65:
      return value_int(arg);
    case 66:
      return string_value(value_text(arg));
    case 67:
      return value_float(arg);
    case 68:
      return string_value(env.gametype_text());
    case 69:
      return string_value(env.gametype_name());
    case 70:
      return string_value(env.score_limit_text());
    case 71: {
      // Only a true integer names a row: the float 2.0 and the text '2' both give 0, as does a row
      // below 1.
      const auto* row = std::get_if<std::int32_t>(&arg);
      return row && *row > 0 ? env.player_list_value(*row) : 0;
    }
    case 72:
      return env.function_72();
    case 73:
      return flag(env.following());
    case 74:
      return bit_test(args, env);
    case 75:
      if (const Text* name = name_of(arg)) return string_value(env.key_for_command(name->view()));
      return empty_text();
    case 76: {
      const std::int32_t slot = value_int(arg);
      // Only slots 1 to 4 reach the environment. Zero is spelled as a MenuValue because both
      // branches need the type that flag returns.
      return slot >= 1 && slot <= 4 ? flag(env.slot_flag(slot)) : MenuValue(std::int32_t{0});
    }
    case 77:
      return hud_fade_of(arg, env);
    case 78:
      return env.function_78();
    case 79:
      return env.function_79();
    case 80:
      return flag(env.intermission());
    default:
      // The cases cover 23 to 80, so this answers ids outside that range.
      return std::int32_t{0};
  }
}

}  // namespace expr
}  // namespace ui
