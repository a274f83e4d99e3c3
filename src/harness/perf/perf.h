// Performance series of the stages: how long server ticks and client frames take and how much memory the
// process holds. A series is kept twice: in full as a CSV file in the stage folder (ticks.csv, frames.csv),
// written through an 8 KiB buffer for the whole capture, and summarised as a Percentiles record under its
// series name in the stage report, which the bundle comparison compares. Beside them, two memory probes and a
// JSON file reader for the documents stages read back.
//
//   auto ticks = perf::write_ticks_csv(dir / "ticks.csv", {"frame", "snapshots"});
//   perf::record_tick(*ticks, 16.5, {{12.25, 3.0}}, perf::process_memory().value_or(0));
//   report.series = perf::tick_series(std::move(*ticks)).value();
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "harness/report/stage_report.h"
#include "platform/descriptor.h"

namespace harness::perf {

// n, mean and the nearest-rank 50th, 95th and 99th percentiles and the maximum, over the samples sorted by
// the IEEE total order (so a NaN with its sign bit clear is the maximum, and the mean is NaN); none for no
// samples.
std::optional<Percentiles> percentiles(std::span<const double> samples);

// A series' entry of a report's series: its name and summary; nothing for no samples.
std::optional<std::pair<std::string, Percentiles>> series_entry(std::string_view name, std::span<const double> samples);

inline constexpr std::size_t kCsvBufferBytes = 8192;

// A file written through one buffer of kCsvBufferBytes: a write that does not fit sends the buffer first,
// one as large as the buffer goes straight to the file.
class BufferedFile {
 public:
  static std::expected<BufferedFile, std::error_code> create(const std::filesystem::path& path);

  std::expected<void, std::error_code> write(std::string_view bytes);
  // Sends what the buffer holds and closes the file.
  std::expected<void, std::error_code> close();

 private:
  explicit BufferedFile(platform::Fd fd);
  std::expected<void, std::error_code> send_buffer();

  platform::Fd fd_;
  std::string buffer_;
};

// ticks.csv: "tick,tick_ms,{name}_ms…,rss_bytes", one row per server tick.
struct TickCsv {
  BufferedFile file;
  std::vector<std::string> columns;   // the subsystem names
  std::vector<double> tick_ms;
  std::vector<std::vector<double>> column_ms;  // one list per column
  std::string row;                    // the row being written, kept for its capacity
};

std::expected<TickCsv, std::error_code> write_ticks_csv(const std::filesystem::path& path,
                                                        std::span<const std::string> subsystems);
// Exactly one time per subsystem column; another count is a fault of the caller.
std::expected<void, std::error_code> record_tick(TickCsv& csv, double tick_ms, std::span<const double> subsystem_ms,
                                                 std::uint64_t resident_bytes);
// Flushes and closes the file: "tick.ms" and "tick.{name}_ms", each left out when it has no samples.
std::expected<SeriesMap, std::error_code> tick_series(TickCsv csv);

struct FrameSample {
  double cpu_ms = 0;
  std::optional<double> gpu_ms;  // none for a frame without a GPU time
  double present_interval_ms = 0;
  std::uint64_t mem_bytes = 0;
};

// frames.csv: "frame,cpu_ms,gpu_ms,present_interval_ms,mem_bytes", one row per client frame.
struct FramesCsv {
  BufferedFile file;
  std::vector<double> cpu_ms;
  std::vector<double> gpu_ms;
  std::vector<double> present_interval_ms;
  std::vector<double> mem_bytes;
  std::string row;
};

std::expected<FramesCsv, std::error_code> write_frames_csv(const std::filesystem::path& path);
std::expected<void, std::error_code> record_frame(FramesCsv& csv, const FrameSample& sample);
// Flushes and closes the file: "frame.cpu_ms", "frame.gpu_ms", "frame.present_interval_ms" and
// "frame.mem_bytes", each left out when it has no samples.
std::expected<SeriesMap, std::error_code> frame_series(FramesCsv csv);

// This process's resident memory in bytes; none where the system does not tell.
std::optional<std::uint64_t> process_memory();

// The memory peak of this process's control group (unified hierarchy): the "0::" line of
// {root}/proc/self/cgroup names the group, whose {root}/sys/fs/cgroup/{group}/memory.peak holds the number.
// None when a file, the line or the number is missing.
std::optional<std::uint64_t> cgroup_memory_peak(const std::filesystem::path& root = "/");

// The largest file read_json reads.
inline constexpr std::size_t kMaxJsonBytes = 64u << 20;

// The whole file as one JSON value: the I/O error's text when it cannot be read, the reader's text when it
// is not one JSON document.
std::expected<nlohmann::json, std::string> read_json(const std::filesystem::path& path);

}  // namespace harness::perf
