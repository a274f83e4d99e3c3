/*
 * Checks the command tables and the functions that read them. Sample words go through
 * `route_command` and `defers_to_app`, while the tables are walked whole for duplicates and sizes.
 * The last test captures log events to see which repeated warnings get through.
 */
#include "client/console/route.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

#include "logging/capture.h"
#include "util/ascii.h"

namespace console {
namespace {

TEST(ConsoleRoute, OwnersOfWords) {
  struct Case {
    std::string_view word;
    std::optional<CommandOwner> owner;
  };
  // The spellings differ in case from the tables on purpose in many rows. `actionslot` and
  // `+actionslot` show one name reaching two owners, depending on the sign.
  const Case cases[] = {
      {"bind", CommandOwner{OwnerKind::Input}},
      {"LEAVEADS", CommandOwner{OwnerKind::Input}},
      {"openscriptmenu", CommandOwner{OwnerKind::Shell}},
      {"resetStats", CommandOwner{OwnerKind::Shell}},
      {"voicechat", CommandOwner{OwnerKind::App}},
      {"togglemenu", CommandOwner{OwnerKind::Frame}},
      {"actionslot", CommandOwner{OwnerKind::Frame}},
      {"SAY", CommandOwner{OwnerKind::Server}},
      {"visionsetnight", CommandOwner{OwnerKind::Cheat}},
      {"cubemapShot", CommandOwner{OwnerKind::Stock, 527}},
      {"TIMEDEMO", CommandOwner{OwnerKind::Stock, 534}},
      {"+forward", CommandOwner{OwnerKind::Input}},
      {"-Attack", CommandOwner{OwnerKind::Input}},
      {"+actionslot", CommandOwner{OwnerKind::Input}},
      {"+set", std::nullopt},  // a signed word is only a button
      {"-", std::nullopt},
      {"+", std::nullopt},
      {"", std::nullopt},
      {"binds", std::nullopt},
      {"say ", std::nullopt},  // the word is never trimmed
      {"\xc3\x9f" "ay", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(route_command(c.word), c.owner) << c.word;
}

TEST(ConsoleRoute, TablesAreWholeAndUnique) {
  std::set<std::string> names;
  // Indexed by the number of the owner, Input 0 to Cheat 5. Stock, number 6, has no slot because
  // its words live in the other table.
  std::size_t by_owner[6] = {};
  for (const ConsoleCommand& row : console_commands()) {
    // Names are lower-cased first because lookups ignore case. The stock loop below inserts into
    // the same set, so a name present in both tables fails too.
    EXPECT_TRUE(names.insert(util::to_lower(row.name)).second) << row.name;
    ++by_owner[static_cast<int>(row.owner)];
  }
  for (const StockCommand& row : stock_commands()) {
    EXPECT_TRUE(names.insert(util::to_lower(row.name)).second) << row.name;
  }
  EXPECT_EQ(console_commands().size(), 146u);
  EXPECT_EQ(stock_commands().size(), 25u);
  // In enum order: 34 + 43 + 26 + 16 + 8 + 19 = 146, the size checked above.
  EXPECT_THAT(by_owner, ::testing::ElementsAre(34, 43, 26, 16, 8, 19));
}

TEST(ConsoleRoute, DefersToApp) {
  for (const std::string_view word : {"rcon", "say", "god", "togglemenu", "TOGGLEMENU"}) {
    EXPECT_TRUE(defers_to_app(word)) << word;
  }
  // `quit` has the same owner as `togglemenu`, Frame, and shows that only the latter is an
  // exception. `nothing` has no owner at all, which must also give false.
  for (const std::string_view word : {"quit", "openmenu", "bind", "cubemapShot", "nothing", "+attack"}) {
    EXPECT_FALSE(defers_to_app(word)) << word;
  }
}

TEST(ConsoleRoute, ReportsAreDeduplicatedByWord) {
  const auto events = logging::capture_events([] {
    for (int i = 0; i < 3; ++i) report_unknown_command("frobnicate");
    report_unknown_command("Frobnicate");
    report_stock_command("cubemapShot", 527);
  });
  ASSERT_EQ(events.size(), 4u);  // the 1st and 2nd of one word, the other word's 1st, the stock one
  EXPECT_EQ(events[0].message, "unknown command");
  EXPECT_EQ(events[0].field("command"), "frobnicate");
  // The second report of `frobnicate` carries its running count; the third produces no event.
  EXPECT_EQ(events[1].field("seen"), "2");
  EXPECT_EQ(events[2].field("command"), "Frobnicate");
  EXPECT_EQ(events[3].message, "stock command not implemented");
  EXPECT_EQ(events[3].field("issue"), "527");
  EXPECT_EQ(events[3].target, "orvik::console");
}

}  // namespace
}  // namespace console
