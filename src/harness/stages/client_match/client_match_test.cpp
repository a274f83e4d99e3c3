// The readers of the client's run report and frame tables, and the picture sums the match stages judge by.
#include "harness/stages/client_match/client_match.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "harness/stages/client_match/client_models.h"
#include <gmock/gmock.h>
#include <optional>
#include <set>
#include <nlohmann/json.hpp>

namespace harness::client_match {
namespace {

using Json = nlohmann::json;

// A path is followed through objects only: `list` with the key 0 is missing, and so is a step
// below a number. The string "5" is not converted, while 5.0 counts as 5.
TEST(ReportSection, CountersAreNumbersOfAnyKindAndTheRestIsMissing) {
  const Json report = Json::parse(R"({"net": {"snapshots": 5, "drops": -2, "rate": 5.5, "text": "5", "whole": 5.0,
                                              "deep": {"a": {"b": 1}}, "list": [1]},
                                      "server": 3})");
  ReportSection net = ReportSection::of(report, "net");
  struct Case {
    std::vector<std::string_view> path;
    double value;  // NaN: missing
  };
  const double kMissing = std::nan("");
  const Case cases[] = {
      {{"snapshots"}, 5}, {{"drops"}, -2}, {{"rate"}, 5.5}, {{"whole"}, 5}, {{"deep", "a", "b"}, 1},
      {{"text"}, kMissing}, {{"absent"}, kMissing}, {{"deep", "a"}, kMissing}, {{"list", "0"}, kMissing},
      {{"snapshots", "more"}, kMissing},
  };
  for (const Case& c : cases) {
    const double got = net.counter(c.path);
    // NaN is unequal to itself, so a missing counter has to be tested with isnan.
    if (std::isnan(c.value)) EXPECT_TRUE(std::isnan(got)) << c.path.front();
    else EXPECT_EQ(got, c.value) << c.path.front();
  }
  // Each failed lookup added its dotted path, led by the section name, in the order of the calls;
  // the counters that were found left no entry.
  EXPECT_EQ(net.missing, (std::vector<std::string>{"net.text", "net.absent", "net.deep.a", "net.list.0",
                                                    "net.snapshots.more"}));
  EXPECT_EQ(missing_counters_text(net), "the client report lacks the counter(s) net.text, net.absent, net.deep.a, "
                                        "net.list.0, net.snapshots.more");

  // A section that is no object, a report that is none, a key the report lacks: every counter is missing.
  for (const auto& [document, name] : {std::pair{report, "server"}, std::pair{Json::array(), "net"},
                                       std::pair{report, "client"}}) {
    // The section keeps the name it was asked for, so the missing path reads server.frames even
    // though server is the number 3.
    ReportSection section = ReportSection::of(document, name);
    EXPECT_TRUE(std::isnan(section.counter({"frames"}))) << name;
    EXPECT_EQ(section.missing, std::vector<std::string>{std::string(name) + ".frames"});
  }
  EXPECT_EQ(missing_counters_text(ReportSection::of(report, "net")), std::nullopt);
}

TEST(ReportReaders, ParseReportGivesTheReadersOwnText) {
  const auto parsed = parse_report(R"({"net": {"snapshots": 1}})");
  ASSERT_TRUE(parsed.has_value()) << parsed.error().message;
  EXPECT_EQ((*parsed)["net"]["snapshots"], 1);
  // Empty text and text after a complete value are refused as well as cut-off JSON. What the
  // messages share is the position the JSON library puts into them.
  for (const char* broken : {"", "{", "{\"a\": 1} x", "[1,]"}) {
    const auto refused = parse_report(broken);
    ASSERT_FALSE(refused.has_value()) << broken;
    EXPECT_NE(refused.error().message.find(" at line "), std::string::npos) << refused.error().message;
  }
  EXPECT_EQ(error_text(std::make_error_code(std::errc::no_such_file_or_directory)), "No such file or directory");
}

