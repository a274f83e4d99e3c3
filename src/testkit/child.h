// Runs code in a child process with a chosen environment and captures what it writes. For code that may
// run only once per process (logging set-up) and for the programs themselves.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"

namespace testkit {

// Variables to set and remove in the child, or an empty environment to start from.
using ChildEnv = platform::EnvEdits;

struct ChildResult {
  int exit_code = -1;          // the child's exit status, or -1 when it did not exit normally
  std::optional<int> signal;   // the signal that ended it, if one did
  std::string out;             // everything written to standard output
  std::string err;             // everything written to standard error
};

// Applies the environment to this process: for a child between fork and exec.
void apply_env(const ChildEnv& env);

// The edits applied to this process while the object lives, for the programs a test starts with this
// process's environment; what they changed is put back when it goes ("clear" is not undone, and not allowed).
class ScopedEnv {
 public:
  explicit ScopedEnv(const ChildEnv& env);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::map<std::string, std::optional<std::string>> previous_;
};

// The running processes one of whose command-line words holds `text` (this process left out): what a test
// looks for to see that no program it started through something else outlives it.
std::vector<int> processes_with_word(std::string_view text);

// Forks; the child applies the environment, runs `body` and exits with its result.
ChildResult run_in_child(const std::function<int()>& body, const ChildEnv& env = {});

// Starts a program with arguments; optional text is fed to its standard input.
ChildResult run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                        const ChildEnv& env = {}, const std::string& input = {});

}  // namespace testkit
