/*
 * Pins the exact text for a script error with quotes and two frames, and for a fault without
 * frames.
 */
#include "gsc/error_form.h"

#include <gtest/gtest.h>

namespace gsc {
namespace {

TEST(VmErrorForm, KindMessageAndCallStack) {
  // Leaves vm_fault out, so Script here depends on its default being false.
  EXPECT_EQ(vm_error_form({.message = "undefined \"x\"", .call_stack = {"maps/mp/a::main line 3", "b::f line 9"}}),
            R"(VmError { kind: Script, message: "undefined \"x\"", trace: ["maps/mp/a::main line 3", )"
            R"("b::f line 9"] })");
  EXPECT_EQ(vm_error_form({.message = "stack overflow", .call_stack = {}, .vm_fault = true}),
            R"(VmError { kind: Fault, message: "stack overflow", trace: [] })");
}

}  // namespace
}  // namespace gsc
