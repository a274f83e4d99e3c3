#include "assets/zone/array.h"

#include <cstring>

#include "util/bytes.h"
#include "util/check.h"

namespace assets::zone_stream {

ZoneResult<SharedArray<std::uint8_t>> read_u8_array(ZoneStream& stream, ZonePointer pointer, std::uint32_t count) {
  // The placed bytes are the elements: hand them over without a copy.
  return detail::read_array_with<std::uint8_t>(
      stream, pointer, count, 1, 1,
      [count](detail::PlacedArray& placed) -> ZoneResult<std::vector<std::uint8_t>> {
        if (placed.zeros) return std::vector<std::uint8_t>(count);
        return std::move(placed.bytes);
      });
}

ZoneResult<SharedArray<std::uint16_t>> read_u16_array(ZoneStream& stream, ZonePointer pointer, std::uint32_t count) {
  return detail::read_plain_array<std::uint16_t>(stream, pointer, count, 2);
}

ZoneResult<SharedArray<float>> read_f32_array(ZoneStream& stream, ZonePointer pointer, std::uint32_t count) {
  return detail::read_plain_array<float>(stream, pointer, count, 4);
}

ZoneResult<SharedArray<F32Pair>> read_vec2_array(ZoneStream& stream, ZonePointer pointer, std::uint32_t count) {
  return detail::read_plain_array<F32Pair>(stream, pointer, count, 4);
}

ZoneResult<SharedArray<Quat16>> read_quat_array(ZoneStream& stream, ZonePointer pointer, std::uint32_t count) {
  return detail::read_plain_array<Quat16>(stream, pointer, count, 2);
}

ZoneResult<SharedArray<SharedText>> read_string_array(ZoneStream& stream, ZonePointer pointer, std::uint32_t count) {
  return detail::read_array_with<SharedText>(
      stream, pointer, count, 4, 4, [&](detail::PlacedArray& placed) -> ZoneResult<std::vector<SharedText>> {
        // Zero words are null strings.
        if (placed.zeros) return std::vector<SharedText>(count);
        const std::vector<std::uint8_t>& bytes = placed.bytes;
        // String tables hold most of a zone's strings: the inline texts of one array share one allocation,
        // each handed out as a handle into it. The storage never grows, so the handles stay valid.
        std::size_t inline_count = 0;
        for (std::uint32_t i = 0; i < count; ++i) {
          inline_count += util::load_le<std::uint32_t>(bytes.data() + std::size_t{i} * 4) == 0xFFFFFFFFu;
        }
        std::shared_ptr<std::vector<std::string>> texts;
        SharedTable::Owner owner = 0;
        if (inline_count > 0) {
          texts = std::make_shared<std::vector<std::string>>();
          texts->reserve(inline_count);
          owner = stream.shared.add_owner(texts);
        }
        std::vector<SharedText> out;
        out.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i) {
          auto word = decode_ptr(util::load_le<std::uint32_t>(bytes.data() + std::size_t{i} * 4));
          if (!word) return std::unexpected(word.error());
          if (!word->is_inline()) {
            auto text = read_cstring(stream, *word);
            if (!text) return std::unexpected(text.error());
            out.push_back(std::move(*text));
            continue;
          }
          ORVIK_CHECK(texts->size() < texts->capacity(), "string array storage would move");
          std::string& text = texts->emplace_back();
          auto addr = take_inline_text(stream, text);
          if (!addr) return std::unexpected(addr.error());
          stream.shared.insert_part(type_tag<std::string>(), *addr, owner, &text);
          out.emplace_back(texts, &text);
        }
        return out;
      });
}

ZoneResult<SharedArray<std::uint16_t>> find_shared_u16_array(const ZoneStream& stream, Addr addr) {
  return lookup_shared<std::vector<std::uint16_t>>(stream, addr);
}

void register_shared_u16_array(ZoneStream& stream, Addr addr, SharedArray<std::uint16_t> list) {
  register_shared<std::vector<std::uint16_t>>(stream, addr, std::move(list));
}

SharedArray<std::uint16_t> new_shared_u16_slice(RecordCursor& cursor, std::uint32_t count) {
  ORVIK_CHECK(cursor.position + std::size_t{count} * 2 <= cursor.bytes.size(), "u16 slice past the end of its record");
  std::vector<std::uint16_t> out(count);
  std::memcpy(out.data(), cursor.bytes.data() + cursor.position, std::size_t{count} * 2);
  cursor.position += std::size_t{count} * 2;
  return std::make_shared<const std::vector<std::uint16_t>>(std::move(out));
}

}  // namespace assets::zone_stream
