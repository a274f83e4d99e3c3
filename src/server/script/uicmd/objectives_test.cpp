// Compass objectives: the builtins, the shared entry point behind devobjective, and what each team sees.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "server/core/vocabulary.h"
#include "server/script/testing/ui_fixture.h"

namespace server::script {
namespace {

using gsc::Value;
using testing::integer;
using testing::num;
using testing::str;
using testing::UiFixture;
using testing::vec;

// The tests call the builtins through UiFixture, which hands back "ok" or the error text, and then
// read the server's slots directly. Further tests run a script and look at each client's view, or
// send console words that a lambda passes to set_objective. Slots keep their contents between the
// calls of one test, so the order of steps matters. The range error is rebuilt here from the
// number's text, which lets whole messages be compared.
std::string index_text(std::string_view index) {
  return fmt::format("index {} is an illegal objective index. Valid indexes are 0 to 15\n", index);
}

TEST(Objectives, AddingChecksIndexStateAndIcon) {
  UiFixture f;
  const auto add = [&](std::vector<Value> args) { return f.function(uicmd::objective_add, std::move(args)); };
  // 16 is one past the last slot and -1 one before the first.
  EXPECT_EQ(add({integer(16), str("active")}), index_text("16"));
  EXPECT_EQ(add({integer(-1), str("active")}), index_text("-1"));
  EXPECT_EQ(add({integer(0), str("Active")}),
            "Illegal objective state \"Active\". Valid states are \"empty\", \"invisible\", \"current\", \"active\"\n");
  EXPECT_EQ(add({integer(0)}),
            "objective_add needs at least the first two parameters out of its parameter list of: index state [string] "
            "[position]\n");
  // A float is refused even when its value is whole.
  EXPECT_EQ(add({num(0), str("active")}), "type float is not an int");

  auto& slots = f.run.server().level.objectives;
  // A fresh slot already has no team and no entity, so both are set here to make the reset by the
  // add visible.
  slots[0].team = GameClient::kTeamAllies;
  slots[0].entity = 7;
  EXPECT_EQ(add({integer(0), str("active"), vec(10.7f, -3.9f, 0.5f), str("compass_flag")}), "ok");
  // Floor would give -4 for the second coordinate.
  EXPECT_EQ(slots[0].origin, (Vec3{10, -3, 0}));
  EXPECT_EQ(slots[0].state, 1);
  EXPECT_EQ(slots[0].entity, kNoEntity);
  EXPECT_EQ(slots[0].team, 0) << "a re-add is for every team";
  // The slot holds the number of the precached material; the name itself sits in a config string.
  EXPECT_EQ(slots[0].icon, 1);
  EXPECT_EQ(netsv::config_string(f.run.server(), 2003), "compass_flag");
  EXPECT_EQ(add({integer(0), str("current")}), "ok");
  EXPECT_EQ(slots[0].icon, 1) << "the icon stays when none is given";

  // One byte over the limit.
  const std::string long_name(64, 'i');
  // The team is set first so that the refused add can be seen to stop before its team reset.
  slots[3].team = GameClient::kTeamAxis;
  EXPECT_EQ(add({integer(3), str("invisible"), vec(1, 2, 3), str(long_name)}),
            "Objective icon name is too long (> 63): " + long_name + "\n");
  EXPECT_EQ(slots[3].state, 2) << "the state and origin before a refused icon stay";
  EXPECT_EQ(slots[3].origin, (Vec3{1, 2, 3}));
  EXPECT_EQ(slots[3].team, GameClient::kTeamAxis);
  // The two bytes C3 A9 are one character, so the message says 233 and not 195, the value of the
  // first byte.
  EXPECT_EQ(f.function(uicmd::objective_icon, {integer(3), str("caf\xC3\xA9")}),
            "Illegal character '\xC3\xA9'(ascii 233) in objective icon name: caf\xC3\xA9\n");
  EXPECT_EQ(f.function(uicmd::objective_icon, {integer(3), str("tab\there")}),
            "Illegal character '\t'(ascii 9) in objective icon name: tab\there\n");
  // 63 bytes is the longest name that passes. It gets number 2, so the refused names before it
  // used up none.
  EXPECT_EQ(f.function(uicmd::objective_icon, {integer(3), str(std::string(63, 'i'))}), "ok");
  EXPECT_EQ(slots[3].icon, 2);
}

// Slot 1 passes through the single-field builtins in turn; slots 7 and 9 are then set by hand to
// watch objective_current.
TEST(Objectives, StatesEntitiesTeamsAndTheCurrentOnes) {
  UiFixture f;
  f.player(1);
  auto& slots = f.run.server().level.objectives;
  EXPECT_EQ(f.function(uicmd::objective_onentity, {integer(1), f.entity(1)}), "ok");
  EXPECT_EQ(slots[1].entity, 1);
  EXPECT_EQ(f.function(uicmd::objective_state, {integer(1), str("invisible")}), "ok");
  EXPECT_EQ(slots[1].entity, kNoEntity);
  // Going invisible dropped the entity, so it is attached again; otherwise the next check could
  // not show that active keeps it.
  EXPECT_EQ(f.function(uicmd::objective_onentity, {integer(1), f.entity(1)}), "ok");
  EXPECT_EQ(f.function(uicmd::objective_state, {integer(1), str("active")}), "ok");
  EXPECT_EQ(slots[1].entity, 1) << "an active objective keeps following";
  EXPECT_EQ(f.function(uicmd::objective_position, {integer(1), vec(-0.5f, 99.9f, 3)}), "ok");
  // -0.5 is cut to negative zero, which compares equal to 0.
  EXPECT_EQ(slots[1].origin, (Vec3{0, 99, 3}));
  EXPECT_EQ(slots[1].entity, kNoEntity);
  EXPECT_EQ(f.function(uicmd::objective_team, {integer(1), str("allies")}), "ok");
  EXPECT_EQ(slots[1].team, GameClient::kTeamAllies);
  // The word is a team elsewhere, but this builtin accepts "none" as its third word.
  EXPECT_EQ(f.function(uicmd::objective_team, {integer(1), str("spectator")}),
            "Illegal team string 'spectator'. Must be allies, axis, or none.");
  EXPECT_EQ(f.function(uicmd::objective_delete, {integer(1)}), "ok");
  EXPECT_EQ(slots[1].entity, kNoEntity);
  EXPECT_EQ(slots[1].team, 0);
  EXPECT_EQ(slots[1].origin, (Vec3{0, 0, 0}));

  // One current and one active slot, to tell a slot that steps down from one that is left alone.
  slots[7].state = 3;
  slots[9].state = 1;
  // The valid index comes before the bad one, so changing slots while reading the list would show
  // up in slots 1 and 7.
  EXPECT_EQ(f.function(uicmd::objective_current, {integer(1), integer(20)}), index_text("20"));
  EXPECT_EQ(slots[1].state, 0) << "a bad index changes nothing";
  EXPECT_EQ(slots[7].state, 3);
  EXPECT_EQ(f.function(uicmd::objective_current, {integer(2), integer(5)}), "ok");
  std::vector<int> states;
  for (const ObjectiveSlot& slot : slots) states.push_back(slot.state);
  // Slots 2 and 5 rise from empty to current, 7 falls from 3 to 1, and 9 stays at 1.
  EXPECT_EQ(states, (std::vector<int>{0, 0, 3, 0, 0, 3, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0}));
  // With no index given nothing is marked, so the two current slots step down.
  EXPECT_EQ(f.function(uicmd::objective_current, {}), "ok");
  EXPECT_EQ(slots[2].state, 1);
  EXPECT_EQ(slots[5].state, 1);
}

TEST(Objectives, ATeamsObjectiveReachesOnlyThatTeam) {
  // The team call has to follow the add, which resets the team to everyone.
  UiFixture f(R"(main() { objective_add(4, "active", (100, 200, 0), "compass_flag"); objective_team(4, "allies"); })");
  f.player(0, {.team = GameClient::kTeamAxis});
  f.player(1, {.team = GameClient::kTeamAllies});
  f.run.call("main");
  ASSERT_TRUE(f.run.errors.empty()) << f.run.errors.front();
  const auto views = f.views();
  const net::Objective& axis = views.at(0).objectives[4];
  // The other team receives a blank slot, without icon or origin, and not merely a hidden one.
  EXPECT_EQ(axis.state, 0);
  EXPECT_EQ(axis.icon, 0);
  EXPECT_EQ(axis.origin[0], 0.0f);
  const net::Objective& allies = views.at(1).objectives[4];
  EXPECT_EQ(allies.state, 1);
  EXPECT_EQ(allies.icon, 1);
  EXPECT_EQ(allies.origin[1], 200.0f);
  EXPECT_EQ(allies.entity, kNoEntity);
}

TEST(Objectives, TheConsoleWordSharesTheEntryPoint) {
  UiFixture f;
  // The index is unsigned on this path. A negative word fails while it is parsed, whereas 16
  // parses and is refused by set_objective.
  f.run.testing_game().do_set_objective = [](Server& server, std::uint32_t index, std::string_view state,
                                             std::optional<Vec3> origin, std::optional<std::string_view> icon) {
    return set_objective(server, index, state, origin, icon);
  };
  f.run.server().vocabulary = console_vocabulary();
  const auto run = [&](std::vector<std::string> words) { return exec_command(f.run.server(), words).value_or("ok"); };
  EXPECT_EQ(run({"devobjective", "16", "active"}), index_text("16"));
  EXPECT_EQ(run({"devobjective", "-1", "active"}), "number too small to fit in target type");
  EXPECT_EQ(run({"devobjective", "2", "current", "10.7", "-3.9", "0.5", "compass_flag"}), "ok");
  const ObjectiveSlot& slot = f.run.server().level.objectives[2];
  EXPECT_EQ(slot.state, 3);
  EXPECT_EQ(slot.origin, (Vec3{10, -3, 0}));
  EXPECT_EQ(slot.icon, 1);
  // Direct calls reach values the console path cannot carry. The low 32 bits of 1 << 40 are all
  // zero, so a check made after narrowing would take it for slot 0.
  EXPECT_EQ(set_objective(f.run.server(), -3, "empty", std::nullopt, std::nullopt), index_text("-3"));
  EXPECT_EQ(set_objective(f.run.server(), 1LL << 40, "empty", std::nullopt, std::nullopt), index_text("1099511627776"));
}

}  // namespace
}  // namespace server::script
