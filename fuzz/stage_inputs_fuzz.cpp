// What a stage child and the watchdog read from outside: console-script text and durations, log lines,
// What a stage child and the watchdog read from outside: console-script text and durations, log lines,
// crash dumps, a client self-test's output (the input self-test's lines, the effects self-test's report),
// frame statistics lines and columns, the client's run report with its frame phases and a dedicated server's
// output. The first byte picks the reader. A script that reads must keep its commands in line order; a dump
// that reads must hold its exception's context; a self-test report counts no more lines than the output
// holds; a server's output ends in the end-of-output line.
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "harness/crash/minidump.h"
#include "harness/logcheck/logcheck.h"
#include "harness/script/script.h"
#include "harness/stages/client_match/client_flythrough.h"
#include "harness/stages/client_match/client_match.h"
#include "harness/stages/common/dedicated_server.h"
#include "harness/stages/selftest/client_input.h"
#include "harness/stages/selftest/client_selftest.h"
#include "input.h"
#include "platform/descriptor.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text = fuzz::as_text(std::span(data + 1, size - 1));
  switch (data[0] % 9) {
    case 0: {
      const auto commands = harness::script::parse_text(text);
      if (!commands) break;
      std::uint64_t line = 1;
      for (const harness::ScriptCommand& command : *commands) {
        // A quoted empty word ("") is a command word like any other; only the order is the reader's promise.
        if (command.line < line) __builtin_trap();
        line = command.line;
        for (const std::string& arg : command.args) (void)harness::script::parse_duration(arg);
      }
      break;
    }
    case 1:
      for (const std::string_view line : fuzz::split(text, '\n', 1 << 12)) {
        const auto event = harness::logcheck::parse_line(line);
        if (event && event->text.size() > line.size()) __builtin_trap();
      }
      break;
    case 2:
      if (const auto dump = harness::minidump::read(text); dump && dump->exception.context.data_size < sizeof(harness::minidump::ContextAmd64)) {
        __builtin_trap();
      }
      break;
    case 3: {
      // A match's client.json before the first NUL, its frames.phases.csv after it; the frame costs are the
      // table's first column. Each check gives at most one text, the pacing analysis at most four.
      const std::size_t split = text.find('\0');
      const auto report = harness::client_match::parse_report(text.substr(0, split));
      const std::string_view csv = split == std::string_view::npos ? std::string_view() : text.substr(split + 1);
      const auto costs = harness::client_match::csv_column(csv, 0);
      const auto phases = harness::client_match::read_phase_table(csv, costs);
      for (const auto& [name, values] : phases.columns) {
        if (values.size() != phases.row_count) __builtin_trap();
      }
      const nlohmann::json document = report ? *report : nlohmann::json();
      if (harness::client_match::frame_pacing(document, costs, phases, true).size() > 4) __builtin_trap();
      if (harness::client_match::check_match_report(document, costs, phases).failures.size() > 60) __builtin_trap();
      break;
    }
    case 4: {
      // The output split at its first NUL: standard output before it, standard error after.
      const std::size_t split = text.find('\0');
      const std::string out(text.substr(0, split));
      const std::string err(split == std::string_view::npos ? std::string_view() : text.substr(split + 1));
      const harness::StageReport report = harness::client_input::judge({.out = out, .err = err, .exit_code = 0});
      if (report.metrics.at("checks_passed") + report.metrics.at("checks_failed") > static_cast<double>(out.size())) {
        __builtin_trap();
      }
      // The same output as an effects self-test's report: every metric is a member of the one object, and
      // the checks leave a reason exactly when they fail.
      harness::StageReport fx = harness::StageReport::make("client-fx", harness::Status::Passed);
      fx.metrics = harness::client_selftest::report_metrics(out, "fx.");
      if (fx.metrics.size() > out.size()) __builtin_trap();
      harness::client_selftest::check_fx_metrics(fx);
      if (fx.reason.has_value() != (fx.status == harness::Status::Failed)) __builtin_trap();
      break;
    }
    case 5: {
      harness::client_flythrough::LineCursor lines(text);
      std::size_t count = 0;
      while (const auto numbers = harness::client_flythrough::csv_numbers(lines)) {
        if (numbers->size() > text.size() || ++count > text.size()) __builtin_trap();
      }
      break;
    }
    case 6: {
      // The column number rides in the first byte too: its quotient by the count of readers.
      const auto values = harness::client_match::csv_column(text, data[0] / 9 % 8);
      if (values.size() > text.size()) __builtin_trap();
      for (const std::string& line : harness::client_input::raw_mouse_lines(text)) {
        if (!line.starts_with("raw mouse") || line.size() > text.size()) __builtin_trap();
      }
      break;
    }
    case 7: {
      const auto report = harness::client_match::parse_report(text);
      if (!report) break;
      harness::client_match::ReportSection net = harness::client_match::ReportSection::of(*report, "net");
      // A counter reads as a number or is listed as missing, never both.
      const double snapshots = net.counter({"snapshots"});
      if (std::isnan(snapshots) == net.missing.empty()) __builtin_trap();
      const double bytes_in = net.counter({"bytes", "in"});
      if (std::isnan(bytes_in) != (net.missing.size() == (std::isnan(snapshots) ? 2u : 1u))) __builtin_trap();
      (void)harness::client_match::missing_counters_text(net);
      break;
    }
    case 8: {
      // What the pipe holds at once is written whole before the reader runs on this thread.
      if (text.size() > 60'000) break;
      int ends[2];
      if (::pipe2(ends, O_CLOEXEC) != 0) break;
      platform::Fd read_end(ends[0]);
      platform::Fd write_end(ends[1]);
      if (!platform::write_all(write_end.get(), text, platform::Sink::Pipe)) break;
      write_end.reset();
      auto store = std::make_shared<harness::stages::LineStore>();
      harness::stages::read_server_output(store, std::move(read_end), platform::Fd());
      if (store->lines.empty() || store->lines.back() != harness::stages::kEndOfOutput ||
          store->lines.size() > text.size() + 1) {
        __builtin_trap();
      }
      break;
    }
    default: {
      const auto duration = harness::script::parse_duration(text);
      if (duration && duration->count() < 0) __builtin_trap();
      break;
    }
  }
  return 0;
}
