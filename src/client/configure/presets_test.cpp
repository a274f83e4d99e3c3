/*
 * Checks the wildcard match, the row search built on it, and reading the preset file from an
 * install. The search tests look at the position as well as the row, since a caller depends on it
 * to continue. The file test writes a synthetic install to disk and opens it as game files.
 */
#include "client/configure/presets.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testkit/install/synthetic_install.h"

namespace configure {
namespace {

TEST(GlobMatch, StarsAndPlainBytes) {
  // Goes with the last pattern, whose nine a's can be placed among these 200 in a vast number of
  // ways while no "b" follows. A matcher that tried them all would not finish in reasonable time.
  const std::string many_a(200, 'a');
  struct Case {
    std::string_view pattern, text;
    bool matches;
  };
  const Case cases[] = {
      {"*", "", true},           {"", "", true},          {"", "a", false},         {"*geforce*", "nvidia geforce 8800", true},
      {"*geforce", "geforce x", false}, {"a?c", "abc", false}, {"a?c", "a?c", true}, {"*a*b*", "xaxbx", true},
      {"*a*a*a*a*a*a*a*a*a*b", many_a, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " / " + std::string(c.text));
    EXPECT_EQ(glob_match(c.pattern, c.text), c.matches);
  }
}

TEST(FindPresetRow, FirstCellsArePatternsAnywhereInTheName) {
  struct Case {
    std::vector<PresetRow> rows;
    std::string_view hardware;
    // Without an index the search must return null and leave the position at the end.
    std::optional<std::size_t> row;  // index of the row found
  };
  // A blank in the pattern needs a blank in the name, so "geforce 8800" does not match
  // "GeForce8800".
  const Case cases[] = {
      // Several blanks between words match one blank, in any letter case, anywhere in the name.
      {{{"GeForce    8800", "1"}}, "NVIDIA GEFORCE 8800 GTX", 0},
      {{{"geforce 8800"}}, "NVIDIA GeForce8800", std::nullopt},
      // A first cell ending in "*" gets no second one; an inner "*" is a wildcard too.
      {{{"radeon*"}}, "ATI Radeon X1900", 0},
      {{{"radeon*900"}}, "ATI Radeon X1900 XT", 0},
      {{{"radeon*950"}}, "ATI Radeon X1900 XT", std::nullopt},
      // "?" is a plain byte.
      {{{"radeon?"}}, "ATI Radeonx", std::nullopt},
      {{{"radeon?"}}, "ATI Radeon?", 0},
      // The first matching row wins; rows without a cell are passed over.
      {{{}, {"intel"}, {"intel gma"}}, "Intel GMA 950", 1},
      {{}, "anything", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hardware);
    std::size_t position = 0;
    const PresetRow* found = find_preset_row(c.rows, position, c.hardware);
    if (!c.row) {
      EXPECT_EQ(found, nullptr);
      EXPECT_EQ(position, c.rows.size());
      continue;
    }
    ASSERT_NE(found, nullptr);
    // Compares addresses: the result must be the caller's own row, not an equal one elsewhere.
    EXPECT_EQ(found, &c.rows[*c.row]);
    EXPECT_EQ(position, *c.row + 1);
  }
}

TEST(FindPresetRow, ASecondSearchGoesOnAfterTheRowFound) {
  const std::vector<PresetRow> rows = {{"geforce"}, {"radeon"}, {"geforce 8"}};
  // The position goes from 0 to 1 with the first match. The second call passes over "radeon" and
  // stops at 3, so the third has no rows left.
  std::size_t position = 0;
  EXPECT_EQ(find_preset_row(rows, position, "GeForce 8800"), &rows[0]);
  EXPECT_EQ(find_preset_row(rows, position, "GeForce 8800"), &rows[2]);
  EXPECT_EQ(find_preset_row(rows, position, "GeForce 8800"), nullptr);
  EXPECT_EQ(position, rows.size());
}

TEST(ReadPresetFile, ThroughTheInstallFilesOnly) {
  EXPECT_EQ(read_preset_file(nullptr), std::nullopt);
  for (const bool present : {true, false}) {
    SCOPED_TRACE(present);
    testkit::SyntheticInstall install = testkit::standard_install();
    // The file has to be added before the install is written, and the tree written before it is
    // opened below.
    if (present) install.main_files.emplace_back("configure_mp.csv", "geforce,1\n");
    testkit::InstallTree tree;
    install.write(tree);
    const auto files = content::open_game_files(tree.root(), "");
    ASSERT_TRUE(files) << files.error().detail;
    const auto bytes = read_preset_file(&*files);
    // An install that opens properly but lacks the file gives none, the same answer as no install.
    if (!present) {
      EXPECT_EQ(bytes, std::nullopt);
      continue;
    }
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "geforce,1\n");
  }
}

TEST(BadCpuGhz, NamesTheRowsFirstCell) {
  // The second cell must not show up in the text.
  EXPECT_EQ(bad_cpu_ghz({"intel core", "fast"}), "bad cpu ghz intel core");
}

}  // namespace
}  // namespace configure
