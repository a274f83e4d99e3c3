// Whole runs of the real orvik-harness with the driver's own self-test stages and rows that skip: what it
// prints, the bundle it leaves, and that nothing else stays behind.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "assets/vfs/zqd.h"
#include "harness/bundle/bundle.h"
#include "testkit/child.h"
#include "testkit/running_child.h"
#include "testkit/temp_dir.h"
#include "testkit/zip_writer.h"

namespace harness {
namespace {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

// All that a finished run leaves for a test to look at. It owns the folder, so the bundle can be
// read only while this object lives.
struct Run {
  testkit::TempDir dir;  // home, the temporary folder (tmp) and the output folder (out)
  testkit::ChildExit exit;
  std::string out;
  std::string err;
  // Stays empty when the run wrote no output folder.
  fs::path zip;  // the one file in out, when there is one
};

// Runs the suite with its home, scratch, log and output folders all inside one temporary folder.
// The caller's words are wrapped: {"--stage", "x"} becomes run --stage x --no-prompt --out
// <dir>/out.
std::unique_ptr<Run> run_suite(Words args) {
  auto run = std::make_unique<Run>();
  // Made before the child starts, since TMPDIR names it, and because fs::is_empty throws for a
  // path that doesn't exist.
  run->dir.mkdir("tmp");
  testkit::ChildEnv env;
  env.set = {{"HOME", run->dir.path().string()}, {"XDG_CONFIG_HOME", (run->dir / "config").string()},
             {"TMPDIR", (run->dir / "tmp").string()}, {"ORVIK_LOG_DIR", (run->dir / "logs").string()}};
  // VEXA_PATH must be gone: the tests below count on no install being found, and one named in the
  // outer environment could change which stages fail or skip.
  env.unset = {"ORVIK_LOG", "LOG_FILTER", "VEXA_PATH", "APPDATA"};
  args.insert(args.begin(), "run");
  args.insert(args.end(), {"--no-prompt", "--out", (run->dir / "out").string()});
  testkit::RunningChild child({.program = ORVIK_HARNESS_BINARY, .args = std::move(args), .folder = run->dir.path(),
                               .env = std::move(env), .in = testkit::ChildStdin::Null});
  const auto exit = child.wait_exit();
  EXPECT_TRUE(exit.has_value());
  run->exit = exit.value_or(testkit::ChildExit{});
  run->out = child.out();
  run->err = child.err();
  // directory_iterator throws on a missing folder, so a run that made no output folder must be
  // passed over here. The loop keeps the last entry it sees, which is the bundle as long as it is
  // the only one.
  if (fs::is_directory(run->dir / "out")) {
    for (const auto& entry : fs::directory_iterator(run->dir / "out")) run->zip = entry.path();
  }
  EXPECT_TRUE(fs::is_empty(run->dir / "tmp")) << "a scratch folder was left";
  return run;
}

// Names of the members in the order the reader gives them, which the folder comparison further
// down depends on. An archive that can't be opened fails the test and gives an empty list.
std::vector<std::string> entry_names(const fs::path& zip) {
  auto archive = assets::vfs::zqd::open_path(zip);
  EXPECT_TRUE(archive.has_value());
  std::vector<std::string> names;
  if (archive) {
    for (const auto& entry : archive->entries) names.push_back(entry.name);
  }
  return names;
}

// Gives JSON null when the archive can't be opened, has no summary.json or can't unpack it. The
// ordered type keeps the keys as they stand in the file; plain nlohmann::json would sort them on
// parsing, and a test of their order would then prove nothing.
nlohmann::ordered_json summary_of(const fs::path& zip) {
  auto archive = assets::vfs::zqd::open_path(zip);
  if (!archive) return nullptr;
  const auto found = std::ranges::find(archive->entries, "summary.json", &assets::vfs::ZqdEntry::name);
  if (found == archive->entries.end()) return nullptr;
  auto bytes = assets::vfs::zqd::read_entry(*archive, *found);
  return bytes ? nlohmann::ordered_json::parse(bytes->begin(), bytes->end()) : nullptr;
}

bool has(const std::vector<std::string>& names, std::string_view name) { return std::ranges::find(names, name) != names.end(); }

TEST(HarnessSuite, AWarnRunFailsWithItsBundle) {
  const auto run = run_suite({"--stage", "selftest-warn"});
  // Code 1 means that the stages did not all pass while the bundle was still written; a run that
  // can't write its bundle ends with 2, as a later test shows.
  EXPECT_EQ(run->exit.code, 1) << run->out << run->err;
  EXPECT_NE(run->out.find("[1/1] selftest-warn ...\n"), std::string::npos) << run->out;
  EXPECT_NE(run->out.find("\nbundle: " + run->zip.string() + " ("), std::string::npos) << run->out;
  EXPECT_TRUE(run->out.ends_with("some stages failed; the bundle says why\n")) << run->out;
  ASSERT_TRUE(run->zip.filename().string().starts_with("orvik-run-")) << run->zip;
  EXPECT_EQ(run->zip.extension(), ".zip");

  const std::vector<std::string> names = entry_names(run->zip);
  for (const char* name : {"harness.log", "manifest.json", "summary.json", "stages/01-selftest-warn/result.json",
                           "stages/01-selftest-warn/stdout.log", "stages/01-selftest-warn/stderr.log"}) {
    EXPECT_TRUE(has(names, name)) << name;
  }
  // The name of the log file is left open; only its folder is fixed.
  EXPECT_TRUE(std::ranges::any_of(names, [](const std::string& n) { return n.starts_with("stages/01-selftest-warn/logs/"); }));

  const auto summary = summary_of(run->zip);
  // Collected in file order, so the comparison below covers both the set of keys and their sorted
  // order. A new key in the summary has to be added there in its place.
  std::vector<std::string> keys;
  for (const auto& [key, value] : summary.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"allowed_skips", "build", "finished", "ok", "schema", "skipped", "stages",
                                            "started", "unexpected_skips"}));
  EXPECT_EQ(summary["schema"], 2);
  EXPECT_EQ(summary["ok"], false);
  EXPECT_EQ(summary["stages"][0]["status"], "failed");

