/*
 * Brings dvars into line with two lists, moving the menu language to one that is installed and
 * publishing the number of player profiles.
 */
#include "client/configure/list_dvars.h"

#include <algorithm>

#include "client/input/cvar.h"
#include "util/ascii.h"
#include "util/decimal.h"
#include "util/saturate.h"

namespace configure {
namespace {

constexpr std::int32_t kLanguageCount = 15;

// Text that does not parse as a number reads as 0, and a number too large for an int is saturated.
std::int32_t dvar_int(const input::InputState& input, std::string_view name) {
  const std::string text = input::cvar::text_or_empty(input.dvars, name);
  const auto number = util::parse_double(util::trim(text));
  return number ? util::saturating_int(*number) : 0;
}

}  // namespace

void verify_language(std::span<const std::uint8_t> languages, input::InputState& input) {
  const std::int32_t loc = dvar_int(input, "loc_language");
  const std::int32_t ui_language = dvar_int(input, "ui_language");
  std::int32_t chosen = 0;
  for (std::int32_t i = 0; i < kLanguageCount; ++i) {
    // Wraps into 0 to 14, also for a negative dvar: -1 gives -1 % 15 = -1, plus 15 is 14. The sum
    // is made in 64 bits so that adding `i` to the largest int cannot overflow.
    const std::int64_t m = ((static_cast<std::int64_t>(ui_language) + i) % kLanguageCount + kLanguageCount) % kLanguageCount;
    if (std::ranges::find(languages, static_cast<std::uint8_t>(m)) != languages.end()) {
      chosen = static_cast<std::int32_t>(m);
      break;
    }
  }
  if (chosen != ui_language) input::cvar::set(input.dvars, "ui_language", std::to_string(chosen), false);
  input::cvar::set(input.dvars, "ui_languagechanged", ui_language == loc ? "0" : "1", false);
}

void refresh_profile_count(const profile::Profile& profile, std::vector<std::string>& names, input::InputState& input) {
  // Refreshed first, so that the count below belongs to the new list.
  names = profile::list(profile);
  input::cvar::set(input.dvars, "ui_playerProfileCount", std::to_string(names.size()), false);
}

}  // namespace configure
