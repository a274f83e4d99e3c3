/*
 * Runs the lookup against a temporary folder tree with a fake environment, registry and folder
 * picker, and compares the winning place and the failure lines word by word. A Sandbox holds these
 * fakes; a test fills it first and then calls find, since the lookup reads them during that call.
 * The small helpers for folder names, vdf lines and the config folder are tested directly. The
 * place ./VEXA is still looked up in the real working folder, so the tests need to run where no
 * VEXA folder with main and zone lies.
 */
#include "install/locate.h"

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "logging/capture.h"
#include "testkit/child.h"
#include "testkit/temp_dir.h"

namespace install {
namespace {

namespace fs = std::filesystem;
using platform::FakeEnvironment;
using platform::FakeRegistry;
using platform::Hive;

// kGameKeys sits in an unnamed namespace in locate.cpp and cannot be used here, so the keys are
// spelled out again; change both together.
constexpr std::string_view kWowKey = "SOFTWARE\\WOW6432Node\\Brevantic\\Quellmark 4";
constexpr std::string_view kPlainKey = "SOFTWARE\\Brevantic\\Quellmark 4";

// A sandbox with its own configuration folder, registry and folder picker.
struct Sandbox {
  testkit::TempDir dir;
  FakeEnvironment env{};
  FakeRegistry registry;
  std::optional<fs::path> picked;  // what the picker answers; nothing means cancelled
  int picker_calls = 0;

  // appdata is named but not created, so nothing is remembered at the start and remember has to
  // make the folder.
  Sandbox() { env.set("APPDATA", (dir / "appdata").string()); }

  // Makes the smallest folder that qualifies: main and zone, both empty.
  fs::path game(std::string_view rel) const {
    dir.mkdir(std::string(rel) + "/main");
    dir.mkdir(std::string(rel) + "/zone");
    return dir / rel;
  }
  // Spelled out instead of built from config_dir and kRememberedFile, so a change to the stored
  // location makes tests fail.
  fs::path remembered_file() const { return dir / "appdata" / "orvik" / "install-path.txt"; }

