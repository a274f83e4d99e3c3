// The hardware-preset file "configure_mp.csv" of the install: its bytes, and the row whose first cell names
// the hardware the client runs on. A first cell is a pattern: its words joined by single blanks, matched
// anywhere in the lower-cased hardware name, with "*" as a wildcard and every other byte ("?" too) plain.
//
//   std::size_t at = 0;
//   while (const PresetRow* row = configure::find_preset_row(rows, at, adapter_name)) use(*row);
//
// Client only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "content/game_files.h"

namespace configure {

// The cells of one row of the preset file: at least one.
using PresetRow = std::vector<std::string>;

// None without install files, for a missing file or one that cannot be read (the search path logs that).
std::optional<std::vector<std::uint8_t>> read_preset_file(const content::Vfs* install);
std::optional<std::vector<std::uint8_t>> read_preset_file(const assets::vfs::Vfs& search_path);

// The first row from `position` on whose pattern matches; `position` moves just past it, or to the end.
const PresetRow* find_preset_row(std::span<const PresetRow> rows, std::size_t& position, std::string_view hardware);

// Whole-text match of already lowered texts: "*" any run of bytes, every other byte itself.
bool glob_match(std::string_view pattern, std::string_view text);

// "bad cpu ghz " and the row's first cell.
std::string bad_cpu_ghz(const PresetRow& row);

}  // namespace configure
