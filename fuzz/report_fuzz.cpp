// The driver's strict JSON reader: the first byte picks the record (a stage report, the client's run report,
// the display-mode listing, or any JSON value) and the rest is the document. A report that reads must write
// a text that reads back to the same text, in both the text and the value form; a refusal must say where in
// the document it was found.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "harness/report/client_json.h"
#include "harness/report/json_reader.h"
#include "harness/report/stage_report.h"
#include "input.h"

namespace {

void check_place(const util::Error& error) {
  const std::string_view text = error.message;
  const auto at = text.rfind(" at line ");
  if (at == std::string_view::npos || text.find(" column ", at) == std::string_view::npos) __builtin_trap();
}

void stage_report(std::string_view text) {
  const auto report = harness::StageReport::from_json(text);
  if (!report) return check_place(report.error());
  const std::string written = report->to_pretty_json();
  const auto again = harness::StageReport::from_json(written);
  if (!again || again->to_pretty_json() != written) __builtin_trap();
  const auto from_value = harness::StageReport::from_json_value(report->to_json_value());
  if (!from_value || from_value->to_pretty_json() != written) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text = fuzz::as_text(std::span(data + 1, size - 1));
  switch (data[0] % 4) {
    case 0: stage_report(text); break;
    case 1:
      if (auto read = harness::ClientJson::from_json(text); !read) check_place(read.error());
      break;
    case 2:
      if (auto read = harness::DisplayModes::from_json(text); !read) check_place(read.error());
      break;
    default: {
      auto read = harness::json::read_document<nlohmann::json>(text, harness::json::read_any);
      if (!read) check_place(read.error());
      break;
    }
  }
  return 0;
}
