#include "util/ascii.h"

#include <algorithm>
#include <string>
#include <unordered_set>
#include <utility>

#include <gtest/gtest.h>

namespace util {
namespace {

TEST(Ascii, FoldsOnlyAsciiLetters) {
  EXPECT_EQ(to_lower("Maps/MP_Ruins\xC3\x89.GSC"), "maps/mp_ruins\xC3\x89.gsc");
  EXPECT_TRUE(iequals("ZQ_Patch", "zq_PATCH"));
  EXPECT_FALSE(iequals("\xC3\x89", "\xC3\xA9"));  // no locale folding above 127
  EXPECT_FALSE(iequals("abc", "abcd"));
}

TEST(Ascii, ComparesAndMatchesEnds) {
  EXPECT_LT(icompare("Alpha", "beta"), 0);
  EXPECT_GT(icompare("b", "A"), 0);
  EXPECT_EQ(icompare("Same", "sAME"), 0);
  EXPECT_LT(icompare("ab", "ABC"), 0);
  EXPECT_LT(icompare("a", "\xff"), 0);  // bytes compare unsigned
  EXPECT_TRUE(istarts_with("Mods/x", "mods/"));
  EXPECT_TRUE(iends_with("code_post_gfx_mp.FF", ".ff"));
  EXPECT_FALSE(iends_with("ff", ".ff"));
}

TEST(Ascii, ComparesLongNamesAsByteByByte) {
  // The rule, one byte at a time: folded bytes as unsigned values, then the shorter first.
  const auto by_bytes = [](std::string_view a, std::string_view b) {
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
      const auto x = static_cast<unsigned char>(to_lower(a[i]));
      const auto y = static_cast<unsigned char>(to_lower(b[i]));
      if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
  };
  const std::string base = "^3Bench Server number 0123456789";
  // Bytes on either side of the folded range, above 127, and letters of either case, at every place.
  for (const char other : {'@', '[', '`', '{', 'a', 'A', 'z', 'Z', '\x80', '\xff', '\0'}) {
    for (std::size_t at = 0; at < base.size(); ++at) {
      std::string changed = base;
      changed[at] = other;
      for (const std::string& shorter : {changed.substr(0, at), changed.substr(0, at + 1)}) {
        for (const auto& [a, b] : {std::pair{base, changed}, std::pair{changed, base}, std::pair{shorter, base},
                                   std::pair{base, shorter}, std::pair{to_lower(base), changed}}) {
          SCOPED_TRACE(testing::Message() << "'" << a << "' vs '" << b << "'");
          ASSERT_EQ(icompare(a, b), by_bytes(a, b));
        }
      }
    }
  }
}

TEST(Ascii, NamesSortWithoutRegardToAsciiCase) {
  struct Case {
    std::string_view a, b;
    bool less;
  };
  const Case cases[] = {
      {"Alpha", "beta", true}, {"beta", "Alpha", false}, {"ABC", "abc", false},
      {"abc", "ABC", false},   {"ab", "abc", true},      {"abc", "ab", false},
      {"", "a", true},         {"Z", "\xC3\xA9", true},  {"a_b", "aB", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " < " << c.b);
    EXPECT_EQ(ILess{}(c.a, c.b), c.less);
  }
}

TEST(Ascii, CaseFreeSetsFindEitherCase) {
  std::unordered_set<std::string, IHash, IEqual> names{"Main/ZQ_00.zqd"};
  EXPECT_TRUE(names.contains(std::string_view("main/zq_00.ZQD")));
}

// The word-at-a-time comparison and hash against the byte-wise folding, for every length around the
// word size and every byte at every place: a byte that only differs in ASCII case still matches.
TEST(Ascii, WordwiseFoldingAgreesWithBytewise) {
  for (std::size_t length = 1; length <= 19; ++length) {
    for (std::size_t at = 0; at < length; ++at) {
      for (int byte = 0; byte < 256; ++byte) {
        std::string a(length, 'q');
        a[at] = static_cast<char>(byte);
        const std::string lowered = to_lower(a);
        std::string b = lowered;
        if (byte >= 'a' && byte <= 'z') b[at] = static_cast<char>(byte - 32);
        ASSERT_TRUE(iequals(a, b)) << length << " " << at << " " << byte;
        ASSERT_EQ(IHash{}(a), IHash{}(b));
        ASSERT_EQ(IHash{}(a), IHash{}(lowered));
        std::string c = lowered;
        c[at] = static_cast<char>(byte ^ 0x01);
        ASSERT_FALSE(iequals(a, c)) << length << " " << at << " " << byte;
      }
    }
  }
  EXPECT_TRUE(iequals("", ""));
  EXPECT_NE(IHash{}(""), IHash{}(std::string_view("\0", 1)));
}

TEST(Ascii, TrimsWhiteSpace) {
  EXPECT_EQ(trim(" \t x y \r\n"), "x y");
  EXPECT_TRUE(is_blank("  \t"));
  EXPECT_TRUE(is_blank(""));
  EXPECT_FALSE(is_blank(" a "));
}

}  // namespace
}  // namespace util
