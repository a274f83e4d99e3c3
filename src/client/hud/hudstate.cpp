/*
 * Reads three dvars as text and turns them into the settings of the debug corner. The record
 * starts out with its defaults, and a field is overwritten only by a dvar that is present, so a
 * missing one needs no branch of its own.
 */
#include "client/hud/hudstate.h"

#include <cmath>
#include <string_view>

#include "util/ascii.h"
#include "util/decimal.h"
#include "util/utf8.h"

namespace hudstate {
namespace {

struct ModeWord {
  std::string_view word;
  std::uint8_t mode;
};
constexpr ModeWord kModeWords[] = {
    {"off", kFpsOff}, {"simple", kFpsSimple}, {"simpleranges", kFpsSimpleRanges}, {"verbose", kFpsVerbose}};

std::uint8_t fps_mode(std::string_view text) {
  text = util::trim_unicode(text);
  if (const auto number = util::parse_decimal<std::uint64_t>(text)) {
    // The range is checked on the 64-bit value before narrowing; otherwise 259 would wrap to 3 and
    // pass as verbose.
    return *number <= kFpsVerbose ? static_cast<std::uint8_t>(*number) : kFpsOff;
  }
  for (const ModeWord& row : kModeWords) {
    if (util::iequals(text, row.word)) return row.mode;
  }
  return kFpsOff;
}

}  // namespace

DebugCornerSettings debug_corner_settings(const input::DvarTable& dvars) {
  DebugCornerSettings s;
  if (const auto text = input::cvar::get(dvars, "cg_debugInfoCornerOffset")) {
    const auto words = util::split_white_space(*text);
    if (words.size() >= 2) {
      const auto x = util::parse_float(words[0]);
      const auto y = util::parse_float(words[1]);
      // Both numbers must be usable before either is stored, so "12 left" does not move the corner
      // halfway.
      if (x && y && std::isfinite(*x) && std::isfinite(*y)) {
        s.offset_x = *x;
        s.offset_y = *y;
      }
    }
  }
  if (const auto text = input::cvar::get(dvars, "cg_drawFPS")) s.fps_mode = fps_mode(*text);
  if (const auto text = input::cvar::get(dvars, "cg_drawFPSLabels")) s.labels = util::trim_unicode(*text) != "0";
  return s;
}

}  // namespace hudstate
