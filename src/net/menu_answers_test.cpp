/*
 * Feeds hand-written event lists to menu_responses and checks the commands, the events passed on
 * and the counter left behind. One test checks the quoting in menu_response on its own.
 */
#include "net/menu_answers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace net::ui {
namespace {

using Commands = std::vector<std::string>;
using Events = std::vector<UiEvent>;

TEST(MenuAnswers, AnswersTeamAndFirstClassMenuAfterAMap) {
  // Starting at 7 shows that the map event resets the counter: the class answer is entry 1 of the
  // list and the counter ends at 1, not 8.
  std::uint64_t counter = 7;
  const Events events = {event::Map{"mp_ruins"}, event::OpenMenu{"team_marinesopfor", true},
                         event::OpenMenu{"changeclass_marines", true}, event::OpenMenu{"team_marinesopfor", true}};
  const auto out = menu_responses(counter, events, false);
  EXPECT_EQ(out.commands, (Commands{R"(menuresponse "team_marinesopfor" "autoassign")",
                                    R"(menuresponse "changeclass" "specops_mp")"}));
  // The second team menu comes after the class answer, when the counter is 1, so it goes to the
  // player unanswered.
  EXPECT_EQ(out.remaining, (Events{event::Map{"mp_ruins"}, event::OpenMenu{"team_marinesopfor", true}}));
  EXPECT_EQ(counter, 1u);
}

TEST(MenuAnswers, WithoutRepeatLaterClassMenusOnlyCount) {
  // A counter of 1 stands for a class menu already answered. Opening another raises it to 2, but
  // its answer is thrown away and both events stay.
  std::uint64_t counter = 1;
  const Events events = {event::OpenMenu{"changeclass", false}, event::CloseMenu{"changeclass"}};
  const auto out = menu_responses(counter, events, false);
  EXPECT_TRUE(out.commands.empty());
  EXPECT_EQ(out.remaining, events);
  EXPECT_EQ(counter, 2u);
}

TEST(MenuAnswers, WithRepeatClassesGoRound) {
  std::uint64_t counter = 0;
  Events events;
  // Six openings for five classes, so the last one shows the wrap from assault_mp back to
  // specops_mp.
  for (int i = 0; i < 6; ++i) events.push_back(event::OpenMenu{"changeclass_opfor", true});
  const auto out = menu_responses(counter, events, true);
  Commands expected;
  for (const char* name : {"specops_mp", "heavygunner_mp", "demolitions_mp", "sniper_mp", "assault_mp", "specops_mp"})
    expected.push_back(std::string(R"(menuresponse "changeclass" ")") + name + "\"");
  EXPECT_EQ(out.commands, expected);
  EXPECT_TRUE(out.remaining.empty());
}

TEST(MenuAnswers, MenusWhileAnsweringAreSwallowedOthersPass) {
  std::uint64_t counter = 0;
  const Events events = {
      event::OpenMenu{"team", false},       // four letters: no team menu, but swallowed
      event::OpenMenu{"changeclas", false},  // too short to be the class menu
      event::CloseMenu{"anything"},
      event::CloseIngameMenu{},
      event::Print{PrintKind::Normal, "p"},
      event::Chat{false, 1, 0, "c"},
      event::Obituary{1, 2, "w", "m", false},
      event::ScoresChanged{},
  };
  const auto out = menu_responses(counter, events, false);
  EXPECT_TRUE(out.commands.empty());
  EXPECT_EQ(out.remaining, (Events{event::Print{PrintKind::Normal, "p"}, event::Chat{false, 1, 0, "c"},
                                   event::Obituary{1, 2, "w", "m", false}, event::ScoresChanged{}}));
  // No name began with the whole class prefix, so the counter is still 0 and later menus would be
  // answered too.
  EXPECT_EQ(counter, 0u);
}

TEST(MenuAnswers, ResponseQuotesItsTokens) {
  // Inside a token a quote gets a backslash before it and a backslash is doubled.
  EXPECT_EQ(menu_response("a \"b\"", "c\\d"), R"(menuresponse "a \"b\"" "c\\d")");
}

}  // namespace
}  // namespace net::ui
