// The bundle comparison: the environment, each stage's status, metrics and series, and the log error lines
// that are new in the second run, as a plain-text report. It reports and never judges.
//
//   diff::LogErrors errors_a, errors_b;  // gathered as the logs stream by: no log is held whole
//   auto a = bundle::read(first, errors_a); auto b = bundle::read(second, errors_b);
//   std::string report = diff::report(*a, errors_a.map(), *b, errors_b.map());
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <string_view>

#include "harness/bundle/bundle.h"
#include "util/error.h"

namespace harness::diff {

using TextMap = std::map<std::string, std::string, std::less<>>;

// Strings as they are, other scalars as compact JSON, "{prefix}[{i}]" for elements and "{prefix}.{name}" (the
// bare name at the top) for members; empty arrays and objects store nothing.
void flatten(const Json& value, const std::string& prefix, TextMap& out);

// "created", "install.tried" and their elements differ between any two runs.
bool is_run_specific(std::string_view key);

// The line with every digit as "#", when the line reads as an error (error, panic, fatal, failed, crash in
// any case); nothing otherwise.
std::optional<std::string> log_error_key(std::string_view line);

std::string number_text(double value);
std::string change_text(double a, double b);

// The error lines of a bundle's logs by their keys, the last line of a key counting: a log's lines count
// once the log has ended readable.
class LogErrors final : public bundle::LogLines {
 public:
  void begin(std::string_view entry) override;
  void line(std::string_view text) override;
  void end(bool readable) override;
  const TextMap& map() const { return errors_; }

 private:
  TextMap errors_;
  TextMap log_;  // of the log being told
};

// The error lines of the logs a bundle holds as texts.
TextMap log_errors(const RunBundle& bundle);

std::string report(const RunBundle& a, const TextMap& errors_a, const RunBundle& b, const TextMap& errors_b);
// Of bundles whose logs are held as texts.
std::string report(const RunBundle& a, const RunBundle& b);

// Writes the report to the stream; the stream's error when a write fails.
util::Result<void> write(const RunBundle& a, const TextMap& errors_a, const RunBundle& b, const TextMap& errors_b,
                         std::FILE* out);

}  // namespace harness::diff
