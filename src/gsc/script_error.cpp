/*
 * Builds an error's printed form in one appending function, so several errors can be gathered in
 * the same string.
 */
#include "gsc/script_error.h"

namespace gsc {

std::string ScriptError::text() const {
  std::string out;
  vm::format_script_error(*this, out);
  return out;
}

namespace vm {

void format_script_error(const ScriptError& error, std::string& sink) {
  sink += error.message;
  for (const std::string& entry : error.call_stack) {
    sink += "\n  at ";
    sink += entry;
  }
}

}  // namespace vm
}  // namespace gsc
