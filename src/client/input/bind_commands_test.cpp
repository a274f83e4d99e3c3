/*
 * Runs the bind commands on a bare InputState and reads the outcome from its fields: binds for the
 * stored text, console_output for the answers and config_dirty for whether a rewrite is due. Words
 * holds what follows the command word, already split. Text is split only where
 * config::split_commands shows that a stored bind gives its words back.
 */
#include "client/input/bind_commands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/input/config.h"

namespace input {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Words = std::vector<std::string>;

TEST(BindCommands, BindStoresTheCommandUnderTheFoldedKey) {
  struct Case {
    Words args;
    std::string key;
    std::string text;
  };
  const Case cases[] = {
      {{"K", "say", "hi there"}, "k", "say \"hi there\""},
      {{"x", "say a;b c"}, "x", "say a;b c"},  // one word is stored as it is
      {{"MOUSE1", "+attack"}, "mouse1", "+attack"},
      {{"kp_home", "+attack;", "+melee"}, "kp_home", "+attack; +melee"},
      {{"w", ""}, "w", ""},
  };
  for (const Case& c : cases) {
    InputState state;
    bind_command(state, c.args);
    EXPECT_THAT(state.console_output, IsEmpty()) << c.key;
    EXPECT_EQ(state.binds[c.key], c.text) << c.key;
    EXPECT_TRUE(state.config_dirty);
  }
  // The stored text splits back into the words it was given.
  InputState state;
  bind_command(state, Words{"k", "say", "hi there"});
  EXPECT_THAT(config::split_commands(state.binds["k"]), ElementsAre(config::Command{"say", "hi there"}));
}

TEST(BindCommands, AnswersOnTheConsole) {
  InputState state;
  state.binds["w"] = "+forward";
  bind_command(state, Words{});
  bind_command(state, Words{"W"});
  bind_command(state, Words{"q"});
  bind_command(state, Words{"nokey", "+attack"});
  unbind_command(state, Words{});
  unbind_command(state, Words{"w", "x"});
  unbind_command(state, Words{"nokey"});
  EXPECT_THAT(state.console_output,
              ElementsAre("bind <key> [command] : attach a command to a key", "\"W\" = \"+forward\"",
                          "\"q\" is not bound", "\"nokey\" isn't a valid key",
                          "unbind <key> : remove commands from a key", "unbind <key> : remove commands from a key",
                          "\"nokey\" isn't a valid key"));
  // The calls above are queries or refusals, so the configuration stays unmarked and the one bind
  // survives.
  EXPECT_FALSE(state.config_dirty);
  EXPECT_THAT(state.binds, ElementsAre(std::pair<const std::string, std::string>("w", "+forward")));
}

TEST(BindCommands, UnbindAndListing) {
  InputState state;
  bind_command(state, Words{"w", "+forward"});
  bind_command(state, Words{"a", "+moveleft"});
  bind_command(state, Words{"e", ""});
  state.config_dirty = false;
  bindlist_command(state);
  // Lines come in key order, not in the order of binding, and e, bound to an empty text, is left
  // out.
  EXPECT_THAT(state.console_output, ElementsAre("a \"+moveleft\"", "w \"+forward\""));

  unbind_command(state, Words{"W"});
  EXPECT_FALSE(state.binds.contains("w"));
  EXPECT_TRUE(state.config_dirty);
  state.config_dirty = false;
  unbind_command(state, Words{"z"});  // not bound: no error
  EXPECT_TRUE(state.config_dirty);
  // Still the two lines of the listing: neither unbind printed anything.
  EXPECT_EQ(state.console_output.size(), 2u);

  // A key that is down keeps what its press owes.
  state.held_keys["a"] = {"moveleft"};
  // Only binds is emptied; the release of a still needs the entry its press recorded.
  unbindall_command(state);
  EXPECT_THAT(state.binds, IsEmpty());
  EXPECT_THAT(state.held_keys["a"], ElementsAre("moveleft"));
}

TEST(BindCommands, ConsoleOutputIsBounded) {
  InputState state;
  // q is not bound, so each call prints one line, five more than the limit in all.
  for (std::size_t i = 0; i < kConsoleOutputLines + 5; ++i) bind_command(state, Words{"q"});
  EXPECT_EQ(state.console_output.size(), kConsoleOutputLines);
}

}  // namespace
}  // namespace input
