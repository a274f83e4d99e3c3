/*
 * Turns the type list of an editor key file into a lookup table, then uses that table's types to
 * convert the text of a spawn key into a script value. parse_field_types builds the table once
 * from raw bytes, field_type answers for a key, and spawn_var_value converts under the type it is
 * given. No state is kept between calls. Bad input is never an error: unreadable lines are
 * skipped, unknown keys count as strings and absent vector components are zero.
 */
#include "server/core/entity_string.h"

#include "server/core/cvar.h"
#include "util/ascii.h"
#include "util/utf8.h"

namespace server::game {

namespace {


}  // namespace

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
  // The views below may point into this buffer, so it has to outlive the loop.
  std::string repaired;
  std::string_view rest = util::as_utf8(bytes, repaired);
  FieldTypes types;
  while (!rest.empty()) {
    const std::size_t newline = rest.find('\n');
    std::string_view line = rest.substr(0, newline);
    // npos + 1 wraps to 0, so without the test a last line lacking a newline would be read again
    // forever.
    rest = newline == std::string_view::npos ? std::string_view{} : rest.substr(newline + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = line.substr(0, line.find("//"));

    std::string_view words[2];
    std::size_t count = 0;
    std::size_t i = 0;
    while (count < 2) {
      while (i < line.size() && util::is_ascii_space(line[i])) ++i;
      if (i == line.size()) break;
      const std::size_t start = i;
      while (i < line.size() && !util::is_ascii_space(line[i])) ++i;
      words[count++] = line.substr(start, i - start);
    }
    if (count < 2) continue;
    for (const TypeWord& row : kTypeWords) {
      if (words[0] == row.word) {
        // Assigning instead of inserting lets a later line for the same key win.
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
      // Components the text does not reach keep their zero: "1 2" gives (1, 2, 0).
      float components[3] = {0.0f, 0.0f, 0.0f};
      std::string_view rest = text;
      for (float& component : components) {
        while (!rest.empty() && util::is_ascii_space(rest.front())) rest.remove_prefix(1);
        if (rest.empty()) break;
        std::size_t end = 0;
        while (end < rest.size() && !util::is_ascii_space(rest[end])) ++end;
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

}  // namespace server::game
