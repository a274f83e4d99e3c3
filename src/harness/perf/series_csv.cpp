/*
 * Writes the tick and frame captures row by row while keeping every sample in memory for the
 * summary at the end. A capture starts with its write function, which creates the file and queues
 * the header, then takes one record call per row, and ends when the series function closes the
 * file and summarises the lists. Rows are built in a reused string and pass through BufferedFile,
 * so a write error may surface only at a later row or at the close.
 */
#include "harness/perf/perf.h"

#include <fcntl.h>

#include <cerrno>
#include <cmath>
#include <iterator>
#include <utility>

#include <fmt/format.h>

#include "util/check.h"

namespace harness::perf {
namespace {

// Four decimals; the words a number without digits is written as elsewhere in the driver's files.
void append_ms(std::string& out, double value) {
  // NaN is tested first because it fails every comparison and would otherwise reach the number
  // format.
  if (std::isnan(value)) {
    out += "NaN";
  } else if (std::isinf(value)) {
    out += value > 0 ? "inf" : "-inf";
  } else {
    fmt::format_to(std::back_inserter(out), "{:.4f}", value);
  }
}

void add_series(SeriesMap& map, std::string_view name, const std::vector<double>& samples) {
  // A series without samples yields no entry, so its name is absent from the map. A repeated name
  // keeps the later summary.
  if (auto entry = series_entry(name, samples)) map.insert_or_assign(std::move(entry->first), entry->second);
}

}  // namespace

BufferedFile::BufferedFile(platform::Fd fd) : fd_(std::move(fd)) { buffer_.reserve(kCsvBufferBytes); }

std::expected<BufferedFile, std::error_code> BufferedFile::create(const std::filesystem::path& path) {
  platform::Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!fd) return std::unexpected(std::error_code(errno, std::system_category()));
  return BufferedFile(std::move(fd));
}

std::expected<void, std::error_code> BufferedFile::send_buffer() {
  if (buffer_.empty()) return {};
  auto sent = platform::write_all(fd_.get(), buffer_, platform::Sink::File);
  // Cleared even after a failed write, so a later call does not send the same bytes twice. The
  // error is returned this once, and the caller must not drop it.
  buffer_.clear();
  return sent;
}

std::expected<void, std::error_code> BufferedFile::write(std::string_view bytes) {
  // With 8000 bytes held, 192 more still fit exactly, while 193 send the buffer first.
  if (buffer_.size() + bytes.size() > kCsvBufferBytes) {
    if (auto sent = send_buffer(); !sent) return sent;
  }
  // The buffer is empty by now: either it was just sent, or it held nothing and the bytes are
  // exactly 8192. Writing directly therefore keeps the order.
  if (bytes.size() >= kCsvBufferBytes) return platform::write_all(fd_.get(), bytes, platform::Sink::File);
  buffer_.append(bytes);
  return {};
}

std::expected<void, std::error_code> BufferedFile::close() {
  auto sent = send_buffer();
  // The descriptor is released even when the last send failed; the error is still returned.
  fd_.reset();
  return sent;
}

std::expected<TickCsv, std::error_code> write_ticks_csv(const std::filesystem::path& path,
                                                        std::span<const std::string> subsystems) {
  auto file = BufferedFile::create(path);
  if (!file) return std::unexpected(file.error());
  TickCsv csv{.file = std::move(*file),
              .columns = {subsystems.begin(), subsystems.end()},
              .tick_ms = {},
              .column_ms = std::vector<std::vector<double>>(subsystems.size()),
              .row = {}};
  csv.row = "tick,tick_ms";
  for (const std::string& name : csv.columns) fmt::format_to(std::back_inserter(csv.row), ",{}_ms", name);
  csv.row += ",rss_bytes\n";
  if (auto written = csv.file.write(csv.row); !written) return std::unexpected(written.error());
  return csv;
}

