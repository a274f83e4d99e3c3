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

namespace harness::client_match {
namespace {

using Json = nlohmann::json;

TEST(ReportSection, CountersAreNumbersOfAnyKindAndTheRestIsMissing) {
  const Json report = Json::parse(R"({"net": {"snapshots": 5, "drops": -2, "rate": 5.5, "text": "5",
                                              "deep": {"a": {"b": 1}}, "list": [1]},
                                      "server": 3})");
  ReportSection net = ReportSection::of(report, "net");
  struct Case {
    std::vector<std::string_view> path;
    double value;  // NaN: missing
  };
  const double kMissing = std::nan("");
  const Case cases[] = {
      {{"snapshots"}, 5}, {{"drops"}, -2}, {{"rate"}, 5.5}, {{"deep", "a", "b"}, 1},
      {{"text"}, kMissing}, {{"absent"}, kMissing}, {{"deep", "a"}, kMissing}, {{"list", "0"}, kMissing},
      {{"snapshots", "more"}, kMissing},
  };
  for (const Case& c : cases) {
    const double got = net.counter(c.path);
    if (std::isnan(c.value)) EXPECT_TRUE(std::isnan(got)) << c.path.front();
    else EXPECT_EQ(got, c.value) << c.path.front();
  }
  EXPECT_EQ(net.missing, (std::vector<std::string>{"net.text", "net.absent", "net.deep.a", "net.list.0",
                                                    "net.snapshots.more"}));
  EXPECT_EQ(missing_counters_text(net), "the client report lacks the counter(s) net.text, net.absent, net.deep.a, "
                                        "net.list.0, net.snapshots.more");

  // A section that is no object, a report that is none, a key the report lacks: every counter is missing.
  for (const auto& [document, name] : {std::pair{report, "server"}, std::pair{Json::array(), "net"},
                                       std::pair{report, "client"}}) {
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
  for (const char* broken : {"", "{", "{\"a\": 1} x", "[1,]"}) {
    const auto refused = parse_report(broken);
    ASSERT_FALSE(refused.has_value()) << broken;
    EXPECT_NE(refused.error().message.find(" at line "), std::string::npos) << refused.error().message;
  }
  EXPECT_EQ(error_text(std::make_error_code(std::errc::no_such_file_or_directory)), "No such file or directory");
}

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
      {"only a header", 0, {}},
      {"", 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(csv_column(c.text, c.column), c.values);
  }
}

TEST(PictureSums, ChannelSumAddsOnlyNumbers) {
  const Json value = Json::parse(R"({"by_channel": {"sfx": 2, "music": 1.5, "voice": -1, "ui": "3", "amb": null}})");
  const std::string_view names[] = {"sfx", "music", "voice", "ui", "amb", "none"};
  EXPECT_EQ(channel_sum(value, names), 2.5);
  EXPECT_EQ(channel_sum(Json::parse(R"({"by_channel": 3})"), names), 0);
  EXPECT_EQ(channel_sum(Json(), names), 0);
}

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
  EXPECT_EQ(client_models::channel_diff(a, b, 1, 0, 3, same), (std::vector<double>{5, 5, 175}));
  EXPECT_EQ(client_models::channel_diff(a, b, 0, 1, 3, same), (std::vector<double>{0, 70}));
  EXPECT_TRUE(client_models::channel_diff(a, b, 2, 2, 2, same).empty());
  const auto above_four = [](std::uint8_t d) { return d > 4 ? 1.0 : 0.0; };
  EXPECT_EQ(client_models::channel_diff(a, b, 2, 0, 3, above_four), (std::vector<double>{0, 1, 0}));
  EXPECT_EQ(client_models::no_screenshot_text(), "client wrote no screenshot");
}

}  // namespace
}  // namespace harness::client_match
