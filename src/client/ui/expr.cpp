/*
 * Converts between the texts, numbers and truth values that menu conditions, local variables and
 * dvars hold. The conversions rest on two parsers, text_to_int and text_to_number, and on one
 * formatter, float_text. A menu condition goes through holds(), which makes the environment, runs
 * the state's evaluator and hands the value to is_true(). Input that cannot be read raises no
 * error: it gives 0, an empty text, none or the caller's fallback. Apart from the warning filter
 * in player_field, nothing here keeps state between calls.
 */
#include "client/ui/expr.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "client/ui/expr_env.h"
#include "client/ui/state.h"
#include "logging/log.h"
#include "util/check.h"
#include "util/ascii.h"
#include "util/decimal.h"
#include "util/saturate.h"
#include "util/utf8.h"

namespace ui {

// The point test comes first so that whole numbers keep their zeros: "100" stays as it is, while
// "2.500" becomes "2.5" and "3.000" loses its zeros, then its point, and becomes "3". A text of
// ".0" ends up empty.
std::string trim_number_text(std::string_view text) {
  if (text.find('.') == std::string_view::npos) return std::string(text);
  while (!text.empty() && text.back() == '0') text.remove_suffix(1);
  while (!text.empty() && text.back() == '.') text.remove_suffix(1);
  return std::string(text);
}

}  // namespace ui

