#include "client/hud/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <memory>
#include <string>

#include "logging/capture.h"
#include "util/utf8.h"
#include "util/xorshift.h"

namespace hud {
namespace {

ui::UiAssets strings() {
  ui::UiAssets store;
  const auto add = [&](std::string key, std::string text) {
    store.localized[std::move(key)] = std::make_shared<const std::string>(std::move(text));
  };
  add("A", "one byte");
  add("MP_HELLO", "Hello");
  add("MP_KILLED", "&&2 killed by &&1");
  add("MP_GREETING", "Hi");
  add("MP_SAYS", "&&1 says");
  add("MP_VOTE", "Vote: &&1 (&&2)");
  return store;
}

TEST(LocalizeMessage, ExpandsKeysAndFillsPlaceholdersByNumber) {
  const ui::UiAssets store = strings();
  struct Case {
    std::string_view text;
    std::string_view shown;
  };
  const Case cases[] = {
      {"&", ""},
      {"", ""},
      {"&&1", "&&1"},                                  // starts with "&&": whole, nothing fills it
      {"&MP_HELLO", "Hello"},
      {"@MP_HELLO", "Hello"},
      {"mp_hello", "Hello"},
      {"A", "A"},                                      // one byte: never looked up
      {"a", "a"},
      {"MP_MISSING", "MP_MISSING"},
      {"MP_KILLED\x15" "Ann\x15" "Bob", "Bob killed by Ann"},  // the second placeholder stands first
      {"MP_VOTE\x15" "kick\x15" "3", "Vote: kick (3)"},
      {"MP_GREETING\x15" "Bob", "HiBob"},              // no placeholder: appended, no space
      {"MP_SAYS\x15\x16" "&&1", "%&1 says"},           // protected argument: shown, never filled
      {"MP_SAYS\x16" "&&1", "%&1 says"},               // the protect marker alone keeps localize mode
      {"MP_SAYS\x15\x16" "&&1\x15" "Zed", "%&1 saysZed"},
      {"MP_KILLED\x15" "MP_HELLO\x15" "x", "x killed by MP_HELLO"},  // literal pieces are not looked up
      {"MP_SAYS\x15" "Ann\x14" "MP_GREETING", "Ann saysHi"},          // back to localize mode
      {"\x14\x14\x15\x14" "MP_GREETING", "Hi"},        // empty pieces are skipped
      {"MP_SAYS", "&&1 says"},
      {"MP_GREETING\x15\xFF", "Hi\xEF\xBF\xBD"},       // bytes that are no UTF-8 become U+FFFD
      {"\xFFX", "\xEF\xBF\xBDX"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    EXPECT_EQ(localize_message(store, c.text), c.shown);
  }
}

TEST(LocalizeMessage, ClipsAtACharacterStart) {
  const ui::UiAssets store;
  struct Case {
    std::string text;
    std::size_t bytes;
  };
  const Case cases[] = {
      {std::string(149, 'a') + "\xC3\xA9", 149},  // 151 bytes, the 150th starts a two-byte character
      {std::string(150, 'a') + "b", 150},
      {std::string(148, 'a') + "\xC3\xA9", 150},
      {std::string(10, 'a'), 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.size());
    const std::string clipped = localize_message_clipped(store, c.text);
    EXPECT_EQ(clipped.size(), c.bytes);
    EXPECT_EQ(clipped, c.text.substr(0, c.bytes));
  }
}

// Texts built from the bytes that steer the expansion: whatever their order, the result is UTF-8 and the
// clipped form a start of it within the limit.
TEST(LocalizeMessage, AnyMixOfMarkersKeysAndBytesGivesUtf8) {
  const ui::UiAssets store = strings();
  const std::string_view atoms[] = {"\x14", "\x15", "\x16", "&", "&&1", "&&2", "&&9", "MP_KILLED", "MP_SAYS",
                                    "A", "\xFF", "\xC3", "\xA9", "[{", "}]", "x", std::string_view("\0", 1)};
  std::uint64_t state = 0x5EED;
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    const auto length = util::xorshift64_star(state) % 24;
    for (std::uint64_t i = 0; i < length; ++i) text += atoms[util::xorshift64_star(state) % std::size(atoms)];
    if (round % 7 == 0) text += std::string(140, 'y');
    SCOPED_TRACE(testing::PrintToString(text));
    const std::string shown = localize_message(store, text);
    ASSERT_TRUE(util::is_valid_utf8(shown));
    const std::string clipped = localize_message_clipped(store, text);
    ASSERT_LE(clipped.size(), kClippedMessageBytes);
    ASSERT_TRUE(shown.starts_with(clipped));
    ASSERT_EQ(expand_bind_names(shown, {}), shown);
  }
}

TEST(BindNames, FindsAndExpandsReferences) {
  struct Case {
    std::string_view text;
    std::vector<std::string_view> names;
    std::string_view expanded;
  };
  const Case cases[] = {
      {"Press [{+activate}] to use", {"+activate"}, "Press F to use"},
      {"[{+activate}][{+attack}]", {"+activate", "+attack"}, "FMOUSE1"},
      {"Hold [{+unknown}] now", {"+unknown"}, "Hold [{+unknown}] now"},  // no replacement: kept whole
      {"[{}] is empty", {""}, "none is empty"},
      {"[{+activate}] then [{+attack", {"+activate"}, "F then [{+attack"},  // no "}]": the rest as it is
      {"}] [{", {}, "}] [{"},
      {"plain", {}, "plain"},
  };
  const util::StringMap<std::string> keys = {{"+activate", "F"}, {"+attack", "MOUSE1"}, {"", "none"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(find_bind_names(c.text), c.names);
    EXPECT_EQ(expand_bind_names(c.text, keys), c.expanded);
    EXPECT_EQ(expand_bind_names(c.text, {}), c.text);
  }
}

TEST(WarnUnlocalized, RecordsEachLeftoverKeyOnce) {
  HudStats stats;
  const auto events = logging::capture_events([&] {
    for (const std::string_view text :
         {"MP_KEY_1", "MP_KEY_1", "Mp_Key", "MPKEY", "_", "A_", "mp_key", "MP KEY", "MP_KEY_2", "MP_KEY_1"}) {
      warn_unlocalized(stats, text);
    }
  });
  EXPECT_EQ(stats.unresolved, (std::vector<std::string>{"MP_KEY_1", "A_", "MP_KEY_2"}));
  ASSERT_EQ(events.size(), 2u);  // the call site writes its 1st and 2nd distinct key, the 3rd only counts
  for (const auto& e : events) {
    EXPECT_EQ(e.level, logging::Level::Warn);
    EXPECT_EQ(e.target, "orvik::hud");
    EXPECT_EQ(e.message, "hud text is a string key nothing localizes, showing it as it is");
  }
  EXPECT_EQ(events[0].field("text"), "MP_KEY_1");
  EXPECT_EQ(events[0].field("seen"), "1");
  EXPECT_EQ(events[1].field("text"), "A_");
  EXPECT_EQ(events[1].field("seen"), "2");
}

TEST(HudText, UnlocalizedTextsAreBounded) {
  // The texts come from the server; past the bound they are only counted.
  HudStats stats;
  logging::capture_events([&] {
    for (int i = 0; i < 300; ++i) warn_unlocalized(stats, "MP_KEY_" + std::to_string(i));
  });
  EXPECT_EQ(stats.unresolved.size(), kStatTextLimit);
  EXPECT_EQ(stats.unresolved.back(), "MP_KEY_255");
  EXPECT_EQ(stats.unresolved_overflow, 300 - kStatTextLimit);
}

}  // namespace
}  // namespace hud
