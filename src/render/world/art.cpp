/*
 * Turns a map's art script and vision text into one ArtSettings that starts at the defaults. load
 * hands the whole script to read_fog and the vision text line by line to read_vision_line, which
 * looks its key up in a table and lets apply write the field. Both readers lower-case the names
 * they match and send their values through numbers_of. Vision lines are applied in order, so a
 * later line overwrites an earlier one with the same key.
 */
#include "render/world/art.h"

#include <string>
#include <variant>
#include <vector>

#include "render/world/detail/words.h"
#include "util/ascii.h"
#include "util/decimal.h"
#include "util/utf8.h"

namespace art {
namespace {

using render::detail::words_of;

// The numbers among the pieces, in order; pieces that are not numbers drop out.
template <class Pieces>
std::vector<float> numbers_of(const Pieces& pieces) {
  std::vector<float> numbers;
  for (const std::string_view piece : pieces) {
    if (const auto number = util::parse_float(util::trim_unicode(piece))) numbers.push_back(*number);
  }
  return numbers;
}

void read_fog(std::string_view script, ArtSettings& out) {
  const std::string folded = util::to_lower(script);
  // Searching from the end picks the last call; if that one is malformed, no earlier call is
  // tried.
  const std::size_t call = folded.rfind("setexpfog");
  if (call == std::string::npos) return;
  const std::size_t open = folded.find('(', call);
  if (open == std::string::npos) return;
  const std::size_t close = folded.find(')', open);
  if (close == std::string::npos) return;
  std::vector<std::string_view> pieces;
  std::string_view arguments = std::string_view(folded).substr(open + 1, close - open - 1);
  for (std::size_t comma; (comma = arguments.find(',')) != std::string_view::npos;) {
    pieces.push_back(arguments.substr(0, comma));
    arguments.remove_prefix(comma + 1);
  }
  // The last argument has no comma after it, so the loop leaves it over.
  pieces.push_back(arguments);
  const std::vector<float> numbers = numbers_of(pieces);
  // Positions count after variables have dropped out: (start, 100, 200, 0.1, 0.2, 0.3) gives start
  // 100 and half distance 200. The negated test also refuses a NaN, and numbers past the fifth are
  // ignored.
  if (numbers.size() < 5 || !(numbers[1] > 0)) return;
  out.fog_enabled = true;
  out.fog_start = numbers[0];
  out.fog_half_distance = numbers[1];
  out.fog_colour = {numbers[2], numbers[3], numbers[4]};
}

// The one table of vision keys: a switch (first number non-zero), a number, or a tint (three numbers).
using Setting = std::variant<bool Vision::*, float Vision::*, std::array<float, 3> Vision::*>;
struct VisionKey {
  std::string_view key;
  Setting setting;
};
// Keys are compared with a lower-cased word, so a key with a capital here would not match.
constexpr VisionKey kVisionKeys[] = {
    {"r_glow", &Vision::glow_enabled},
    {"r_glowradius0", &Vision::glow_radius},
    {"r_glowbloomcutoff", &Vision::bloom_cutoff},
    {"r_glowbloomdesaturation", &Vision::bloom_desaturation},
    {"r_glowbloomintensity0", &Vision::bloom_intensity},
    {"r_glowskybleedintensity0", &Vision::sky_bleed_intensity},
    {"r_filmenable", &Vision::film_enabled},
    {"r_filminvert", &Vision::film_invert},
    {"r_filmcontrast", &Vision::film_contrast},
    {"r_filmbrightness", &Vision::film_brightness},
    {"r_filmdesaturation", &Vision::film_desaturation},
    {"r_filmlighttint", &Vision::film_light_tint},
    {"r_filmdarktint", &Vision::film_dark_tint},
};

// The numbers must not be empty, since the first is read unchecked; a tint with fewer than three
// changes nothing.
void apply(const Setting& setting, const std::vector<float>& numbers, Vision& out) {
  if (const auto* flag = std::get_if<bool Vision::*>(&setting)) {
    out.**flag = numbers[0] != 0;
  } else if (const auto* value = std::get_if<float Vision::*>(&setting)) {
    out.**value = numbers[0];
  } else if (numbers.size() >= 3) {
    out.*std::get<std::array<float, 3> Vision::*>(setting) = {numbers[0], numbers[1], numbers[2]};
  }
}

void read_vision_line(std::string_view line, Vision& out) {
  const std::vector<std::string_view> words = words_of(line);
  if (words.size() < 2) return;
  const std::string key = util::to_lower(words[0]);
  // The value runs from the second word to the end of the line, which keeps a tint's three numbers
  // together. The subtraction holds because the words are views into the line.
  std::string_view value = util::trim_unicode(line.substr(static_cast<std::size_t>(words[1].data() - line.data())));
  while (value.starts_with('"')) value.remove_prefix(1);
  while (value.ends_with('"')) value.remove_suffix(1);
  const std::vector<float> numbers = numbers_of(words_of(value));
  if (numbers.empty()) return;
  for (const VisionKey& row : kVisionKeys) {
    if (row.key == key) apply(row.setting, numbers, out);
  }
}

}  // namespace

ArtSettings load(std::optional<std::string_view> art_script, std::optional<std::string_view> vision) {
  ArtSettings out;
  if (art_script) read_fog(*art_script, out);
  if (vision) {
    std::string_view text = *vision;
    while (!text.empty()) {
      const std::size_t end = text.find('\n');
      // Without a further newline, end is npos and substr takes the rest as the last line.
      std::string_view line = text.substr(0, end);
      if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
      read_vision_line(line, out.vision);
      if (end == std::string_view::npos) break;
      text.remove_prefix(end + 1);
    }
  }
  return out;
}

}  // namespace art
