/*
 * Turns fog configstrings into timed transitions between two sets of values. apply_configstring
 * parses a changed text and stores start, target and times in FogState; value_at blends them for a
 * given server time. Applying a new text itself calls value_at, so a transition that is cut short
 * continues from the values it had reached.
 */
#include "client/fog/fog.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "logging/log.h"
#include "util/ascii.h"
#include "util/decimal.h"

namespace fog {
namespace {

constexpr std::string_view kTarget = "orvik::fog";

// The next word of the text at ASCII white space; empty at the end.
std::string_view next_word(std::string_view& rest) {
  std::size_t begin = 0;
  while (begin < rest.size() && util::is_ascii_space(rest[begin])) ++begin;
  std::size_t end = begin;
  while (end < rest.size() && !util::is_ascii_space(rest[end])) ++end;
  const std::string_view word = rest.substr(begin, end - begin);
  rest.remove_prefix(end);
  return word;
}

}  // namespace

std::int32_t transition_ms(float ms) {
  if (std::isnan(ms)) return 0;
  // 2147483648 is 2^31, exact as a float, while the largest 32-bit integer is not. Testing before
  // the cast avoids undefined behaviour.
  if (ms >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
  if (ms <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(ms);
}

FogValues value_at(const FogState& state, std::int32_t server_time) {
  if (server_time >= state.end_time) return state.to;
  // Subtracts in 64 bits, as the difference of two extreme times overflows 32. Spans below 2 count
  // as 1, which rules out dividing by zero.
  const std::int64_t span = std::int64_t{state.end_time} - state.start_time;
  const double d = static_cast<double>(span < 2 ? 1 : span);
  const float f = std::clamp(static_cast<float>((std::int64_t{server_time} - state.start_time) / d), 0.0f, 1.0f);
  FogValues out{};
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = state.from[i] + (state.to[i] - state.from[i]) * f;
  return out;
}

void apply_configstring(FogState& state, std::string_view text, std::int32_t server_time) {
  if (text == state.text) return;
  // An empty text before any fog was set is no change, so it starts no transition.
  if (text.empty() && !state.seen) return;
  state.seen = true;
  state.text.assign(text);

  std::string_view rest = text;
  const float first = util::parse_float(next_word(rest)).value_or(0.0f);
  float values[5] = {};
  std::size_t count = 0;
  for (std::string_view word = next_word(rest); !word.empty() && count < 5; word = next_word(rest)) {
    const auto value = util::parse_float(word);
    if (!value) break;
    values[count++] = *value;
  }

  FogValues target{};
  // The first word has two meanings: with five numbers after it, it is the first target value;
  // otherwise it is the time to fade to all zeros, so "500" clears over 500 ms.
  float ms = first;
  if (count >= 5) {
    target = {first, values[0], values[1], values[2], values[3]};
    ms = values[4];
  } else if (count >= 1) {
    logging::warn(kTarget, "fog configstring malformed; fog cleared", {{"values", static_cast<std::int64_t>(count)}});
  }

  // Must be read before the fields below are overwritten.
  const FogValues current = value_at(state, server_time);
  const std::int32_t duration = transition_ms(ms);
  // With no density now there is nothing to blend from, so the target applies at once.
  const bool immediate = current[kDensity] == 0 || duration < 1;
  state.from = immediate ? target : current;
  state.to = target;
  state.start_time = server_time;
  // A server's transition time may be anything: the end is worked out in 64 bits and kept in range.
  const std::int64_t end = std::int64_t{server_time} + (immediate ? 0 : duration);
  state.end_time = static_cast<std::int32_t>(
      std::clamp<std::int64_t>(end, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

}  // namespace fog
