/*
 * Turns the table text into one list of setting names and values, plus two lines telling which
 * rows supplied them. The text is cut into rows, and the first row headed "gpu" divides them into
 * a processor block and an adapter block. The processor row is chosen by a score made from the
 * processor count and by a fixed memory limit, the adapter row by its pattern. A failure at any
 * step returns its text in place of the choice, so a half-filled choice is not handed out.
 */
#include "client/configure/hardware_preset.h"

#include <cmath>
#include <optional>
#include <span>

#include <fmt/format.h>

#include "client/hud/fill.h"
#include "platform/thread.h"
#include "util/ascii.h"
#include "util/decimal.h"
#include "util/escape.h"

namespace configure {
namespace {

// The machine's memory is not measured: a class asking for more than this never fits.
constexpr std::int64_t kMemoryLimitMb = 4096;

bool is_gpu_row(const PresetRow& row) { return !row.empty() && util::iequals(row.front(), "gpu"); }

// A short row reads as empty text past its end. The view borrows from the row and must not outlive
// it.
std::string_view cell(const PresetRow& row, std::size_t index) {
  return index < row.size() ? std::string_view(row[index]) : std::string_view();
}

// Header names from `first` paired by position with the row's values, as many as both have.
void append_pairs(const PresetRow& header, const PresetRow& row, std::size_t first,
                  std::vector<std::pair<std::string, std::string>>& out) {
  for (std::size_t at = first; at < header.size() && at < row.size(); ++at) out.emplace_back(header[at], row[at]);
}

// The best fitting class so far; `row` is its index in the full row list, from which the settings
// are read later.
struct CpuClass {
  double ghz = 0;
  std::int64_t mb = 0;
  std::size_t row = 0;
};

}  // namespace

std::vector<PresetRow> preset_rows(std::string_view text) {
  std::vector<PresetRow> rows;
  while (!text.empty()) {
    // Lines are cut before quotes are looked at, so a quoted cell cannot span two lines. Without a
    // final LF the rest of the text is the last line.
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    PresetRow cells = hud::fill::split_csv_line(line);
    bool all_empty = true;
    for (const std::string& c : cells) all_empty = all_empty && c.empty();
    // A row without cells leaves `all_empty` true, so front() is reached only when there is a
    // cell.
    if (all_empty || cells.front().starts_with('#')) continue;
    rows.push_back(std::move(cells));
  }
  return rows;
}

double processor_score(std::uint32_t logical_processors) {
  if (logical_processors >= 3) return 6.12;
  if (logical_processors == 2) return 5.355;
  return 3.06;
}

std::expected<PresetChoice, std::string> pick_hardware_preset(std::string_view table, std::string_view adapter_name,
                                                              std::uint32_t logical_processors) {
  const double score = processor_score(logical_processors);
  const std::vector<PresetRow> rows = preset_rows(table);
  std::size_t gpu_row = 0;
  while (gpu_row < rows.size() && !is_gpu_row(rows[gpu_row])) ++gpu_row;
  if (gpu_row == rows.size()) return std::unexpected(std::string("no gpu section"));
  // Past this check rows[0] lies in the processor block and can be read as its header.
  if (gpu_row == 0) return std::unexpected(std::string("no cpu section"));
  const PresetRow& header = rows[0];
  if (header.size() < 2 || !util::iequals(header[0], "cpu ghz") || !util::iequals(header[1], "sys mb")) {
    return std::unexpected(std::string("\"cpu ghz\" and \"sys mb\" should be the first columns"));
  }

  std::optional<CpuClass> chosen;
  // Rows are parsed before they are tested for fit, so an unreadable number fails the whole choice
  // even in a row that would have lost.
  for (std::size_t at = 1; at < gpu_row; ++at) {
    const PresetRow& row = rows[at];
    const auto ghz = util::parse_double(cell(row, 0));
    if (!ghz) return std::unexpected(bad_cpu_ghz(row));
    const auto mb = row.size() > 1 ? util::parse_decimal<std::int64_t>(row[1]) : std::nullopt;
    if (!mb) return std::unexpected(fmt::format("bad sys mb in the {} GHz row", *ghz));
    // A NaN clock compares false and so never fits.
    if (!(score >= *ghz) || *mb > kMemoryLimitMb) continue;
    // Strict comparisons keep the earlier row on a full tie. With 3.0/1024 followed by 3.0/2048
    // the second replaces the first; another 3.0/2048 after that changes nothing.
    if (!chosen || *ghz > chosen->ghz || (*ghz == chosen->ghz && *mb > chosen->mb)) chosen = CpuClass{*ghz, *mb, at};
  }
  if (!chosen) return std::unexpected(std::string("no cpu class fits this machine"));

  PresetChoice choice;
  // Columns 0 and 1 are the clock and memory used for choosing, so the settings begin at column 2.
  append_pairs(header, rows[chosen->row], 2, choice.settings);
  // The "gpu" row is left out of the search because it is the header; when it is the last row the
  // span is empty and no adapter matches.
  const std::span<const PresetRow> adapters = std::span(rows).subspan(gpu_row + 1);
  std::size_t position = 0;
  const PresetRow* adapter = find_preset_row(adapters, position, adapter_name);
  if (adapter == nullptr) {
    std::string message = "no gpu row matches \"";
    // Escaping keeps a quote inside the adapter name from looking like the end of the quoted text.
    util::append_escaped(message, adapter_name);
    message += '"';
    return std::unexpected(std::move(message));
  }
  append_pairs(rows[gpu_row], *adapter, 1, choice.settings);
  // The clock is rounded to a whole number for this line alone: a 2.4 GHz class is reported as 2
  // GHz.
  choice.cpu_line = fmt::format("configure_mp.csv: using CPU configuration {:.0f} GHz {} MB", chosen->ghz, chosen->mb);
  choice.gpu_line = fmt::format("configure_mp.csv: using GPU configuration \"{}\"", adapter->front());
  return choice;
}

std::expected<PresetChoice, std::string> pick_hardware_preset(std::string_view table, std::string_view adapter_name) {
  // The settings class is the machine's, not that of the processors this thread is held to; a count the
  // system cannot tell (0) scores as one processor.
  return pick_hardware_preset(table, adapter_name, platform::machine_processors());
}

}  // namespace configure
