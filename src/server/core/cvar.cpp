/*
 * Keeps the server's named variables as text and decides which new values are accepted. The store
 * holds each cvar under its lower-case name, with an index of pointers for lookup. Both ways of
 * setting end in apply_value and then on_change: set stores whatever it is given, while
 * set_checked first tests flags and domain and may refuse. A latched cvar only records the new
 * text, which takes effect when apply_latched runs. Changes are gathered in modified_flags and
 * unflagged_changed, which nothing here clears.
 */
#include "server/core/cvar.h"

#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "logging/log.h"
#include "logging/setup.h"
#include "server/core/words.h"
#include "util/utf8.h"

namespace server {

std::string CvarSetError::text() const { return cvar::set_error_text(*this); }

namespace cvar {
namespace {

constexpr std::string_view kTarget = "server::cvar";

Cvar* find_mut(CvarStore& store, std::string_view name) {
  const auto it = store.index.find(name);
  return it == store.index.end() ? nullptr : it->second;
}

// An existing entry is returned untouched, so the first spelling of the name stays until
// registration replaces it. The index keeps a raw pointer into vars, so an entry must not be moved
// or erased while the index names it.
Cvar& create(CvarStore& store, std::string_view name) {
  auto [it, inserted] = store.vars.try_emplace(util::to_lower(name));
  Cvar& cvar = it->second;
  if (inserted) {
    cvar.name = std::string(name);
    store.index.emplace(it->first, &cvar);
  }
  return cvar;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string format_int(std::int32_t value) { return fmt::format("{}", value); }

// The two components of a Vec2 text; a missing word reads 0.
std::pair<float, float> vec2_components(std::string_view text) {
  // Two separate statements, because take_plain_word removes the word it returns and x has to be
  // read before y.
  const float x = parse_float(take_plain_word(text));
  const float y = parse_float(take_plain_word(text));
  return {x, y};
}

// The argument order decides what a NaN becomes: both comparisons with it are false, which yields
// float_max.
float clamp_float(float v, const CvarDomain& domain) { return std::max(domain.float_min, std::min(domain.float_max, v)); }

bool in_float_bounds(float v, const CvarDomain& domain) { return v >= domain.float_min && v <= domain.float_max; }

// The one place a value is stored. A latched registered cvar keeps the text as pending instead.
void apply_value(CvarStore& store, Cvar& cvar, std::string_view text, bool force) {
  // Pending text is kept even when it equals the current value. With value "a" and pending "b",
  // setting "a" again makes the pending text "a", which latched_value then hides and apply_latched
  // drops.
  if (!force && (cvar.flags & CvarFlags::latched) != 0 && cvar.registered) {
    if (!cvar.latched || *cvar.latched != text) cvar.latched = std::string(text);
    return;
  }
  // Storing the same text again marks nothing as modified. A cvar without flags would leave no bit
  // in modified_flags, so it has a marker of its own.
  if (cvar.value != text) {
    store.modified_flags |= cvar.flags;
    if (cvar.flags == 0) store.unflagged_changed = true;
    cvar.value.assign(text);
  }
  // A direct store overrides an older pending value, which would otherwise replace it at the next
  // apply_latched.
  cvar.latched.reset();
}

// Runs after a set, even if the text did not change the value. A log_filter that does not parse
// stays stored and only logs a warning.
void on_change(std::string_view name, std::string_view text) {
  if (util::iequals(name, "log_filter")) {
    if (auto applied = logging::set_log_filter(text); !applied) {
      const std::string message = fmt::format("log_filter does not parse: {}", applied.error());
      logging::warn(kTarget, message, {{"filter", text}});
    }
  } else if (util::iequals(name, "developer")) {
    logging::set_developer(parse_int(text));
  }
}

void log_refusal(const CvarSetError& error, bool unchanged, bool external) {
  // A cheat refusal, or writing a protected cvar's present value back to it, is logged as
  // information only. An invalid value is always a warning.
  const bool quiet = error.kind == CvarSetErrorKind::CheatProtected ||
                     (unchanged && (error.kind == CvarSetErrorKind::ReadOnly ||
                                    error.kind == CvarSetErrorKind::WriteProtected));
  const logging::Level level = quiet ? logging::Level::Info : logging::Level::Warn;
  static logging::dedup::DedupSite site;
  // Tested before the message is formatted, so a disabled level costs no formatting.
  if (!logging::enabled(level, kTarget)) return;
  const std::string message = fmt::format("cvar set refused: {}", error.text());
  logging::log(site, level, "refused", kTarget, message, {{"cvar", error.name}, {"external", external}});
}

}  // namespace

// Callers show this text to users, and the control tests compare it word for word.
std::string set_error_text(const CvarSetError& error) {
  switch (error.kind) {
    case CvarSetErrorKind::ReadOnly: return fmt::format("{} is read only.", error.name);
    case CvarSetErrorKind::WriteProtected: return fmt::format("{} is write protected.", error.name);
    case CvarSetErrorKind::CheatProtected: return fmt::format("{} is cheat protected.", error.name);
    case CvarSetErrorKind::InvalidValue:
      return fmt::format("'{}' is not a valid value for dvar '{}'", error.value, error.name);
  }
  return {};
}

// Reads the leading integer and ignores what follows: "12abc" gives 12 and "2.5" gives 2. Text
// without digits gives 0, and so does a number too large for 32 bits; it is not clamped.
std::int32_t parse_int(std::string_view text) {
  text = util::trim_unicode(text);
  std::size_t end = 0;
  if (end < text.size() && (text[end] == '+' || text[end] == '-')) ++end;
  const std::size_t digits_from = end;
  while (end < text.size() && is_digit(text[end])) ++end;
  if (end == digits_from) return 0;
  std::string_view run = text.substr(0, end);
  // std::from_chars accepts a minus sign but no plus sign.
  if (run.front() == '+') run.remove_prefix(1);
  std::int32_t value = 0;
  const auto [ptr, ec] = std::from_chars(run.data(), run.data() + run.size(), value);
  if (ec != std::errc() || ptr != run.data() + run.size()) return 0;
  return value;
}

// Reads the longest leading number: "1.5abc" gives 1.5 and "1.2.3" gives 1.2. It scans the extent
// first, then lets std::from_chars convert it.
float parse_float(std::string_view text) {
  text = util::trim_unicode(text);
  if (text.empty()) return 0.0f;
  const char first = text.front();
  // Also keeps words such as "inf" and "nan" from being read as numbers.
  if (!is_digit(first) && first != '+' && first != '-' && first != '.') return 0.0f;
  bool seen_point = first == '.';
  bool seen_exponent = false;
  std::size_t end = 1;
  for (; end < text.size(); ++end) {
    const char c = text[end];
    if (is_digit(c)) continue;
    if (c == '.' && !seen_point && !seen_exponent) {
      seen_point = true;
    } else if ((c == 'e' || c == 'E') && !seen_exponent) {
      seen_exponent = true;
    } else if ((c == '+' || c == '-') && (text[end - 1] == 'e' || text[end - 1] == 'E')) {
    } else {
      break;
    }
  }
  // The scan may end inside an unfinished exponent: "1e+" is cut back to "1" here. A closing point
  // stays, as in "5.".
  std::string_view prefix = text.substr(0, end);
  while (!prefix.empty() && !is_digit(prefix.back()) && prefix.back() != '.') prefix.remove_suffix(1);
  bool negative = false;
  if (!prefix.empty() && (prefix.front() == '+' || prefix.front() == '-')) {
    negative = prefix.front() == '-';
    prefix.remove_prefix(1);
  }
  if (prefix.empty()) return 0.0f;
  float value = 0.0f;
  const auto [ptr, ec] = std::from_chars(prefix.data(), prefix.data() + prefix.size(), value);
  // Turns away what the scan let through but is no number, such as a lone ".". An out-of-range
  // number still passes, since its characters are all consumed.
  if (ptr != prefix.data() + prefix.size()) return 0.0f;
  if (ec == std::errc::result_out_of_range) {
    // Too large reads as infinity, too small as zero; the exponent's sign tells which.
    const auto mark = prefix.find_first_of("eE");
    const bool shrinks = mark != std::string_view::npos && mark + 1 < prefix.size() && prefix[mark + 1] == '-';
    double wide = 0.0;
    // A second try as double tells the two cases apart: "1e39" is finite there and not below 1, so
    // it becomes infinity, while "1e-50" becomes 0. If double fails too, as with "1e400", the
    // exponent's sign decides.
    const auto wide_result = std::from_chars(prefix.data(), prefix.data() + prefix.size(), wide);
    if (wide_result.ec == std::errc() && std::abs(wide) < 1.0) {
      value = 0.0f;
    } else if (wide_result.ec == std::errc()) {
      value = std::numeric_limits<float>::infinity();
    } else {
      value = shrinks ? 0.0f : std::numeric_limits<float>::infinity();
    }
  } else if (ec != std::errc()) {
    return 0.0f;
  }
  // The sign was taken off before conversion, so it is put back here, on infinity too: "-1e39"
  // gives negative infinity.
  return negative ? -value : value;
}

std::string format_float(float value) {
  // Negative zero compares equal to zero, so it prints as "0" too.
  if (value == 0.0f) return "0";
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  // Six significant digits, so larger values lose precision once stored: 1234567 becomes
  // "1.23457e+06".
  return fmt::format("{:.6g}", static_cast<double>(value));
}

// Gives the text in its stored form, or nothing if a number is out of bounds, which set_checked
// turns into a refusal. Unreadable text counts as 0, so it passes wherever 0 is allowed. A Bool or
// Text value is never refused.
std::optional<std::string> normalize(std::string_view text, const CvarDomain& domain) {
  switch (domain.kind) {
    case CvarKind::Bool: return std::string(parse_int(text) != 0 ? "1" : "0");
    case CvarKind::Int: {
      const std::int32_t v = parse_int(text);
      if (v < domain.int_min || v > domain.int_max) return std::nullopt;
      return format_int(v);
    }
    case CvarKind::Float: {
      const float v = parse_float(text);
      if (!in_float_bounds(v, domain)) return std::nullopt;
      return format_float(v);
    }
    case CvarKind::Vec2: {
      const auto [x, y] = vec2_components(text);
      if (!in_float_bounds(x, domain) || !in_float_bounds(y, domain)) return std::nullopt;
      return format_float(x) + " " + format_float(y);
    }
    case CvarKind::Text: return std::string(text);
  }
  return std::string(text);
}

// The counterpart of normalize for values that already exist and cannot be refused: with bounds 1
// to 10, "50" becomes "10".
std::string clamp_to_domain(std::string_view text, const CvarDomain& domain) {
  switch (domain.kind) {
    case CvarKind::Bool: return std::string(parse_int(text) != 0 ? "1" : "0");
    // std::clamp requires int_min to be no greater than int_max.
    case CvarKind::Int: return format_int(std::clamp(parse_int(text), domain.int_min, domain.int_max));
    case CvarKind::Float: return format_float(clamp_float(parse_float(text), domain));
    case CvarKind::Vec2: {
      const auto [x, y] = vec2_components(text);
      return format_float(clamp_float(x, domain)) + " " + format_float(clamp_float(y, domain));
    }
    case CvarKind::Text: return std::string(text);
  }
  return std::string(text);
}

void register_cvar(CvarStore& store, const CvarSpec& spec) {
  // A default outside its own domain is used as written.
  std::string normal = normalize(spec.default_value, spec.domain).value_or(std::string(spec.default_value));
  // A cvar may be set before it is registered. Its value then survives, fitted to the new domain,
  // and the flags it already has are kept beside the new ones.
  if (Cvar* cvar = find_mut(store, spec.name)) {
    cvar->flags |= spec.flags;
    cvar->registered = true;
    cvar->name.assign(spec.name);
    cvar->domain = spec.domain;
    // A read-only cvar takes the default, so an earlier set cannot decide its value.
    if ((spec.flags & CvarFlags::read_only) != 0) {
      cvar->value = normal;
    } else {
      cvar->value = clamp_to_domain(cvar->value, spec.domain);
    }
    // Pending text must fit the new domain as well, because apply_latched stores it without a
    // check.
    if (cvar->latched) cvar->latched = clamp_to_domain(*cvar->latched, spec.domain);
    cvar->reset = std::move(normal);
    return;
  }
  Cvar& cvar = create(store, spec.name);
  cvar.value = normal;
  cvar.reset = std::move(normal);
  cvar.domain = spec.domain;
  cvar.flags = spec.flags;
  cvar.registered = true;
}

const Cvar* find(const CvarStore& store, std::string_view name) {
  const auto it = store.index.find(name);
  return it == store.index.end() ? nullptr : it->second;
}

bool exists(const CvarStore& store, std::string_view name) { return find(store, name) != nullptr; }

// The view points into the stored value, so copy it before setting the cvar. A missing cvar and an
// empty one look the same here.
std::string_view get_string(const CvarStore& store, std::string_view name) {
  const Cvar* cvar = find(store, name);
  return cvar ? std::string_view(cvar->value) : std::string_view();
}

std::int32_t get_int(const CvarStore& store, std::string_view name) {
  const Cvar* cvar = find(store, name);
  if (!cvar) return 0;
  // Float text may carry an exponent: 1000000 is stored as "1e+06", which parse_int would read as
  // 1. These two kinds therefore go through parse_float.
  if (cvar->domain.kind != CvarKind::Float && cvar->domain.kind != CvarKind::Vec2) return parse_int(cvar->value);
  // A Vec2 reads its first component.
  const float v = parse_float(cvar->value);
  if (std::isnan(v)) return 0;
  // The largest float below 2^31 is 2147483520, so anything above it does not fit, and converting
  // it would be undefined.
  if (v > 2147483520.0f) return std::numeric_limits<std::int32_t>::max();
  if (v <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

float get_float(const CvarStore& store, std::string_view name) {
  const Cvar* cvar = find(store, name);
  return cvar ? parse_float(cvar->value) : 0.0f;
}

std::optional<std::string_view> latched_value(const CvarStore& store, std::string_view name) {
  const Cvar* cvar = find(store, name);
  if (!cvar || !cvar->latched || *cvar->latched == cvar->value) return std::nullopt;
  return std::string_view(*cvar->latched);
}

// Ignores flags, domain and latching, and stores the text as given, without normalizing it.
void set(CvarStore& store, std::string_view name, std::string_view text) {
  Cvar* cvar = find_mut(store, name);
  if (!cvar) cvar = &create(store, name);
  apply_value(store, *cvar, text, true);
  on_change(name, text);
}

std::expected<void, CvarSetError> set_checked(CvarStore& store, std::string_view name, std::string_view text,
                                              bool external) {
  Cvar* cvar = find_mut(store, name);
  // Compared before a missing cvar is created, and with the raw text: "1.0" against a stored "1"
  // counts as a change.
  const bool unchanged = cvar != nullptr && cvar->value == text;
  const bool cheats = get_int(store, "sv_cheats") != 0;
  if (!cvar) cvar = &create(store, name);

  std::optional<CvarSetError> refusal;
  std::optional<std::string> normal;
  // The order picks the error when several apply: a bad value for a cheat cvar is reported as
  // invalid, not as cheat protected.
  if ((cvar->flags & CvarFlags::read_only) != 0) {
    refusal = CvarSetError{CvarSetErrorKind::ReadOnly, std::string(name), {}};
  } else if ((cvar->flags & CvarFlags::write_protected) != 0) {
    refusal = CvarSetError{CvarSetErrorKind::WriteProtected, std::string(name), {}};
  } else if (normal = normalize(text, cvar->domain); !normal) {
    refusal = CvarSetError{CvarSetErrorKind::InvalidValue, std::string(name), std::string(text)};
  } else if (external && !cheats && (cvar->flags & CvarFlags::cheat) != 0) {
    refusal = CvarSetError{CvarSetErrorKind::CheatProtected, std::string(name), {}};
  }
  if (refusal) {
    log_refusal(*refusal, unchanged, external);
    return std::unexpected(std::move(*refusal));
  }
  // With no refusal the domain test has run, so normal holds a value here.
  apply_value(store, *cvar, *normal, false);
  on_change(name, *normal);
  return {};
}

// Counts as an internal set, so the cheat test does not apply; protected cvars and bad values are
// still refused.
bool try_set(CvarStore& store, std::string_view name, std::string_view text) {
  return set_checked(store, name, text, false).has_value();
}

// An unknown name is ignored rather than created. The bits are marked as modified even if the cvar
// already had them.
void add_flags(CvarStore& store, std::string_view name, std::uint32_t bits) {
  Cvar* cvar = find_mut(store, name);
  if (!cvar) return;
  cvar->flags |= bits;
  store.modified_flags |= bits;
}

// No domain check is needed: set_checked normalized the pending text, and register_cvar clamps it
// when the domain changes.
void apply_latched(CvarStore& store) {
  for (auto& [key, cvar] : store.vars) {
    if (!cvar.latched) continue;
    std::string pending = std::move(*cvar.latched);
    cvar.latched.reset();
    if (pending != cvar.value) {
      store.modified_flags |= cvar.flags;
      if (cvar.flags == 0) store.unflagged_changed = true;
      cvar.value = std::move(pending);
    }
  }
}

// Joins the cvars that have at least one bit of the mask as \name\value pairs, in the order of the
// store. The password test uses the lower-case key, while the output shows the cvar's own
// spelling.
std::string info_string(const CvarStore& store, std::uint32_t mask) {
  std::string info;
  for (const auto& [key, cvar] : store.vars) {
    // A password given the serverinfo flag ("sets g_password x") must still never be published.
    if ((cvar.flags & mask) == 0 || is_password_key(key)) continue;
    info += '\\';
    info += cvar.name;
    info += '\\';
    info += cvar.value;
  }
  return info;
}

}  // namespace cvar
}  // namespace server
