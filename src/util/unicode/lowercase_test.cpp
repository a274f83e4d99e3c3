/*
 * Checks lower-casing and the ordering built on it, each against a table of exact results.
 */
#include "util/unicode/lowercase.h"

#include <gtest/gtest.h>

namespace util {
namespace {

TEST(UnicodeLower, FullMappingOfWholeTexts) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  // Sigma depends on its place: it ends the word in ΟΔΟΣ, but a letter follows it in ΣΑ.
  const Case cases[] = {
      {"My Server", "my server"},
      {"ÄÖÜ Straße", "äöü straße"},
      {"İ", "i\xCC\x87"},     // one letter becomes two
      {"ΟΔΟΣ", "οδος"},       // a final capital sigma is a final small sigma
      {"ΣΑ", "σα"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(unicode_lower(c.in), c.out);
  }
}

TEST(UnicodeLower, ComparesTheLowerCaseBytes) {
  struct Case {
    std::string_view a;
    std::string_view b;
    int order;
  };
  // "Zed" sorts before "Ärger" because z is 0x7A and ä starts with 0xC3.
  const Case cases[] = {
      {"alpha", "ALPHA", 0},   {"Alpha", "beta", -1},  {"b", "A", 1},       {"ab", "a", 1},
      {"Ärger", "ärger", 0},   {"Zed", "Ärger", -1},   {"ärger", "z", 1},   {"İx", "i", 1},
      {"", "", 0},             {"", "a", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + std::string(c.b));
    EXPECT_EQ(compare_unicode_lower(c.a, c.b), c.order);
    // Swapping the arguments must flip the sign, as a sort relies on; equal texts stay 0.
    EXPECT_EQ(compare_unicode_lower(c.b, c.a), -c.order);
  }
}

}  // namespace
}  // namespace util
