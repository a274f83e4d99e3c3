// Small helpers that the console and developer commands and the map start share: command lists,
// client numbers and picks, points ahead of the eyes, script failure texts, hexadecimal text, the time
// lookup in a sample history and the nudge search that frees an entity left in solid.
#pragma once

#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gsc/compile_error.h"
#include "gsc/script_error.h"
#include "server/core/cvar.h"
#include "server/core/game.h"

namespace server {

// The names the pattern matches (all without one, wildcards * and ?, ASCII case ignored), then the line
// "{} commands".
std::vector<std::string> format_command_list(std::span<const std::string_view> names,
                                             std::optional<std::string_view> pattern);

// An optional "+" and decimal digits, at most 65,535; nothing else.
std::optional<std::uint16_t> parse_client_number(std::string_view text);

// The first client in game that is a bot for the word "bot", a human for any other word.
std::optional<std::uint16_t> first_client_of_kind(std::span<const GameClient> clients, std::string_view kind);
// The first bot in game on the team, or "{command}: no bot on {team word as typed}".
std::expected<std::uint16_t, std::string> first_bot_on_team(std::span<const GameClient> clients, std::uint8_t team,
                                                            std::string_view team_word, std::string_view command);
std::vector<std::uint16_t> single_client_list(std::uint16_t slot);

// eye + 100 forward + a right + b up.
Vec3 point_ahead(const Vec3& eye, const Vec3& forward, const Vec3& right, const Vec3& up, float a, float b);

std::string devline_error_text(std::span<const gsc::CompileError> errors);
std::string devline_error_text(const gsc::ScriptError& load_error);

struct CvarKindInfo {
  CvarKind kind = CvarKind::Text;
  // Never registered with a kind, or declared by a dvar command as text: a dvar command may redefine it.
  bool redefinable = false;
  std::string value;
};
CvarKindInfo cvar_kind_info(const Cvar& cvar);

std::string_view negative_index_text();

// A raw file of a loaded zone.
struct RawFileView {
  std::string_view name;
  std::string_view bytes;
  bool operator==(const RawFileView&) const = default;
};
// The ".gsc" files (exact case) of the map's zones, then those of the common zones the map does not have.
std::vector<RawFileView> script_file_names(std::span<const RawFileView> map_files,
                                           std::span<const RawFileView> common_files);

namespace netsv {
// The ".gsc" files with their bytes as UTF-8, each invalid sequence replaced by U+FFFD.
std::vector<std::pair<std::string, std::string>> script_sources(std::span<const RawFileView> files);
}  // namespace netsv

// "script load: " and the error's text.
std::string script_load_text(const gsc::ScriptError& error);

// Appends two lower-case hexadecimal digits per byte.
void hex_tail(std::span<const std::uint8_t> bytes, std::string& out);
std::string hex(std::span<const std::uint8_t> bytes);

// The number of samples at or before `time` in a ring of samples in ascending time order; the caller takes
// the one before that count. `time_of` reads a sample's time in ms.
template <class Sample, class TimeOf>
std::size_t ring_index_at_time(const std::deque<Sample>& ring, std::int32_t time, TimeOf time_of) {
  std::size_t low = 0;
  std::size_t high = ring.size();
  while (low < high) {
    const std::size_t mid = low + (high - low) / 2;
    if (time_of(ring[mid]) <= time) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  return low;
}

namespace game {

// The world's position test: true when a box there is free. None when the world has no collision data.
using PositionTest = std::function<bool(const Vec3& position)>;

// The first of the eight positions offset by (±4, ±4, ±4), z varying slowest, that the test finds free;
// without a test the first counts as free. None when all are blocked.
std::optional<Vec3> find_free_spot(const Vec3& position, const PositionTest& is_free);

}  // namespace game
}  // namespace server
