// The failure of a script thread, of a host call into the VM, or of verification. A script failure never
// stops the program: the VM hands these back to its host, which prints them as "script VM fault" when
// `vm_fault` is set (only a malformed program or a misuse of the VM can cause those) and as
// "script runtime error" otherwise.
#pragma once

#include <string>
#include <vector>

namespace gsc {

struct ScriptError {
  std::string message;
  std::vector<std::string> call_stack;  // "{file}::{function} line {n}", innermost frame first
  bool vm_fault = false;

  // The message, then "\n  at " and each call-stack line.
  std::string text() const;
  bool operator==(const ScriptError&) const = default;
};

namespace vm {

// Appends the printed form of the error (see ScriptError::text) to the sink.
void format_script_error(const ScriptError& error, std::string& sink);

}  // namespace vm
}  // namespace gsc