  // Reads the same zip through the harness's bundle reader, which hands back the manifest parsed
  // and the logs as pairs of name and text.
  const auto bundle = bundle::read(run->zip);
  ASSERT_TRUE(bundle.has_value()) << bundle.error().detail;
  EXPECT_EQ(bundle->manifest["os"]["family"], "linux");
  EXPECT_EQ(bundle->manifest["crash_capture"], "minidump server");
  const auto log = std::ranges::find(bundle->logs, "harness.log", &std::pair<std::string, std::string>::first);
  ASSERT_NE(log, bundle->logs.end());
  EXPECT_TRUE(log->second.starts_with("orvik-harness 0.0.0 (")) << log->second;
  EXPECT_NE(log->second.find("), linux x86_64\n"), std::string::npos);
  EXPECT_NE(log->second.find("install not found. Looked at:\n"), std::string::npos);

  // A second opinion from a tool that shares no code with the harness: unzip -t unpacks each
  // member and compares its checksum. The machine running the tests needs it at this path.
  const testkit::ChildResult test = testkit::run_program("/usr/bin/unzip", {"-t", run->zip.string()});
  EXPECT_EQ(test.exit_code, 0) << test.out << test.err;
}

// Folder numbers follow the place in the selection and not the count of stages started:
// asset-load,selftest-warn leaves only 02-selftest-warn. A stage named twice runs twice, in two
// folders. A skipped stage fails the run unless --allow-skip names it.
TEST(HarnessSuite, StagesRunInNumberedFoldersAndSkipsFollowTheAllowList) {
  struct Case {
    Words args;
    int exit_code;
    std::vector<std::string> folders;  // stage folders in the bundle
    std::string_view verdict;
    // In the rows below {"net-mover"} makes an array of one string, but an empty {} would make
    // null, so an empty list has to be spelled array().
    nlohmann::ordered_json skipped, allowed, unexpected;
  };
  // The two net-mover rows differ only in --allow-skip: the stage is skipped in both, but moves
  // between "allowed" and "unexpected", and the exit code goes from 0 to 1 with it.
  const Case cases[] = {
      {{"--stage", "selftest-warn,selftest-warn"}, 1, {"01-selftest-warn", "02-selftest-warn"},
       "some stages failed; the bundle says why\n", nlohmann::ordered_json::array(), nlohmann::ordered_json::array(),
       nlohmann::ordered_json::array()},
      {{"--stage", "asset-load"}, 1, {}, "some stages failed; the bundle says why\n", nlohmann::ordered_json::array(),
       nlohmann::ordered_json::array(), nlohmann::ordered_json::array()},
      // Without an install only the stage that needs one is failed unstarted; the next starts without one.
      {{"--stage", "asset-load,selftest-warn"}, 1, {"02-selftest-warn"}, "some stages failed; the bundle says why\n",
       nlohmann::ordered_json::array(), nlohmann::ordered_json::array(), nlohmann::ordered_json::array()},
      {{"--stage", "net-mover", "--allow-skip", "net-mover"}, 0, {"01-net-mover"},
       "all stages passed; skipped as --allow-skip named them: net-mover\n", {"net-mover"}, {"net-mover"},
       nlohmann::ordered_json::array()},
      {{"--stage", "net-mover"}, 1, {"01-net-mover"},
       "some stages were skipped and nothing allows them; the bundle says why\n"
       "skipped: net-mover (pass --allow-skip net-mover to accept a stage that cannot run here)\n",
       {"net-mover"}, nlohmann::ordered_json::array(), {"net-mover"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    const auto run = run_suite(c.args);
    EXPECT_EQ(run->exit.code, c.exit_code) << run->out << run->err;
    EXPECT_TRUE(run->out.ends_with(c.verdict)) << run->out;
    std::vector<std::string> folders;
    for (const std::string& name : entry_names(run->zip)) {
      if (!name.starts_with("stages/") || !name.ends_with("/result.json")) continue;
      // 7 is the length of "stages/" and 12 that of "/result.json". For
      // "stages/01-net-mover/result.json", 31 characters long, that leaves 31 - 7 - 12 = 12
      // characters from position 7: "01-net-mover".
      folders.push_back(name.substr(7, name.size() - 7 - 12));
    }
    EXPECT_EQ(folders, c.folders);
    const auto summary = summary_of(run->zip);
    EXPECT_EQ(summary["skipped"], c.skipped);
    EXPECT_EQ(summary["allowed_skips"], c.allowed);
    EXPECT_EQ(summary["unexpected_skips"], c.unexpected);
    // The summary's verdict and the exit code must agree: ok is true exactly when the code is 0.
    EXPECT_EQ(summary["ok"], c.exit_code == 0);
  }
}

// A stage that needs an install fails before a child exists, hence the 0.0 s and the absence of a
// stage folder. The bundle is still written, and its summary is where the reason can be read.
TEST(HarnessSuite, AssetLoadWithoutAnInstallStartsNoChild) {
  const auto run = run_suite({"--stage", "asset-load"});
  EXPECT_NE(run->out.find("[1/1] asset-load: Failed: install not found (0.0 s)\n"), std::string::npos) << run->out;
  const auto summary = summary_of(run->zip);
  EXPECT_EQ(summary["stages"][0]["reason"], "install not found");
  for (const std::string& name : entry_names(run->zip)) EXPECT_FALSE(name.starts_with("stages/")) << name;
}

// Here the failure is the harness's own, so the code is 2 and not the 1 of a failed stage. The
// scratch folder must be cleaned up on this path too.
TEST(HarnessSuite, AnOutputFolderThatIsAFileEndsTheRunWithoutABundle) {
  testkit::TempDir dir;
  // Has to be in place before the program starts. run_suite makes a fresh folder on each call and
  // so can't be used here.
  dir.write("out", "a file where the folder must go");
  dir.mkdir("tmp");
  testkit::ChildEnv env;
  env.set = {{"HOME", dir.path().string()}, {"TMPDIR", (dir / "tmp").string()}, {"ORVIK_LOG_DIR", (dir / "logs").string()}};
  env.unset = {"VEXA_PATH"};
  testkit::RunningChild child({.program = ORVIK_HARNESS_BINARY,
                               .args = {"run", "--no-prompt", "--stage", "asset-load", "--out", (dir / "out").string()},
                               .folder = dir.path(), .env = std::move(env), .in = testkit::ChildStdin::Null});
  const auto exit = child.wait_exit();
  ASSERT_TRUE(exit.has_value());
  EXPECT_EQ(exit->code, 2);
  // The two streams are joined, so the test holds whichever of them carries the message.
  EXPECT_NE((child.out() + child.err()).find("could not write the bundle: "), std::string::npos) << child.out() << child.err();
  EXPECT_TRUE(fs::is_empty(dir / "tmp"));
}

// Code 0 means that the comparison worked, not that the stages passed: the stage compared here
// failed in both bundles, and its status is printed once because the sides agree.
TEST(HarnessSuite, ABundleDiffedWithItselfIsIdentical) {
  const auto run = run_suite({"--stage", "selftest-warn"});
  testkit::RunningChild child({.program = ORVIK_HARNESS_BINARY, .args = {"diff", run->zip.string(), run->zip.string()},
                               .folder = run->dir.path(), .env = {}, .in = testkit::ChildStdin::Null});
  const auto exit = child.wait_exit();
  ASSERT_TRUE(exit.has_value());
  EXPECT_EQ(exit->code, 0) << child.err();
  const std::string& out = child.out();
  EXPECT_TRUE(out.starts_with("a: " + run->zip.string() + "  (build ")) << out;
  EXPECT_NE(out.find("\nenvironment\n  identical\n\nstage selftest-warn\n  status: Failed\n"), std::string::npos) << out;
  EXPECT_TRUE(out.ends_with("\nnew log errors\n  none\n")) << out;

  // The relative name is looked up from the child's working folder, where no such file exists. One
  // unreadable side is enough for code 2, with nothing on stdout.
  testkit::RunningChild missing({.program = ORVIK_HARNESS_BINARY, .args = {"diff", run->zip.string(), "nowhere.zip"},
                                 .folder = run->dir.path(), .env = {}, .in = testkit::ChildStdin::Null});
  const auto refused = missing.wait_exit();
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->code, 2);
  EXPECT_EQ(missing.out(), "");
  EXPECT_TRUE(missing.err().starts_with("error: ")) << missing.err();
}

// Bundles come from outside: a zip bomb is refused as a bad bundle is, and one made of logs compares with its
// logs cut, within the reader's limits and never by running out of memory.
TEST(HarnessDiff, ZipBombsAreRefusedOrCutNeverFatal) {
  testkit::TempDir dir;
  // Writes a zip with a valid manifest plus the members the callback adds, so that what is refused
  // is the added member and not a missing manifest. Returns the path for the command line.
  const auto bomb = [&](std::string_view name, const std::function<void(testkit::ZipWriter&)>& members) {
    testkit::ZipWriter zip;
    zip.add("manifest.json", R"({"schema": 1})", testkit::ZipMethod::Deflate);
    members(zip);
    return zip.write(dir / name).string();
  };
  // The header claims 2^30 bytes (1073741824) while only 64 bytes of data are there. The claim
  // alone is over the limit of 25166013 named in the expected message.
  const std::string told_large = bomb("told-large.zip", [](testkit::ZipWriter& zip) {
    auto& summary = zip.add("summary.json", "{}", testkit::ZipMethod::Deflate);
    summary.uncompressed_size = 1u << 30;
    summary.data = std::vector<std::uint8_t>(64, 0);
  });
  // The reverse: 64 MiB of spaces behind a header that claims 100 bytes. The expected message
  // names 100, so the claimed size also bounds what may come out.
  const std::string lying = bomb("lying.zip", [](testkit::ZipWriter& zip) {
    zip.add_repeated("summary.json", " ", 64u << 20).uncompressed_size = 100;
  });
  const std::string logs = bomb("logs.zip", [](testkit::ZipWriter& zip) {
    zip.add("summary.json", R"({"stages": []})");
    // Padded to 255 characters, with the newline 256 bytes a line. The same line over and over
    // packs into very little, so the zip stays small while its logs unpack large.
    const std::string line = fmt::format("{:<255}\n", "frame 1 crashed");
    for (const char* name : {"a.log", "b.log", "c.log"}) zip.add_repeated(name, line, 64u << 20);
  });
  struct Case {
    std::string a, b;
    int code;
    std::string out, err;
  };
  // The first bundle is read first: with both sides bad the error names told_large, and lying is
  // named only when the first side is readable. Oversized logs are no reason to refuse, so the
  // last row ends with 0.
  const Case cases[] = {
      {told_large, lying, 2, "", fmt::format("error: {}: bundle member summary.json is larger than 25166013 bytes\n", told_large)},
      {logs, lying, 2, "", fmt::format("error: {}: bundle member summary.json is larger than 100 bytes\n", lying)},
      {logs, logs, 0, "\nnew log errors\n  none\n", ""},
  };
  for (const Case& c : cases) {
    testkit::RunningChild child({.program = ORVIK_HARNESS_BINARY, .args = {"diff", c.a, c.b}, .folder = dir.path(), .env = {},
                                 .in = testkit::ChildStdin::Null});
    const auto exit = child.wait_exit();
    ASSERT_TRUE(exit.has_value());
    EXPECT_EQ(exit->code, c.code) << child.err();
    EXPECT_TRUE(child.out().ends_with(c.out)) << child.out();
    // Stderr is compared only for refusals; a comparison that succeeds may print there.
    if (c.code != 0) EXPECT_EQ(child.err(), c.err);
  }
}

}  // namespace
}  // namespace harness
