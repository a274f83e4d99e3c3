// The text form of a script failure that the headless runs write into their reports: the failure as the
// record VmError with its kind (Fault when the VM itself failed, else Script), its message and its call
// stack, innermost frame first.
//
//   gsc::vm_error_form(error)   // VmError { kind: Script, message: "…", trace: ["maps/mp/x::main line 3"] }
#pragma once

#include <string>

#include "gsc/script_error.h"

namespace gsc {

std::string vm_error_form(const ScriptError& error);

}  // namespace gsc
