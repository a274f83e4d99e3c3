/*
 * Compares each built form, nested ones included, with its exact expected text.
 */
#include "util/text_form.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace util {
namespace {

TEST(TextForm, RecordsVariantsListsAndQuotedTexts) {
  const std::vector<std::string> stack = {"maps/mp/x::main line 3", "say \"hi\""};
  struct Case {
    std::string made, expected;
  };
  // The list goes in through field() because quoted() would escape its quotes a second time. The
  // raw strings show escapes as they are output: byte 0x01 comes out as a backslash and u{1}.
  const Case cases[] = {
      {TextRecord("VmError")
           .field("kind", "Script")
           .quoted("message", "bad\n\"call\"")
           .field("trace", quoted_list_form(stack))
           .text(),
       R"(VmError { kind: Script, message: "bad\n\"call\"", trace: ["maps/mp/x::main line 3", "say \"hi\""] })"},
      {TextRecord("Empty").text(), "Empty { }"},
      {variant_form("Zone", quoted_form("truncated")), R"(Zone("truncated"))"},
      {quoted_list_form({}), "[]"},
      {quoted_form("a\\b\x01"), R"("a\\b\u{1}")"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.made, c.expected);
}

}  // namespace
}  // namespace util
