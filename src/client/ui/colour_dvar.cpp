#include "client/ui/colour_dvar.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "util/decimal.h"
#include "util/utf8.h"

namespace ui {

std::array<float, 4> colour_dvar(const input::DvarTable& dvars, std::string_view name, std::array<float, 4> fallback) {
  const auto text = input::cvar::get(dvars, name);
  if (!text) return fallback;
  std::array<float, 4> colour{0.0f, 0.0f, 0.0f, 1.0f};
  std::size_t count = 0;
  std::size_t at = 0;
  while (const auto word = util::next_word(*text, at)) {
    const auto value = util::parse_float(*word);
    // Words that are not numbers are skipped; NaN counts as one of them, as it would pass every clamp.
    if (!value || std::isnan(*value)) continue;
    colour[count++] = std::clamp(*value, 0.0f, 1.0f);
    if (count == colour.size()) break;
  }
  return count >= 3 ? colour : fallback;
}

}  // namespace ui
