/*
 * Checks how a twenty-character key is taken from the text a registry query prints, and how the
 * configured paths are searched for one. The parser runs on bare text first; the search then runs
 * through a fake registry and through a Wine registry text written to a temporary directory.
 * Comparisons stop at sixteen characters of the key material, although the input must have twenty.
 */
#include "client/configure/game_key.h"

#include <gtest/gtest.h>

#include <string>

#include "testkit/mpdata/mpdata.h"
#include "testkit/temp_dir.h"

namespace configure {
namespace {

// Needs at least sixteen elements in the material; whatever follows them stays out of the
// comparison.
std::string first16(const mpdata_crypt::KeyMaterial& m) { return std::string(m.begin(), m.begin() + 16); }

TEST(GameKey, ValueLineOfTheToolOutput) {
  struct Case { std::string text; std::optional<std::string> key; };
  const Case cases[] = {
      {testkit::reg_query_output("AbCd1234EfGh5678WxYz"), "AbCd1234EfGh5678"},
      {testkit::reg_query_output("AbCd1234EfGh5678WxYz", "VEXAKEY"), "AbCd1234EfGh5678"},  // case of the name
      {testkit::reg_query_output("AbCd1234EfGh5678WxY"), std::nullopt},                    // 19 characters
      {testkit::reg_query_output("AbCd1234EfGh5678WxYz1"), std::nullopt},                  // 21 characters
      {testkit::reg_query_output("AbCd-234EfGh5678WxYz"), std::nullopt},                   // hyphen
      {testkit::reg_query_output("AbCd1234EfGh5678WxYz", "otherkey"), std::nullopt},       // no value line
      {"\t\xc2\xa0vexakey REG_SZ 0123456789abcdefghij\n", "0123456789abcdef"},          // Unicode blank
      {"vexakey\n", std::nullopt},
      {"", std::nullopt},
      {"\xff\xfe garbage\n", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto material = key_from_tool_output(c.text);
    // A mismatch ends the test here, so below this line a present material means the case has a
    // key to dereference.
    ASSERT_EQ(material.has_value(), c.key.has_value());
    if (material) {
      EXPECT_EQ(first16(*material), *c.key);
    }
  }
}

TEST(GameKey, FirstValueLineDecides) {
  // A malformed first value line is not skipped for a later good one: the path fails.
  EXPECT_FALSE(key_from_tool_output("  vexakey REG_SZ short\n  vexakey REG_SZ AbCd1234EfGh5678WxYz\n"));
}

TEST(GameKey, TriesEachConfiguredPathInTurn) {
  platform::FakeRegistry registry;
  const GameKeySettings settings{{"SOFTWARE\\First", "SOFTWARE\\Second"}, std::nullopt};
  EXPECT_FALSE(query_game_key(registry, settings));

  // With nothing stored under the first path, the search has to move on to the second.
  registry.set(platform::Hive::LocalMachine, "SOFTWARE\\Second", "vexakey", "Second1234567890abcd");
  auto only_second = query_game_key(registry, settings);
  ASSERT_TRUE(only_second);
  EXPECT_EQ(first16(*only_second), "Second1234567890");

  // Twenty characters long, so the hyphen alone spoils it. A bad value fails its own path and the
  // next path is still tried.
  registry.set(platform::Hive::LocalMachine, "SOFTWARE\\First", "vexakey", "First-234567890abcde");  // malformed
  EXPECT_EQ(first16(*query_game_key(registry, settings)), "Second1234567890");

  // Both paths now hold a good key, and the order in the settings decides.
  registry.set(platform::Hive::LocalMachine, "SOFTWARE\\First", "vexakey", "First12345678901abcd");
  EXPECT_EQ(first16(*query_game_key(registry, settings)), "First12345678901");
}

TEST(GameKey, UnsetSettingsFindNothing) {
  platform::FakeRegistry registry;
  registry.set(platform::Hive::LocalMachine, "SOFTWARE\\First", "vexakey", "First12345678901abcd");
  // The registry holds a well-formed key, but default settings name no place to look for it.
  EXPECT_FALSE(query_game_key(registry, GameKeySettings{}));
  EXPECT_FALSE(query_game_key(GameKeySettings{}));
}

TEST(GameKey, ReadsAConfiguredWineRegistryText) {
  testkit::TempDir dir;
  const auto source = dir.write("system.reg", testkit::wine_system_reg("Software\\Vendor\\Game", "AbCd1234EfGh5678WxYz"));
  // The path is asked for as "SOFTWARE" though the text was made with "Software".
  const GameKeySettings settings{{"SOFTWARE\\Vendor\\Game"}, source};
  const auto material = query_game_key(settings);
  ASSERT_TRUE(material);
  EXPECT_EQ(first16(*material), "AbCd1234EfGh5678");

  // An unknown path and an absent file both end as no key, not as an error.
  EXPECT_FALSE(query_game_key(GameKeySettings{{"SOFTWARE\\Vendor\\Missing"}, source}));
  EXPECT_FALSE(query_game_key(GameKeySettings{{"SOFTWARE\\Vendor\\Game"}, dir / "absent.reg"}));
}

}  // namespace
}  // namespace configure