std::expected<void, std::error_code> record_tick(TickCsv& csv, double tick_ms, std::span<const double> subsystem_ms,
                                                 std::uint64_t resident_bytes) {
  ORVIK_CHECK(subsystem_ms.size() == csv.columns.size(), "a tick row needs one time per subsystem column");
  csv.row.clear();
  // The row number is the count of ticks recorded so far, so it must be taken before the push
  // below. The first row is 0.
  fmt::format_to(std::back_inserter(csv.row), "{},", csv.tick_ms.size());
  append_ms(csv.row, tick_ms);
  for (const double ms : subsystem_ms) {
    csv.row += ',';
    append_ms(csv.row, ms);
  }
  fmt::format_to(std::back_inserter(csv.row), ",{}\n", resident_bytes);
  // The samples are stored before the write, so a tick whose write fails still counts in the lists
  // and in the next row number.
  csv.tick_ms.push_back(tick_ms);
  for (std::size_t i = 0; i < subsystem_ms.size(); ++i) csv.column_ms[i].push_back(subsystem_ms[i]);
  return csv.file.write(csv.row);
}

std::expected<SeriesMap, std::error_code> tick_series(TickCsv csv) {
  // Closing comes first: if the last bytes cannot be written, the caller gets the error and no
  // series.
  if (auto closed = csv.file.close(); !closed) return std::unexpected(closed.error());
  SeriesMap series;
  add_series(series, "tick.ms", csv.tick_ms);
  for (std::size_t i = 0; i < csv.columns.size(); ++i) add_series(series, fmt::format("tick.{}_ms", csv.columns[i]), csv.column_ms[i]);
  return series;
}

std::expected<FramesCsv, std::error_code> write_frames_csv(const std::filesystem::path& path) {
  auto file = BufferedFile::create(path);
  if (!file) return std::unexpected(file.error());
  FramesCsv csv{.file = std::move(*file), .cpu_ms = {}, .gpu_ms = {}, .present_interval_ms = {}, .mem_bytes = {}, .row = {}};
  if (auto written = csv.file.write("frame,cpu_ms,gpu_ms,present_interval_ms,mem_bytes\n"); !written) {
    return std::unexpected(written.error());
  }
  return csv;
}

std::expected<void, std::error_code> record_frame(FramesCsv& csv, const FrameSample& sample) {
  csv.row.clear();
  // Numbered by cpu_ms, which grows with every frame; gpu_ms falls behind when a frame has no GPU
  // time.
  fmt::format_to(std::back_inserter(csv.row), "{},", csv.cpu_ms.size());
  append_ms(csv.row, sample.cpu_ms);
  csv.row += ',';
  if (sample.gpu_ms) append_ms(csv.row, *sample.gpu_ms);
  csv.row += ',';
  append_ms(csv.row, sample.present_interval_ms);
  fmt::format_to(std::back_inserter(csv.row), ",{}\n", sample.mem_bytes);
  csv.cpu_ms.push_back(sample.cpu_ms);
  if (sample.gpu_ms) csv.gpu_ms.push_back(*sample.gpu_ms);
  csv.present_interval_ms.push_back(sample.present_interval_ms);
  // Summaries work on doubles, which hold byte counts exactly up to 2^53; the file gets the
  // integer itself.
  csv.mem_bytes.push_back(static_cast<double>(sample.mem_bytes));
  return csv.file.write(csv.row);
}

std::expected<SeriesMap, std::error_code> frame_series(FramesCsv csv) {
  if (auto closed = csv.file.close(); !closed) return std::unexpected(closed.error());
  SeriesMap series;
  add_series(series, "frame.cpu_ms", csv.cpu_ms);
  add_series(series, "frame.gpu_ms", csv.gpu_ms);
  add_series(series, "frame.present_interval_ms", csv.present_interval_ms);
  add_series(series, "frame.mem_bytes", csv.mem_bytes);
  return series;
}

}  // namespace harness::perf
