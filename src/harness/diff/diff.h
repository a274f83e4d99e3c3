// The bundle comparison: the environment, each stage's status, metrics and series, and the log error lines
// that are new in the second run, as a plain-text report. It reports and never judges.
//
//   auto a = bundle::read(first); auto b = bundle::read(second);
//   std::string report = diff::report(*a, *b);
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

std::string report(const RunBundle& a, const RunBundle& b);

// Writes the report to the stream; the stream's error when a write fails.
util::Result<void> write(const RunBundle& a, const RunBundle& b, std::FILE* out);

}  // namespace harness::diff
