// What a stage child and the watchdog read from outside: console-script text and durations, log lines,
// crash dumps, a client self-test's output and frame statistics lines. The first byte picks the reader. A
// script that reads must keep its commands in line order with non-empty words; a dump that reads must hold
// its exception's context; a self-test report counts no more lines than the output holds.
#include <cstdint>
#include <span>
#include <string_view>

#include "harness/crash/minidump.h"
#include "harness/logcheck/logcheck.h"
#include "harness/script/script.h"
#include "harness/stages/client_flythrough.h"
#include "harness/stages/client_input.h"
#include "input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text = fuzz::as_text(std::span(data + 1, size - 1));
  switch (data[0] % 6) {
    case 0: {
      const auto commands = harness::script::parse_text(text);
      if (!commands) break;
      std::uint64_t line = 1;
      for (const harness::ScriptCommand& command : *commands) {
        if (command.line < line || command.command.empty()) __builtin_trap();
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
    case 4: {
      // The output split at its first NUL: standard output before it, standard error after.
      const std::size_t split = text.find('\0');
      const std::string out(text.substr(0, split));
      const std::string err(split == std::string_view::npos ? std::string_view() : text.substr(split + 1));
      const harness::StageReport report = harness::client_input::judge({.out = out, .err = err, .exit_code = 0});
      if (report.metrics.at("checks_passed") + report.metrics.at("checks_failed") > static_cast<double>(out.size())) {
        __builtin_trap();
      }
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
    default: {
      const auto duration = harness::script::parse_duration(text);
      if (duration && duration->count() < 0) __builtin_trap();
      break;
    }
  }
  return 0;
}
