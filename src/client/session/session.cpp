/*
 * Decides whether a map name means a new level, and writes the rotation that visits a list's other
 * maps before returning to the current one. Both functions compare names through util::iequals, so
 * letter case never makes two maps different. They keep no state and report through debug log
 * events.
 */
#include "client/session/session.h"

#include <cstddef>

#include "logging/log.h"
#include "util/ascii.h"

namespace session {
namespace {

constexpr std::string_view kTarget = "orvik::session";

}  // namespace

bool level_changes(std::string_view current, std::string_view next) {
  const bool change = !util::iequals(current, next);
  logging::debug(kTarget, "level change decided", {{"current", current}, {"new", next}, {"change", change}});
  return change;
}

std::string rotation_text(std::string_view gametype, std::span<const std::string> maps, std::string_view current) {
  std::size_t start = 0;
  std::size_t at = 0;
  while (at < maps.size() && !util::iequals(maps[at], current)) ++at;
  // Starting one past the match may give maps.size(), which the modulo below turns into 0.
  if (at < maps.size()) {
    start = at + 1;
  } else {
    logging::debug(kTarget, "the current map is not in the rotation's list", {{"map", current}});
  }
  std::string text;
  const auto add = [&](std::string_view map) {
    if (!text.empty()) text += ' ';
    text.append("gametype ").append(gametype).append(" map ").append(map);
  };
  // For a, b, c with b current, start is 2: the loop adds c, then a, and skips b. An empty list
  // never enters the loop, so the modulo never divides by zero.
  for (std::size_t i = 0; i < maps.size(); ++i) {
    const std::string& map = maps[(start + i) % maps.size()];
    if (!util::iequals(map, current)) add(map);
  }
  // Added outside the loop, so it comes last exactly once, in the caller's spelling, even when the
  // list lacks it.
  add(current);
  return text;
}

}  // namespace session
