// The arrays a record owns outright, as the clip map and the render world hold theirs: the pointer word is
// null or inline, never an address, and nothing is registered for a later word to find. Each element is
// read from a cursor over its own bytes, addressed at its own place, and reads its inline children before
// the next element's bytes are cut. Internal to the zone module.
//
//   auto nodes = zone_stream::detail::read_owned_array<Node>(stream, pointer, count, 4, 8, rules,
//       [](ZoneStream& s, RecordCursor& element, const ArrayPlace& place, std::uint32_t index) { ... });
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "assets/zone/stream.h"

namespace assets::zone::zone_stream::detail {

// Where the readers' arrays differ: each names its own overflow in its own words, and the clip map still
// places an empty inline array (which aligns the cursor and gives later address words a place to name).
struct OwnedArrayRules {
  std::string_view too_large;
  bool places_empty = true;
};

// Where an array was placed: its elements' addresses, for the references into it and the aliases of the
// assets read through its pointer fields.
struct ArrayPlace {
  ZoneBlock block = ZoneBlock::Virtual;
  std::uint32_t base = 0;
  std::uint32_t stride = 0;

  Addr field(std::uint32_t index, std::uint32_t offset) const { return {block, base + index * stride + offset}; }
};

// The elements, and the place when the array was placed at all.
template <class E, class V = std::vector<E>>
struct OwnedArray {
  V elements;
  std::optional<Addr> addr;
};

// The array's bytes placed in the current block; none for a null word or an empty array left unplaced.
inline ZoneResult<std::optional<BlockData>> place_owned_array(ZoneStream& stream, ZonePointer pointer,
                                                              std::uint32_t count, std::uint32_t alignment,
                                                              std::uint32_t element_size,
                                                              const OwnedArrayRules& rules) {
  if (pointer.is_null()) return std::optional<BlockData>();
  if (!pointer.is_inline()) return std::unexpected(ZoneError::bad_pointer(pointer.word()));
  if (count == 0 && !rules.places_empty) return std::optional<BlockData>();
  const std::uint64_t byte_size = std::uint64_t{count} * element_size;
  if (byte_size > 0xFFFFFFFFu) return std::unexpected(ZoneError::invalid(rules.too_large));
  auto data = alloc_block_data(stream, alignment, static_cast<std::uint32_t>(byte_size));
  if (!data) return std::unexpected(std::move(data.error()));
  return std::optional<BlockData>(std::move(*data));
}

// `read_element(stream, element, place, index)` gives the element or an error.
template <class E, class ElementReader>
ZoneResult<OwnedArray<E>> read_owned_array(ZoneStream& stream, ZonePointer pointer, std::uint32_t count,
                                           std::uint32_t alignment, std::uint32_t element_size,
                                           const OwnedArrayRules& rules, ElementReader&& read_element) {
  auto placed = place_owned_array(stream, pointer, count, alignment, element_size, rules);
  if (!placed) return std::unexpected(std::move(placed.error()));
  if (!*placed) return OwnedArray<E>{};
  const BlockData& data = **placed;
  const ArrayPlace place{data.addr.block, data.addr.offset, element_size};
  OwnedArray<E> out{{}, data.addr};
  out.elements.reserve(count);
  const std::span<const std::uint8_t> bytes(data.bytes);
  for (std::uint32_t i = 0; i < count; ++i) {
    RecordCursor element{bytes.subspan(std::size_t{i} * element_size, element_size), 0, place.base + i * element_size,
                         static_cast<std::uint8_t>(place.block)};
    auto value = read_element(stream, element, place, i);
    if (!value) return std::unexpected(std::move(value.error()));
    out.elements.push_back(std::move(*value));
  }
  return out;
}

// Plain little-endian values, copied as they lie in the file, into a V of them (a std::vector, or a
// util::ByteList for bytes the inflate writes over without clearing them first).
template <class E, class V = std::vector<E>>
ZoneResult<OwnedArray<E, V>> read_owned_plain_array(ZoneStream& stream, ZonePointer pointer, std::uint32_t count,
                                                    std::uint32_t alignment, const OwnedArrayRules& rules) {
  if (pointer.is_null()) return OwnedArray<E, V>{};
  if (!pointer.is_inline()) return std::unexpected(ZoneError::bad_pointer(pointer.word()));
  if (count == 0 && !rules.places_empty) return OwnedArray<E, V>{};
  if (std::uint64_t{count} * sizeof(E) > 0xFFFFFFFFu) return std::unexpected(ZoneError::invalid(rules.too_large));
  // Straight into the elements, with no placed copy between.
  OwnedArray<E, V> out;
  auto addr = read_block_values(stream, alignment, count, out.elements);
  if (!addr) return std::unexpected(std::move(addr.error()));
  out.addr = *addr;
  return out;
}

}  // namespace assets::zone::zone_stream::detail
