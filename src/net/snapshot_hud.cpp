/*
 * Codes the HUD elements and objectives of a snapshot as differences from a base, and works out
 * how far a HUD element's fade, move or size change has come at a given time. Elements form a
 * sorted list of varying length and go through the shared list coder, while objectives are a fixed
 * array that needs just one changed bit per slot. The time functions all rest on one clamped
 * fraction.
 */
#include "net/snapshot_hud.h"

#include <algorithm>
#include <cmath>

#include "net/detail/sorted_list.h"
#include "net/field_tables.h"

namespace net::snapshot {
namespace {

// Writer and reader must share this default: an element the base lacks is coded against it.
constexpr HudElemState kDefaultElem{};

// (time - start) / length within 0 to 1, and 1 when there is no length. The difference is taken in 64 bits:
// start and time are any two 32-bit times.
double progress(std::int32_t time, std::int32_t start, std::int32_t length) {
  // Zero and negative lengths count as finished, which also keeps the division below from a zero
  // divisor.
  if (length < 1) return 1.0;
  const double f = static_cast<double>(std::int64_t{time} - start) / length;
  return std::clamp(f, 0.0, 1.0);
}

}  // namespace

void write_hud_elems(BitWriter& writer, std::span<const HudElemState> base, std::span<const HudElemState> next) {
  detail::write_sorted_list(writer, field::hud_elem_fields(), kDefaultElem, kHudElemLimit, base, next);
}

std::optional<std::vector<HudElemState>> read_hud_elems(BitReader& reader, std::span<const HudElemState> base) {
  return detail::read_sorted_list(reader, field::hud_elem_fields(), kDefaultElem, kHudElemLimit, base, 0);
}

void write_objectives(BitWriter& writer, const Objectives& base, const Objectives& next) {
  const auto& table = field::objective_fields();
  for (std::size_t i = 0; i < kObjectiveCount; ++i) {
    // Asks the field table, not ==, so a change too small for the wire counts as none.
    const bool changed = field::changed_count(table, base[i], next[i]) != 0;
    bits::write_bit(writer, changed);
    if (changed) field::write_delta(writer, table, base[i], next[i]);
  }
}

bool read_objectives(BitReader& reader, Objectives& objectives) {
  const auto& table = field::objective_fields();
  for (auto& objective : objectives) {
    const auto changed = bits::read_bit(reader);
    if (!changed) return false;
    // A clear bit leaves the base's objective as it is.
    if (*changed && !field::read_delta(reader, table, objective)) return false;
  }
  return true;
}

std::uint32_t hud_color_at(const HudElemState& element, std::int32_t time) {
  const double f = progress(time, element.fade_start_time, element.fade_time);
  std::uint32_t out = 0;
  // Each byte is blended on its own, in double since `to` may be below `from`. Halfway from 0 to
  // 255 is 127.5, which rounds to 128.
  for (int shift = 0; shift < 32; shift += 8) {
    const double from = (element.from_color >> shift) & 0xFF;
    const double to = (element.color >> shift) & 0xFF;
    const double channel = std::clamp(std::round(from + f * (to - from)), 0.0, 255.0);
    out |= static_cast<std::uint32_t>(channel) << shift;
  }
  return out;
}

float hud_timer_progress(const HudElemState& element, std::int32_t time) {
  return static_cast<float>(progress(time, element.move_start_time, element.move_time));
}

float hud_timer_progress_b(const HudElemState& element, std::int32_t time) {
  return static_cast<float>(progress(time, element.scale_start_time, element.scale_time));
}

}  // namespace net::snapshot
