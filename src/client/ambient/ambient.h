// A map's ambient effects (smoke, fire, dust) and ambient loop sounds. The game places them in two level
// scripts: the effect mapping "maps/mp/<map>_fx.gsc" names each effect key with loadfx, and the createfx
// file "maps/createfx/<map>_fx.gsc" places one-shot effects and loop sounds. The client runs neither script:
// a line and pattern reader takes what it needs from both texts, every placed effect is spawned once, and
// the loop sounds go back to the caller, whose sound state keeps them playing. Nothing here stops a map: a
// broken line or entry is one warning at "orvik::ambient" and is skipped. Main thread. Client only.
//
//   ambient::AmbientEffects fx = ambient::load_map_effects(content, effects.system);
//   each frame:  sound::sync_static_loops(sound, fx.loop_sounds);
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "content/registry.h"
#include "fx/system.h"

namespace ambient {

inline constexpr std::string_view kTarget = "orvik::ambient";
// MAX_CLIENT_ENT_SOUNDS: the loop sounds kept of one map.
inline constexpr std::size_t kMaxLoopSounds = 128;

struct AmbientPlacement {
  std::string effect;  // the effect path the mapping gives
  std::array<float, 3> origin{};
  fx::Axes axes = fx::kWorldAxes;  // forward, left, up
  fx::Handle handle = 0;           // 0 when the spawn failed
  std::int32_t delay_ms = 0;
};

struct AmbientSound {
  std::array<float, 3> origin{};
  std::string alias{};
  bool operator==(const AmbientSound&) const = default;
};

struct AmbientEffects {
  std::vector<AmbientPlacement> placements;  // in file order
  std::vector<AmbientSound> loop_sounds;     // in file order, at most kMaxLoopSounds
  std::map<std::string, std::uint64_t, std::less<>> spawn_counts;  // by effect path
  std::map<std::string, std::uint64_t, std::less<>> play_counts;   // 0 for every effect spawned once
};

enum class EntryKind : std::uint8_t { OneShot, LoopSound };

// One createfx entry: the text from just after its marker to the next marker or the end.
struct CreatefxEntry {
  EntryKind kind = EntryKind::OneShot;
  std::string_view text;
};

// Reads both scripts of the registry's map and spawns the placed effects into `system`, each at its delay
// after the system's current time. Without a map name: an empty result, nothing logged.
AmbientEffects load_map_effects(const content::ContentRegistry& content, fx::FxSystem& system);

// The text's entries in order; text before the first marker is ignored.
std::vector<CreatefxEntry> split_createfx(std::string_view text);
// After the quoted key, the three comma-separated floats between the next "(" and the ")" after it; any
// other count, or a piece that is no number, gives none.
std::optional<std::array<float, 3>> parse_vector(std::string_view entry, std::string_view quoted_key);
// The text between the first two double quotes; none without a second one.
std::optional<std::string_view> first_quoted(std::string_view text);

}  // namespace ambient
