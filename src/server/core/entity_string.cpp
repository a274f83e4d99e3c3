#include "server/core/entity_string.h"

#include <fmt/format.h>

#include "server/core/cvar.h"
#include "util/ascii.h"
#include "util/escape.h"
#include "util/utf8.h"

namespace server::game {

namespace {

// The text as UTF-8: valid bytes are used as they are, anything else through a repaired copy.
std::string_view as_utf8(std::string_view bytes, std::string& repaired) {
  if (util::is_valid_utf8(bytes)) return bytes;
  repaired = util::lossy_utf8(bytes);
  return repaired;
}

constexpr bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The length of the white-space character at the start of `text`, or 0.
std::size_t white_space_length(std::string_view text) {
  const unsigned char c = static_cast<unsigned char>(text.front());
  if (c < 0x80) return is_ascii_space(static_cast<char>(c)) ? 1 : 0;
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
  std::string_view cursor = as_utf8(bytes, repaired);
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

FieldTypes parse_field_types(std::string_view bytes) {
  struct TypeWord {
    std::string_view word;
    SpawnFieldType type;
  };
  static constexpr TypeWord kTypeWords[] = {
      {"int", SpawnFieldType::Int},
      {"float", SpawnFieldType::Float},
      {"string", SpawnFieldType::String},
      {"vector", SpawnFieldType::Vector},
  };
  std::string repaired;
  std::string_view rest = as_utf8(bytes, repaired);
  FieldTypes types;
  while (!rest.empty()) {
    const std::size_t newline = rest.find('\n');
    std::string_view line = rest.substr(0, newline);
    rest = newline == std::string_view::npos ? std::string_view{} : rest.substr(newline + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = line.substr(0, line.find("//"));

    std::string_view words[2];
    std::size_t count = 0;
    std::size_t i = 0;
    while (count < 2) {
      while (i < line.size() && is_ascii_space(line[i])) ++i;
      if (i == line.size()) break;
      const std::size_t start = i;
      while (i < line.size() && !is_ascii_space(line[i])) ++i;
      words[count++] = line.substr(start, i - start);
    }
    if (count < 2) continue;
    for (const TypeWord& row : kTypeWords) {
      if (words[0] == row.word) {
        types.insert_or_assign(util::to_lower(words[1]), row.type);
        break;
      }
    }
  }
  return types;
}

SpawnFieldType field_type(const FieldTypes& types, std::string_view key) {
  const auto found = types.find(key);
  return found == types.end() ? SpawnFieldType::String : found->second;
}

gsc::Value spawn_var_value(SpawnFieldType type, std::string_view text) {
  switch (type) {
    case SpawnFieldType::Int:
      return gsc::Value::make_int(cvar::parse_int(text));
    case SpawnFieldType::Float:
      return gsc::Value::make_float(cvar::parse_float(text));
    case SpawnFieldType::Vector: {
      float components[3] = {0.0f, 0.0f, 0.0f};
      std::string_view rest = text;
      for (float& component : components) {
        while (!rest.empty() && is_ascii_space(rest.front())) rest.remove_prefix(1);
        if (rest.empty()) break;
        std::size_t end = 0;
        while (end < rest.size() && !is_ascii_space(rest[end])) ++end;
        component = cvar::parse_float(rest.substr(0, end));
        rest.remove_prefix(end);
      }
      return gsc::Value::make_vector(components[0], components[1], components[2]);
    }
    case SpawnFieldType::String:
      break;
  }
  return gsc::value::new_string(text);
}

std::optional<std::string_view> spawn_var(const SpawnPairs& pairs, std::string_view key) {
  for (const auto& [k, v] : pairs) {
    if (util::iequals(k, key)) return v;
  }
  return std::nullopt;
}

}  // namespace server::game
