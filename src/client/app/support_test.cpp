#include "client/app/support.h"

#include <gtest/gtest.h>

namespace app {
namespace {

// Commands split at ";" into blank-separated words; owners by name.
CommandRouting routing() {
  return {.split =
              [](std::string_view line) {
                // Starts with one open command, because words are appended to commands.back(),
                // which needs an element to exist.
                std::vector<Command> commands(1);
                std::string word;
                const auto end_word = [&] {
                  if (!word.empty()) commands.back().push_back(std::move(word));
                  // A moved-from string has an unspecified value, so it is cleared before the next
                  // word is gathered.
                  word.clear();
                };
                for (const char c : line) {
                  if (c == ';') {
                    end_word();
                    commands.emplace_back();
                  } else if (c == ' ') {
                    end_word();
                  } else {
                    word += c;
                  }
                }
                // The last word has no separator after it, so it is closed here; without this "map
                // x" would lose its "x".
                end_word();
                // Drops commands without words, such as those left by an empty line, by ";;" or by
                // a trailing ";".
                std::erase_if(commands, [](const Command& c) { return c.empty(); });
                return commands;
              },
          .owner = [](std::string_view name) -> std::optional<OwnerClass> {
            if (name == "bind") return OwnerClass::Input;
            if (name == "openmenu" || name == "closemenu") return OwnerClass::Shell;
            if (name == "map") return OwnerClass::Application;
            if (name == "give") return OwnerClass::ServerCheat;
            if (name == "say") return OwnerClass::Server;
            return std::nullopt;
          }};
}

TEST(CommandOwners, FirstByLineThenCommandOrder) {
  const std::vector<std::string> lines = {"bind w +forward; say hi", "closemenu main; map mp_x", "openmenu x"};
  // Both commands of the first line belong to other owners (Input and Server), so the search moves
  // on to the second line and stops there, before "openmenu x".
  EXPECT_EQ(first_shell_command(lines, routing()), (Command{"closemenu", "main"}));
  EXPECT_EQ(first_app_command(lines, routing()), (Command{"map", "mp_x"}));
  const std::vector<std::string> unknown = {"say a; frobnicate 1", "map x"};
  // "say" belongs to the server and is passed over. "frobnicate" has no owner, which counts as a
  // match, so it wins over the "map" on the later line.
  EXPECT_EQ(first_app_command(unknown, routing()), (Command{"frobnicate", "1"}));
  EXPECT_EQ(first_app_command(std::vector<std::string>{"give ammo"}, routing()), (Command{"give", "ammo"}));
  EXPECT_FALSE(first_shell_command(std::vector<std::string>{"bind a b", "say x"}, routing()));
  // The trailing empty command checks that a command without a name is skipped rather than read.
  const std::vector<Command> commands = {{"openmenu", "a"}, {"map", "x"}, {"closemenu"}, {}};
  EXPECT_EQ(shell_command_names(commands, routing()), (std::vector<std::string>{"openmenu", "closemenu"}));
}

TEST(BindKeyTexts, BoundKeysOrTheUnboundText) {
  const BindTexts binds{
      .keys_bound_to = [](std::string_view command) {
        return command == "+attack" ? std::vector<std::string>{"MOUSE1", "CTRL"} : std::vector<std::string>{};
      },
      .key_list_text = [](std::span<const std::string> keys) { return keys[0] + " or " + keys[1]; },
      .unbound_text = [] { return std::string("Unbound"); },
  };
  // The repeated "+attack" must collapse into a single map entry.
  const std::vector<std::string> commands = {"+attack", "+melee", "+attack"};
  EXPECT_EQ(bind_key_texts(commands, binds),
            (std::map<std::string, std::string>{{"+attack", "MOUSE1 or CTRL"}, {"+melee", "Unbound(+melee)"}}));
}

TEST(SceneLights, OmniRecordsAndRefusedSpots) {
  // Five lights give three records: the second is dropped for its zero radius and the fourth
  // because the builder refuses it. The last one shows that the walk goes on after a refusal and
  // that order is kept.
  const std::vector<FrameLight> lights = {
      {.spot = false, .origin = {1, 2, 3}, .direction = {}, .radius = 100, .colour = {255, 0, 51}},
      {.spot = false, .origin = {4, 5, 6}, .direction = {}, .radius = 0, .colour = {255, 255, 255}},
      {.spot = true, .origin = {7, 8, 9}, .direction = {0, 0, -1}, .radius = 50, .colour = {0, 255, 0}},
      {.spot = true, .origin = {0, 0, 0}, .direction = {}, .radius = 50, .colour = {0, 255, 0}},
      {.spot = false, .origin = {1, 1, 1}, .direction = {}, .radius = 10, .colour = {0, 0, 255}},
  };
  std::vector<std::array<float, 3>> spot_colours;
  const SpotLightBuilder builder = [&](const std::array<float, 3>& origin, const std::array<float, 3>& direction, float radius,
                                       const std::array<float, 3>& colour, const SpotSettings& settings) -> std::optional<SceneLight> {
    // Recorded before the refusal below, so both spots leave a colour, already scaled to 0..1,
    // even though only one becomes a record.
    spot_colours.push_back(colour);
    if (direction == std::array<float, 3>{}) return std::nullopt;  // the builder refuses a light without a direction
    // The start radius is carried out in apex_back, which lets the test see that the settings
    // reached the builder: the default is 36.
    return SceneLight{.kind = 1, .axis = {}, .cos_inner = 0, .cos_outer = 0, .apex_back = settings.start_radius,
                      .origin = origin, .colour = colour, .radius = radius};
  };
  const auto records = scene_lights(lights, SpotSettings{}, builder);
  // An assertion, since the lines below index three records and must not run with fewer.
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].kind, 0u);
  EXPECT_EQ(records[0].origin, (std::array<float, 3>{1, 2, 3}));
  EXPECT_EQ(records[0].colour, (std::array<float, 3>{1, 0, 0.2f}));
  EXPECT_EQ(records[0].radius, 100);
  EXPECT_EQ(records[1].kind, 1u);
  EXPECT_EQ(records[1].apex_back, 36);
  EXPECT_EQ(records[2].origin, (std::array<float, 3>{1, 1, 1}));
  EXPECT_EQ(spot_colours, (std::vector<std::array<float, 3>>{{0, 1, 0}, {0, 1, 0}}));
}

