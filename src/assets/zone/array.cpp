#include "assets/zone/array.h"

#include <cstring>

#include "util/bytes.h"
#include "util/check.h"

namespace assets::zone::zone_stream {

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

ZoneResult<std::shared_ptr<const TextArray>> read_string_array(ZoneStream& stream, ZonePointer pointer,
                                                               std::uint32_t count) {
  using Built = ZoneResult<std::shared_ptr<TextArray>>;
  return detail::read_array_as<TextArray>(stream, pointer, count, 4, 4, [&](detail::PlacedArray& placed) -> Built {
    auto texts = std::make_shared<TextArray>(count);
    // Zero words are null strings.
    if (placed.zeros) {
      for (std::uint32_t i = 0; i < count; ++i) texts->add_null();
      return texts;
    }
    const std::vector<std::uint8_t>& bytes = placed.bytes;
    const auto word_at = [&](std::uint32_t i) {
      return util::load_le<std::uint32_t>(bytes.data() + std::size_t{i} * 4);
    };
    // String tables hold most of a zone's strings. The inline strings of one array follow each other in
    // its block, so they are kept back to back in one allocation and registered as one run, which grows
    // as they arrive: a later cell of the same array may name an earlier one. The room is sized by the
    // words already read, never by a declared length.
    std::string& run = texts->run();
    run.reserve(std::size_t{count} * 8);
    SharedTable::Owner owner = 0;
    bool owned = false;
    bool one_by_one = false;
    std::uint32_t run_offset = 0;
    std::vector<std::pair<std::size_t, std::string>> repaired;
    for (std::uint32_t i = 0; i < count;) {
      if (word_at(i) != 0xFFFFFFFFu) {
        auto word = decode_ptr(word_at(i));
        if (!word) return std::unexpected(word.error());
        if (!word->is_addr()) {
          // Null, or an insert that read_cstring refuses.
          auto text = read_cstring(stream, *word);
          if (!text) return std::unexpected(text.error());
          texts->add_null();
        } else if (auto found = stream.shared.find_text(word->addr())) {
          // The cell shares the string it names, whether that is a shared string or a string of an array.
          if (found->keep.get() == texts.get()) {
            // One of this array's own strings, whose storage may still move: known by its place instead.
            texts->add_own(word->addr().offset - run_offset);
          } else {
            texts->add_shared(found->text, std::move(found->keep));
          }
        } else if (stream.pass_over) {
          // What it names was passed over as well, and nothing keeps this array.
          texts->add_null();
        } else if (auto passed = find_passed_text(stream, word->addr())) {
          texts->add_shared(*passed, passed);
        } else {
          return std::unexpected(ZoneError::bad_offset(word->addr()));
        }
        ++i;
        continue;
      }
      // A run of inline cells: nothing is looked up between their strings, so they are taken in one go.
      // Whole tables are often inline, so their words are looked at four in a step.
      const auto four_inline = [&](std::uint32_t at) {
        const std::uint8_t* const from = bytes.data() + std::size_t{at} * 4;
        return (util::load_le<std::uint64_t>(from) & util::load_le<std::uint64_t>(from + 8)) == ~std::uint64_t{0};
      };
      std::uint32_t cells = 1;
      while (i + cells + 4 <= count && four_inline(i + cells)) cells += 4;
      while (i + cells < count && word_at(i + cells) == 0xFFFFFFFFu) ++cells;
      const std::size_t run_before = run.size();
      // The strings go straight into the cells, placed as positions in the run: the first string of the
      // array is placed where the current block's cursor is now, as strings are placed unaligned.
      if (run_before == 0 && !stream.block_stack.empty()) {
        run_offset = stream.block_cursors[static_cast<std::size_t>(stream.block_stack.back().block)];
      }
      PlacedTexts& placed = texts->placed_cells();
      const std::size_t first = placed.size();
      repaired.clear();
      auto took = take_inline_texts(stream, cells, run_offset, run, placed, repaired);
      const std::size_t taken = placed.size() - first;
      if (taken > 0) {
        const std::uint32_t first_offset = run_offset + placed[first].offset;
        ORVIK_CHECK(placed[first].offset == run_before, "the strings of an array lie apart");
        for (auto& [index, text] : repaired) texts->repair(index, std::move(text));
        // Strings were placed only if a block is current, and they lie in it.
        const ZoneBlock block = stream.block_stack.back().block;
        if (!owned) {
          owner = stream.shared.add_owner(texts);
          owned = true;
        }
        const auto size = static_cast<std::uint32_t>(run.size() - run_before);
        if (one_by_one || !stream.shared.put_run(Addr{block, first_offset}, size, static_cast<std::uint32_t>(taken),
                                                 texts.get(), owner)) {
          // Behind what the block holds already: each string goes in on its own, at its place in the run
          // past where the run was placed (a repaired string's place is its filler).
          one_by_one = true;
          std::size_t position = run_before;
          for (std::size_t k = first; k < first + taken; ++k) {
            register_shared<std::string>(stream, Addr{block, run_offset + static_cast<std::uint32_t>(position)},
                                         std::make_shared<const std::string>(*(*texts)[k]));
            position += std::strlen(run.data() + position) + 1;
          }
        }
      }
      if (!took) return std::unexpected(took.error());
      i += cells;
    }
    return texts;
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

}  // namespace assets::zone::zone_stream
