/*
 * Turns the text held by a Dvars table into switches, vectors, coordinates and colours. Nothing is
 * cached, so a changed dvar counts from the next call. The two readers in cvar share one word
 * walker and settle bad words one at a time, while read_vec3_dvar runs its own loop because one
 * bad word rejects the whole value.
 */
#include "client/display/dvars.h"

#include <algorithm>
#include <cmath>

#include "util/ascii.h"
#include "util/decimal.h"
#include "util/utf8.h"

namespace display {
namespace {

// Walks the first three blank-separated words; `take` gets each word's number, none when it is no finite float.
template <class Take>
void each_of_three_words(std::string_view text, Take take) {
  // Runs three times even when the text ends early: the word is then empty and reads as no number,
  // so "-7" hands over -7, none, none.
  for (std::size_t i = 0; i < 3; ++i) {
    while (!text.empty() && util::is_ascii_space(text.front())) text.remove_prefix(1);
    std::size_t end = 0;
    while (end < text.size() && !util::is_ascii_space(text[end])) ++end;
    const auto value = util::parse_float(text.substr(0, end));
    take(i, value && std::isfinite(*value) ? value : std::nullopt);
    text.remove_prefix(end);
  }
}

}  // namespace

bool switch_on(const Dvars& dvars, std::string_view name) {
  const auto text = dvars.text(name);
  return !text || util::trim_unicode(*text) != "0";
}

bool number_set(const Dvars& dvars, std::string_view name) { return dvars.number(name, 0.0f) != 0.0f; }

bool cheats_on(const Dvars& dvars) { return number_set(dvars, "sv_cheats"); }

std::optional<std::array<float, 3>> read_vec3_dvar(const Dvars& dvars, std::string_view name) {
  const auto text = dvars.text(name);
  if (!text) return std::nullopt;
  std::array<float, 3> out{};
  std::size_t count = 0;
  std::string_view rest = *text;
  while (true) {
    while (!rest.empty() && util::is_ascii_space(rest.front())) rest.remove_prefix(1);
    if (rest.empty()) break;
    std::size_t end = 0;
    while (end < rest.size() && !util::is_ascii_space(rest[end])) ++end;
    const auto value = util::parse_float(rest.substr(0, end));
    // "1 x 3" gives none here, but "1 2 3 x" succeeds because the loop ends before the fourth
    // word.
    if (!value || !std::isfinite(*value)) return std::nullopt;
    out[count++] = *value;
    // Words after the third are not read: the colour dvars carry an alpha after their three components.
    if (count == out.size()) break;
    rest.remove_prefix(end);
  }
  if (count != out.size()) return std::nullopt;
  return out;
}

std::optional<std::int32_t> dvar_coordinate(const Dvars& dvars, std::string_view name) {
  const auto text = dvars.text(name);
  if (!text) return std::nullopt;
  const auto value = util::parse_decimal<std::int32_t>(util::trim_unicode(*text));
  // Parsing comes before the clamp: "5000" becomes 4096, while "2147483648" does not fit and gives
  // none.
  if (!value) return std::nullopt;
  return std::clamp<std::int32_t>(*value, -4096, 4096);
}

float hold(float value, float lo, float hi) {
  // NaN fails every comparison, so std::clamp would hand it back unchanged.
  if (std::isnan(value)) return lo;
  return std::clamp(value, lo, hi);
}

namespace cvar {

std::array<float, 3> read_vec3(const Dvars& dvars, std::string_view name, std::array<float, 3> defaults) {
  const auto text = dvars.text(name);
  if (!text) return defaults;
  // `defaults` is this function's own copy, so overwriting it builds the result.
  each_of_three_words(*text, [&](std::size_t i, std::optional<float> value) {
    if (value) defaults[i] = *value;
  });
  return defaults;
}

std::array<float, 3> read_colour(const Dvars& dvars, std::string_view name) {
  std::array<float, 3> out{};
  const auto text = dvars.text(name);
  if (!text) return out;
  each_of_three_words(*text, [&](std::size_t i, std::optional<float> value) {
    // The walker has already dropped infinities, so "inf" becomes 0 here and not 1.
    out[i] = value ? std::clamp(*value, 0.0f, 1.0f) : 0.0f;
  });
  return out;
}

}  // namespace cvar
}  // namespace display
