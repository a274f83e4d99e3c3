#include "content/entity_string.h"

#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "assets/zone/clipmap.h"

#include "util/ascii.h"
#include "util/escape.h"
#include "util/utf8.h"

namespace content {
namespace {

// The length of the white-space character at the start of `text`, or 0.
std::size_t white_space_length(std::string_view text) {
  const unsigned char c = static_cast<unsigned char>(text.front());
  if (c < 0x80) return util::is_ascii_space(static_cast<char>(c)) ? 1 : 0;
  const util::Utf8Char decoded = util::decode_one(text);
  return util::is_white_space(decoded.code) ? decoded.length : 0;
}

// The token as an error message shows it: in double quotes, with quotes, backslashes and control
// characters escaped, so a damaged entity string cannot break the line it is reported on.
std::string quoted(std::string_view token) {
  std::string out = "\"";
  util::append_escaped(out, token);
  out += '"';
  return out;
}

bool is_spawn_class(std::string_view lowered) {
  return lowered.starts_with("mp_") && (lowered.find("spawn") != std::string_view::npos || lowered == "mp_global_intermission");
}

// Three whitespace-separated finite floats and nothing else.
std::optional<sim::Vec3> parse_origin(std::string_view text) {
  const std::string owned(text);
  const char* at = owned.c_str();
  sim::Vec3 v{};
  for (float& f : v) {
    char* end = nullptr;
    f = std::strtof(at, &end);
    if (end == at || !std::isfinite(f)) return std::nullopt;
    at = end;
  }
  while (*at == ' ' || *at == '\t' || *at == '\n' || *at == '\r') ++at;
  if (*at != '\0') return std::nullopt;
  return v;
}

}  // namespace

std::optional<std::string_view> next_entity_token(std::string_view& cursor) {
  std::string_view rest = cursor;
  while (!rest.empty()) {
    const std::size_t skip = white_space_length(rest);
    if (skip == 0) break;
    rest.remove_prefix(skip);
  }
  if (rest.empty()) return std::nullopt;
  if (rest.front() == '"') {
    const std::size_t close = rest.find('"', 1);
    if (close == std::string_view::npos) return std::nullopt;
    cursor = rest.substr(close + 1);
    return rest.substr(1, close - 1);
  }
  // The first byte is neither white space nor a quote, so a token is at least one byte long.
  std::size_t end = 1;
  while (end < rest.size()) {
    const char c = rest[end];
    if (c == '"' || c == '\0' || white_space_length(rest.substr(end)) != 0) break;
    ++end;
  }
  cursor = rest.substr(end);
  return rest.substr(0, end);
}

std::expected<SpawnVars, std::string> parse_entity_string(std::string_view bytes) {
  std::string repaired;
  std::string_view cursor = util::as_utf8(bytes, repaired);
  SpawnVars entities;
  while (const std::optional<std::string_view> open = next_entity_token(cursor)) {
    if (*open != "{") return std::unexpected(fmt::format("expected {{ in entity string, found {}", quoted(*open)));
    SpawnPairs pairs;
    for (;;) {
      const std::optional<std::string_view> key = next_entity_token(cursor);
      if (!key) return std::unexpected(std::string("entity string ends inside an entity"));
      if (*key == "}") break;
      const std::optional<std::string_view> value = next_entity_token(cursor);
      if (!value) return std::unexpected(std::string("entity string ends after a key"));
      pairs.emplace_back(std::string(*key), std::string(*value));
    }
    entities.push_back(std::move(pairs));
  }
  return entities;
}

std::optional<std::string_view> spawn_var(const SpawnPairs& pairs, std::string_view key) {
  for (const auto& [k, v] : pairs) {
    if (util::iequals(k, key)) return v;
  }
  return std::nullopt;
}

std::vector<SpawnPoint> collect_spawn_points(std::string_view entity_string) {
  std::vector<SpawnPoint> points;
  const auto entities = parse_entity_string(entity_string);
  if (!entities) return points;
  for (const SpawnPairs& pairs : *entities) {
    const auto classname = spawn_var(pairs, "classname");
    const auto origin_text = spawn_var(pairs, "origin");
    if (!classname || !origin_text) continue;
    std::string lowered = util::to_lower(*classname);
    if (!is_spawn_class(lowered)) continue;
    const std::optional<sim::Vec3> origin = parse_origin(*origin_text);
    if (!origin) continue;
    points.push_back({std::move(lowered), *origin});
  }
  return points;
}

std::optional<std::string_view> map_entity_text(const assets::zone::Clipmap& clip_map) {
  if (!clip_map.map_ents) return std::nullopt;
  const std::vector<std::uint8_t>& bytes = clip_map.map_ents->entity_string;
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // The zone keeps the text's terminating NUL; nothing after it belongs to the text.
  return text.substr(0, text.find('\0'));
}

}  // namespace content
