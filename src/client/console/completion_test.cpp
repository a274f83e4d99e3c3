/*
 * Checks the lookup from command word to kind, the candidates of each kind and the two line
 * helpers. `testing::FixedSources` stands in for the input host and the shell, while demo names
 * come from real files in a temporary folder. Order is part of the expectations except for demos,
 * because the candidates are returned before the console sorts them.
 */
#include "client/console/completion.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/console/input_line.h"
#include "client/console/testing/fixed_sources.h"
#include "testkit/temp_dir.h"

namespace console {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// Sources and cache live in one object, so repeated `of` calls share the cache as the console's
// would, and a new object starts without one. The context holds references only, so building it
// anew for each call loses nothing.
struct Completion {
  testing::FixedSources sources;
  ConfigFileCache cache;
  std::vector<std::string> of(CompletionKind kind, std::string_view prefix) {
    return completion_candidates(CompletionContext{sources, cache}, kind, prefix);
  }
};

TEST(CompletionKind, ByCommandWord) {
  struct Case {
    std::string_view word;
    std::optional<CompletionKind> kind;
  };
  // "Map" has no kind because the lookup does not fold case; the caller has to.
  const Case cases[] = {
      {"set", CompletionKind::Dvars},   {"setfromdvar", CompletionKind::Dvars}, {"toggle", CompletionKind::Dvars},
      {"vstr", CompletionKind::Dvars},  {"devmap", CompletionKind::Maps},       {"playdemo", CompletionKind::Demos},
      {"exec", CompletionKind::ConfigFiles}, {"quit", std::nullopt},           {"Map", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(completion_kind(c.word), c.kind) << c.word;
}

TEST(CompletionCandidates, DvarsAndMaps) {
  Completion c;
  c.sources.dvars = {"cg_draw2d", "cg_fov", "sv_cheats"};
  // Mixed case out of alphabetical order shows that names come back lower-cased but still in table
  // order.
  c.sources.maps = {"mp_Ruins", "mp_yard", "MP_RIVER"};
  EXPECT_THAT(c.of(CompletionKind::Dvars, "cg_"), ElementsAre("cg_draw2d", "cg_fov"));
  EXPECT_THAT(c.of(CompletionKind::Maps, "mp_r"), ElementsAre("mp_ruins", "mp_river"));
  EXPECT_THAT(c.of(CompletionKind::Maps, "mp_R"), IsEmpty());  // the console lower-cases the prefix itself
  EXPECT_THAT(c.of(CompletionKind::Maps, ""), ElementsAre("mp_ruins", "mp_yard", "mp_river"));
}

TEST(CompletionCandidates, DemosAreTheFolderEntriesEndingInTheDemoExtension) {
  testkit::TempDir config;
  // Of these entries only three end in the extension. "ovkdemo" lacks the dot, "dusk.ovkdemo.bak"
  // ends in something else, and ".ovkdemo" passes with nothing left as its name.
  config.write("demos/Dust.OVKDEMO", "");
  config.write("demos/a.txt", "");
  config.write("demos/.ovkdemo", "");
  config.write("demos/ovkdemo", "");
  config.write("demos/dusk.ovkdemo.bak", "");
  config.write("demos/\xff" "bad.ovkdemo", "");  // not UTF-8: offered with U+FFFD
  Completion c;
  c.sources.folder = config.path();
  // Directory iteration has no specified order, so the names are compared without one.
  EXPECT_THAT(c.of(CompletionKind::Demos, ""), UnorderedElementsAre("dust", "", "\xef\xbf\xbd" "bad"));
  EXPECT_THAT(c.of(CompletionKind::Demos, "du"), ElementsAre("dust"));

  Completion no_folder;
  EXPECT_THAT(no_folder.of(CompletionKind::Demos, ""), IsEmpty());
  Completion no_demos;
  // Here a folder is given but holds no "demos", so opening it fails and the list stays empty.
  no_demos.sources.folder = config / "elsewhere";
  EXPECT_THAT(no_demos.of(CompletionKind::Demos, ""), IsEmpty());
}

TEST(CompletionCandidates, ConfigFilesAreReadOnceAndMatchedAsTyped) {
  Completion c;
  EXPECT_THAT(c.of(CompletionKind::ConfigFiles, ""), IsEmpty());  // no file system yet: nothing cached
  EXPECT_FALSE(c.cache);

  // Giving the sources a file list is what makes them report a file system from here on.
  c.sources.files = std::vector<std::string>{"autoexec.cfg", "default_mp.cfg", "defaults.cfg"};
  EXPECT_THAT(c.of(CompletionKind::ConfigFiles, "def"), ElementsAre("default_mp.cfg", "defaults.cfg"));
  EXPECT_THAT(c.of(CompletionKind::ConfigFiles, "Default"), IsEmpty());
  // The cache was filled two calls earlier, so this file is not found.
  c.sources.files->push_back("late.cfg");
  EXPECT_THAT(c.of(CompletionKind::ConfigFiles, "l"), IsEmpty());
  // One read over four calls: the first returned before asking, the second filled the cache and
  // the last two used it.
  EXPECT_EQ(c.sources.config_file_reads, 1);
}

TEST(CompletionPrefix, LowerCasedNameBeginsWithThePrefix) {
  EXPECT_TRUE(matches_prefix("Bind", "bi"));
  EXPECT_TRUE(matches_prefix("openScriptMenu", "opens"));
  EXPECT_TRUE(matches_prefix("x", ""));
  EXPECT_FALSE(matches_prefix("b", "bi"));
  EXPECT_FALSE(matches_prefix("bind", "BI"));  // the prefix is not folded
}

TEST(CompletionPrefix, SetInputLinePutsTheCursorBehindTheText) {
  ConsoleInput input;
  // The leftover character shows that the line is replaced, not added to.
  input.chars = {U'x'};
  set_input_line(input, "connect \u00e9t\u00e9");
  // "connect " is 8 characters and the accented word 3, which makes 11, although the text takes 13
  // bytes in UTF-8.
  EXPECT_EQ(input.chars.size(), 11u);
  EXPECT_EQ(input.cursor, 11u);
  EXPECT_EQ(line_text(input), "connect \u00e9t\u00e9");
}

}  // namespace
}  // namespace console
