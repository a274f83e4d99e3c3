// The strings of a string array, a string table's cells among them. The inline strings lie in one
// allocation, back to back as they lay in their block, so reading them makes no allocation per string
// and the shared-object table registers them as one run; a cell that names a string read elsewhere keeps
// that string alive. Immutable once read, and shared like any other array.
//
//   for (std::size_t i = 0; i < cells.size(); ++i)
//     if (const auto text = cells[i]) use(*text);
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assets/zone/shared_table.h"
#include "assets/zone/stream.h"
#include "util/check.h"

namespace assets::zone {

class TextArray final : public TextRun {
 public:
  std::size_t size() const { return cells_.size(); }
  bool empty() const { return cells_.empty(); }
  // The text of cell i, or nothing when the cell names no string. The view lives as long as the array.
  std::optional<std::string_view> operator[](std::size_t i) const;
  std::optional<std::string_view> text_at(std::uint32_t position) const override;

  // Building, for the string array reader.
  explicit TextArray(std::size_t cell_count = 0);
  TextArray(const TextArray&) = delete;
  TextArray& operator=(const TextArray&) = delete;
  ~TextArray() = default;
  void add_null();
  // A string read elsewhere, and what keeps it alive.
  void add_shared(std::string_view text, std::shared_ptr<const void> keep);
  // The bytes of the inline strings as they were placed, each followed by its zero byte; add_inline
  // appends to them.
  std::string& run() { return run_; }
  // A string whose text and zero byte are in run() (appended there, or named again by a later cell).
  // Inline: a table adds one per cell.
  void add_inline(std::uint32_t position, std::uint32_t size) {
    ORVIK_CHECK(size != kTagged, "an inline string as long as a block");
    cells_.push_back(Cell{position, size});
  }
  // The cells themselves, for take_inline_texts to append the strings it places straight into them, as
  // (position in run(), length), counted from where run() was placed: no list between, and none to copy
  // from.
  zone_stream::PlacedTexts& placed_cells() { return cells_; }
  // Cell `index`, placed as an inline string, is one whose repair changed its length: its place in run() is
  // filler bytes and a zero.
  void repair(std::size_t index, std::string text);
  // A cell naming a string of this array that starts `position` bytes into run().
  void add_own(std::uint32_t position);

 private:
  // An inline string is (position in run_, length). No placed string is 2^32 - 1 bytes long (with its zero
  // it would pass its block's end), so that length marks the other cells, whose position holds their kind
  // in its two top bits and their index in repaired_ or shared_ below them (a cell count fits 30 bits).
  using Cell = zone_stream::PlacedText;
  static constexpr std::uint32_t kTagged = 0xFFFFFFFFu;
  enum class Kind : std::uint32_t { Null = 0, Repaired = 1u << 30, Shared = 2u << 30 };
  static constexpr std::uint32_t kKindMask = 3u << 30;
  static Cell tagged(Kind kind, std::size_t index) {
    ORVIK_CHECK(index < (std::size_t{1} << 30), "more cells than a block holds");
    return Cell{static_cast<std::uint32_t>(kind) | static_cast<std::uint32_t>(index), kTagged};
  }
  struct Repaired {
    std::uint32_t position;
    std::string text;
  };
  zone_stream::PlacedTexts cells_;
  std::string run_;
  std::vector<Repaired> repaired_;
  struct Shared {
    std::string_view text;
    std::shared_ptr<const void> keep;
  };
  std::vector<Shared> shared_;
};

}  // namespace assets::zone
