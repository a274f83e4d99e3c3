// The light grid fuzz target's input: a grid in flat form, so that mutations land in its rows. Little-endian:
// row axis, column axis, override flag and sun light (a byte each), mins and maxs (three u16 each), the
// number of row starts (u16) and the starts, the row data's length (u32) and its bytes, the entries'
// length (u32) and their bytes; the rest of the input is the colour records' bytes. Reads past the end
// give zeros, so every input is some grid.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "assets/zone/gfx_world.h"

namespace fuzz {

class FlatReader {
 public:
  explicit FlatReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::uint32_t u8() { return at_ < bytes_.size() ? bytes_[at_++] : (++at_, 0u); }
  std::uint32_t u16() { return u8() | u8() << 8; }
  std::uint32_t u32() { return u16() | u16() << 16; }
  std::vector<std::uint8_t> take(std::uint64_t count) {
    const std::size_t from = std::min(at_, bytes_.size());
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, bytes_.size() - from));
    at_ = from + n;
    return {bytes_.begin() + static_cast<std::ptrdiff_t>(from), bytes_.begin() + static_cast<std::ptrdiff_t>(from + n)};
  }
  std::vector<std::uint8_t> rest() { return take(bytes_.size()); }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

inline assets::zone::LightGrid read_flat_grid(std::span<const std::uint8_t> bytes) {
  FlatReader in(bytes);
  assets::zone::LightGrid grid;
  grid.row_axis = in.u8();
  grid.col_axis = in.u8();
  grid.flag = in.u8() != 0;
  grid.light_index = in.u8();
  for (auto& m : grid.mins) m = static_cast<std::uint16_t>(in.u16());
  for (auto& m : grid.maxs) m = static_cast<std::uint16_t>(in.u16());
  const std::uint32_t starts = in.u16();
  for (std::uint32_t i = 0; i < starts; ++i) grid.row_starts.push_back(static_cast<std::uint16_t>(in.u16()));
  grid.raw_row_data = in.take(in.u32());
  grid.entries = in.take(in.u32());
  grid.colors = in.rest();
  grid.entry_count = static_cast<std::uint32_t>(grid.entries.size() / 4);
  grid.color_count = static_cast<std::uint32_t>(grid.colors.size() / 168);
  return grid;
}

inline std::vector<std::uint8_t> write_flat_grid(const assets::zone::LightGrid& grid) {
  std::vector<std::uint8_t> out;
  const auto u16 = [&](std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  const auto u32 = [&](std::uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  };
  out.push_back(static_cast<std::uint8_t>(grid.row_axis));
  out.push_back(static_cast<std::uint8_t>(grid.col_axis));
  out.push_back(grid.flag ? 1 : 0);
  out.push_back(static_cast<std::uint8_t>(grid.light_index));
  for (const auto m : grid.mins) u16(m);
  for (const auto m : grid.maxs) u16(m);
  u16(static_cast<std::uint32_t>(grid.row_starts.size()));
  for (const auto s : grid.row_starts) u16(s);
  u32(static_cast<std::uint32_t>(grid.raw_row_data.size()));
  out.insert(out.end(), grid.raw_row_data.begin(), grid.raw_row_data.end());
  u32(static_cast<std::uint32_t>(grid.entries.size()));
  out.insert(out.end(), grid.entries.begin(), grid.entries.end());
  out.insert(out.end(), grid.colors.begin(), grid.colors.end());
  return out;
}

}  // namespace fuzz
