/*
 * Answers yes-or-no and pick-one questions over JSON and file lists without keeping state. JSON of
 * an unexpected shape is not an error here: a wrong container gives an empty or negative answer,
 * and a wrong element is passed over or stands as null. The small readers at the top settle what
 * counts as a true or false member, a blank and a decimal number, and the public checks build on
 * them. The map choice has two layers, one that reads sizes from disk and one that compares them.
 */
#include "harness/stages/checks/world_checks.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "net/entity_kinds.h"
#include "util/ascii.h"

namespace harness {
namespace {

// The result is a view into `text` and lives no longer than it. For "  OPTIONS " the first kept
// index is 2 and the last 8, so the length is 8 - 2 + 1 = 7.
std::string_view trim(std::string_view text) {
  constexpr std::string_view kBlank = " \t\n\r\f\v";
  const auto first = text.find_first_not_of(kBlank);
  // Text that is empty or all blanks has no first index to cut from.
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlank) - first + 1);
}

// Not the opposite of is_false: for a member that is missing or no boolean, both answer false.
bool is_true(const nlohmann::json& object, std::string_view key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_boolean() && it->get<bool>();
}

bool is_false(const nlohmann::json& object, std::string_view key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_boolean() && !it->get<bool>();
}

// Only a sign and decimal digits: std::from_chars alone would take a leading "-" but not "+".
std::optional<std::int64_t> decimal(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  // A lone sign ends here, so `text` is known to hold a character when its front is read below.
  if (digits.empty()) return std::nullopt;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // "+7" goes on as "7", while "-2" keeps its sign for from_chars to read.
  if (text.front() == '+') text.remove_prefix(1);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A number too big for 64 bits, such as 99999999999999999999, sets the error and is refused
  // rather than clipped.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::array<std::string, 5> client_garage::control_paths(const std::array<std::string_view, 5>& names) {
  std::array<std::string, 5> paths;
  for (std::size_t i = 0; i < names.size(); ++i) paths[i] = fmt::format("control/{}", names[i]);
  return paths;
}

nlohmann::json client_garage::entity_numbers(const nlohmann::json& entities) {
  nlohmann::json numbers = nlohmann::json::array();
  if (!entities.is_array()) return numbers;
  for (const nlohmann::json& entity : entities) {
    const auto it = entity.is_object() ? entity.find("number") : entity.end();
    // An element without a number still adds a null, so index i of the result belongs to element i
    // of the input.
    numbers.push_back(entity.is_object() && it != entity.end() ? *it : nlohmann::json());
  }
  return numbers;
}

bool client_garage::model_at_spot(const nlohmann::json& entity, double radius) {
  if (!entity.is_object()) return false;
  const auto kind = entity.find("kind");
  const auto origin = entity.find("origin");
  constexpr std::string_view kModelKind = net::entity_type::kind_name(net::entity_type::kScriptModel);
  if (kind == entity.end() || !kind->is_string() || kind->get_ref<const std::string&>() != kModelKind) return false;
  if (origin == entity.end() || !origin->is_array() || origin->size() < 2) return false;
  // get<double>() throws on a text, so a coordinate such as "58" has to be turned away first.
  if (!(*origin)[0].is_number() || !(*origin)[1].is_number()) return false;
  const double x = (*origin)[0].get<double>();
  const double y = (*origin)[1].get<double>();
  // The bound is strict and the height plays no part: x = 59 on the spot's own y is exactly 1 away
  // and fails a radius of 1.
  return std::hypot(x - kSpotX, y - kSpotY) < radius;
}

std::optional<nlohmann::json> client_garage::first_spot_model(const nlohmann::json& entities) {
  if (!entities.is_array()) return std::nullopt;
  for (const nlohmann::json& entity : entities) {
    if (entity.is_object() && !is_true(entity, "actor") && model_at_spot(entity, 1.0)) return entity;
  }
  return std::nullopt;
}

bool client_frontend::row_missing(const nlohmann::json& items, std::string_view name) {
  // Something that is no list shows no row, so the row counts as missing.
  if (!items.is_array()) return true;
  for (const nlohmann::json& item : items) {
    // An item without "decoration" fails is_false and is skipped, so it cannot prove that the row
    // is there.
    if (!item.is_object() || !is_true(item, "visible") || !is_false(item, "decoration")) continue;
    const auto text = item.find("text");
    if (text == item.end() || !text->is_string()) continue;
    // Only the item's text is trimmed; a `name` with blanks around it matches nothing.
    if (util::iequals(trim(text->get_ref<const std::string&>()), name)) return false;
  }
  return true;
}

std::optional<std::set<std::int64_t>> web_match::integer_set(const nlohmann::json& value) {
  std::set<std::int64_t> out;
  if (value.is_array()) {
    for (const nlohmann::json& element : value) {
      // The reader keeps a number written with a fraction or an exponent as a float, and a positive
      // integer as an unsigned one.
      if (element.is_number_unsigned()) {
        const auto n = element.get<std::uint64_t>();
        // 9223372036854775808 is one past the signed maximum and would turn negative in the cast,
        // so it is left out.
        if (n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
          out.insert(static_cast<std::int64_t>(n));
        }
      } else if (element.is_number_integer()) {
        // Signed numbers such as -7 arrive here. Floats such as 2.5 and 4.0 match neither branch
        // and drop out.
        out.insert(element.get<std::int64_t>());
      }
    }
    return out;
  }
  if (value.is_object()) {
    for (const auto& [key, member] : value.items()) {
      // The member's value is ignored, and names that differ only in spelling, such as "7" and
      // "+7", become one entry.
      if (const auto n = decimal(key)) out.insert(*n);
    }
    return out;
  }
  return std::nullopt;
}

client_load::MapChoice client_load::largest_map(std::span<const std::filesystem::path> paths, MapChoice initial) {
  std::vector<std::pair<std::filesystem::path, std::uintmax_t>> sized;
  sized.reserve(paths.size());
  for (const std::filesystem::path& path : paths) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    // On failure file_size returns the largest uintmax_t, which would win every comparison, so 0
    // takes its place.
    sized.emplace_back(path, error ? 0 : size);
  }
  return largest_sized_map(sized, std::move(initial));
}

client_load::MapChoice client_load::largest_sized_map(
    std::span<const std::pair<std::filesystem::path, std::uintmax_t>> sized, MapChoice initial) {
  // `initial` competes like a file: it is the answer for an empty list and stays when nothing
  // matches or beats it.
  MapChoice best = std::move(initial);
  for (const auto& [path, size] : sized) {
    std::string stem = path.stem().string();
    if (!stem.starts_with("mp_") || stem.ends_with("_load")) continue;
    MapChoice candidate{static_cast<std::uint64_t>(size), std::move(stem)};
    // With 100-byte files "mp_a" and "mp_b", the second wins in either order: coming later its
    // name is greater, coming first it is not replaced.
    if (candidate.size > best.size || (candidate.size == best.size && candidate.name >= best.name)) {
      best = std::move(candidate);
    }
  }
  return best;
}

}  // namespace harness