namespace ui {

std::string MenuExprError::text() const {
  switch (kind) {
    case Kind::Empty:
      return "empty expression";
    case Kind::InvalidOperator:
      return fmt::format("invalid operator code {}", code);
    case Kind::TooManyOperands:
      return "too many operands";
    case Kind::NestedTooDeeply:
      return "operators nested too deeply";
    case Kind::MissingOperand:
      return "missing operand";
    case Kind::ExpectedOneOperand:
      return fmt::format("expected one operand, found {}", count);
    case Kind::StrayOperands:
      return "stray operands";
  }
  util::panic("MenuExprError kind out of range");
}

namespace expr {
namespace {

constexpr std::string_view kTarget = "orvik::ui::expr";
constexpr std::size_t kTextLimit = 255;  // bytes of a text value

// Compares with the ASCII digits alone, so neither the locale nor a negative char value matters,
// as they would with std::isdigit.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

struct PlayerFieldRow {
  std::string_view name;
  std::uint8_t kind;
};
// The numbers are the kinds that player_value() takes, so they must stay in step with its
// implementations.
constexpr PlayerFieldRow kPlayerFields[] = {
    {"teamname", 0}, {"otherteamname", 1}, {"dead", 2},   {"clipAmmo", 3}, {"nightvision", 4},
    {"score", 5},    {"deaths", 6},        {"kills", 7}, {"ping", 8},
};

// The position is the element number handed to hud_fade(), so reordering the names would fade the
// wrong element.
constexpr std::string_view kHudFadeElements[] = {"dpad", "weapon", "compass", "scoreboard"};

}  // namespace

std::optional<MenuExpr> compile_named(const ::assets::zone::MenuStatement& entries, std::string_view,
                                      std::string_view name) {
  // None is a valid result: holds() takes a missing expression as true.
  if (entries.empty()) return std::nullopt;
  return MenuExpr{entries, std::string(name)};
}

std::int32_t text_to_int(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && util::is_ascii_space(text[at])) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  std::int64_t value = 0;
  // One past the largest int, so that "-2147483648" still comes out exact. Capping after each
  // digit also keeps the product far inside 64 bits however long the digit run is: "99999999999"
  // stops at 2147483648 and is clamped to 2147483647 below.
  constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    value = std::min(value * 10 + (text[at] - '0'), kLimit);
  }
  if (negative) value = -value;
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

float text_to_number(std::string_view text) {
  text = util::trim(text);
  bool negative = false;
  // std::from_chars takes no leading plus, so the sign is removed by hand and applied at the end.
  // Only one sign goes: "+-5" still starts with a minus afterwards and reads as 0.
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Only a digit or a point with a digit starts a number here: "inf" and "nan" are words to the menus.
  const bool starts = !text.empty() && (is_digit(text[0]) || (text[0] == '.' && text.size() > 1 && is_digit(text[1])));
  if (!starts) return 0;
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  if (error == std::errc::result_out_of_range) {
    // Past the double range: huge numbers read as infinity, tiny ones as zero.
    const std::string_view number(text.data(), static_cast<std::size_t>(end - text.data()));
    // On a range error from_chars leaves value untouched, so the sign of the exponent decides:
    // "1e-400" gives 0 and "1e400" infinity.
    const std::size_t e = number.find_first_of("eE");
    value = e != std::string_view::npos && e + 1 < number.size() && number[e + 1] == '-'
                ? 0.0
                : std::numeric_limits<double>::infinity();
  } else if (error != std::errc()) {
    return 0;
  }
  const auto narrowed = static_cast<float>(value);
  return negative ? -narrowed : narrowed;
}

bool is_true(const MenuValue& value) {
  if (const auto* i = std::get_if<std::int32_t>(&value)) return *i != 0;
  if (const auto* f = std::get_if<float>(&value)) return util::saturating_int(*f) != 0;
  return text_to_int(std::get<std::string>(value)) != 0;
}

bool holds(const UiState& ui, const UiEnv& env, const std::optional<MenuExpr>& expr) {
  if (!expr || !ui.evaluator) return true;
  const MenuExprEnv expr_env(ui, env);
  return is_true(ui.evaluator->eval(*expr, ui, expr_env));
}

std::string local_text(const std::optional<LocalValue>& value) {
  if (!value) return {};
  if (const auto* i = std::get_if<std::int32_t>(&*value)) return fmt::format("{}", *i);
  if (const auto* f = std::get_if<float>(&*value)) return float_text(*f);
  return std::get<std::string>(*value);
}

float local_number(const std::optional<LocalValue>& value) {
  if (!value) return 0;
  // A float holds whole numbers exactly only up to 16777216; a larger integer may be rounded, as
  // 16777217 is to 16777216.
  if (const auto* i = std::get_if<std::int32_t>(&*value)) return static_cast<float>(*i);
  if (const auto* f = std::get_if<float>(&*value)) return *f;
  return text_to_number(std::get<std::string>(*value));
}

std::int32_t local_int(const std::optional<LocalValue>& value) {
  if (!value) return 0;
  if (const auto* i = std::get_if<std::int32_t>(&*value)) return *i;
  if (const auto* f = std::get_if<float>(&*value)) return util::saturating_int(*f);
  // Reading stops at the first non-digit, so the text "1e3" is 1 here but 1000 in local_number().
  return text_to_int(std::get<std::string>(*value));
}

bool local_bool(const std::optional<LocalValue>& value) {
  if (!value) return false;
  if (const auto* i = std::get_if<std::int32_t>(&*value)) return *i != 0;
  if (const auto* f = std::get_if<float>(&*value)) return *f != 0;  // NaN is true
  // The text "0.5" is false, since its leading integer is 0, although the float 0.5 is true.
  return text_to_int(std::get<std::string>(*value)) != 0;
}

std::string float_text(float value) {
  // The C library's "%g" would print "-nan" for some NaNs; the menus show one form.
  const double x = value;
  if (std::isnan(x)) return "nan";
  if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
  if (x == 0) return std::signbit(x) ? "-0" : "0";
  // The exponent is read back from the rounded text, not computed from the value, because rounding
  // can raise it: 999999.75 becomes "1.00000e+06" and so prints as "1e+06".
  const std::string scientific = fmt::format("{:.5e}", x);
  const std::size_t at = scientific.find('e');
  int exponent = 0;
  // std::from_chars accepts a minus but not a plus, so a plus is stepped over.
  std::from_chars(scientific.data() + at + 1 + (scientific[at + 1] == '+' ? 1 : 0),
                  scientific.data() + scientific.size(), exponent);
  if (exponent < -4 || exponent >= 6) {
    const int magnitude = exponent < 0 ? -exponent : exponent;
    return fmt::format("{}e{}{:02}", trim_number_text(std::string_view(scientific).substr(0, at)),
                       exponent < 0 ? '-' : '+', magnitude);
  }
  // The range test above keeps the precision between 0 and 9. For 1234.5 the exponent is 3, so two
  // decimals give "1234.50", trimmed to "1234.5"; at exponent 5 there is no point and the zeros of
  // "100000" survive.
  return trim_number_text(fmt::format("{:.{}f}", x, 5 - exponent));
}

MenuValue dvar_number(const MenuValue& name, const MenuValue& fallback, const ExprEnv& env) {
  const auto* text = std::get_if<std::string>(&name);
  if (!text) return fallback;
  // An empty or wordy dvar text gives 0, not the fallback, which is kept for a name that is not a
  // text.
  return text_to_number(env.dvar_text(*text));
}

MenuValue dvar_text(const MenuValue& name, const MenuValue& fallback, const ExprEnv& env) {
  const auto* text = std::get_if<std::string>(&name);
  if (!text) return fallback;
  const std::string value = env.dvar_text(*text);
  return std::string(util::utf8_prefix(value, kTextLimit));
}

MenuValue player_field(const MenuValue& name, const MenuValue& fallback, const ExprEnv& env) {
  const auto* text = std::get_if<std::string>(&name);
  if (!text) return fallback;
  for (const PlayerFieldRow& row : kPlayerFields) {
    if (util::iequals(row.name, *text)) return env.player_value(row.kind);
  }
  // Static, since a site made anew on each call could not remember which names were reported.
  static logging::dedup::DedupSite site;
  logging::warn(site, *text, kTarget, "player field is unknown, using 0", {{"field", *text}});
  return std::int32_t{0};
}

std::optional<std::uint8_t> hud_fade_element(std::string_view name) {
  for (std::size_t i = 0; i < std::size(kHudFadeElements); ++i) {
    if (util::iequals(kHudFadeElements[i], name)) return static_cast<std::uint8_t>(i);
  }
  return std::nullopt;
}

std::array<float, 4> dvar_color(const input::DvarTable& dvars, std::string_view name, std::array<float, 4> fallback) {
  const input::ClientDvar* dvar = input::cvar::find(dvars, name);
  if (!dvar) return fallback;
  // Alpha starts at 1, so three numbers leave the colour opaque. "1 0.5 red 2" skips the word,
  // clamps the 2 and gives 1, 0.5, 1 with alpha 1.
  std::array<float, 4> color{0, 0, 0, 1};
  std::size_t count = 0;
  std::string_view rest = dvar->value;
  while (count < color.size()) {
    while (!rest.empty() && util::is_ascii_space(rest.front())) rest.remove_prefix(1);
    if (rest.empty()) break;
    std::size_t end = 0;
    while (end < rest.size() && !util::is_ascii_space(rest[end])) ++end;
    const auto number = util::parse_float(rest.substr(0, end));
    // The token is dropped whether or not it parsed; otherwise a word would hold the loop in
    // place.
    rest.remove_prefix(end);
    // A NaN would pass the clamp below unchanged; it counts as a word.
    if (number && !std::isnan(*number)) color[count++] = std::clamp(*number, 0.0f, 1.0f);
  }
  // One or two numbers are discarded as a whole, never mixed with the fallback's channels.
  return count < 3 ? fallback : color;
}

}  // namespace expr
}  // namespace ui
