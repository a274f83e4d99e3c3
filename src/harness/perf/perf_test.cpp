/*
 * Checks the summaries, both CSV captures, the memory probes and the JSON reader, using real files
 * in temporary directories. The CSV tests follow the order the code needs: open the capture,
 * record rows, hand it to its series function, and only then read the file, because the last rows
 * may sit in the buffer until that function closes it. File contents are compared byte for byte,
 * while the series are checked against the unrounded samples.
 */
#include "harness/perf/perf.h"

#include <cmath>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "testkit/temp_dir.h"

namespace harness::perf {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(Percentiles, NearestRankOverTheSortedSamples) {
  std::vector<double> hundred(100);
  std::iota(hundred.begin(), hundred.end(), 1.0);
  struct Case {
    std::string label;
    std::vector<double> samples;
    Percentiles expected;
  };
  // The expected fields are n, mean, p50, p95, p99 and max. With two samples the p50 rank is
  // ceil(0.5 * 2) = 1, the smaller value, while p95 gives ceil(1.9) = 2, the larger; nothing is
  // interpolated between them.
  const Case cases[] = {
      {"1 to 100", hundred, {100, 50.5, 50, 95, 99, 100}},
      {"one sample", {7.25}, {1, 7.25, 7.25, 7.25, 7.25, 7.25}},
      {"two samples", {20, 10}, {2, 15, 10, 20, 20, 20}},
      {"order of the input does not matter", {3, -1, 2}, {3, 4.0 / 3.0, 2, 3, 3, 3}},
      {"negative zero before positive zero", {0.0, -0.0}, {2, 0, -0.0, 0.0, 0.0, 0.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto got = percentiles(c.samples);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, c.expected);
    // -0.0 == 0.0 holds for doubles, so only the sign bit shows whether the negative zero was
    // sorted first.
    EXPECT_EQ(std::signbit(got->p50), std::signbit(c.expected.p50));
  }
  EXPECT_FALSE(percentiles({}).has_value());
}

TEST(Percentiles, ASeriesEntryNeedsSamples) {
  EXPECT_EQ(series_entry("tick.ms", {}), std::nullopt);
  const std::vector<double> samples = {4, 1, 2};
  const auto entry = series_entry("tick.ms", samples);
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->first, "tick.ms");
  EXPECT_EQ(entry->second, percentiles(samples));
}

// For three samples p50 is rank ceil(1.5) = 2. A positive NaN sorts last, giving 1, 3, NaN and a
// p50 of 3; a negative one sorts first, giving NaN, 1, 3 and a p50 of 1. The mean is NaN both
// ways, since the sum takes in every sample.
TEST(Percentiles, NaNsSortByTheirSign) {
  const auto positive = percentiles(std::vector<double>{1, kNaN, 3});
  ASSERT_TRUE(positive.has_value());
  EXPECT_TRUE(std::isnan(positive->max));
  EXPECT_TRUE(std::isnan(positive->mean));
  EXPECT_EQ(positive->p50, 3);

  const auto negative = percentiles(std::vector<double>{1, -kNaN, 3});
  ASSERT_TRUE(negative.has_value());
  EXPECT_EQ(negative->max, 3);
  EXPECT_TRUE(std::isnan(negative->mean));
  EXPECT_EQ(negative->p50, 1);
}

TEST(SeriesCsv, TicksFileAndItsSeries) {
  testkit::TempDir dir;
  const std::vector<std::string> columns = {"a", "b"};
  auto csv = write_ticks_csv(dir / "ticks.csv", columns);
  ASSERT_TRUE(csv.has_value()) << csv.error().message();
  ASSERT_TRUE(record_tick(*csv, 16.66666, std::vector<double>{1, 2.5}, 123));
  ASSERT_TRUE(record_tick(*csv, 20, std::vector<double>{3, 0.00005}, 456));
  const auto series = tick_series(std::move(*csv));
  ASSERT_TRUE(series.has_value());
  // The file holds four decimals, so 16.66666 is written as 16.6667 and 0.00005 as 0.0001. The
  // series below still give the values as recorded.
  EXPECT_EQ(testkit::read_text(dir / "ticks.csv"),
            "tick,tick_ms,a_ms,b_ms,rss_bytes\n0,16.6667,1.0000,2.5000,123\n1,20.0000,3.0000,0.0001,456\n");
  ASSERT_EQ(series->size(), 3u);
  EXPECT_EQ(series->at("tick.ms"), (Percentiles{2, 18.33333, 16.66666, 20, 20, 20}));
  EXPECT_EQ(series->at("tick.a_ms").max, 3);
  EXPECT_EQ(series->at("tick.b_ms").p50, 0.00005);
}

// A capture closed before its first tick is no error: the header is in the file and the map is
// empty.
TEST(SeriesCsv, ATickFileWithoutTicksHasNoSeries) {
  testkit::TempDir dir;
  auto csv = write_ticks_csv(dir / "ticks.csv", std::vector<std::string>{"frame"});
  ASSERT_TRUE(csv.has_value());
  const auto series = tick_series(std::move(*csv));
  ASSERT_TRUE(series.has_value());
  EXPECT_TRUE(series->empty());
  EXPECT_EQ(testkit::read_text(dir / "ticks.csv"), "tick,tick_ms,frame_ms,rss_bytes\n");
}

TEST(SeriesCsv, FramesWithAndWithoutAGpuTime) {
  testkit::TempDir dir;
  auto csv = write_frames_csv(dir / "frames.csv");
  ASSERT_TRUE(csv.has_value());
  ASSERT_TRUE(record_frame(*csv, {.cpu_ms = 16.6667, .gpu_ms = std::nullopt, .present_interval_ms = 16.6667, .mem_bytes = 123456789}));
  auto series = frame_series(std::move(*csv));
  ASSERT_TRUE(series.has_value());
  // A missing GPU time leaves its field empty, two commas in a row, so the later columns keep
  // their places.
  EXPECT_EQ(testkit::read_text(dir / "frames.csv"),
            "frame,cpu_ms,gpu_ms,present_interval_ms,mem_bytes\n0,16.6667,,16.6667,123456789\n");
  EXPECT_FALSE(series->contains("frame.gpu_ms"));
  EXPECT_EQ(series->at("frame.mem_bytes").max, 123456789.0);

  // Opening the same path again truncates it, so the rows of the first capture must not show up in
  // the text expected below.
  csv = write_frames_csv(dir / "frames.csv");
  ASSERT_TRUE(csv.has_value());
  ASSERT_TRUE(record_frame(*csv, {.cpu_ms = 1, .gpu_ms = std::nullopt, .present_interval_ms = 2, .mem_bytes = 3}));
  ASSERT_TRUE(record_frame(*csv, {.cpu_ms = 4, .gpu_ms = 5.5, .present_interval_ms = kNaN, .mem_bytes = 6}));
  series = frame_series(std::move(*csv));
  ASSERT_TRUE(series.has_value());
  EXPECT_EQ(testkit::read_text(dir / "frames.csv"),
            "frame,cpu_ms,gpu_ms,present_interval_ms,mem_bytes\n0,1.0000,,2.0000,3\n1,4.0000,5.5000,NaN,6\n");
  // Only the second frame had a GPU time, so this series has n = 1 while the others have 2. An
  // absent time is not counted as zero.
  EXPECT_EQ(series->at("frame.gpu_ms"), (Percentiles{1, 5.5, 5.5, 5.5, 5.5, 5.5}));
  EXPECT_EQ(series->size(), 4u);
}

// Rows reach the file whole and in order, across many flushes of the buffer, rows that fill it exactly or
// nearly and rows larger than it.
TEST(SeriesCsv, ManyRowsThroughTheBuffer) {
  // With one column most rows are about 20 bytes and many share a buffer. With 1400 columns the
  // times alone take 1400 * 7 = 9800 bytes, more than the 8192 of the buffer, so the header and
  // each row go straight to the file.
  for (const std::size_t column_count : {std::size_t{1}, std::size_t{1400}}) {
    SCOPED_TRACE(column_count);
    testkit::TempDir dir;
    std::vector<std::string> columns;
    for (std::size_t i = 0; i < column_count; ++i) columns.push_back("s" + std::to_string(i));
    auto csv = write_ticks_csv(dir / "ticks.csv", columns);
    ASSERT_TRUE(csv.has_value());
    std::string expected = "tick,tick_ms";
    for (const std::string& name : columns) expected += "," + name + "_ms";
    expected += ",rss_bytes\n";
    const std::vector<double> times(columns.size(), 0.5);
    const int ticks = column_count == 1 ? 600 : 30;
    for (int tick = 0; tick < ticks; ++tick) {
      // Every seventh tick takes 1e300 ms: a row of some 300 digits more.
      const double ms = tick % 7 == 0 ? 1e300 : tick;
      ASSERT_TRUE(record_tick(*csv, ms, times, static_cast<std::uint64_t>(tick)));
      expected += fmt::format("{},{:.4f}", tick, ms);
      for (std::size_t i = 0; i < columns.size(); ++i) expected += ",0.5000";
      expected += fmt::format(",{}\n", tick);
    }
    // Closing sends what is still buffered; the comparison has to come after it or the tail of the
    // file could be absent.
    ASSERT_TRUE(tick_series(std::move(*csv)).has_value());
    EXPECT_EQ(testkit::read_text(dir / "ticks.csv"), expected);
  }
}

TEST(SeriesCsv, AFileThatCannotBeMadeIsAnError) {
  testkit::TempDir dir;
  // Creating the file does not create its parent directory, and a directory itself cannot be
  // opened for writing.
  EXPECT_FALSE(write_ticks_csv(dir / "missing/ticks.csv", std::vector<std::string>{}).has_value());
  EXPECT_FALSE(write_frames_csv(dir.path()).has_value());
}

TEST(MemoryProbes, ThisProcessHasResidentMemory) {
  const auto bytes = process_memory();
  ASSERT_TRUE(bytes.has_value());
  // The bound also guards the unit: a count in KiB would pass only for a process above 1 GiB.
  EXPECT_GT(*bytes, 1u << 20);
}

TEST(MemoryProbes, ControlGroupPeakFromItsFiles) {
  struct Case {
    std::string label;
    std::string cgroup;                     // proc/self/cgroup, or none when empty
    std::optional<std::string> peak_file;   // where memory.peak lies, below the root
    std::string peak;
    std::optional<std::uint64_t> expected;
  };
  // The peak file is present in some cases that expect none, to show that it is not consulted
  // without a "0::" line naming its group. The " +42 \n" case shows that surrounding blanks and a
  // leading plus are accepted.
  const Case cases[] = {
      {"unified hierarchy", "0::/user.slice/session-1.scope\n", "sys/fs/cgroup/user.slice/session-1.scope/memory.peak",
       "123456789\n", 123456789},
      {"a v1 line before the unified one", "12:memory:/x\n0::/job\n", "sys/fs/cgroup/job/memory.peak", " +42 \n", 42},
      {"no memory.peak", "0::/job\n", std::nullopt, "", std::nullopt},
      {"no unified line", "12:memory:/job\n", "sys/fs/cgroup/job/memory.peak", "1", std::nullopt},
      {"a peak that is no number", "0::/job\n", "sys/fs/cgroup/job/memory.peak", "max\n", std::nullopt},
      {"no cgroup file", "", "sys/fs/cgroup/memory.peak", "1", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testkit::TempDir root;
    if (!c.cgroup.empty()) root.write("proc/self/cgroup", c.cgroup);
    if (c.peak_file) root.write(*c.peak_file, c.peak);
    EXPECT_EQ(cgroup_memory_peak(root.path()), c.expected);
  }
}

TEST(ReadJson, ValueOrTheReasonItIsNone) {
  testkit::TempDir dir;
  // The key "b" appears twice and the later value replaces the earlier one.
  const auto value = read_json(dir.write("a.json", R"({"b": [1, 2.5], "b": {"c": null}})"));
  ASSERT_TRUE(value.has_value()) << value.error();
  EXPECT_EQ(*value, nlohmann::json::parse(R"({"b": {"c": null}})"));
  EXPECT_EQ(read_json(dir / "missing.json").error(), "No such file or directory");
  // The first line is a complete document, so the error points at the start of what follows it.
  EXPECT_EQ(read_json(dir.write("bad.json", "{\"a\": 1}\n[]")).error(), "trailing characters at line 2 column 1");
  EXPECT_EQ(read_json(dir.path()).error(), "Is a directory");
}

}  // namespace
}  // namespace harness::perf
