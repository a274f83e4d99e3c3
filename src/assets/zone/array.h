// Arrays of fixed-size elements behind a count and a pointer word. An array read inline is placed in the
// current block, each element is built by an element reading, and the finished array is registered under
// its address and the tag of its element type, so a later address word yields the same shared array.
// Data the elements point to follows the whole array in the stream, element by element.
//
//   auto names = zone_stream::read_array<SharedText>(stream, pointer, count, 4, 4,
//       [](ZoneStream& s, RecordCursor& element) -> ZoneResult<SharedText> { ... });
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "assets/zone/stream.h"
#include "assets/zone/text_array.h"

namespace assets::zone {

// The in-memory elements of the plain arrays: two f32 values, four signed 16-bit values.
using F32Pair = std::array<float, 2>;
using Quat16 = std::array<std::int16_t, 4>;

namespace zone_stream {

// The one shared empty array of an array type.
template <class A>
std::shared_ptr<const A> empty_of() {
  static const std::shared_ptr<const A> empty = std::make_shared<const A>();
  return empty;
}

template <class E>
SharedArray<E> empty_array() {
  return empty_of<std::vector<E>>();
}

namespace detail {

// Where an array was placed and its bytes. In a runtime block the bytes are zeros that are never
// materialised (`zeros` is set, `bytes` empty), so a runtime block's declared size sizes no raw buffer:
// the in-memory elements are all that is built.
struct PlacedArray {
  Addr addr;
  std::vector<std::uint8_t> bytes;
  bool zeros = false;
};

// Everything but building the elements: the pointer kinds, the size check and the placement. `build` turns
// the placed bytes into the array, of type A (registered under A's tag).
template <class A, class Build>
ZoneResult<std::shared_ptr<const A>> read_array_as(ZoneStream& stream, ZonePointer pointer, std::uint32_t count,
                                                   std::uint32_t alignment, std::uint32_t element_size,
                                                   Build&& build) {
  if (pointer.is_null()) return empty_of<A>();
  if (pointer.is_insert()) return std::unexpected(ZoneError::bad_pointer(pointer.word()));
  if (pointer.is_addr()) {
    if (count == 0) return empty_of<A>();
    return lookup_shared<A>(stream, pointer.addr());
  }
  if (count == 0) {
    // Empty arrays are not registered, but the cursor is aligned as if one were placed.
    if (auto aligned = reserve_block_data(stream, alignment, 0); !aligned) return std::unexpected(aligned.error());
    return empty_of<A>();
  }
  const std::uint64_t byte_size = static_cast<std::uint64_t>(count) * element_size;
  if (byte_size > 0xFFFFFFFFu) return std::unexpected(ZoneError::invalid("array too large"));
  auto block = current_block(stream);
  if (!block) return std::unexpected(block.error());
  PlacedArray placed;
  if (is_runtime_block(*block)) {
    auto addr = reserve_block_data(stream, alignment, static_cast<std::uint32_t>(byte_size));
    if (!addr) return std::unexpected(addr.error());
    placed = PlacedArray{*addr, {}, true};
  } else {
    auto data = alloc_block_data(stream, alignment, static_cast<std::uint32_t>(byte_size));
    if (!data) return std::unexpected(data.error());
    placed = PlacedArray{data->addr, std::move(data->bytes), false};
  }
  const SharedTable::Hold hold = hold_shared<A>(stream, placed.addr);
  auto built = to_shared<A>(build(placed));
  if (!built) return std::unexpected(built.error());
  register_held<A>(stream, hold, *built);
  return std::move(*built);
}

// The arrays of std::vector<E>.
template <class E, class Build>
ZoneResult<SharedArray<E>> read_array_with(ZoneStream& stream, ZonePointer pointer, std::uint32_t count,
                                           std::uint32_t alignment, std::uint32_t element_size, Build&& build) {
  return read_array_as<std::vector<E>>(stream, pointer, count, alignment, element_size, std::forward<Build>(build));
}

// Plain little-endian values copied straight out of the placed bytes.
template <class E>
ZoneResult<SharedArray<E>> read_plain_array(ZoneStream& stream, ZonePointer pointer, std::uint32_t count,
                                            std::uint32_t alignment) {
  if (!pointer.is_inline() || count == 0) {
    return read_array_with<E>(stream, pointer, count, alignment, sizeof(E),
                              [](PlacedArray&) -> ZoneResult<std::vector<E>> { return std::vector<E>(); });
  }
  // Read straight into the elements: the placed bytes would only be copied once more.
  if (std::uint64_t{count} * sizeof(E) > 0xFFFFFFFFu) return std::unexpected(ZoneError::invalid("array too large"));
  if (stream.pass_over) {
    auto skipped = skip_block_data(stream, alignment, static_cast<std::uint32_t>(count * sizeof(E)));
    if (!skipped) return std::unexpected(std::move(skipped.error()));
    return empty_array<E>();
  }
  std::vector<E> values;
  auto addr = read_block_values(stream, alignment, count, values);
  if (!addr) return std::unexpected(std::move(addr.error()));
  const SharedTable::Hold hold = hold_shared<std::vector<E>>(stream, *addr);
  auto built = std::make_shared<const std::vector<E>>(std::move(values));
  register_held<std::vector<E>>(stream, hold, built);
  return SharedArray<E>(std::move(built));
}

// A plain array that the reading record drops when the stream's keep flag is clear. Then its bytes are
// placed and passed over without being held, and the empty array is registered in its place: a later
// address word naming it finds what the record kept, as it would find the record itself. While the
// consumer keeps data elsewhere in the zone (keep_shared) the array is read and registered whole, for a
// wanted record that names it; the record reading it now decides whether it holds it.
template <class E>
ZoneResult<SharedArray<E>> read_droppable_plain_array(ZoneStream& stream, ZonePointer pointer, std::uint32_t count,
                                                      std::uint32_t alignment) {
  if (keeps_shared_data(stream) || !pointer.is_inline() || count == 0) {
    return read_plain_array<E>(stream, pointer, count, alignment);
  }
  const std::uint64_t byte_size = std::uint64_t{count} * sizeof(E);
  if (byte_size > 0xFFFFFFFFu) return std::unexpected(ZoneError::invalid("array too large"));
  auto skipped = skip_block_data(stream, alignment, static_cast<std::uint32_t>(byte_size));
  if (!skipped) return std::unexpected(std::move(skipped.error()));
  register_shared<std::vector<E>>(stream, skipped->addr, empty_array<E>());
  return empty_array<E>();
}

}  // namespace detail

// The generic reading. `read_element` gets the stream and a cursor over one element's bytes, addressed at
// the element's place, and gives the element or an error.
template <class E, class ElementReader>
ZoneResult<SharedArray<E>> read_array(ZoneStream& stream, ZonePointer pointer, std::uint32_t count,
                                      std::uint32_t alignment, std::uint32_t element_size,
                                      ElementReader&& read_element) {
  return detail::read_array_with<E>(
      stream, pointer, count, alignment, element_size, [&](detail::PlacedArray& placed) -> ZoneResult<std::vector<E>> {
        // Every element of a runtime array reads from the same zeroed element.
        const std::vector<std::uint8_t> zero_element(placed.zeros ? element_size : 0, 0);
        std::vector<E> out;
        out.reserve(count);
        const std::span<const std::uint8_t> bytes(placed.bytes);
        for (std::uint32_t i = 0; i < count; ++i) {
          const std::uint32_t at = i * element_size;
          RecordCursor element{placed.zeros ? std::span<const std::uint8_t>(zero_element) : bytes.subspan(at, element_size),
                               0, placed.addr.offset + at, static_cast<std::uint8_t>(placed.addr.block)};
          auto value = read_element(stream, element);
          if (!value) return std::unexpected(value.error());
          out.push_back(std::move(*value));
        }
        return out;
      });
}

ZoneResult<SharedArray<std::uint8_t>> read_u8_array(ZoneStream& stream, ZonePointer pointer, std::uint32_t count);
ZoneResult<SharedArray<std::uint16_t>> read_u16_array(ZoneStream& stream, ZonePointer pointer, std::uint32_t count);
ZoneResult<SharedArray<float>> read_f32_array(ZoneStream& stream, ZonePointer pointer, std::uint32_t count);
ZoneResult<SharedArray<F32Pair>> read_vec2_array(ZoneStream& stream, ZonePointer pointer, std::uint32_t count);
ZoneResult<SharedArray<Quat16>> read_quat_array(ZoneStream& stream, ZonePointer pointer, std::uint32_t count);
// Pointer words, each naming a zero-terminated string.
ZoneResult<std::shared_ptr<const TextArray>> read_string_array(ZoneStream& stream, ZonePointer pointer,
                                                               std::uint32_t count);

// The u16 arrays by address, for readers that collect them from a record rather than through read_u16_array.
ZoneResult<SharedArray<std::uint16_t>> find_shared_u16_array(const ZoneStream& stream, Addr addr);
void register_shared_u16_array(ZoneStream& stream, Addr addr, SharedArray<std::uint16_t> list);
// count little-endian u16 values at the cursor's position; the cursor must hold them.
SharedArray<std::uint16_t> new_shared_u16_slice(RecordCursor& cursor, std::uint32_t count);

}  // namespace zone_stream
}  // namespace assets::zone
