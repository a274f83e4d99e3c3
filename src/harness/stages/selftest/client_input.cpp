/*
 * Runs the client's input selftest and turns its exit code and printed lines into a stage report.
 * The entry point finds the binary, runs it to its end and hands the output to judge. A missing
 * binary gives a skipped report, while a run that could not be carried out goes back as an error.
 * To pass, the program must exit with 0 and print at least kMinimumChecks pass lines.
 */
#include "harness/stages/selftest/client_input.h"

#include <string>
#include <vector>

#include <fmt/format.h>

#include "harness/stages/common/lines.h"
#include "util/utf8.h"

namespace harness::client_input {

StageReport judge(const stages::ProgramRun& run) {
  std::string repaired;
  // The view may refer to the repaired buffer, so that buffer has to outlive the lines collected
  // below.
  const std::string_view out = util::as_utf8(run.out, repaired);
  std::size_t passed = 0;
  std::vector<std::string_view> failures;
  StageReport report = StageReport::make(std::string(kName), run.exit_code == 0 ? Status::Passed : Status::Failed);
  // The loop also runs when start equals the size, so empty output or a final line feed gives one
  // empty line, which matches none of the prefixes.
  for (std::size_t start = 0; start <= out.size();) {
    const std::size_t end = out.find('\n', start);
    const std::string_view line = out.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // A kind of line counts by its first bytes, the blank included: "pass" alone and "passive" are no pass
    // lines.
    if (line.starts_with("pass ")) ++passed;
    if (line.starts_with("FAIL ")) failures.push_back(line);
    // Kept whole, a carriage return before the line feed included.
    if (line.starts_with("raw mouse")) report.notes.emplace_back(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  report.exit_code = run.exit_code;
  report.metrics["checks_passed"] = static_cast<double>(passed);
  report.metrics["checks_failed"] = static_cast<double>(failures.size());
  if (run.exit_code != 0) {
    std::string err_repaired;
    const std::string_view err = util::trim_unicode(util::as_utf8(run.err, err_repaired));
    std::string joined;
    for (std::size_t i = 0; i < failures.size(); ++i) {
      if (i > 0) joined += "; ";
      joined += failures[i];
    }
    // Two failures and a word on the error stream read as "FAIL a; FAIL b (oops)". Without FAIL
    // lines only the bracketed part has content.
    report.reason = fmt::format("{} ({})", joined, err);
  } else if (passed < kMinimumChecks) {
    // Exit code 0 had set the status to passed; too few pass lines take that back, so a selftest
    // that skips its checks does not count.
    report.status = Status::Failed;
    report.reason = fmt::format("the selftest passed only {} of the {}+ checks it has", passed, kMinimumChecks);
  }
  return report;
}

std::vector<std::string> raw_mouse_lines(std::string_view text) {
  std::vector<std::string> lines;
  stages::LineCursor cursor(text);
  while (const auto line = cursor.next()) {
    if (line->starts_with("raw mouse")) lines.emplace_back(*line);
  }
  return lines;
}

util::Result<StageReport> run(const StageCtx&) {
  const auto client = stages::client_binary();
  if (!client) {
    StageReport report = StageReport::make(std::string(kName), Status::Skipped);
    report.reason = "orvik client binary not found next to the harness";
    return report;
  }
  auto ran = stages::run_to_end(*client, {"--input-selftest"});
  if (!ran) return std::unexpected(std::move(ran.error()));
  return judge(*ran);
}

}  // namespace harness::client_input
