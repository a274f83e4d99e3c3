// The input self-test (`orvik --input-selftest`): a fixed script that checks the input layer without a
// window, an install or a network. It feeds fresh states key presses, mouse motion and command text,
// samples them at a frame of 0.01 s and compares the frames with what the default binds must give. Each
// check prints one "pass" or "FAIL" line; the messages of the failed ones are returned, and the entry
// reports them and exits with 1.
//
//   const std::vector<std::string> failures = input::run_selftest();
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace input {

// Where the check lines go: one call per line, without its line end.
using SelftestOutput = std::function<void(std::string_view line)>;

// Prints "pass" or "FAIL", a blank and the message; a failed check's message joins the failures.
void selftest_check(std::vector<std::string>& failures, std::string_view message, bool passed);
void selftest_check(std::vector<std::string>& failures, std::string_view message, bool passed,
                    const SelftestOutput& out);

// Runs every check in order, printing on standard output (or to `out`); the failed checks' messages.
std::vector<std::string> run_selftest();
std::vector<std::string> run_selftest(const SelftestOutput& out);

}  // namespace input