  // The host points into this Sandbox and lives for one call, so later changes to env, registry or
  // picked take effect at the next find.
  InstallLookup find(InstallQuery query) {
    InstallHost host;
    host.env = &env;
    host.registry = &registry;
    host.pick_folder = [this](std::string_view title) -> std::expected<std::optional<fs::path>, std::string> {
      EXPECT_EQ(title, "Select your Quellmark 4 install folder");
      ++picker_calls;
      // An empty picked converts to a result without error, which the lookup takes as cancelled.
      return picked;
    };
    return find_install(query, host);
  }
};

// The suffix repeats kNoData from locate.cpp as plain text, so both have to change together.
std::string missing(std::string_view label, const fs::path& path) {
  return std::string(label) + ": " + path.string() + " (no main/ and zone/)";
}

TEST(InstallFolders, SubfolderNamesIgnoreAsciiCaseAndMustBeFolders) {
  testkit::TempDir dir;
  dir.mkdir("good/MAIN");
  dir.mkdir("good/Zone");
  // The name fits but it is a file, so it does not count.
  dir.write("file/main", "not a folder");
  dir.mkdir("file/zone");
  dir.mkdir("linked/real_main");
  fs::create_directory_symlink(dir / "linked/real_main", dir / "linked/main");
  dir.mkdir("linked/zone");
  // The search for maïn fails here, because upper and lower case are matched for ASCII letters and
  // Ï is not one.
  dir.mkdir("accent/MAÏN");

  struct Case {
    std::string_view folder;
    std::string_view name;
    bool expected;
  };
  const Case cases[] = {
      {"good", "main", true},    {"good", "zone", true},    {"good", "mods", false},
      {"file", "main", false},   {"file", "zone", true},    {"linked", "main", true},
      {"accent", "maïn", false}, {"absent", "main", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.folder) + "/" + std::string(c.name));
    EXPECT_EQ(has_subfolder(dir / c.folder, c.name), c.expected);
  }
}

TEST(InstallFolders, VdfPathLines) {
  struct Case {
    std::string_view line;
    std::optional<std::string_view> folder;
  };
  // The rows follow the split at quotes. An empty value still has its fourth piece and gives an
  // empty string, while "path" alone makes three pieces and gives nothing. The key is compared
  // with its case, so Path is refused.
  const Case cases[] = {
      {R"(		"path"		"C:\\Program Files (x86)\\Steam")", R"(C:\Program Files (x86)\Steam)"},
      {"\t\t\"path\"\t\t\"/home/me/.local/share/Steam\"\r\n", "/home/me/.local/share/Steam"},
      {R"("path" "D:\\\\Games")", R"(D:\\Games)"},
      {R"("path" "")", ""},
      {R"("Path" "D:\\Games")", std::nullopt},
      {R"("label" "D:\\Games")", std::nullopt},
      {R"( "path"x"D:\Games" )", "D:\\Games"},  // the fourth piece is what follows the third quote
      {R"("path" "D:\Games)", "D:\\Games"},      // an unclosed second quote still has four pieces
      {R"("path")", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const auto got = vdf_path_value(c.line);
    // An expected empty string is not the same as no result, so presence is checked before the
    // text.
    if (c.folder) {
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(*got, *c.folder);
    } else {
      EXPECT_EQ(got, std::nullopt);
    }
  }
}

TEST(InstallConfig, ConfigFolderFollowsTheConfigurationRoot) {
  EXPECT_EQ(config_dir(FakeEnvironment{{"APPDATA", "/users/me/AppData"}}), fs::path("/users/me/AppData/orvik"));
  EXPECT_EQ(config_dir(FakeEnvironment{{"HOME", "/home/me"}}), fs::path("/home/me/.config/orvik"));
  // Set but empty counts as unset, the same as the empty environment below.
  EXPECT_EQ(config_dir(FakeEnvironment{{"APPDATA", ""}}), std::nullopt);
  EXPECT_EQ(config_dir(FakeEnvironment{}), std::nullopt);
}

// No folder here holds main and zone and prompting is off, so the lookup runs through the whole
// list: twelve places, then the prompt line.
TEST(InstallLookupOrder, EveryPlaceFailsInOrder) {
  Sandbox box;
  const fs::path steam = box.dir.mkdir("steam");
  const fs::path lib = box.dir.mkdir("lib2");
  // Library 0 is the Steam folder itself and library 1 ends in CR LF. The lines without a path
  // key, such as the braces and the numbers, have to be skipped.
  box.dir.write("steam/steamapps/libraryfolders.vdf",
                "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"" + steam.string() + "\"\n\t}\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"" +
                    lib.string() + "\"\r\n\t}\n}\n");
  // The folder old does not exist, yet it is listed: reading the file does not check the folder.
  box.dir.write("appdata/orvik/install-path.txt", (box.dir / "old").string() + "\n");
  box.env.set("VEXA_PATH", (box.dir / "vexa").string());
  // Neither pf86 nor pf exists, so no vdf is found there and each adds just its own Steam folder.
  box.env.set("ProgramFiles(x86)", (box.dir / "pf86").string());
  box.env.set("ProgramFiles", (box.dir / "pf").string());
  box.registry.set(Hive::LocalMachine, std::string(kWowKey), "InstallPath", (box.dir / "wow").string());
  box.registry.set(Hive::LocalMachine, std::string(kPlainKey), "InstallPath", (box.dir / "plain").string());
  box.registry.set(Hive::CurrentUser, "SOFTWARE\\Valve\\Steam", "SteamPath", steam.string());
  const fs::path exe = box.dir.mkdir("bin");

  const auto lookup = box.find({.arg_label = "--install", .arg_path = box.dir / "arg", .exe_dir = exe});

  const std::vector<std::string> expected = {
      missing("--install", box.dir / "arg"),
      missing("VEXA_PATH", box.dir / "vexa"),
      missing("remembered path", box.dir / "old"),
      missing("registry HKLM\\SOFTWARE\\WOW6432Node\\Brevantic\\Quellmark 4", box.dir / "wow"),
      missing("registry HKLM\\SOFTWARE\\Brevantic\\Quellmark 4", box.dir / "plain"),
      // The library file repeats the Steam folder itself: it is tried once.
      missing("Steam library " + steam.string(), steam / "steamapps/common/Quellmark 4"),
      missing("Steam library " + lib.string(), lib / "steamapps/common/Quellmark 4"),
      missing("Steam library " + (box.dir / "pf86/Steam").string(), box.dir / "pf86/Steam/steamapps/common/Quellmark 4"),
      missing("Steam library " + (box.dir / "pf/Steam").string(), box.dir / "pf/Steam/steamapps/common/Quellmark 4"),
      missing("./VEXA", "VEXA"),
      missing("VEXA next to the executable", exe / "VEXA"),
      missing("the executable's folder", exe),
      "folder prompt: disabled",
  };
  EXPECT_EQ(lookup.looked_at, expected);
  EXPECT_FALSE(lookup.found.has_value());
  EXPECT_FALSE(lookup.prompted);
  EXPECT_EQ(box.picker_calls, 0);
}

TEST(InstallLookupOrder, FirstQualifyingPlaceWins) {
  // Each case sets up a fresh sandbox and answers the place it expects to win.
  struct Case {
    std::string_view name;
    std::function<InstallCandidate(Sandbox&, InstallQuery&)> setup;
    // Places tried and rejected before the winner; zero means looked_at stays empty.
    std::size_t failed_before;
  };
  const Case cases[] = {
      {"argument",
       [](Sandbox& b, InstallQuery& q) {
         q.arg_path = b.game("good");
         b.env.set("VEXA_PATH", b.game("other").string());
         return InstallCandidate{"--install", b.dir / "good"};
       },
       0},
      {"bad argument, good VEXA_PATH",
       [](Sandbox& b, InstallQuery& q) {
         q.arg_path = b.dir / "bad";
         b.env.set("VEXA_PATH", b.game("good").string());
         return InstallCandidate{"VEXA_PATH", b.dir / "good"};
       },
       1},
      {"caller's label",
       [](Sandbox& b, InstallQuery& q) {
         q.arg_label = "--game-dir";
         q.arg_path = b.game("good");
         return InstallCandidate{"--game-dir", b.dir / "good"};
       },
       0},
      {"first registry key",
       [](Sandbox& b, InstallQuery&) {
         b.registry.set(Hive::LocalMachine, std::string(kWowKey), "InstallPath", b.game("wow").string());
         b.registry.set(Hive::LocalMachine, std::string(kPlainKey), "InstallPath", b.game("plain").string());
         return InstallCandidate{"registry HKLM\\" + std::string(kWowKey), b.dir / "wow"};
       },
       0},
      {"second registry key",
       [](Sandbox& b, InstallQuery&) {
         // The key exists but its folder does not qualify, so the lookup goes on to the second key
         // and one failure is listed.
         b.registry.set(Hive::LocalMachine, std::string(kWowKey), "InstallPath", (b.dir / "bad").string());
         b.registry.set(Hive::LocalMachine, std::string(kPlainKey), "InstallPath", b.game("plain").string());
         return InstallCandidate{"registry HKLM\\" + std::string(kPlainKey), b.dir / "plain"};
       },
       1},
      {"steam library named in the vdf",
       [](Sandbox& b, InstallQuery&) {
         // The folder under ProgramFiles(x86) is tried first and holds no game, which is the one
         // failure; its vdf then leads to lib.
         b.game("lib/steamapps/common/Quellmark 4");
         b.dir.write("pf86/Steam/steamapps/libraryfolders.vdf", "\"path\" \"" + (b.dir / "lib").string() + "\"\n");
         b.env.set("ProgramFiles(x86)", (b.dir / "pf86").string());
         return InstallCandidate{"Steam library " + (b.dir / "lib").string(), b.dir / "lib/steamapps/common/Quellmark 4"};
       },
       1},
      {"VEXA next to the executable",
       [](Sandbox& b, InstallQuery& q) {
         // bin itself has no main or zone, only bin/VEXA does. The failure before it is ./VEXA.
         q.exe_dir = b.game("bin/VEXA").parent_path();
         return InstallCandidate{"VEXA next to the executable", b.dir / "bin/VEXA"};
       },
       1},
      {"the executable's folder",
       [](Sandbox& b, InstallQuery& q) {
         // Here ./VEXA and bin/VEXA fail first, which makes two.
         q.exe_dir = b.game("bin");
         return InstallCandidate{"the executable's folder", b.dir / "bin"};
       },
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox box;
    InstallQuery query;
    // setup has to run before find, because it fills both the sandbox and the query.
    const InstallCandidate expected = c.setup(box, query);
    const auto lookup = box.find(query);
    ASSERT_TRUE(lookup.found.has_value());
    EXPECT_EQ(*lookup.found, expected);
    EXPECT_EQ(lookup.looked_at.size(), c.failed_before);
    if (query.arg_path && c.failed_before > 0) {
      EXPECT_TRUE(lookup.looked_at[0].starts_with("--install: ")) << lookup.looked_at[0];
    }
    // Only a folder from the picker is stored; a place found in the list leaves no file.
    EXPECT_FALSE(fs::exists(box.remembered_file()));
  }
}

TEST(InstallLookupOrder, EmptyVexaPathIsNotTried) {
  Sandbox box;
  box.env.set("VEXA_PATH", "");
  const auto lookup = box.find({});
  // An empty path would otherwise show up as a failed VEXA_PATH line.
  for (const auto& line : lookup.looked_at) EXPECT_FALSE(line.starts_with("VEXA_PATH")) << line;
}

TEST(InstallLookupOrder, VexaInTheWorkingFolder) {
  Sandbox box;
  box.game("cwd/VEXA");
  const fs::path cwd = box.dir / "cwd";
  // chdir changes the working folder of a whole process, so it is done in a child and the other
  // tests keep theirs.
  const auto result = testkit::run_in_child([&] {
    if (chdir(cwd.c_str()) != 0) return 3;
    const auto lookup = box.find({});
    // Exit code 3 means chdir failed, 1 a wrong or missing place, 2 that something failed before
    // it. The path is expected as the relative VEXA.
    if (!lookup.found || lookup.found->label != "./VEXA" || lookup.found->path != "VEXA") return 1;
    return lookup.looked_at.empty() ? 0 : 2;
  });
  EXPECT_EQ(result.exit_code, 0) << result.err;
}

TEST(InstallRemembered, FirstLineTrimmedAndChecked) {
  Sandbox box;
  const fs::path good = box.game("good");
  struct Case {
    std::string name;
    std::string content;
    bool found;
  };
  // The first row is cut at the line feed, loses its CR and is trimmed of spaces and the tab. In
  // the blank row the good path on line two must not be used.
  const Case cases[] = {
      {"spaces and CR LF, further lines", "  " + good.string() + "\t \r\n" + (box.dir / "other").string() + "\n", true},
      {"no line end", good.string(), true},
      {"blank first line", "   \r\n" + good.string() + "\n", false},
      {"empty file", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    box.dir.write("appdata/orvik/install-path.txt", c.content);
    const auto lookup = box.find({});
    if (c.found) {
      ASSERT_TRUE(lookup.found.has_value());
      EXPECT_EQ(*lookup.found, (InstallCandidate{"remembered path", good}));
    } else {
      EXPECT_FALSE(lookup.found.has_value());
      // Nothing remembered means no place at all, so there is no failure line either.
      for (const auto& line : lookup.looked_at) EXPECT_FALSE(line.starts_with("remembered path")) << line;
    }
  }
}

TEST(InstallRemembered, UnreadableFileIsLeftOutWithAWarning) {
  struct Case {
    std::string name;
    std::function<void(const Sandbox&)> setup;
    // True when something is there under the file's name but cannot be used; a missing file or
    // folder is normal and stays silent.
    bool warns;
  };
  // The byte 0xff cannot occur in UTF-8, so that row fails the text check after a good read.
  const Case cases[] = {
      {"a folder in its place", [](const Sandbox& b) { b.dir.mkdir("appdata/orvik/install-path.txt"); }, true},
      {"not UTF-8", [](const Sandbox& b) { b.dir.write("appdata/orvik/install-path.txt", "/games/\xff\xfe\n"); }, true},
      {"no configuration folder", [](const Sandbox& b) { b.dir.write("appdata/orvik", "a file, not a folder"); }, false},
      {"no file", [](const Sandbox& b) { b.dir.mkdir("appdata/orvik"); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox box;
    c.setup(box);
    const auto [lookup, events] = logging::capture_events([&] { return box.find({}); });
    EXPECT_FALSE(lookup.found.has_value());
    for (const auto& line : lookup.looked_at) EXPECT_FALSE(line.starts_with("remembered path")) << line;
    if (c.warns) {
      ASSERT_EQ(events.size(), 1u);
      EXPECT_EQ(events[0].level, logging::Level::Warn);
      EXPECT_EQ(events[0].target, "install");
      EXPECT_EQ(events[0].message, "remembered install path unreadable");
      EXPECT_EQ(events[0].field("file"), box.remembered_file().string());
      EXPECT_FALSE(events[0].field("error").value_or("").empty());
    } else {
      EXPECT_TRUE(events.empty());
    }
  }
}

TEST(InstallSteam, AdjacentDuplicatesOnlyAreDropped) {
  Sandbox box;
  // SteamPath and ProgramFiles(x86)\Steam name the same folder: it is reached again and tried again.
  const fs::path steam = box.dir.mkdir("pf86/Steam");
  const fs::path lib = box.dir.mkdir("lib");
  box.dir.write("pf86/Steam/steamapps/libraryfolders.vdf",
                "\"path\" \"" + steam.string() + "\"\n\"path\" \"" + lib.string() + "\"\n");
  box.registry.set(Hive::CurrentUser, "SOFTWARE\\Valve\\Steam", "SteamPath", (box.dir / "pf86//Steam").string());
  box.env.set("ProgramFiles(x86)", (box.dir / "pf86").string());
  // With R for the registry spelling, S for pf86/Steam and L for lib, the libraries are R, S, L
  // from SteamPath and S, S, L from ProgramFiles(x86). An S right behind R or S is dropped, which
  // leaves R, L, S, L.
  const auto lookup = box.find({});
  std::vector<std::string> steam_lines;
  for (const auto& line : lookup.looked_at) {
    if (line.starts_with("Steam library ")) steam_lines.push_back(line);
  }
  // The doubled separator in SteamPath is the same path component by component, so the vdf's first
  // entry is an adjacent duplicate of it.
  const fs::path via_registry = box.dir / "pf86//Steam";
  const std::vector<std::string> expected = {
      missing("Steam library " + via_registry.string(), via_registry / "steamapps/common/Quellmark 4"),
      missing("Steam library " + lib.string(), lib / "steamapps/common/Quellmark 4"),
      missing("Steam library " + steam.string(), steam / "steamapps/common/Quellmark 4"),
      missing("Steam library " + lib.string(), lib / "steamapps/common/Quellmark 4"),
  };
  EXPECT_EQ(steam_lines, expected);
}

TEST(InstallSteam, DuplicatesCompareComponentByComponent) {
  struct Case {
    std::string_view listed;  // the vdf's first library, relative to the sandbox; SteamPath is "steam"
    bool same;
  };
  // A trailing or doubled separator and a later "." vanish in the comparison. x/.. stays as two
  // components because ".." is not resolved, and Steam differs from steam because case counts.
  const Case cases[] = {
      {"steam/", true},
      {"./steam/.", true},
      {"steam//", true},
      {"steam/x/..", false},
      {"Steam", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.listed);
    Sandbox box;
    const fs::path steam = box.dir.mkdir("steam");
    const fs::path listed = box.dir / c.listed;
    box.dir.write("steam/steamapps/libraryfolders.vdf", "\"path\" \"" + listed.string() + "\"\n");
    box.registry.set(Hive::CurrentUser, "SOFTWARE\\Valve\\Steam", "SteamPath", steam.string());
    const auto lookup = box.find({});
    std::vector<std::string> steam_lines;
    for (const auto& line : lookup.looked_at) {
      if (line.starts_with("Steam library ")) steam_lines.push_back(line);
    }
    std::vector<std::string> expected = {
        missing("Steam library " + steam.string(), steam / "steamapps/common/Quellmark 4")};
    if (!c.same) expected.push_back(missing("Steam library " + listed.string(), listed / "steamapps/common/Quellmark 4"));
    EXPECT_EQ(steam_lines, expected);
  }
}

TEST(InstallPrompt, Outcomes) {
  // Cancelled: every place is listed, then the prompt line, then the hint.
  {
    Sandbox box;
    box.env.set("VEXA_PATH", "/nowhere/vexa");
    // Without exe_dir and registry values, the list is the argument, VEXA_PATH and ./VEXA.
    const auto lookup = box.find({.arg_path = fs::path("/nowhere/arg"), .allow_prompt = true});
    EXPECT_TRUE(lookup.prompted);
    EXPECT_EQ(box.picker_calls, 1);
    EXPECT_FALSE(lookup.found.has_value());
    EXPECT_EQ(not_found_message(lookup, "orvik"),
              "Quellmark 4 install not found (a folder with main and zone). Looked at:\n"
              "  --install: /nowhere/arg (no main/ and zone/)\n"
              "  VEXA_PATH: /nowhere/vexa (no main/ and zone/)\n"
              "  ./VEXA: VEXA (no main/ and zone/)\n"
              "  folder prompt: cancelled or unavailable\n"
              "Run orvik with --install <folder>, or set VEXA_PATH to the folder, or run orvik once and pick the "
              "folder when it asks.");
  }
  // A picked folder without zone is reported and not remembered.
  {
    Sandbox box;
    // mkdir makes half/main, so half holds main but no zone.
    box.picked = box.dir.mkdir("half/main").parent_path();
    const auto lookup = box.find({.allow_prompt = true});
    EXPECT_TRUE(lookup.prompted);
    EXPECT_FALSE(lookup.found.has_value());
    EXPECT_EQ(lookup.looked_at.back(), missing("folder prompt", box.dir / "half"));
    EXPECT_FALSE(fs::exists(box.remembered_file()));
  }
  // A good folder is remembered (creating the configuration folder) and found on the next run.
  {
    Sandbox box;
    box.picked = box.game("picked");
    const auto lookup = box.find({.allow_prompt = true});
    ASSERT_TRUE(lookup.found.has_value());
    EXPECT_EQ(*lookup.found, (InstallCandidate{"folder prompt", box.dir / "picked"}));
    EXPECT_EQ(testkit::read_text(box.remembered_file()), (box.dir / "picked").string() + "\n");
    // From here the picker would answer cancelled, so the folder can come only from the stored
    // file.
    box.picked.reset();
    const auto again = box.find({.allow_prompt = true});
    ASSERT_TRUE(again.found.has_value());
    EXPECT_EQ(*again.found, (InstallCandidate{"remembered path", box.dir / "picked"}));
    EXPECT_FALSE(again.prompted);
  }
  // A good folder whose configuration folder cannot be made is still returned.
  {
    Sandbox box;
    // The plain file blocks creating appdata/orvik. Reading finds no folder there and stays
    // silent, so the failed creation is the one event.
    box.dir.write("appdata", "a file where the folder should be");
    box.picked = box.game("picked");
    const auto [lookup, events] = logging::capture_events([&] { return box.find({.allow_prompt = true}); });
    ASSERT_TRUE(lookup.found.has_value());
    EXPECT_EQ(lookup.found->label, "folder prompt");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].message, "cannot create the config folder; install path not remembered");
    EXPECT_EQ(events[0].field("dir"), (box.dir / "appdata" / "orvik").string());
  }
  // A good folder whose install-path.txt cannot be written is still returned.
  {
    Sandbox box;
    // A folder with the file's name spoils both steps: reading it before the prompt gives the
    // first warning, opening it for writing the second.
    box.dir.mkdir("appdata/orvik/install-path.txt");
    box.picked = box.game("picked");
    const auto [lookup, events] = logging::capture_events([&] { return box.find({.allow_prompt = true}); });
    ASSERT_TRUE(lookup.found.has_value());
    EXPECT_EQ(*lookup.found, (InstallCandidate{"folder prompt", box.dir / "picked"}));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].message, "remembered install path unreadable");
    EXPECT_EQ(events[1].level, logging::Level::Warn);
    EXPECT_EQ(events[1].target, "install");
    EXPECT_EQ(events[1].message, "install path not remembered");
    EXPECT_EQ(events[1].field("file"), box.remembered_file().string());
    EXPECT_FALSE(events[1].field("error").value_or("").empty());
  }
}

// pick_folder is left empty, so the platform's own picker is used; the test needs a machine where
// that one gives no folder.
TEST(InstallPrompt, NativePickerIsUnavailableHere) {
  FakeEnvironment env;
  FakeRegistry registry;
  InstallHost host;
  host.env = &env;
  host.registry = &registry;
  const auto lookup = find_install({.arg_path = fs::path("/nowhere"), .allow_prompt = true}, host);
  EXPECT_TRUE(lookup.prompted);
  EXPECT_EQ(lookup.looked_at.back(), "folder prompt: cancelled or unavailable");
  // An empty lookup puts the hint directly under the heading. The program name is filled in once;
  // the later "run orvik once" is fixed text.
  EXPECT_EQ(not_found_message({}, "orvik-server"),
            "Quellmark 4 install not found (a folder with main and zone). Looked at:\n"
            "Run orvik-server with --install <folder>, or set VEXA_PATH to the folder, or run orvik once and pick the "
            "folder when it asks.");
  // Passes by returning; a real message box would wait here for a user.
  show_not_found_dialog("returns at once without a window library");
}

}  // namespace
}  // namespace install
