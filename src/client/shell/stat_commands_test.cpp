/*
 * Drives the stat commands from text to changed stats, with a rig in the dispatcher's place: it
 * splits a text into a batch, collects the batch words once, runs the commands in order and
 * returns the events logged meanwhile. The tests then look at the stats, the dvars, the console
 * lines and the warnings. A rig keeps its shell and input from one run to the next, so some checks
 * build on earlier runs while others take a new rig.
 */
#include "client/shell/stat_commands.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

#include "client/input/config.h"
#include "client/input/cvar.h"
#include "client/profile/mpdata.h"
#include "client/ui/testing/ui_store.h"
#include "logging/capture.h"
#include "testkit/temp_dir.h"

namespace shell {
namespace {

struct StatRig {
  Shell shell;
  input::InputState input;

  // The perk indices are chosen around the accepted range of 150 to 298: 160 and 161 lie inside,
  // 12 below, and 299 is the first value past the end.
  StatRig() {
    // Perk rows: column 1 the stat index, column 4 the perk name.
    ui::testing::add_string_table(shell.ui.assets, "mp/statstable.csv", 5,
                                  {"a", "160", "", "", "specialty_fast", "b", "161", "", "", "specialty_locked",
                                   "c", "12", "", "", "specialty_low", "d", "299", "", "", "specialty_high"});
    ui::testing::add_string_table(shell.ui.assets, "mp/table.csv", 2, {"key", "77", "other", "5"});
  }

