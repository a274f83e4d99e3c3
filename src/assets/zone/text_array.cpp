#include "assets/zone/text_array.h"

#include <algorithm>
#include <cstring>

#include "util/check.h"

namespace assets::zone {

TextArray::TextArray(std::size_t cell_count) { cells_.reserve(cell_count); }

std::optional<std::string_view> TextArray::operator[](std::size_t i) const {
  const Cell& cell = cells_[i];
  switch (cell.kind) {
    case Kind::Null:
      return std::nullopt;
    case Kind::Run:
      return std::string_view(run_.data() + cell.begin, cell.size);
    case Kind::Repaired:
      return std::string_view(repaired_[cell.begin].text);
    case Kind::Shared:
      return shared_[cell.begin].text;
  }
  return std::nullopt;
}

std::optional<std::string_view> TextArray::text_at(std::uint32_t position) const {
  // Every zero byte of the run ends a string, so a string starts at 0 and after each zero byte.
  if (position >= run_.size()) return std::nullopt;
  if (position > 0 && run_[position - 1] != '\0') return std::nullopt;
  if (!repaired_.empty()) {
    const auto it = std::lower_bound(repaired_.begin(), repaired_.end(), position,
                                     [](const Repaired& r, std::uint32_t p) { return r.position < p; });
    if (it != repaired_.end() && it->position == position) return std::string_view(it->text);
  }
  const char* from = run_.data() + position;
  return std::string_view(from, std::strlen(from));
}

void TextArray::add_null() { cells_.push_back(Cell{0, 0, Kind::Null}); }

void TextArray::add_shared(std::string_view text, std::shared_ptr<const void> keep) {
  cells_.push_back(Cell{static_cast<std::uint32_t>(shared_.size()), 0, Kind::Shared});
  shared_.push_back(Shared{text, std::move(keep)});
}

void TextArray::add_inlines(std::span<const zone_stream::PlacedText> placed, std::uint32_t run_offset) {
  const std::size_t first = cells_.size();
  cells_.resize(first + placed.size());
  Cell* const out = cells_.data() + first;
  for (std::size_t k = 0; k < placed.size(); ++k) {
    out[k] = Cell{placed[k].offset - run_offset, placed[k].length, Kind::Run};
  }
}

void TextArray::add_own(std::uint32_t position) {
  ORVIK_CHECK(position < run_.size(), "a cell naming a string past its array's strings");
  const auto it = std::lower_bound(repaired_.begin(), repaired_.end(), position,
                                   [](const Repaired& r, std::uint32_t p) { return r.position < p; });
  if (it != repaired_.end() && it->position == position) {
    cells_.push_back(Cell{static_cast<std::uint32_t>(it - repaired_.begin()), 0, Kind::Repaired});
    return;
  }
  cells_.push_back(Cell{position, static_cast<std::uint32_t>(std::strlen(run_.data() + position)), Kind::Run});
}

void TextArray::add_repaired(std::uint32_t position, std::uint32_t placed_size, std::string text) {
  ORVIK_CHECK(std::size_t{position} + placed_size < run_.size(), "a repaired string out of its place");
  cells_.push_back(Cell{static_cast<std::uint32_t>(repaired_.size()), 0, Kind::Repaired});
  repaired_.push_back(Repaired{position, std::move(text)});
}

}  // namespace assets::zone
