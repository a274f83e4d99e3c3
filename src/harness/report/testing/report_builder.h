// Stage reports for tests, built field by field, and a runner for tables of documents that read either as a
// record or as one exact error text.
//
//   const StageReport report = ReportBuilder("net-match", Status::Failed).reason("no snapshot").metric("ms", 5).build();
//   expect_reads<StageReport>(cases, StageReport::from_json);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "harness/report/stage_report.h"
#include "util/error.h"

namespace harness::testing {

class ReportBuilder {
 public:
  ReportBuilder(std::string name, Status status) : report_(StageReport::make(std::move(name), status)) {}

  ReportBuilder& reason(std::string text) {
    report_.reason = std::move(text);
    return *this;
  }
  ReportBuilder& wall_ms(double ms) {
    report_.wall_ms = ms;
    return *this;
  }
  ReportBuilder& exit_code(std::int32_t code) {
    report_.exit_code = code;
    return *this;
  }
  ReportBuilder& metric(std::string name, double value) {
    report_.metrics.insert_or_assign(std::move(name), value);
    return *this;
  }
  ReportBuilder& series(std::string name, Percentiles summary) {
    report_.series.insert_or_assign(std::move(name), summary);
    return *this;
  }
  ReportBuilder& note(std::string text) {
    report_.notes.push_back(std::move(text));
    return *this;
  }
  ReportBuilder& command(std::uint64_t line, std::string text, OutcomeKind kind = OutcomeKind::Done, std::string detail = {}) {
    report_.commands.push_back({line, std::move(text), {kind, std::move(detail)}});
    return *this;
  }
  ReportBuilder& environment(Json value) {
    report_.environment = std::move(value);
    return *this;
  }
  ReportBuilder& file(std::string name) {
    report_.files.push_back(std::move(name));
    return *this;
  }

  const StageReport& build() const { return report_; }
  std::string text() const { return report_.to_pretty_json(); }

 private:
  StageReport report_;
};

// A report with every field set, each collection with more than one entry: for round trips and as a seed of
// the reader's fuzz target.
inline StageReport every_field_report() {
  return ReportBuilder("headless-bots", Status::Failed)
      .reason("line 9: expect kills 1: saw 0")
      .wall_ms(181234.5)
      .exit_code(-1)
      .metric("tick.count", 3600)
      .metric("bots", 18)
      .series("tick.ms", {3600, 1.25, 1.0, 2.5, 4.0, 17.75})
      .series("tick.bots_ms", {3600, 0.25, 0.2, 0.5, 0.75, 3.0})
      .note("a \"quoted\" note\twith a tab and ü")
      .note("skipped: a skip fails the run unless --allow-skip names the stage")
      .command(5, "map mp_ruins")
      .command(6, "bots 18", OutcomeKind::Skipped, "no bots here")
      .command(9, "expect kills 1", OutcomeKind::Failed, "saw 0")
      .environment(Json{{"map", "mp_ruins"}, {"bots", 18}, {"rates", Json::array({0.5, 1, -2})}, {"empty", Json::object()}})
      .file("stages/01-headless-bots/stdout.log")
      .file("stages/01-headless-bots/result.json")
      .build();
}

// One document of a table: the record it reads as, or else the exact error text.
template <class Record>
struct ReadCase {
  std::string label{};
  std::string text{};
  std::optional<Record> record{};
  std::string error{};
};

template <class Record, class Reader>
void expect_reads(const std::vector<ReadCase<Record>>& cases, Reader&& read) {
  for (const ReadCase<Record>& c : cases) {
    SCOPED_TRACE(c.label);
    const util::Result<Record> got = read(c.text);
    if (c.record) {
      ASSERT_TRUE(got.has_value()) << got.error().message << "\n" << c.text;
      EXPECT_TRUE(*got == *c.record) << c.text;
    } else {
      ASSERT_FALSE(got.has_value()) << c.text;
      EXPECT_EQ(got.error().message, c.error) << c.text;
    }
  }
}

}  // namespace harness::testing
