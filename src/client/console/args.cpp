/*
 * Parses the three words all or nothing: one bad number discards those already read.
 */
#include "client/console/args.h"

#include "util/decimal.h"

namespace args {

std::optional<std::array<float, 3>> parse_vec3(std::span<const std::string> words) {
  if (words.size() < 4) return std::nullopt;
  std::array<float, 3> out{};
  for (std::size_t i = 0; i < out.size(); ++i) {
    // Index 0 is the command word; the size check keeps index 3 in range.
    const auto value = util::parse_float(words[i + 1]);
    if (!value) return std::nullopt;
    out[i] = *value;
  }
  return out;
}

}  // namespace args
