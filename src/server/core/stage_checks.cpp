// The checks a driver's console script makes on a running match: "expect" reads a match counter now,
// "until" runs frames in rounds of 15 until the counter reaches its minimum or the game-time budget is
// spent. Neither waits for the wall clock.
#include <algorithm>

#include <fmt/format.h>

#include "server/core/info.h"
#include "server/core/server.h"
#include "server/core/vocabulary.h"

namespace server {
namespace {

constexpr std::string_view kStatNames =
    "kills|deaths|spawns|respawns|shots|hits|rounds|plants|defuses|hardpoints|airstrikes|helicopters|heli_shots|"
    "heli_hits|heli_crashes|playing";
constexpr std::uint32_t kFramesPerRound = 15;

std::uint64_t minimum_of(std::string_view word) { return static_cast<std::uint64_t>(std::max<std::int64_t>(leading_integer(word), 0)); }

}  // namespace

namespace stage_check {

CommandResult expect(const CommandCall& c) {
  if (c.words.size() < 3) return fmt::format("usage: expect <{}> <minimum>", kStatNames);
  const auto value = counter_value(c.server, c.words[1]);
  if (!value) return value.error();
  const std::uint64_t minimum = minimum_of(c.words[2]);
  if (*value >= minimum) return std::nullopt;
  return fmt::format("expect {} {}: only {}", c.words[1], minimum, *value);
}

CommandResult until(const CommandCall& c) {
  if (c.words.size() < 4) return fmt::format("usage: until <{}> <minimum> <seconds>", kStatNames);
  const std::uint64_t minimum = minimum_of(c.words[2]);
  // The budget is computed in 32 bits, as the frame stepping counts frames.
  const auto seconds = static_cast<std::uint32_t>(std::clamp<std::int64_t>(leading_integer(c.words[3]), 0, UINT32_MAX));
  const std::uint32_t frames = seconds * 1000u / frame_step(c.server);
  const std::uint32_t rounds = frames / kFramesPerRound;
  auto value = counter_value(c.server, c.words[1]);
  for (std::uint32_t round = 0; value && *value < minimum && round < rounds; ++round) {
    run_frames(c.server, kFramesPerRound);
    value = counter_value(c.server, c.words[1]);
  }
  if (!value) return value.error();
  if (*value >= minimum) return std::nullopt;
  return fmt::format("until {} {}: only {} after {} s", c.words[1], minimum, *value, c.words[3]);
}

}  // namespace stage_check
}  // namespace server
