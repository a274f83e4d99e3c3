/*
 * Builds the localization key for a key name and splits one comma-separated line into trimmed
 * fields; the two functions share no state.
 */
#include "client/hud/fill.h"

#include "util/ascii.h"
#include "util/utf8.h"

namespace hud::fill {

std::string key_label(std::string_view name) {
  std::string upper(name);
  for (char& c : upper) c = util::to_upper(c);
  // Counts characters, not bytes: a two-byte "é" is still one character and gets no prefix. An
  // empty name is not one, so it gives a bare "KEY_".
  const bool one_character = !name.empty() && util::decode_one(name).length == name.size();
  if (one_character || name.starts_with("pad_")) return upper;
  return "KEY_" + upper;
}

std::vector<std::string> split_csv_line(std::string_view line) {
  // Quotes and commas are ASCII, so walking bytes of the repaired text walks its characters.
  std::string repaired;
  const std::string_view text = util::as_utf8(line, repaired);
  // One empty field to begin with keeps back() valid and gives an empty line its single field.
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '"' && !quoted) {
      quoted = true;
    } else if (c == '"') {
      if (at + 1 < text.size() && text[at + 1] == '"') {
        fields.back() += '"';
        ++at;
      } else {
        quoted = false;
      }
    } else if (c == ',' && !quoted) {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  // Trimming comes after the quotes are dropped, so spaces that stood inside them go too.
  for (std::string& field : fields) field = std::string(util::trim_unicode(field));
  return fields;
}

}  // namespace hud::fill
