#include "testkit/zone_writer.h"

#include <zlib.h>

#include <algorithm>

#include "util/check.h"

namespace testkit {
namespace {

bool is_runtime(ZoneWriter::Block b) {
  return b == ZoneWriter::Block::Runtime || b == ZoneWriter::Block::LargeRuntime ||
         b == ZoneWriter::Block::PhysicalRuntime;
}

}  // namespace

void ZoneWriter::push(Block block) { stack_.emplace_back(block, cursors_[index(block)]); }

void ZoneWriter::pop() {
  ORVIK_CHECK(!stack_.empty(), "zone writer: pop without push");
  const auto [block, saved] = stack_.back();
  stack_.pop_back();
  if (block == Block::Temp) cursors_[index(Block::Temp)] = saved;
}

ZoneWriter::Block ZoneWriter::current() const {
  ORVIK_CHECK(!stack_.empty(), "zone writer: no current block");
  return stack_.back().first;
}

ZoneWriter::Place ZoneWriter::place(std::uint32_t alignment, std::uint32_t size) {
  const Block block = current();
  const std::uint64_t a = alignment == 0 ? 1 : alignment;
  const std::uint64_t at = (cursors_[index(block)] + a - 1) / a * a;
  const std::uint64_t end = at + size;
  ORVIK_CHECK(end <= 0xFFFFFFFFu, "zone writer: block past 4 GiB");
  cursors_[index(block)] = static_cast<std::uint32_t>(end);
  high_water_[index(block)] = std::max(high_water_[index(block)], static_cast<std::uint32_t>(end));
  return {block, static_cast<std::uint32_t>(at)};
}

ZoneWriter::Place ZoneWriter::alias_slot() {
  push(Block::Virtual);
  const Place slot = place(4, 4);
  pop();
  return slot;
}

ZoneWriter::Place ZoneWriter::data(std::uint32_t alignment, std::span<const std::uint8_t> bytes) {
  const Place at = place(alignment, static_cast<std::uint32_t>(bytes.size()));
  if (!is_runtime(at.block)) stream_.bytes(bytes);
  return at;
}

ZoneWriter::Place ZoneWriter::string(std::string_view text) {
  const Place at = place(1, static_cast<std::uint32_t>(text.size() + 1));
  stream_.cstring(text);
  if (at.block == Block::Virtual) virtual_strings_.emplace(std::string(text), at);
  return at;
}

void ZoneWriter::begin(const std::vector<std::optional<std::string>>& script_strings,
                       const std::vector<std::uint32_t>& types) {
  stream_.u32(static_cast<std::uint32_t>(script_strings.size()));
  stream_.u32(script_strings.empty() ? kNull : kInline);
  stream_.u32(static_cast<std::uint32_t>(types.size()));
  stream_.u32(types.empty() ? kNull : kInline);
  push(Block::Virtual);
  if (!script_strings.empty()) {
    place(4, static_cast<std::uint32_t>(script_strings.size() * 4));
    for (const auto& s : script_strings) stream_.u32(s ? kInline : kNull);
    for (const auto& s : script_strings) {
      if (s) string(*s);
    }
  }
  if (!types.empty()) {
    asset_list_offset_ = place(4, static_cast<std::uint32_t>(types.size() * 8)).offset;
    for (const std::uint32_t type : types) stream_.u32(type).u32(kInline);
  }
}

ZoneWriter::Place ZoneWriter::entry_slot(std::size_t i) const {
  return {Block::Virtual, asset_list_offset_ + static_cast<std::uint32_t>(8 * i + 4)};
}

ZoneWriter::Place ZoneWriter::begin_asset(std::span<const std::uint8_t> header, bool insert) {
  push(Block::Temp);
  const Place at = data(4, header);
  if (insert) last_alias_ = alias_slot();
  push(Block::Virtual);
  return at;
}

void ZoneWriter::end_asset() {
  pop();
  pop();
}

ZoneWriter::Place ZoneWriter::string_table(std::string_view name, std::int32_t columns, std::int32_t rows,
                                           const std::vector<std::string>& cells, bool share_cells) {
  ORVIK_CHECK(cells.size() == static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows),
              "zone writer: cell count does not match the table");
  util::ByteWriter header;
  header.u32(kInline).i32(columns).i32(rows).u32(kInline);
  const Place at = data(4, header.data());
  string(name);
  const Place array = place(4, static_cast<std::uint32_t>(cells.size() * 4));
  // The cell strings follow the array one after the other, so the place of each is known before it is
  // written; with sharing, a text seen before (in this table too) is named by its address.
  std::vector<std::uint32_t> words;
  words.reserve(cells.size());
  std::map<std::string, Place, std::less<>> ahead;
  std::uint32_t next = cursor(array.block);
  for (const auto& cell : cells) {
    std::optional<Place> earlier;
    if (share_cells && array.block == Block::Virtual) {
      if (auto it = virtual_strings_.find(cell); it != virtual_strings_.end()) earlier = it->second;
      if (auto it = ahead.find(cell); !earlier && it != ahead.end()) earlier = it->second;
    }
    if (earlier) {
      words.push_back(earlier->word());
    } else {
      words.push_back(kInline);
      ahead.emplace(cell, Place{array.block, next});
      next += static_cast<std::uint32_t>(cell.size() + 1);
    }
  }
  for (const std::uint32_t w : words) stream_.u32(w);
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (words[i] == kInline) string(cells[i]);
  }
  return at;
}

void ZoneWriter::raw_file(std::string_view name, std::string_view contents) {
  util::ByteWriter header;
  header.u32(kInline).i32(static_cast<std::int32_t>(contents.size())).u32(kInline);
  begin_asset(header.data());
  string(name);
  place(1, static_cast<std::uint32_t>(contents.size() + 1));
  stream_.text(contents).u8(0);
  end_asset();
}

std::vector<std::uint8_t> ZoneWriter::body() const {
  util::ByteWriter out;
  out.u32(body_size_.value_or(static_cast<std::uint32_t>(stream_.size())));
  out.u32(0);
  for (std::size_t b = 0; b < 9; ++b) out.u32(size_override_[b].value_or(high_water_[b]));
  out.bytes(stream_.data());
  return out.take();
}

std::vector<std::uint8_t> make_fastfile(std::span<const std::uint8_t> body, int level) {
  uLongf packed_size = compressBound(static_cast<uLong>(body.size()));
  std::vector<std::uint8_t> out(12 + packed_size);
  std::copy_n("ZQffu100", 8, out.begin());
  out[8] = 5;
  const int rc = compress2(out.data() + 12, &packed_size, body.data(), static_cast<uLong>(body.size()), level);
  ORVIK_CHECK(rc == Z_OK, "zone writer: zlib compression failed");
  out.resize(12 + packed_size);
  return out;
}

}  // namespace testkit
