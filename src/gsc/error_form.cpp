/*
 * Builds the record by chaining fields in output order, leaving quoting and list layout to the
 * text-form helpers.
 */
#include "gsc/error_form.h"

#include "util/text_form.h"

namespace gsc {

std::string vm_error_form(const ScriptError& error) {
  return util::TextRecord("VmError")
      .field("kind", error.vm_fault ? "Fault" : "Script")
      .quoted("message", error.message)
      .field("trace", util::quoted_list_form(error.call_stack))
      .text();
}

}  // namespace gsc
