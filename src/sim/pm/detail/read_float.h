// The one reader of decimal floats inside movement: tunable texts and the penetration table use it alike.
#pragma once

#include <optional>
#include <string_view>

namespace sim::pm::detail {

// A decimal with optional sign, fraction and exponent, or inf, infinity, nan in any case; the whole word.
// A decimal beyond the float range reads as the infinity (or the zero) it rounds to.
std::optional<float> read_float(std::string_view word);

}  // namespace sim::pm::detail
