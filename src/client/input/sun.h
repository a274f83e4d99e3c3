// Sun files: the 21 dvars of the sun's sprite, flare, blinding and glare saved as `sun/{name}.sun` in the
// config folder, one `name "value"` line each, so that a tuned sun can be loaded again. Loading looks in
// the config folder first, then in the install. The app's r_savesun and r_loadsun print the outcome.
//
//   if (auto saved = input::save_sun(state, "dusk"); !saved) report(saved.error());
//   if (auto loaded = input::load_sun(state, "dusk")) print(loaded->messages);
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "client/input/config.h"
#include "client/input/state.h"

namespace input {

// The sun dvars in file order.
extern const std::array<std::string_view, 21> kSunDvars;

inline constexpr std::size_t kSunTextLimit = 8192;  // bytes; a text this long or longer is not written

enum class SunErrorKind : std::uint8_t { NoConfigFolder, TextTooLong, RefusedPath, WriteFailure };
struct SunError {
  SunErrorKind kind;
  std::string detail;  // the refused path, or the write's error
  bool operator==(const SunError&) const = default;
};

// The sun file's text from the current values.
std::string sun_text(const DvarTable& table);
// Writes the sun file; the path written.
std::expected<std::filesystem::path, SunError> save_sun(const InputState& state, std::string_view name);
// Sets the sun dvars from the sun file; none when no readable file of that name is found.
std::optional<config::RequiredDvars> load_sun(InputState& state, std::string_view name);

}  // namespace input
