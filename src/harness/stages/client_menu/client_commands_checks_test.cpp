// The commands stage's own check bodies against the fake client and its scripted console.
#include "harness/stages/client_menu/client_commands_checks.h"

#include <fstream>

#include <gtest/gtest.h>

#include "harness/control/testing/fake_console.h"
#include "harness/control/testing/fake_program.h"
#include "harness/stages/client_menu/client_frontend.h"
#include "platform/clock.h"
#include "platform/whole_file.h"
#include "testkit/temp_dir.h"

namespace harness::client_commands {
namespace {

using namespace std::chrono_literals;
using control::Json;
using control::testing::ConsoleScript;
using control::testing::FakeClient;
using control::testing::FakeProgram;
using control::testing::print_line;

using Fixture = control::testing::ConsoleFixture;

using control::testing::error_of;

TEST(CommandsChecks, PitchBoundsAreInclusive) {
  struct Case {
    Json pitch;
    double lo;
    double hi;
    std::string outcome;
  };
  const Case cases[] = {
      {-20, -90, -20, "ok"},
      {-90.0, -90, -20, "ok"},
      {-19.9, -90, -20, "the view's pitch is -19.9, not within -90..-20"},
      {3, -3, 3, "ok"},
      {3.5, -3, 3, "the view's pitch is 3.5, not within -3..3"},
      {nullptr, -90, -20, "the view's pitch is null, not within -90..-20"},
      {"-45", -90, -20, "the view's pitch is \"-45\", not within -90..-20"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pitch.dump());
    Json view = Json::object();
    // A null case leaves the key out of the view object, so that row covers a state without a
    // pitch, which the failure text shows as null.
    if (!c.pitch.is_null()) view["pitch"] = c.pitch;
    Fixture f({}, Json{{"view", view}});
    EXPECT_EQ(error_of(look_down_then_a_bound_centerview(f.session, c.lo, c.hi)), c.outcome);
  }
}

// Blanks and tabs may surround the words and a plus may lead the digits, but a lone plus, a minus,
// a trailing letter or a third word gives nothing. The value 18446744073709551616 is 2 to the
// 64th, one more than a 64-bit unsigned count can hold, so it is refused rather than wrapped to 0.
TEST(CommandsChecks, TextureCacheCountsAreTwoUnsignedWords) {
  using Counts = std::optional<std::pair<std::uint64_t, std::uint64_t>>;
  struct Case {
    std::string_view text;
    Counts counts;
  };
  const Case cases[] = {
      {"3 4", std::pair<std::uint64_t, std::uint64_t>{3, 4}},
      {"  +3\t4 ", std::pair<std::uint64_t, std::uint64_t>{3, 4}},
      {"3", std::nullopt},
      {"3 4 5", std::nullopt},
      {"three 4", std::nullopt},
      {"-3 4", std::nullopt},
      {"+ 4", std::nullopt},
      {"3 18446744073709551616", std::nullopt},
      {"3x 4", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_two_counts(c.text), c.counts);
  }
  Fixture f({}, Json{{"gfx", Json{{"ui_texture_cache", 7}}}});
  const auto counts = ui_texture_cache_counts(f.session);
  ASSERT_FALSE(counts);
  EXPECT_EQ(counts.error().message, "gfx.ui_texture_cache is 7, not two counts");
}

// The counters start at 2 and 4. Going to 3 and 5 passes; going to 3 and 4 leaves the second where
// it was, so the poll runs out and the message shows both pairs.
TEST(CommandsChecks, ReloadingTheCursorMustGrowBothCounters) {
  struct Case {
    std::string after;
    std::string outcome;
  };
  const Case cases[] = {
      {"3 5", "ok"},
      {"3 4", "reloadmaterialtextures ui_cursor did not evict and load again the menus' images: (2, 4) before, (3, 4) after"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.after);
    Fixture f({.on_line =
                   [after = c.after](const std::string& line, Json& document) {
                     if (line == "reloadmaterialtextures ui_cursor") document["gfx"]["ui_texture_cache"] = after;
                   }},
              Json{{"gfx", Json{{"ui_texture_cache", "2 4"}}}});
    const auto before = the_renderer_commands_at_the_front_end(f.session);
    EXPECT_EQ(before ? std::string("ok") : before.error().message, c.outcome);
    if (before) {
      // On success the pair is the one read before the reload, 2 and 4, and not the grown 3 and 5.
      EXPECT_EQ(*before, (std::pair<std::uint64_t, std::uint64_t>{2, 4}));
    }
  }
}

// The parser fixes the number of words and the form of the count but keeps the flag as plain text:
// "props 3 2" gives a count of 3 and a flag "2".
TEST(CommandsChecks, PropsSummaryIsThreeWords) {
  struct Case {
    Json value;
    std::optional<PropsSummary> summary;
    std::string error;
  };
  const Case cases[] = {
      {"props 3 1", PropsSummary{3, "1"}, ""},
      {"props +3 0", PropsSummary{3, "0"}, ""},
      {"props 3 2", PropsSummary{3, "2"}, ""},
      {"props 3 1 extra", std::nullopt, "cgame.props is props 3 1 extra"},
      {"props -3 1", std::nullopt, "cgame.props is props -3 1"},
      {"props 3", std::nullopt, "cgame.props is props 3"},
      {12, std::nullopt, "cgame.props is 12"},
      {nullptr, std::nullopt, "cgame.props is null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.dump());
    const auto summary = parse_props(c.value);
    if (c.summary) {
      ASSERT_TRUE(summary) << summary.error().message;
      EXPECT_EQ(*summary, *c.summary);
    } else {
      ASSERT_FALSE(summary);
      EXPECT_EQ(summary.error().message, c.error);
    }
  }
}

// The first two lines mention phys but are echoes of typed lines, marked by the leading bracket.
// The fourth counts although its word is in capitals; with the span cut to three lines nothing is
// left to report.
TEST(CommandsChecks, OnlyAnAnswerMentioningPhysCounts) {
  const std::vector<std::string> lines = {"] Phys_Stop", "] phys_go", "]", "Unknown command \"PHYS_GO\""};
  EXPECT_EQ(first_phys_line(lines), "Unknown command \"PHYS_GO\"");
  EXPECT_EQ(first_phys_line(std::span(lines).first(3)), std::nullopt);
}

// A physics prop that the strike sets moving and Phys_Stop stops; the faults a case asks for change that.
struct PropWorld {
  bool stop_counts = true;       // Phys_Stop adds to the stopped count
  bool go_wakes = false;         // phys_go sets the stopped prop moving
  std::string moving_word = "1"; // the flag a struck prop shows
  bool go_prints = false;        // phys_go answers on the console
};

// Plays the prop's side of the check in two hooks: on_line reacts to typed console lines, next to
// requests such as the strike. Both keep the prop's state in cgame.props, where the check reads
// it. The world is captured by value because the hooks run after this function has returned.
ConsoleScript prop_console(const PropWorld& world) {
  return {.replies = {{"phys_go", world.go_prints ? std::vector<std::string>{"Unknown command \"phys_go\""}
                                                   : std::vector<std::string>{}}},
          .on_line =
              [world](const std::string& line, Json& document) {
                Json& cgame = document["cgame"];
                const auto summary = parse_props(cgame["props"]);
                const std::uint64_t stopped = summary ? summary->stopped : 0;
                if (line == "Phys_Stop") {
                  // The flag goes to 0 whether or not the count grows. From "props 4 1" the stock
                  // world goes to "props 5 0"; with stop_counts off it goes to "props 4 0", at
                  // rest yet not counted as stopped.
                  cgame["props"] = fmt::format("props {} 0", stopped + (world.stop_counts ? 1 : 0));
                } else if (line == "phys_go" && world.go_wakes) {
                  cgame["props"] = fmt::format("props {} 1", stopped);
                }
              },
          .next = [world](const Json& request, Json& document) -> std::optional<Json> {
            // The strike arrives as a dev request, not as a console line. It leaves the stopped
            // count alone and writes the world's moving word, so "props 4 0" becomes "props 4 1",
            // or "props 4 yes" for the odd flag.
            if (request.value("cmd", "") == "dev" && request.value("op", "") == "hitprop") {
              const auto summary = parse_props(document["cgame"]["props"]);
              document["cgame"]["props"] = fmt::format("props {} {}", summary ? summary->stopped : 0, world.moving_word);
            }
            return std::nullopt;
          }};
}

// In the stock world the state goes from "props 4 0" to "props 4 1" on the strike and "props 5 0"
// on Phys_Stop, stays there through phys_go and ends at "props 5 1" on the second strike. The
// other rows break this path at the stop, at phys_go, at the first strike and in what phys_go
// prints.
TEST(CommandsChecks, PhysStopAndPhysGoOnAStruckProp) {
  struct Case {
    std::string label;
    PropWorld world;
    std::string outcome;
  };
  const Case cases[] = {
      {"stock", {}, "ok"},
      {"the count did not grow", {.stop_counts = false},
       "phys_stop did not stop the moving prop within 2 s: 4 stopped, the struck prop moving 0"},
      {"phys_go woke it", {.go_wakes = true}, "phys_go woke the stopped prop within 0 s: 5 stopped, the struck prop moving 1"},
      {"an odd flag never moves", {.moving_word = "yes"},
       "the struck prop did not move within 2 s: 4 stopped, the struck prop moving yes"},
      {"phys_go answered", {.go_prints = true},
       "phys_stop and phys_go print nothing in stock, but the console said \"Unknown command \\\"phys_go\\\"\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Fixture f(prop_console(c.world), Json{{"cgame", Json{{"props", "props 4 0"}}}});
    EXPECT_EQ(error_of(phys_stop_and_phys_go_on_a_struck_prop(f.session)), c.outcome);
  }
}

TEST(CommandsChecks, SunFileLinesAndWarnings) {
  std::string file;
  // Twenty filler lines, so that the alpha line added below makes 21, the number
  // has_set_alpha_line wants.
  for (int i = 0; i < 20; ++i) file += fmt::format("r_sun_{} \"1\"\n", i);
  const std::string saved = file + "r_sunflare_max_alpha \"0.37\"\n";
  struct Case {
    std::string label;
    std::string text;
    bool holds;
  };
  // The alpha line is compared as text: 0.370 equals 0.37 as a number, but its row fails. The last
  // row has the right line count and the right value under another name, and fails as well.
  const Case cases[] = {
      {"21 lines", saved, true},
      {"carriage returns", [&] {
         std::string crlf;
         for (const char c : saved) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
         return crlf;
       }(), true},
      {"22 lines", saved + "r_extra \"1\"\n", false},
      {"alpha written 0.370", file + "r_sunflare_max_alpha \"0.370\"\n", false},
      {"no alpha line", file + "r_other \"0.37\"\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(has_set_alpha_line(c.text), c.holds);
  }

  const std::vector<std::string> lines = {
      "^3WARNING: refusing to create relative path \"/cfg/sun/../zz_escape.sun\"",
      "^3WARNING: refusing to create relative path \"sun/../zz_escape.sun\"",
      "WARNING: couldn't load sun file 'x'",
  };
  EXPECT_EQ(find_relative_path_warning(lines), lines[1]);
  EXPECT_EQ(find_relative_path_warning(std::span(lines).subspan(2)), std::nullopt);
  // The word stands in all three lines, and the newest of them, the last in the list, is the
  // answer.
  EXPECT_EQ(find_line_containing(lines, "WARNING"), lines[2]);

  struct Flare {
    Json value;
    std::string outcome;
  };
  // The alpha is the fifth word. A sixth is ignored, so "1 2 3 4 0.5 6" gives 0.5, but four words,
  // a fifth that is no number, or a JSON number in place of text are failures.
  const Flare flares[] = {
      {"1 2 3 4 0.37", "0.37"},
      {"1 2 3 4 0.5 6", "0.5"},
      {"1 2 3 4", "gfx.sun_flare is \"1 2 3 4\", without a maximum alpha"},
      {"1 2 3 4 bright", "gfx.sun_flare is \"1 2 3 4 bright\", without a maximum alpha"},
      {0.37, "gfx.sun_flare is 0.37, without a maximum alpha"},
  };
  for (const Flare& c : flares) {
    SCOPED_TRACE(c.value.dump());
    const auto alpha = parse_sun_flare_alpha(c.value);
    EXPECT_EQ(alpha ? fmt::format("{}", *alpha) : alpha.error().message, c.outcome);
  }
}

// The sun commands of a client whose config folder is `config`: the faults a case asks for change them.
struct SunWorld {
  std::filesystem::path config = {};
  bool escape_writes = false;      // "r_savesun ../zz_escape" writes the file anyway
  bool extra_line = false;         // the saved file has a 22nd line
  double map_alpha = 0.25;         // the map's own flare alpha
  bool partial_reaches_world = false;
};

// The fake keeps two alphas: the cvar r_sunflare_max_alpha, which a set or a load changes, and the
// fifth word of gfx.sun_flare, which stands for the world's flare. Keeping them apart lets a case
// show a load that changed the cvar but did not reach the world.
ConsoleScript sun_console(const SunWorld& world) {
  const auto set_alpha = [](Json& document, const std::string& value) { document["cvars"]["r_sunflare_max_alpha"] = value; };
  const auto set_flare = [](Json& document, double alpha) { document["gfx"]["sun_flare"] = fmt::format("1 1 1 0 {}", alpha); };
  return {
      .replies =
          {
              {"r_savesun", {"USAGE: r_savesun <sunname>"}},
              {"r_loadsun", {"USAGE: r_loadsun <sunname>"}},
              {"r_savesun ../zz_escape",
               {"Failed to open sun/../zz_escape.sun",
                "^3WARNING: refusing to create relative path \"" + (world.config / "sun/../zz_escape.sun").string() + "\""}},
              {"r_loadsun ../zz_escape", {"WARNING: couldn't load sun file 'sun/../zz_escape.sun'"}},
              {"r_loadsun zz_nosun", {"WARNING: couldn't load sun file 'sun/zz_nosun.sun'"}},
              {"r_loadsun stagepart",
               {"^1ERROR: the following dvars were not specified in file 'sun/stagepart.sun'", "^1Error:   r_sunsprite_shader"}},
          },
      .on_line =
          [=](const std::string& line, Json& document) {
            // Read afresh for each typed line, because the server request handled below can switch
            // sv_cheats while the check runs.
            const bool cheats = document["cvars"].value("sv_cheats", "0") == "1";
            if (line.starts_with("set r_sunflare_max_alpha ")) {
              // The 25 skipped characters are the command, the name and the blank behind it, so
              // "set r_sunflare_max_alpha 0.37" leaves "0.37".
              set_alpha(document, line.substr(25));
            } else if (line == "r_loadsun stagesun") {
              if (!cheats) {
                print_line(document, "You must have cheats enabled to use r_loadsun");
                return;
              }
              set_alpha(document, "0.37");
              set_flare(document, 0.37);
            } else if (line == "r_loadsun stagepart") {
              // The incomplete file changes the cvar to 0.9 but leaves the flare alone, unless the
              // case asks for that fault.
              set_alpha(document, "0.9");
              if (world.partial_reaches_world) set_flare(document, 0.9);
            } else if (line == "r_savesun ../zz_escape" && world.escape_writes) {
              // Seen from the sun folder, ../zz_escape lies in the config folder itself, so the
              // stray file appears one level above the sun files.
              std::ofstream(world.config / "zz_escape.sun") << "x\n";
            } else if (line == "r_savesun /stagesun") {
              std::string text;
              for (int i = 0; i < 20; ++i) text += fmt::format("r_sun_{} \"1\"\n", i);
              // The file carries the cvar's present value, so its 21st line reads "0.37" only if
              // the check set that value before it saved.
              text += fmt::format("r_sunflare_max_alpha \"{}\"\n", document["cvars"].value("r_sunflare_max_alpha", ""));
              if (world.extra_line) text += "r_extra \"1\"\n";
              std::ofstream(world.config / "sun" / "stagesun.sun") << text;
            }
          },
      .next = [](const Json& request, Json& document) -> std::optional<Json> {
        if (request.value("cmd", "") == "server" && request.value("name", "") == "sv_cheats") {
          document["cvars"]["sv_cheats"] = request.value("value", "");
          return Json{{"value", document["cvars"]["sv_cheats"]}};
        }
        return std::nullopt;
      }};
}

TEST(CommandsChecks, SunFilesSaveLoadAndRefuse) {
  struct Case {
    std::string label;
    SunWorld world;
    std::string outcome;
  };
  const Case cases[] = {
      {"stock", {}, "ok"},
      {"the escape wrote a file", {.escape_writes = true}, "r_savesun ../zz_escape wrote outside the sun folder"},
      {"the saved file has 22 lines", {.extra_line = true}, "is not the 21 sun dvars with the set alpha"},
      {"the map already has the alpha", {.map_alpha = 0.37}, "the map's flare already has the alpha the file sets"},
      {"the incomplete file reached the world", {.partial_reaches_world = true},
       "the incomplete sun file reached the world's flare: alpha 0.9, not 0.37"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A new folder for each case keeps a file written by one case, such as the escaped one, from
    // being found by the next.
    const testkit::TempDir config;
    // The sun folder must exist first: an output file stream creates no folders, so the fake's
    // save would otherwise write nothing.
    std::filesystem::create_directories(config.path() / "sun");
    SunWorld world = c.world;
    world.config = config.path();
    Fixture f(sun_console(world), Json{{"cvars", Json{{"sv_cheats", "0"}, {"r_sunflare_max_alpha", "0.25"}}},
                                       {"gfx", Json{{"sun_flare", fmt::format("1 1 1 0 {}", c.world.map_alpha)}}}});
    const std::string outcome = error_of(r_savesun_and_r_loadsun(f.session, config.path()));
    // The table holds just a part of the message, so the expected text need only occur somewhere
    // in the outcome.
    EXPECT_NE(outcome.find(c.outcome), std::string::npos) << outcome;
    if (c.outcome == "ok") {
      // Loading the file needs cheats switched on, and a check that succeeds must have put
      // sv_cheats back to the "0" it started from.
      EXPECT_EQ(f.client.document["cvars"]["sv_cheats"], "0");
    }
  }
}

TEST(CommandsChecks, ExpectCvarComparesTextOrNumbers) {
  struct Case {
    Json value;
    std::string_view expected;
    std::string outcome;
  };
  const Case cases[] = {
      {" 1.0", "1", "ok"},
      {"1", "01", "ok"},
      {"0.3701", "0.37", "ok"},
      {"war", "War", "ui_x is \"war\", not \"War\""},
      {5, "5", "ui_x is \"\", not \"5\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.dump());
    Fixture f({}, Json{{"cvars", Json{{"ui_x", c.value}}}});
    EXPECT_EQ(error_of(stages::expect_cvar(f.session, "ui_x", c.expected)), c.outcome);
  }
}

TEST(CommandsChecks, ReplyChecksCountOnlyWhatTheirActionPrinted) {
  {
    // A refusal left over from an earlier press is not the answer to this one.
    Fixture f({}, Json{{"console", Json{{"open", false}, {"lines", Json{"cl_paused is read only."}}}}});
    // Nothing is scripted for the key, so the wait runs out after 5 s even though the console
    // already holds the very text it looks for.
    const std::string outcome = error_of(the_pause_key_is_refused(f.session, "cl_paused is read only.", false, 5s));
    EXPECT_TRUE(outcome.starts_with("no new console line with \"cl_paused is read only.\" within 5 s")) << outcome;
    const auto words = control::testing::request_words(f.program.requests());
    // The press and the release must both have been sent; otherwise the failure above could come
    // from a key that was not pressed.
    EXPECT_NE(std::find(words.begin(), words.end(), "key pause down"), words.end());
    EXPECT_NE(std::find(words.begin(), words.end(), "key pause up"), words.end());
  }
  {
    Fixture f({.key_prints = {{"pause", {"cl_paused is read only."}}}});
    EXPECT_EQ(error_of(the_pause_key_is_refused(f.session, "cl_paused is read only.", false, 5s)), "ok");
  }
  {
    // Clicking Restart Map types nothing, so only a printed announcement satisfies the wait.
    const Json menu = Json{{"open", Json{"callvote"}},
                           {"items", Json::array({Json{{"menu", "callvote"}, {"name", "restart"}, {"text", "Restart Map"},
                                               {"visible", true}, {"rect", Json{0, 0, 10, 10}}}})}};
    for (const bool announced : {false, true}) {
      SCOPED_TRACE(announced);
      Fixture f({.next = [announced](const Json& request, Json& document) -> std::optional<Json> {
                   // The announcement is printed on the release of the button, the end of the
                   // click.
                   if (announced && request.value("cmd", "") == "button" && request.value("action", "") == "up") {
                     print_line(document, "player called a vote.");
                   }
                   return std::nullopt;
                 }},
                Json{{"menu", menu}});
      EXPECT_EQ(escape_call_vote_restart_map(f.session, "called a vote", false, 6s).has_value(), announced);
    }
  }
}

}  // namespace
}  // namespace harness::client_commands
