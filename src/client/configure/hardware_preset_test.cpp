/*
 * Feeds small tables to the preset choice and compares the report lines, the settings and the
 * error texts. Most cases pass a processor count, which fixes the score and makes the result
 * independent of the machine running the test. One Linux test lets the system supply the count
 * while the client is held to one processor. The score steps and the row splitting are checked
 * separately at the end.
 */
#include "client/configure/hardware_preset.h"

#include <gtest/gtest.h>

#include <expected>
#include <optional>
#include <string>
#include <thread>

#include "platform/testing/one_processor.h"
#include "testkit/preset_tables.h"

namespace configure {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST(PickHardwarePreset, HighestClockTheMachineReachesThenMostMemory) {
  struct Case {
    const char* name;
    std::string table;
    std::uint32_t processors;
    std::string cpu_line;
  };
  // The "*" row matches whatever adapter is named, so these cases depend on the processor block
  // alone.
  const std::string gpu = "gpu,r_picmip\n*,1\n";
  // In the equal-clock case one processor scores 3.06, so the three 3.0 GHz rows are fast enough;
  // 8192 MB is over the 4096 limit, which leaves 2048 as the most memory. In the NaN case three
  // processors score 6.12, and the 1.0 GHz row wins because the row above it compares false.
  const Case cases[] = {
      {"two processors: 6.0 is too fast", std::string(testkit::kPresetTable), 2,
       "configure_mp.csv: using CPU configuration 5 GHz 512 MB"},
      {"one processor", std::string(testkit::kPresetTable), 1, "configure_mp.csv: using CPU configuration 3 GHz 2048 MB"},
      {"system cannot tell", std::string(testkit::kPresetTable), 0,
       "configure_mp.csv: using CPU configuration 3 GHz 2048 MB"},
      {"many processors", std::string(testkit::kPresetTable), 16,
       "configure_mp.csv: using CPU configuration 6 GHz 4096 MB"},
      {"equal clocks: more memory", "cpu ghz,sys mb\n3.0,1024\n3.0,2048\n3.0,8192\n" + gpu, 1,
       "configure_mp.csv: using CPU configuration 3 GHz 2048 MB"},
      {"full tie keeps the earlier row", "cpu ghz,sys mb,a\n3.0,1024,first\n3.0,1024,second\n" + gpu, 1,
       "configure_mp.csv: using CPU configuration 3 GHz 1024 MB"},
      {"capital headers", "CPU GHZ,SYS MB\n2.4,1024\n" + gpu, 1, "configure_mp.csv: using CPU configuration 2 GHz 1024 MB"},
      {"comments and blanks before the header", "\n# notes\n  ,  , \ncpu ghz,sys mb\n#1.0,1\n1.0,256\n\n" + gpu, 1,
       "configure_mp.csv: using CPU configuration 1 GHz 256 MB"},
      {"a NaN clock never fits", "cpu ghz,sys mb\nnan,1024\n1.0,512\n" + gpu, 3,
       "configure_mp.csv: using CPU configuration 1 GHz 512 MB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto choice = pick_hardware_preset(c.table, "Any Adapter", c.processors);
    ASSERT_TRUE(choice) << choice.error();
    // The line carries the clock rounded to a whole number, hence 2 GHz for the row written as
    // 2.4.
    EXPECT_EQ(choice->cpu_line, c.cpu_line);
  }
}

TEST(PickHardwarePreset, SettingsPairByPositionProcessorBlockFirst) {
  const auto choice = pick_hardware_preset(testkit::kPresetTable, testkit::kLavapipeAdapter, 2);
  ASSERT_TRUE(choice) << choice.error();
  EXPECT_EQ(choice->gpu_line, "configure_mp.csv: using GPU configuration \"llvmpipe\"");
  // The comparison includes order, so swapping the two blocks would fail here.
  EXPECT_EQ(choice->settings,
            (Pairs{{"r_texFilterAnisoMax", "4"}, {"sm_enable", "1"}, {"r_picmip", "2"}, {"r_glow", "0"}}));

  // More names than values, or more values than names: only the pairs both have.
  const auto short_rows = pick_hardware_preset("cpu ghz,sys mb,a,b,c\n1.0,1,x\ngpu,p\n*,7,extra\n", "x", 1);
  ASSERT_TRUE(short_rows) << short_rows.error();
  // After its clock and memory the processor row has one value, so b and c get no pair. In the
  // adapter block "extra" has no header name and is dropped.
  EXPECT_EQ(short_rows->settings, (Pairs{{"a", "x"}, {"p", "7"}}));
}

TEST(PickHardwarePreset, QuotedCellsKeepCommasAndQuotes) {
  // A doubled quote inside a quoted cell stands for one quote. The two blanks in "radeon  hd"
  // match the single blank in the adapter name, yet the report line shows the cell as it was
  // written.
  const auto choice = pick_hardware_preset(
      "cpu ghz,sys mb,\"name,with comma\"\n1.0,1,\"say \"\"hi\"\", all\"\ngpu,g\n\"radeon  hd\",1\n", "ATI Radeon HD 4870", 1);
  ASSERT_TRUE(choice) << choice.error();
  EXPECT_EQ(choice->settings, (Pairs{{"name,with comma", "say \"hi\", all"}, {"g", "1"}}));
  EXPECT_EQ(choice->gpu_line, "configure_mp.csv: using GPU configuration \"radeon  hd\"");
}

TEST(PickHardwarePreset, EachFailureHasItsText) {
  struct Case {
    const char* name;
    std::string table;
    std::string adapter;
    std::string error;
  };
  // The sections are checked first, then the header, then the rows, then the adapter, so each
  // table is sound up to the step it is meant to fail. For "nothing fits", 9.0 is above the
  // one-processor score of 3.06, and the 1.0 row asks for 8192 MB. Error texts print the clock
  // unrounded, as in 2.5 GHz.
  const Case cases[] = {
      {"no gpu row", "cpu ghz,sys mb\n1.0,1\n", "x", "no gpu section"},
      {"empty table", "", "x", "no gpu section"},
      {"gpu first", "# c\nGPU,a\n*,1\n", "x", "no cpu section"},
      {"header of one cell", "cpu\n1.0,1\ngpu,a\n*,1\n", "x", "\"cpu ghz\" and \"sys mb\" should be the first columns"},
      {"header swapped", "sys mb,cpu ghz\ngpu,a\n*,1\n", "x", "\"cpu ghz\" and \"sys mb\" should be the first columns"},
      {"clock is a word", "cpu ghz,sys mb\n1.0,1\nfast,1\ngpu,a\n*,1\n", "x", "bad cpu ghz fast"},
      {"no memory cell", "cpu ghz,sys mb\n2.5\ngpu,a\n*,1\n", "x", "bad sys mb in the 2.5 GHz row"},
      {"memory with a fraction", "cpu ghz,sys mb\n2.0,1.5\ngpu,a\n*,1\n", "x", "bad sys mb in the 2 GHz row"},
      {"nothing fits", "cpu ghz,sys mb\n9.0,1\n1.0,8192\ngpu,a\n*,1\n", "x", "no cpu class fits this machine"},
      {"no adapter row", "cpu ghz,sys mb\n1.0,1\ngpu,a\nradeon,1\n", "Quote\" back\\slash\ttab",
       "no gpu row matches \"Quote\\\" back\\\\slash\\ttab\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto choice = pick_hardware_preset(c.table, c.adapter, 1);
    ASSERT_FALSE(choice);
    EXPECT_EQ(choice.error(), c.error);
  }
}

TEST(PickHardwarePreset, ABadRowFailsEvenAfterAFit) {
  // Three processors score 6.12, so the 1.0 row already fits when the "x" in the next row is read;
  // the error still replaces it.
  const auto choice = pick_hardware_preset("cpu ghz,sys mb\n1.0,1\n2.0,x\ngpu,a\n*,1\n", "x", 3);
  ASSERT_FALSE(choice);
  EXPECT_EQ(choice.error(), "bad sys mb in the 2 GHz row");
}

#if defined(__linux__)
// The recommended settings are the machine's: a client held to one processor (as `taskset` holds it) still
// gets the class its machine reaches.
TEST(PickHardwarePreset, TheMachineIsScoredNotTheProcessorsTheClientIsHeldTo) {
  // Read outside the hold, so that holding the client to one processor cannot lower the count.
  const unsigned machine = std::thread::hardware_concurrency();
  // If one processor gives the same score as the whole machine, both ways of counting pick the
  // same class and the test could prove nothing.
  if (processor_score(machine) == processor_score(1)) GTEST_SKIP() << "one processor scores as this machine does";
  // The optional separates a callback that did not run from a choice that returned an error.
  std::optional<std::expected<PresetChoice, std::string>> held;
  ASSERT_TRUE(platform::testing::on_one_processor([&] { held = pick_hardware_preset(testkit::kPresetTable, "Any Adapter"); }));
  ASSERT_TRUE(held.has_value());
  ASSERT_TRUE(*held) << held->error();
  const auto expected = pick_hardware_preset(testkit::kPresetTable, "Any Adapter", machine);
  ASSERT_TRUE(expected) << expected.error();
  EXPECT_EQ((*held)->cpu_line, expected->cpu_line);
}
#endif

// Covers both sides of the steps at two and three processors, and the unknown count 0.
TEST(ProcessorScore, ByLogicalProcessorCount) {
  EXPECT_EQ(processor_score(0), 3.06);
  EXPECT_EQ(processor_score(1), 3.06);
  EXPECT_EQ(processor_score(2), 5.355);
  EXPECT_EQ(processor_score(3), 6.12);
  EXPECT_EQ(processor_score(64), 6.12);
}

TEST(PresetRows, LinesCellsAndSkippedRows) {
  // Cells are trimmed before the "#" test, so " #also" is a comment too. The CR-only line and ",,"
  // have nothing but empty cells, and the last line counts although no LF ends it.
  const auto rows = preset_rows("a, b ,c\r\n\r\n,,\n# skipped\n #also\nlast,\"x\"\"y\"");
  EXPECT_EQ(rows, (std::vector<PresetRow>{{"a", "b", "c"}, {"last", "x\"y"}}));
}

}  // namespace
}  // namespace configure
