/*
 * Stores a list of text cells compactly and hands them out as views. A plain cell is an offset and
 * length into one run of zero-terminated strings. A cell whose length is kTagged instead packs a
 * kind and an index into its offset, and stands for null, a repaired string or a shared one.
 * Repaired strings are kept sorted by position so that they can be found by binary search.
 */
#include "assets/zone/text_array.h"

#include <algorithm>
#include <cstring>

#include "util/check.h"

namespace assets::zone {

TextArray::TextArray(std::size_t cell_count) { cells_.reserve(cell_count); }

// The index is not checked, so callers must stay below the size. A view of a repaired text may
// dangle after a further repair, since the list of strings can move as it grows.
std::optional<std::string_view> TextArray::operator[](std::size_t i) const {
  const Cell& cell = cells_[i];
  if (cell.length != kTagged) return std::string_view(run_.data() + cell.offset, cell.length);
  const std::uint32_t index = cell.offset & ~kKindMask;
  switch (static_cast<Kind>(cell.offset & kKindMask)) {
    case Kind::Null:
      return std::nullopt;
    case Kind::Repaired:
      return std::string_view(repaired_[index].text);
    case Kind::Shared:
      return shared_[index].text;
  }
  return std::nullopt;
}

std::optional<std::string_view> TextArray::text_at(std::uint32_t position) const {
  // Every zero byte of the run ends a string, so a string starts at 0 and after each zero byte.
  if (position >= run_.size()) return std::nullopt;
  // In a run of "ab", zero, "c", zero, positions 0 and 3 start strings; 1, 2 and 4 do not.
  if (position > 0 && run_[position - 1] != '\0') return std::nullopt;
  if (!repaired_.empty()) {
    const auto it = std::lower_bound(repaired_.begin(), repaired_.end(), position,
                                     [](const Repaired& r, std::uint32_t p) { return r.position < p; });
    if (it != repaired_.end() && it->position == position) return std::string_view(it->text);
  }
  const char* from = run_.data() + position;
  return std::string_view(from, std::strlen(from));
}

void TextArray::add_null() { cells_.push_back(tagged(Kind::Null, 0)); }

void TextArray::add_shared(std::string_view text, std::shared_ptr<const void> keep) {
  cells_.push_back(tagged(Kind::Shared, shared_.size()));
  shared_.push_back(Shared{text, std::move(keep)});
}

void TextArray::add_own(std::uint32_t position) {
  ORVIK_CHECK(position < run_.size(), "a cell naming a string past its array's strings");
  const auto it = std::lower_bound(repaired_.begin(), repaired_.end(), position,
                                   [](const Repaired& r, std::uint32_t p) { return r.position < p; });
  // A position that was repaired earlier yields the repaired text, not the raw bytes of the run.
  if (it != repaired_.end() && it->position == position) {
    cells_.push_back(tagged(Kind::Repaired, static_cast<std::size_t>(it - repaired_.begin())));
    return;
  }
  cells_.push_back(Cell{position, static_cast<std::uint32_t>(std::strlen(run_.data() + position))});
}

void TextArray::repair(std::size_t index, std::string text) {
  Cell& cell = cells_[index];
  ORVIK_CHECK(cell.length != kTagged && std::size_t{cell.offset} + cell.length < run_.size(),
              "a repaired string out of its place");
  // Positions must strictly increase, as the binary searches need: 4 then 9 passes, 9 then 4 or 4
  // twice fails.
  ORVIK_CHECK(repaired_.empty() || repaired_.back().position < cell.offset, "repaired strings out of order");
  // Saved first, because tagging the cell overwrites its offset.
  const std::uint32_t position = cell.offset;
  cell = tagged(Kind::Repaired, repaired_.size());
  repaired_.push_back(Repaired{position, std::move(text)});
}

}  // namespace assets::zone
