// The HUD-element and objective sections of a snapshot, and the two evaluations of a HUD element over
// time that drawing and the fade builtin share. Element lists are sorted by `number`, ascending, without
// duplicates; a reader produces such a list or nothing.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "net/bits.h"
#include "net/hud_elem.h"

namespace net::snapshot {

inline constexpr std::uint32_t kHudElemLimit = 1024;

void write_hud_elems(BitWriter& writer, std::span<const HudElemState> base, std::span<const HudElemState> next);
std::optional<std::vector<HudElemState>> read_hud_elems(BitReader& reader, std::span<const HudElemState> base);

void write_objectives(BitWriter& writer, const Objectives& base, const Objectives& next);
// `objectives` holds the base frame's objectives; on failure it is partly updated and must be dropped.
[[nodiscard]] bool read_objectives(BitReader& reader, Objectives& objectives);

// The colour at a time, bytes red, green, blue, alpha, lowest first.
std::uint32_t hud_color_at(const HudElemState& element, std::int32_t time);
// Progress of the current move, and of the current size change, from 0 to 1.
float hud_timer_progress(const HudElemState& element, std::int32_t time);
float hud_timer_progress_b(const HudElemState& element, std::int32_t time);

}  // namespace net::snapshot