// Columns count from zero, and the first line is dropped by position, whatever it holds. Lines
// without a usable field leave no gap, so an index in the result is not a line number: the three
// data lines of the third case give just {7, 9}.
TEST(ReportReaders, CsvColumnSkipsTheHeaderAndShortLines) {
  struct Case {
    std::string_view text;
    std::size_t column;
    std::vector<double> values;
  };
  const Case cases[] = {
      {"1,2,3\n1,2,3.5,4\n", 2, {3.5}},           // a header that parses is still skipped
      {"h\n1,2\n1,2,3\r\n", 2, {3}},               // one comma is too few for field 2; CR dropped
      {"h\n7,8\n9\n,5\n", 0, {7, 9}},              // field 0 runs to the first comma
      {"h\n1,2,\n1,2, 3\n1,2,x,4\n", 2, {}},       // empty, blank-led and wordy fields are passed over
      {"h\n1,-2e3,3\n", 1, {-2000}},
      {"h\n1,2,nan\n1,2,inf\n1,2,-Infinity\n1,2,4\n", 2, {4}},  // only finite decimals are measurements
      {"only a header", 0, {}},
      {"", 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(csv_column(c.text, c.column), c.values);
  }
}

// The sum is 2 + 1.5 - 1 = 2.5: negative numbers count, while the string, the null and the name
// the object lacks add nothing.
TEST(PictureSums, ChannelSumAddsOnlyNumbers) {
  const Json value = Json::parse(R"({"by_channel": {"sfx": 2, "music": 1.5, "voice": -1, "ui": "3", "amb": null}})");
  const std::string_view names[] = {"sfx", "music", "voice", "ui", "amb", "none"};
  EXPECT_EQ(channel_sum(value, names), 2.5);
  EXPECT_EQ(channel_sum(Json::parse(R"({"by_channel": 3})"), names), 0);
  EXPECT_EQ(channel_sum(Json(), names), 0);
}

// Three bytes make a pixel here, with no alpha. Besides the brightness limit, three times the
// green must be below the smaller of red and blue: 3 * 70 = 210 is not below 200, so the second
// case gives 0.
TEST(PictureSums, MagentaPixels) {
  struct Case {
    std::vector<std::uint8_t> rgb;
    std::size_t count;
  };
  const Case cases[] = {
      {{200, 10, 200}, 1},
      {{200, 70, 200}, 0},             // too much green
      {{60, 0, 200}, 0},               // red not above 60
      {{61, 20, 61}, 1},               // 3 * 20 = 60 is below 61
      {{61, 21, 200}, 0},              // 63 is not below the smaller of red and blue
      {{200, 10, 200, 200, 10}, 1},    // a partial pixel at the end is none
      {{}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.rgb));
    EXPECT_EQ(magenta_pixels(c.rgb), c.count);
  }
}

TEST(PictureSums, ChannelDifferencesPerPixelOfTheRange) {
  const std::vector<std::uint8_t> a = {10, 20, 30, 40, 50, 60, 70, 80, 90};
  const std::vector<std::uint8_t> b = {10, 25, 30, 40, 45, 66, 0, 255, 90};
  const auto same = [](std::uint8_t d) { return static_cast<double>(d); };
  // The numbers are the channel, the first pixel and the pixel after the last. Green gives 20 to
  // 25 = 5, 50 to 45 = 5 and 80 to 255 = 175, so the difference is absolute and does not wrap
  // within a byte.
  EXPECT_EQ(client_models::channel_diff(a, b, 1, 0, 3, same), (std::vector<double>{5, 5, 175}));
  EXPECT_EQ(client_models::channel_diff(a, b, 0, 1, 3, same), (std::vector<double>{0, 70}));
  EXPECT_TRUE(client_models::channel_diff(a, b, 2, 2, 2, same).empty());
  const auto above_four = [](std::uint8_t d) { return d > 4 ? 1.0 : 0.0; };
  EXPECT_EQ(client_models::channel_diff(a, b, 2, 0, 3, above_four), (std::vector<double>{0, 1, 0}));
  EXPECT_EQ(client_models::no_screenshot_text(), "client wrote no screenshot");
}

}  // namespace
}  // namespace harness::client_match

