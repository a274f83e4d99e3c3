#include "net/snapshot_hud.h"

#include <algorithm>
#include <cmath>

#include "net/field_tables.h"
#include "util/check.h"

namespace net::snapshot {
namespace {

constexpr HudElemState kDefaultElem{};

void write_entry(BitWriter& writer, std::uint32_t& next_number, std::uint32_t number) {
  ORVIK_CHECK(number >= next_number && number < kHudElemLimit, "HUD element lists are sorted, unique and below 1024");
  bits::write_varint(writer, number - next_number + 1);
  next_number = number + 1;
}

// (time - start) / length within 0 to 1, and 1 when there is no length. The difference is taken in 64 bits:
// start and time are any two 32-bit times.
double progress(std::int32_t time, std::int32_t start, std::int32_t length) {
  if (length < 1) return 1.0;
  const double f = static_cast<double>(std::int64_t{time} - start) / length;
  return std::clamp(f, 0.0, 1.0);
}

}  // namespace

void write_hud_elems(BitWriter& writer, std::span<const HudElemState> base, std::span<const HudElemState> next) {
  const auto& table = field::hud_elem_fields();
  std::uint32_t next_number = 0;
  std::size_t b = 0;
  std::size_t n = 0;
  while (b < base.size() || n < next.size()) {
    if (n == next.size() || (b < base.size() && base[b].number < next[n].number)) {
      write_entry(writer, next_number, base[b].number);
      bits::write_bit(writer, true);
      ++b;
    } else if (b == base.size() || next[n].number < base[b].number) {
      write_entry(writer, next_number, next[n].number);
      bits::write_bit(writer, false);
      field::write_delta(writer, table, kDefaultElem, next[n]);
      ++n;
    } else {
      if (field::changed_count(table, base[b], next[n]) != 0) {
        write_entry(writer, next_number, next[n].number);
        bits::write_bit(writer, false);
        field::write_delta(writer, table, base[b], next[n]);
      }
      ++b;
      ++n;
    }
  }
  bits::write_varint(writer, 0);
}

std::optional<std::vector<HudElemState>> read_hud_elems(BitReader& reader, std::span<const HudElemState> base) {
  const auto& table = field::hud_elem_fields();
  std::vector<HudElemState> out;
  out.reserve(base.size());
  std::uint64_t next_number = 0;
  std::size_t b = 0;
  for (;;) {
    const auto step = bits::read_varint(reader);
    if (!step) return std::nullopt;
    if (*step == 0) break;
    const std::uint64_t number = next_number + *step - 1;
    if (number >= kHudElemLimit) return std::nullopt;
    next_number = number + 1;
    while (b < base.size() && base[b].number < number) out.push_back(base[b++]);
    HudElemState element = kDefaultElem;
    if (b < base.size() && base[b].number == number) element = base[b++];
    const auto removed = bits::read_bit(reader);
    if (!removed) return std::nullopt;
    if (*removed) continue;
    if (!field::read_delta(reader, table, element)) return std::nullopt;
    element.number = static_cast<std::uint16_t>(number);
    out.push_back(element);
  }
  out.insert(out.end(), base.begin() + static_cast<std::ptrdiff_t>(b), base.end());
  return out;
}

void write_objectives(BitWriter& writer, const Objectives& base, const Objectives& next) {
  const auto& table = field::objective_fields();
  for (std::size_t i = 0; i < kObjectiveCount; ++i) {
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
    if (*changed && !field::read_delta(reader, table, objective)) return false;
  }
  return true;
}

std::uint32_t hud_color_at(const HudElemState& element, std::int32_t time) {
  const double f = progress(time, element.fade_start_time, element.fade_time);
  std::uint32_t out = 0;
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
