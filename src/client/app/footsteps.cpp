/*
 * Reads two sound dvars on top of the default settings, and only while cheats are on; missing or
 * unparsable text leaves a default as it is.
 */
#include "client/app/footsteps.h"

#include <algorithm>
#include <optional>

#include "util/decimal.h"
#include "util/utf8.h"

namespace sound {

CheatSoundSettings read_cheat_dvars(const display::Dvars& dvars) {
  CheatSoundSettings settings;
  if (!display::cheats_on(dvars)) return settings;
  const auto read = [&](std::string_view name) -> std::optional<std::int64_t> {
    const auto text = dvars.text(name);
    if (!text) return std::nullopt;
    return util::parse_decimal<std::int64_t>(util::trim_unicode(*text));
  };
  // Clamped while still signed, so -5 becomes 0 and does not wrap to a huge unsigned value.
  if (const auto fade = read("snd_slaveFadeTime")) settings.slave_fade_ms = static_cast<std::uint32_t>(std::clamp<std::int64_t>(*fade, 0, 5000));
  if (const auto reverb = read("snd_enableReverb")) settings.reverb = *reverb != 0;
  return settings;
}

}  // namespace sound