namespace harness {
namespace {

using ::testing::ElementsAre;

TEST(StageHelpers, PhaseValuesAndTheirMedian) {
  // The value `other` is the frame's total less input_ms and r_submit: 10 - 1 - 2 = 7 in frame 0.
  // The gpu column is not taken off, or the result would be 4. In frame 1 the two make 5 of 4 ms,
  // and the result is held at 0. In frame 2 the lacking r_submit counts as 0, giving 20 - 3 = 17.
  client_match::PhaseTable table;
  table.total_ms = {10, 4, 20, 8};
  table.columns["input_ms"] = {1, 2, 3, 4};
  table.columns["r_submit"] = {2, 3};  // no value for the last two frames
  table.columns["gpu"] = {3, 1, 2, 4};
  struct Case {
    std::size_t frame;
    std::string_view column;
    double value;
  };
  const Case cases[] = {{0, "input_ms", 1}, {2, "r_submit", 0}, {0, "none", 0}, {0, "other", 7},
                        {1, "other", 0},  // the phases add up to more than the frame took
                        {2, "other", 17}};
  for (const Case& c : cases) EXPECT_EQ(client_match::phase_value(table, c.frame, c.column), c.value) << c.column << c.frame;
  const std::string_view columns[] = {"gpu", "input_ms", "none"};
  // Four values have no middle one, and the upper of the two candidates is taken: 1, 2, 3, 4 gives
  // 3. The results keep the order of the columns asked for, and an unknown column gives 0.
  EXPECT_THAT(client_match::phase_median(table, 0, 4, columns), ElementsAre(3.0, 3.0, 0.0));
  // The end is exclusive, so 1 to 2 is frame 1 alone.
  EXPECT_THAT(client_match::phase_median(table, 1, 2, columns), ElementsAre(1.0, 2.0, 0.0));
}

}  // namespace
}  // namespace harness

namespace harness {
namespace {

using Texts = std::vector<std::string>;

TEST(ListHelpers, IndicesAboveTheLimitInTheRange) {
  const std::vector<double> series = {5, 20, 16.7, 16.8, 40, 16.7, 99};
  EXPECT_EQ(client_match::indices_above(series, 16.7, 0, series.size()), (std::vector<std::size_t>{1, 3, 4, 6}))
      << "a value equal to the limit is no spike";
  // The indices stay those of the whole series and do not restart at the range's first element;
  // index 5 itself is outside.
  EXPECT_EQ(client_match::indices_above(series, 16.7, 2, 5), (std::vector<std::size_t>{3, 4}));
  EXPECT_TRUE(client_match::indices_above(series, 0, 3, 3).empty());
}

TEST(ListHelpers, PhaseListNamesPhasesOfOneMillisecondOrMore) {
  const std::string_view names[] = {"r_main_draws", "input_ms", "present_ms", "ui_ms", "r_setup"};
  const double values[] = {12.6, 0.9, 1.0, 2.5, 3.5};
  const std::size_t order[] = {3, 0, 1, 2, 4};
  const auto value = [&](std::size_t i) { return values[i]; };
  // The order list sets the order of the output. The third argument gives the number shown and the
  // fourth the number held against 1, as the NaN call below proves. A trailing _ms is cut from the
  // name.
  EXPECT_EQ(client_match::phase_list(order, names, value, value),
            (Texts{"ui 2", "r_main_draws 13", "present 1", "r_setup 4"}))
      << "halves round to even, below 1 is left out";
  const auto nan = [](std::size_t) { return std::nan(""); };
  EXPECT_TRUE(client_match::phase_list(order, names, value, nan).empty()) << "a NaN filter is below 1";
}

}  // namespace
}  // namespace harness

namespace harness::selection_helpers {
namespace {

using nlohmann::json;
using Texts = std::vector<std::string>;

TEST(SelectionHelpers, PipelineLinesLookOnlyAfterTheFirstBlank) {
  const std::vector<json> values = {"late pipeline shadow 12 ms",
                                    "pipeline late first",
                                    "late shadow pipeline 3",
                                    "x pipeline ",
                                    "nospace",
                                    "y pipelines 2",
                                    7,
                                    json::array({"late pipeline a"}),
                                    "compile pipeline sky"};
  // The word must stand directly after the first blank and be followed by a blank itself: "late
  // shadow pipeline 3" has another word there, and "y pipelines 2" runs on. Entries that are not
  // strings are passed over, nested arrays included.
  EXPECT_EQ(client_match::pipeline_lines(json(values)), (Texts{"late pipeline shadow 12 ms", "x pipeline ", "compile pipeline sky"}));
  EXPECT_TRUE(client_match::pipeline_lines({}).empty());
}

}  // namespace
}  // namespace harness::selection_helpers
