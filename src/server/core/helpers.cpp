/*
 * Small helpers that keep no state: each works only on what its caller passes in and returns or
 * appends its result. Some read or build text for commands, errors and hex output, some search the
 * client slots from the lowest up, and some pick script files or a free position. Where nothing
 * fits, the searches and the number parser return an empty optional or an error text and leave the
 * reaction to the caller.
 */
#include "server/core/helpers.h"

#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>

#include "logging/channels.h"
#include "util/utf8.h"

namespace server {

std::vector<std::string> format_command_list(std::span<const std::string_view> names,
                                             std::optional<std::string_view> pattern) {
  std::vector<std::string> lines;
  for (const std::string_view name : names) {
    if (!pattern || logging::wildcard_match(*pattern, name)) lines.emplace_back(name);
  }
  // The count is taken before this line is added, so three matches give "3 commands" as the fourth
  // line. Without a match it is the only line.
  lines.push_back(fmt::format("{} commands", lines.size()));
  return lines;
}

std::optional<std::uint16_t> parse_client_number(std::string_view text) {
  // Only one plus is dropped; a second one fails the digit check below.
  if (text.starts_with('+')) text.remove_prefix(1);
  // At most five characters keep the value at 99999 or less, so the sum cannot overflow. Leading
  // zeros count too: "000001" is refused.
  if (text.empty() || text.size() > 5) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  // Five digits can still be too large for 16 bits: 65535 passes and 65536 does not.
  if (value > 0xFFFF) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

std::optional<std::uint16_t> first_client_of_kind(std::span<const GameClient> clients, std::string_view kind) {
  // Any word other than "bot" selects clients that are not bots; an unknown kind is not an error.
  const bool want_bot = kind == "bot";
  for (std::size_t slot = 0; slot < clients.size(); ++slot) {
    const GameClient& client = clients[slot];
    if (client.connection_state == GameClient::kInGame && (client.bot != nullptr) == want_bot) {
      return static_cast<std::uint16_t>(slot);
    }
  }
  return std::nullopt;
}

// Returns the lowest slot with an in-game bot on the team. The two words serve only the error text
// and do not affect the search.
std::expected<std::uint16_t, std::string> first_bot_on_team(std::span<const GameClient> clients, std::uint8_t team,
                                                            std::string_view team_word, std::string_view command) {
  for (std::size_t slot = 0; slot < clients.size(); ++slot) {
    const GameClient& client = clients[slot];
    if (client.connection_state == GameClient::kInGame && client.bot != nullptr && client.team == team) {
      return static_cast<std::uint16_t>(slot);
    }
  }
  return std::unexpected(fmt::format("{}: no bot on {}", command, team_word));
}

std::vector<std::uint16_t> single_client_list(std::uint16_t slot) { return {slot}; }

// Goes 100 units forward, a to the right and b up from the eye. With the eye at the origin,
// forward (1,0,0), right (0,-1,0), up (0,0,1), a = 2 and b = 3, the point is (100,-2,3).
Vec3 point_ahead(const Vec3& eye, const Vec3& forward, const Vec3& right, const Vec3& up, float a, float b) {
  Vec3 point{};
  for (std::size_t i = 0; i < 3; ++i) point[i] = eye[i] + 100.0f * forward[i] + a * right[i] + b * up[i];
  return point;
}

std::string devline_error_text(std::span<const gsc::CompileError> errors) {
  std::string text = "devline: [";
  for (std::size_t i = 0; i < errors.size(); ++i) {
    if (i > 0) text += ", ";
    text += errors[i].debug_text();
  }
  text += ']';
  return text;
}

std::string devline_error_text(const gsc::ScriptError& load_error) {
  // Doubled braces print as single ones, and {:?} quotes and escapes the message, so a line feed
  // inside it cannot break the line.
  std::string text = fmt::format("devline: ScriptError {{ kind: {}, message: {:?}, trace: [",
                                 load_error.vm_fault ? "VmFault" : "Runtime", load_error.message);
  for (std::size_t i = 0; i < load_error.call_stack.size(); ++i) {
    if (i > 0) text += ", ";
    text += fmt::format("{:?}", load_error.call_stack[i]);
  }
  text += "] }";
  return text;
}

CvarKindInfo cvar_kind_info(const Cvar& cvar) {
  // The middle field is true for an unregistered cvar, or for a declared one whose domain is text;
  // a registered cvar of another kind gives false.
  const bool declared_text = (cvar.flags & CvarFlags::declared) != 0 && cvar.domain.kind == CvarKind::Text;
  return {cvar.domain.kind, !cvar.registered || declared_text, cvar.value};
}

std::string_view negative_index_text() { return "number too small to fit in target type"; }

std::vector<RawFileView> script_file_names(std::span<const RawFileView> map_files,
                                           std::span<const RawFileView> common_files) {
  auto is_script = [](std::string_view name) { return name.size() >= 4 && name.ends_with(".gsc"); };
  std::vector<RawFileView> scripts;
  // Holds views of the names in map_files, which stay valid for the length of this call.
  std::unordered_set<std::string_view> map_names;
  for (const RawFileView& file : map_files) {
    map_names.insert(file.name);
    if (is_script(file.name)) scripts.push_back(file);
  }
  for (const RawFileView& file : common_files) {
    // A map's file hides a common file of the same name. With a.gsc in the map and a.gsc and c.gsc
    // in common, the result is the map's a.gsc, then the common c.gsc.
    if (is_script(file.name) && !map_names.contains(file.name)) scripts.push_back(file);
  }
  return scripts;
}

namespace netsv {

// Keeps the order and any duplicates of its input, so files that hide one another must be sorted
// out beforehand. The results own their text.
std::vector<std::pair<std::string, std::string>> script_sources(std::span<const RawFileView> files) {
  std::vector<std::pair<std::string, std::string>> sources;
  for (const RawFileView& file : files) {
    if (file.name.ends_with(".gsc")) sources.emplace_back(std::string(file.name), util::lossy_utf8(file.bytes));
  }
  return sources;
}

}  // namespace netsv

std::string script_load_text(const gsc::ScriptError& error) { return "script load: " + error.text(); }

void hex_tail(std::span<const std::uint8_t> bytes, std::string& out) {
  constexpr std::string_view kDigits = "0123456789abcdef";
  for (const std::uint8_t byte : bytes) {
    // The high half comes first, so 0x3F is added as "3f". Text already in out is kept.
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0x0F];
  }
}

std::string hex(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  hex_tail(bytes, out);
  return out;
}

namespace game {

// Tries the eight corners of a cube 4 units around the position, never the position itself. The
// lower four come first, starting with (-4,-4,-4) and then (-4,4,-4). An empty test accepts the
// first corner; if all eight are refused there is no result.
std::optional<Vec3> find_free_spot(const Vec3& position, const PositionTest& is_free) {
  constexpr float kOffsets[] = {-4.0f, 4.0f};
  for (const float dz : kOffsets) {
    for (const float dx : kOffsets) {
      for (const float dy : kOffsets) {
        const Vec3 candidate = {position[0] + dx, position[1] + dy, position[2] + dz};
        if (!is_free || is_free(candidate)) return candidate;
      }
    }
  }
  return std::nullopt;
}

}  // namespace game
}  // namespace server
