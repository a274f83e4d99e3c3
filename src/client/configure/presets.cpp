/*
 * Reads the preset file through the install's search path and matches table rows against a
 * hardware name. Each first cell becomes a lower-case wildcard pattern, which is compared with the
 * lowered name. The caller keeps the position, so repeated calls walk through the matching rows.
 */
#include "client/configure/presets.h"

#include <utility>

#include "assets/vfs/search_path.h"
#include "logging/channels.h"
#include "util/ascii.h"
#include "util/utf8.h"

namespace configure {
namespace {

constexpr std::string_view kPresetFile = "configure_mp.csv";

// "GeForce    8800" becomes "*geforce 8800*", and "radeon*" becomes "*radeon*" without a second
// star. An empty cell gives "*", which matches every name.
std::string row_pattern(std::string_view first_cell) {
  std::string pattern = "*";
  bool first = true;
  for (const std::string_view word : util::split_white_space(first_cell)) {
    if (!first) pattern += ' ';
    pattern += util::to_lower(word);
    first = false;
  }
  if (!pattern.ends_with('*')) pattern += '*';
  return pattern;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> read_preset_file(const content::Vfs* install) {
  if (install == nullptr) return std::nullopt;
  return read_preset_file(install->mounts);
}

std::optional<std::vector<std::uint8_t>> read_preset_file(const assets::vfs::Vfs& search_path) {
  auto bytes = assets::vfs::read_file(search_path, kPresetFile);
  // The result has two layers, and both must hold something before the double dereference.
  if (!bytes || !*bytes) return std::nullopt;
  return std::move(**bytes);
}

const PresetRow* find_preset_row(std::span<const PresetRow> rows, std::size_t& position, std::string_view hardware) {
  const std::string lowered = util::to_lower(hardware);
  for (; position < rows.size(); ++position) {
    const PresetRow& row = rows[position];
    if (row.empty()) continue;
    // The match is byte-exact, hence the lowering on both sides. The returned pointer refers into
    // the caller's rows.
    if (glob_match(row_pattern(row.front()), lowered)) return &rows[position++];
  }
  return nullptr;
}

bool glob_match(std::string_view pattern, std::string_view text) {
  return logging::wildcard_match(pattern, text, logging::WildcardCase::Exact, logging::WildcardQuestion::Plain);
}

std::string bad_cpu_ghz(const PresetRow& row) {
  return "bad cpu ghz " + (row.empty() ? std::string() : row.front());
}

}  // namespace configure
