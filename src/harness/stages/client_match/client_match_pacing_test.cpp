// The frame pacing analysis of a client run: late pipelines and passes, clock jumps, hitches and the phase
// that held them.
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "harness/stages/client_match/client_match.h"

namespace harness::client_match {
namespace {

using Json = nlohmann::json;
using Texts = std::vector<std::string>;

// No frame costs are passed, so even with the hitch question switched on there is nothing to
// judge, and the expected texts come from the other three checks alone.
TEST(FramePacing, LatePipelinesPassesAndClockJumps) {
  struct Case {
    std::string label;
    std::string report;
    std::string phases;
    Texts texts;
  };
  // The first case sits on both limits at once, 64 passes and a jump sum of 3, to pin the strict
  // comparisons. In the adding case, -5, 0.5 and "9" count as 0, leaving 1 + 1 + 2 = 4.
  const Case cases[] = {
      {"nothing late", R"({"late_builds": [], "net": {"clock_jumps": [3]}})", "late_passes,late_pass_ms\n64,9\n", {}},
      {"one pipeline among other lines",
       R"({"late_builds": ["world pipeline opaque/skinned", "world shader", "late pipeline", "pipeline x y", 7,
                           "a  pipeline x", "b pipeline z"]})",
       "",
       {"2 pipelines were missing while playing (their draws were skipped, or a frame compiled them), first: world "
        "pipeline opaque/skinned"}},
      {"late_builds that is no list", R"({"late_builds": "x pipeline y"})", "", {}},
      {"65 passes, the later of two maxima",
       R"({})",
       "late_pass_ms, late_passes\n3,65\n1,2\n12.4,65\n",
       {"frame 2 prepared 65 material passes itself (12 ms): the precached models were not warmed ahead of their first "
        "draw"}},
      {"passes without their milliseconds", R"({})", "late_passes\n80\n",
       {"frame 0 prepared 80 material passes itself (0 ms): the precached models were not warmed ahead of their first "
        "draw"}},
      {"a row too short for the column counts 0", R"({})", "a,late_passes\n1\n", {}},
      {"clock jumps add up",
       R"({"net": {"clock_jumps": [1, 1, 2, -5, 0.5, "9"]}})",
       "",
       {"the view's clock jumped 4 times to catch up with the server's: the server runs off the client's pace"}},
      {"all three, in order",
       R"({"late_builds": ["a pipeline b"], "net": {"clock_jumps": [4]}})",
       "late_passes\n100\n",
       {"1 pipelines were missing while playing (their draws were skipped, or a frame compiled them), first: a "
        "pipeline b",
        "frame 0 prepared 100 material passes itself (0 ms): the precached models were not warmed ahead of their "
        "first draw",
        "the view's clock jumped 4 times to catch up with the server's: the server runs off the client's pace"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // An empty phases string gives a table without columns, which skips the material pass check.
    const PhaseTable phases = read_phase_table(c.phases, {});
    EXPECT_EQ(frame_pacing(Json::parse(c.report), {}, phases, true), c.texts);
  }
}

// n frames of `usual` ms with `hitches` of them, spread over the run, costing `hitch` ms.
std::vector<double> frames(std::size_t n, double usual, std::size_t hitches, double hitch) {
  std::vector<double> costs(n, usual);
  // Stepping by 7 from index 3 hits distinct frames as long as n is not a multiple of 7 and
  // hitches does not exceed n. Otherwise frames would be hit twice and fewer than the requested
  // number would hitch.
  for (std::size_t i = 0; i < hitches; ++i) costs[(i * 7 + 3) % n] = hitch;
  return costs;
}

// Checks frame_pacing and hitch_share on the same costs, since both use one threshold but only the
// first applies the 1% rule.
TEST(FramePacing, HitchThresholdAndTheOnePercentRule) {
  struct Case {
    std::string label;
    std::vector<double> costs;
    // No text means that frame_pacing must stay silent. A share may still be expected then, as
    // with 10 hitches in 1000 frames: 0.01 and no text.
    std::optional<std::string> text;
    std::optional<double> share;
  };
  // The cases at 33 ms and 50 ms cost exactly the threshold for their medians of 8 and 20, so they
  // must count no hitch at all, whereas 40 and 51 lie above it.
  const Case cases[] = {
      {"exactly 1% hitch", frames(1000, 8, 10, 40), std::nullopt, 0.01},
      {"one more hitches", frames(1000, 8, 11, 40),
       "11 of 1000 frames cost over 33 ms (median 8.0 ms, worst 40 ms): the frames hitch", 0.011},
      {"median + 25 wins at 8 ms: 33 is not over 33", frames(100, 8, 5, 33), std::nullopt, 0.0},
      {"2.5 x median wins at 20 ms", frames(100, 20, 5, 51),
       "5 of 100 frames cost over 50 ms (median 20.0 ms, worst 51 ms): the frames hitch", 0.05},
      {"2.5 x median: 50 is not over 50", frames(100, 20, 5, 50), std::nullopt, 0.0},
      {"no frames", {}, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The table has costs but no rows, so the expected texts end at "the frames hitch" with no
    // phase detail.
    const PhaseTable none = read_phase_table("", c.costs);
    const Texts texts = frame_pacing(Json::object(), c.costs, none, true);
    EXPECT_EQ(texts, c.text ? Texts{*c.text} : Texts{});
    EXPECT_TRUE(frame_pacing(Json::object(), c.costs, none, false).empty()) << "the hitch question is the caller's";
    const auto share = hitch_share(c.costs);
    // The presence of the share is asserted first, so that dereferencing c.share below is valid
    // whenever share holds a value.
    ASSERT_EQ(share.has_value(), c.share.has_value());
    if (share) {
      EXPECT_DOUBLE_EQ(*share, *c.share);
    }
  }
}

// 100 frames of 10 ms split between r_main_draws and present_ms, two of them (frames 10 and 20) hitching at
// 50 ms: r_main_draws takes 28 ms more there and present_ms 12 ms more.
std::string stalled_phases(double usual_draws) {
  // In every row the phases add up to the frame's cost, 10 ms usually and 10 + 28 + 12 = 50 ms in
  // a hitch. Nothing is left for "other", so it cannot appear in the expected lists.
  std::string csv = "input_ms,r_main_draws,present_ms\n";
  for (int frame = 0; frame < 100; ++frame) {
    const bool hitch = frame == 10 || frame == 20;
    csv += fmt::format("0,{},{}\n", usual_draws + (hitch ? 28 : 0), 10 - usual_draws + (hitch ? 12 : 0));
  }
  return csv;
}

// Both cases have the same excess, 2 x 28 = 56 ms and 2 x 12 = 24 ms, so r_main_draws holds 56 of
// 80, or 70%. What changes is its usual share, and that alone flips the verdict.
TEST(FramePacing, TheHitchIsBlamedOnThePhaseThatHeldIt) {
  std::vector<double> costs(100, 10);
  // These indices must match the hitching rows of stalled_phases. As the two costs are equal, the
  // later frame, 20, is the one expected as the worst.
  costs[10] = costs[20] = 50;
  const std::string head = "2 of 100 frames cost over 35 ms (median 10.0 ms, worst 50 ms): the frames hitch";
  struct Case {
    std::string label;
    double usual_draws;
    std::string detail;
  };
  // At 1 ms of 10 the usual share doubles to 20%, below 70%, and the phase is blamed. At 4 ms of
  // 10 it doubles to 80%, above 70%, and it is not.
  const Case cases[] = {
      {"70% of the excess, 10% of a usual frame", 1,
       "; ms over the median across them: r_main_draws 56, present 24; the worst, frame 20 (50 ms): r_main_draws 29, "
       "present 21; r_main_draws held the stalls (70% of the excess against 10% of a usual frame): the client blocks "
       "there"},
      {"70% of the excess, 40% of a usual frame", 4,
       "; ms over the median across them: r_main_draws 56, present 24; the worst, frame 20 (50 ms): r_main_draws 32, "
       "present 18; every phase stretched alike (the largest, r_main_draws, holds 70% of the excess and 40% of a "
       "usual frame): the process was not being scheduled, which is the machine, not a call the client blocks in"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const PhaseTable phases = read_phase_table(stalled_phases(c.usual_draws), costs);
    EXPECT_EQ(frame_pacing(Json::object(), costs, phases, true), Texts{head + c.detail});
  }
}

TEST(FramePacing, TheRestOfAFrameIsOtherAndTiesKeepListOrder) {
  // No named phase stretches: the whole excess is "other", and of the phases with no excess none is listed.
  std::vector<double> costs(10, 4);
  // A usual frame leaves 4 - 1 - 1 = 2 ms to "other" and frame 9 leaves 98, hence an excess of 96.
  // The verdict lands exactly on its bound: 100% of the excess is twice the usual 50%, which is
  // enough.
  costs[9] = 100;
  std::string csv = "net_ms,ui_ms\n";
  for (int frame = 0; frame < 10; ++frame) csv += "1,1\n";
  const PhaseTable phases = read_phase_table(csv, costs);
  EXPECT_EQ(phase_ms(phases, 9, "other"), 98);
  EXPECT_EQ(frame_pacing(Json::object(), costs, phases, true),
            Texts{"1 of 10 frames cost over 29 ms (median 4.0 ms, worst 100 ms): the frames hitch; ms over the median "
                  "across them: other 96; the worst, frame 9 (100 ms): other 98, net 1, ui 1; other held the stalls "
                  "(100% of the excess against 50% of a usual frame): the client blocks there"});

  // A table shorter than the run: only its rows are attributed, and a hitch past them names the last row.
  const PhaseTable short_table = read_phase_table("net_ms\n1\n1\n", costs);
  // Two rows mean that frame 9 is out of reach: its excess is not counted, all phases tie at 0 and
  // the first in the list, input, leads. Frame 1 stands in as the worst, with 4 - 1 = 3 ms for
  // "other".
  const Texts texts = frame_pacing(Json::object(), costs, short_table, true);
  // Asserted, not just expected, because the next check indexes texts[0].
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_NE(texts[0].find("the worst, frame 1 (4 ms): other 3, net 1; every phase stretched alike (the largest, "
                          "input, holds 0% of the excess"),
            std::string::npos)
      << texts[0];
}

// Over a baseline of 2, column a gives 3 + 5 = 8 and column b gives 7, from row 1 alone.
TEST(FramePacing, ExcessIsOnlyWhatAPhaseTookOverItsBaseline) {
  const PhaseTable table = read_phase_table("a,b\n5,1\n1,9\n7,2\n", {10, 10, 10});
  const std::string_view phases[] = {"a", "b"};
  const double baselines[] = {2, 2};
  const std::size_t rows[] = {0, 1, 2, 7};
  // Row 1 is under a's baseline and adds nothing to it; row 7 is past the table.
  EXPECT_EQ(phase_excess(table, rows, 3, phases, baselines), (std::vector<double>{8, 7}));
  // A row limit of 1 leaves row 0: a is 3 over its baseline, while b at 1 is under it and stays 0.
  EXPECT_EQ(phase_excess(table, rows, 1, phases, baselines), (std::vector<double>{3, 0}));
}

// "x" is unreadable and the field after its comma is empty, so that row reads 0, 0. The row "3"
// has no second field, so b is padded with 0 and both columns keep three values.
TEST(FramePacing, PhaseTableFieldsAreTrimmedAndShortRowsPadded) {
  const PhaseTable table = read_phase_table(" a , b\r\n1, 2\n x,\n3\n", {});
  EXPECT_EQ(table.row_count, 3u);
  EXPECT_EQ(table.columns.at("a"), (std::vector<double>{1, 0, 3}));
  EXPECT_EQ(table.columns.at("b"), (std::vector<double>{2, 0, 0}));
  EXPECT_EQ(read_phase_table("", {}).row_count, 0u);
  // A header without data lines creates the columns but no rows, which later makes frame_pacing
  // leave out the phase detail.
  EXPECT_EQ(read_phase_table("a,b\n", {}).row_count, 0u);
}

TEST(FramePacing, PipelineLinesLookOnlyAfterTheFirstSpace) {
  // The near misses are the word in first place, in third place, at the very end, without a space
  // before it and after two spaces, followed by entries that are no strings.
  const Json list = Json::parse(R"(["x pipeline y", "pipeline x y", "x shader pipeline y", "x pipeline", "xpipeline y",
                                    "late  pipeline y", 3, null, "a pipeline b c"])");
  EXPECT_EQ(pipeline_lines(list), (Texts{"x pipeline y", "a pipeline b c"}));
  // A value that is no list gives no lines instead of an error.
  EXPECT_TRUE(pipeline_lines(Json::object()).empty());
}

}  // namespace
}  // namespace harness::client_match
