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
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "assets/zone/shared_table.h"
#include "assets/zone/stream.h"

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
  void add_inline(std::uint32_t position, std::uint32_t size) { cells_.push_back(Cell{position, size, Kind::Run}); }
  // add_inline for strings taken in a row, none repaired, as take_inline_texts placed them; the string at
  // position 0 of run() was placed at `run_offset`.
  void add_inlines(std::span<const zone_stream::PlacedText> placed, std::uint32_t run_offset);
  // A string whose repair changed its length: its place in run() is `placed_size` bytes of filler and a zero.
  void add_repaired(std::uint32_t position, std::uint32_t placed_size, std::string text);
  // A cell naming a string of this array that starts `position` bytes into run().
  void add_own(std::uint32_t position);

 private:
  enum class Kind : std::uint8_t { Null, Run, Repaired, Shared };
  struct Cell {
    std::uint32_t begin;  // in run_, repaired_ or shared_, by kind
    std::uint32_t size;
    Kind kind;
  };
  struct Repaired {
    std::uint32_t position;
    std::string text;
  };
  std::vector<Cell> cells_;
  std::string run_;
  std::vector<Repaired> repaired_;
  struct Shared {
    std::string_view text;
    std::shared_ptr<const void> keep;
  };
  std::vector<Shared> shared_;
};

}  // namespace assets::zone