  // Runs the text's commands as a dispatcher would: W taken once for the batch, then each command.
  std::vector<logging::CapturedEvent> run(std::string_view text) {
    std::deque<input::QueuedCommand> batch;
    for (auto& words : input::config::split_command_text(text)) batch.push_back({std::move(words), nullptr, 0});
    const auto w = stat_batch_words(batch);
    return logging::capture_events([&] {
      for (const auto& command : batch) {
        // An unknown command word fails the test here, which is why the check for a refused word
        // calls run_stat_command directly. The arguments are passed as a view into the batch, so
        // the batch must live until the loop ends.
        EXPECT_TRUE(run_stat_command(shell, input, util::to_lower(command.args.front()), command.args, w))
            << command.args.front();
      }
    });
  }
};

// Keeps the warnings alone, in logged order, so events of other levels do not upset the exact
// comparisons.
std::vector<std::string> warnings(const std::vector<logging::CapturedEvent>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) {
    if (e.level == logging::Level::Warn) out.push_back(e.message);
  }
  return out;
}

// The result refers into the given vector, so callers keep the events in a variable first.
const logging::CapturedEvent& first_warning(const std::vector<logging::CapturedEvent>& events) {
  const auto it = std::ranges::find_if(events, [](const auto& e) { return e.level == logging::Level::Warn; });
  // Stands in when there is no warning: the expectation below fails, and the caller's field check
  // still has an event to read instead of the end iterator.
  static const logging::CapturedEvent none{};
  EXPECT_NE(it, events.end());
  return it == events.end() ? none : *it;
}

TEST(StatCommands, SetAndGetWithIndexChecks) {
  StatRig rig;
  // 3999 is the highest index accepted; 4000, tried below, is the first one refused.
  EXPECT_TRUE(warnings(rig.run("statset 3999 -1")).empty());
  EXPECT_EQ(rig.shell.stats[3999], -1);
  rig.shell.stats[7] = 9;
  rig.run("statset 7");
  EXPECT_EQ(rig.shell.stats[7], 0);  // a missing value stores 0

  for (const std::string_view index : {"4000", "-1"}) {
    SCOPED_TRACE(index);
    StatRig fresh;
    // The mixed case is deliberate: the rig folds the word before the call, as run_stat_command
    // compares exact lower-case text.
    const auto events = fresh.run(fmt::format("StatSet {} 5", index));
    ASSERT_EQ(warnings(events), std::vector<std::string>{"stat index out of range"});
    EXPECT_EQ(first_warning(events).field("stat"), index);
  }

  rig.shell.stats[12] = -42;
  rig.run("statgetindvar 12 ui_x");
  EXPECT_EQ(input::cvar::text_or_empty(rig.input.dvars, "ui_x"), "-42");
  // ui_x still holds -42 from the run before, so reading "0" afterwards proves that the refused
  // index overwrote it.
  const auto events = rig.run("statgetindvar 5000 ui_x");
  EXPECT_EQ(input::cvar::text_or_empty(rig.input.dvars, "ui_x"), "0");
  EXPECT_EQ(warnings(events), std::vector<std::string>{"stat index out of range, read as 0"});
}

TEST(StatCommands, ClearBitmaskTakesDvarsOrNumbers) {
  struct Case { std::string line; std::int32_t before; std::int32_t after; };
  const Case cases[] = {
      {"statclearbitmask 2301 4", 0xFF, 0xFB},
      {"statclearbitmask 2301 mask_dvar", 0xFF, 0xF3},  // the dvar holds 12
      {"statclearbitmask index_dvar 4", 0xFF, 0xFB},    // the dvar holds 2301
      {"statclearbitmask 2301 nonsense", 0xFF, 0xFF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    StatRig rig;
    // Both dvars exist in each case, so the rows with plain numbers also show that a word naming
    // no dvar is used as it stands.
    input::cvar::set(rig.input.dvars, "mask_dvar", "12", false);
    input::cvar::set(rig.input.dvars, "index_dvar", "2301", false);
    rig.shell.stats[2301] = c.before;
    EXPECT_TRUE(warnings(rig.run(c.line)).empty());
    EXPECT_EQ(rig.shell.stats[2301], c.after);
  }
  StatRig rig;
  const auto events = rig.run("statclearbitmask 4000 1");
  ASSERT_EQ(warnings(events), std::vector<std::string>{"stat index out of range"});
  // This handler logs the parsed number and not the typed word; field gives it back as text.
  EXPECT_EQ(first_warning(events).field("stat"), "4000");
}

TEST(StatCommands, ClearPerkNew) {
  struct Case { std::string line; std::int32_t before; std::int32_t after; std::vector<std::string> warned; };
  // The low two bits decide: 3 (binary 11) becomes 1 (01), while 4 (100) has both clear, counts as
  // not unlocked and stays 4.
  const Case cases[] = {
      {"statclearperknew specialty_fast", 6, 5, {}},
      {"statclearperknew ( specialty_fast )", 3, 1, {}},
      {"statclearperknew specialty_fast", 4, 4, {"statClearPerkNew: stat 160 isn't unlocked"}},
      {"statclearperknew specialty_unknown", 6, 6, {"statClearPerkNew: invalid stat index 0"}},
      {"statclearperknew specialty_low", 6, 6, {"statClearPerkNew: invalid stat index 12"}},
      {"statclearperknew specialty_high", 6, 6, {"statClearPerkNew: invalid stat index 299"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    StatRig rig;
    rig.shell.stats[160] = rig.shell.stats[12] = c.before;
    EXPECT_EQ(warnings(rig.run(c.line)), c.warned);
    // Rows that name another perk must leave stat 160 at its starting value.
    EXPECT_EQ(rig.shell.stats[160], c.line.find("specialty_fast") != std::string::npos ? c.after : c.before);
  }
  StatRig quoted;
  quoted.shell.stats[160] = 2;
  // The words are built by hand so that lone quote characters reach the command without passing
  // through the text splitter. The first quote and the bracket are skipped, and 2 becomes 1.
  const std::vector<std::string> words{"statclearperknew", "\"", "(", "specialty_fast", "\""};
  EXPECT_TRUE(run_stat_command(quoted.shell, quoted.input, "statclearperknew", words, {}));
  EXPECT_EQ(quoted.shell.stats[160], 1);

  StatRig short_stats;
  // Index 160 passes the perk range but lies beyond the 100 stats left, a case with its own
  // message.
  short_stats.shell.stats.resize(100);
  EXPECT_EQ(warnings(short_stats.run("statclearperknew specialty_fast")),
            std::vector<std::string>{"statClearPerkNew: no stat 160"});
}

TEST(StatCommands, SetUsingTableReadsTheBatchWords) {
  StatRig rig;
  // Without brackets and commas exactly seven words remain, the fewest the command accepts; key is
  // found in column 0 and column 1 gives 77.
  EXPECT_TRUE(warnings(rig.run("statsetusingtable ( 3000 , x , mp/table.csv , 0 , key , 1 )")).empty());
  EXPECT_EQ(rig.shell.stats[3000], 77);

  // Another command ahead shifts W by its words: W[1] is now "3000" of statset, W[3] "statsetusingtable".
  StatRig shifted;
  shifted.run("statset 3000 1; statsetusingtable 3001 x mp/table.csv 0 key 1");
  // statset stored 1 here first, so the 0 shows that the second command wrote to this stat too.
  // Its intended index 3001 landed in W[4] and was read as a column.
  EXPECT_EQ(shifted.shell.stats[3000], 0);  // the lookup of a table named "statsetusingtable" gives ""
  EXPECT_EQ(shifted.shell.stats[3001], 0);

  const auto events = rig.run("statsetusingtable 1 x mp/table.csv 0");
  ASSERT_EQ(warnings(events), std::vector<std::string>{"statsetusingtable: too few arguments"});
  // The count includes the command's own word: five words where seven are needed.
  EXPECT_EQ(first_warning(events).field("args"), "5");
  EXPECT_EQ(warnings(rig.run("statsetusingtable 4000 x mp/table.csv 0 key 1")),
            std::vector<std::string>{"stat index out of range"});
}

TEST(StatCommands, ReadAndUploadStats) {
  testkit::TempDir dir;
  StatRig rig;
  rig.shell.profile.name = "alpha";
  rig.shell.profile.config_profiles = dir / "profiles";
  rig.run("readstats");
  // Nothing has been saved for this profile yet, and reading then gives the default stats.
  EXPECT_EQ(rig.shell.stats, profile::default_stats());

  rig.shell.stats[5] = 3;
  // Both uploads succeed, but the second finds nothing changed and prints no line, hence the count
  // of 1.
  rig.run("uploadstats; uploadstats");
  EXPECT_EQ(std::count(rig.shell.console_lines.begin(), rig.shell.console_lines.end(), "Successfully wrote stats data"), 1);
  // Cleared in memory, so the 3 seen after readstats can only come from the file.
  rig.shell.stats[5] = 0;
  rig.run("readstats");
  EXPECT_EQ(rig.shell.stats[5], 3);

  // A profile folder that cannot be made: the path is printed, the reason logged.
  dir.write("profiles/beta", "a file in the way");
  rig.shell.profile.name = "beta";
  rig.shell.stats[5] = 4;
  const auto events = rig.run("uploadstats");
  EXPECT_EQ(rig.shell.console_lines.back(), fmt::format("Unable to write stats: {}.", (dir / "profiles/beta/mpdata").string()));
  EXPECT_EQ(warnings(events), std::vector<std::string>{"cannot write the stats"});

  Shell other;
  input::InputState input;
  // One letter more than statset: the whole word must match, and false leaves it to the caller.
  EXPECT_FALSE(run_stat_command(other, input, "statsett", std::vector<std::string>{"statsett"}, {}));
}

}  // namespace
}  // namespace shell