TEST(SampleScoreboard, RowsByClientNumber) {
  const auto rows = sample_scoreboard_rows(0, 3);
  // Integer division shows in the kills: client 1 gives 10 - 1/2 = 10, client 2 gives 10 - 2/2 =
  // 9. Even numbers are on team 2, odd ones on team 1.
  const std::vector<ScoreboardRow> expected = {
      {"Player0", 2, 100, 10, 0, 0, 30, 0},
      {"Player1", 1, 93, 10, 0, 0, 31, 1},
      {"Player2", 2, 86, 9, 0, 0, 32, 2},
  };
  EXPECT_EQ(rows, expected);
  EXPECT_TRUE(sample_scoreboard_rows(5, 5).empty());
  // A start beyond the end gives no rows instead of wrapping round.
  EXPECT_TRUE(sample_scoreboard_rows(6, 2).empty());
  // The highest range the 16-bit arguments can express with a row in it; the end itself is left
  // out.
  const auto last = sample_scoreboard_rows(65534, 65535);
  ASSERT_EQ(last.size(), 1u);
  EXPECT_EQ(last[0].name, "Player65534");
  EXPECT_EQ(last[0].score, 100 - 7 * 65534);
}

TEST(StatTexts, PairsAndThreeDecimals) {
  // The largest 64-bit number must print without loss, and an empty text still leaves the
  // separating blank, giving "0 ".
  const std::vector<std::pair<std::uint64_t, std::string>> pairs = {{18446744073709551615ull, "max"}, {0, ""}};
  EXPECT_EQ(stat_pairs_text(pairs), (std::vector<std::string>{"18446744073709551615 max", "0 "}));
  // -2.0625 is exact in binary and lies halfway between two three-decimal texts; the tie goes to
  // the even digit, -2.062.
  const std::vector<float> values = {1.5f, 0, -2.0625f, 1e6f};
  EXPECT_EQ(stat_values_text(values), (std::vector<std::string>{"1.500", "0.000", "-2.062", "1000000.000"}));
}

TEST(TurretWeapon, FirstOfTheTurretClass) {
  std::vector<sim::weapon::WeaponDef> weapons(3);
  // Relies on a default WeaponDef not being of the turret class.
  EXPECT_EQ(first_turret_weapon(weapons), nullptr);
  weapons[1].weapon_class = sim::weapon::WeaponClass::Turret;
  weapons[2].weapon_class = sim::weapon::WeaponClass::Turret;
  // Comparing addresses shows that the result points into the vector and is the earlier of the two
  // turrets.
  EXPECT_EQ(first_turret_weapon(weapons), &weapons[1]);
}

}  // namespace
}  // namespace app
