/*
 * Runs a temporary run folder through the bundle writer and checks the zip, the names left out and
 * what stays in the output folder, then reads bundles back. Writer tests fill a
 * testkit::RunFolder, call write or write_zip, and look at the result through entry_names,
 * entry_text and files_in. Reader tests also build archives with testkit::ZipWriter, whose entries
 * can carry false sizes or broken data, and compare what read returns or what a LogLines is told.
 * Each test has temporary folders of its own and the shared scrubber is constant, so the order of
 * tests does not matter. Two tests run /usr/bin/unzip, and one of them /usr/bin/zipinfo, so both
 * programs must be installed.
 */
#include "harness/bundle/bundle.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "assets/vfs/zqd.h"
#include "harness/bundle/zip_writer.h"
#include "testkit/child.h"
#include "testkit/run_folder.h"
#include "testkit/temp_dir.h"
#include "testkit/zip_writer.h"

namespace harness::bundle {
namespace {

namespace fs = std::filesystem;

// Made with no home folder, user or host name to look for, so tests that use it can compare stored
// bytes with the source directly.
const Scrubber kNobody = scrub::make(std::nullopt, std::nullopt, std::nullopt);

// Names come back in archive order, unsorted, because several tests check the order itself. An
// archive that does not open fails the test and gives an empty list.
std::vector<std::string> entry_names(const fs::path& zip) {
  auto archive = assets::vfs::zqd::open_path(zip);
  EXPECT_TRUE(archive.has_value());
  std::vector<std::string> names;
  if (archive) {
    for (const auto& entry : archive->entries) names.push_back(entry.name);
  }
  return names;
}

// Each failure gives its own marker text instead of stopping the test, so a failed comparison
// shows whether the archive, the entry or its data was the problem.
std::string entry_text(const fs::path& zip, std::string_view name) {
  auto archive = assets::vfs::zqd::open_path(zip);
  if (!archive) return "<no archive>";
  const auto found = std::ranges::find(archive->entries, name, &assets::vfs::ZqdEntry::name);
  if (found == archive->entries.end()) return "<no entry>";
  auto bytes = assets::vfs::zqd::read_entry(*archive, *found);
  return bytes ? std::string(bytes->begin(), bytes->end()) : "<unreadable>";
}

// Sorted because directory_iterator promises no order. Only names directly in the folder are
// listed, which is enough to see a work file left beside the bundle.
std::vector<fs::path> files_in(const fs::path& folder) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(folder)) found.push_back(entry.path().filename());
  std::ranges::sort(found);
  return found;
}

TEST(Bundle, UnderTheCapEveryFileGoesInAsAPlainDeflatedZip) {
  testkit::RunFolder run;
  run.stage("01-selftest-warn").file("result.json", "{\"name\": \"selftest-warn\"}").log("stdout.log", 100).random("shot.png", 3000);
  run.stage("01-selftest-warn").file("logs/orvik.log", "warn line\n");
  // A folder without files must add no entry, and the link made next must be neither followed nor
  // stored. The exact list of names below would show either one.
  run.dir().mkdir("stages/02-empty/nothing");
  fs::create_symlink("/etc", run.path() / "stages" / "01-selftest-warn" / "etc-link");
  testkit::TempDir out;

  const auto result = write(run.path(), out / "orvik-run-x.zip", kNobody, kSuiteCap);
  ASSERT_TRUE(result.has_value()) << result.error().message;
  EXPECT_EQ(result->path, out / "orvik-run-x.zip");
  // Well under the cap nothing is left out, and the name list below then also proves that no
  // DROPPED.txt is added.
  EXPECT_TRUE(result->left_out.empty());
  EXPECT_EQ(result->bytes, fs::file_size(result->path));
  EXPECT_EQ(files_in(out.path()), std::vector<fs::path>{"orvik-run-x.zip"});  // no work file left
  // The order is byte order, depth first: within the stage, "logs/orvik.log" precedes
  // "result.json" because the folder name "logs" sorts before it. harness.log, manifest.json and
  // summary.json come from the run folder itself.
  EXPECT_EQ(entry_names(result->path),
            (std::vector<std::string>{"harness.log", "manifest.json", "stages/01-selftest-warn/logs/orvik.log",
                                      "stages/01-selftest-warn/result.json", "stages/01-selftest-warn/shot.png",
                                      "stages/01-selftest-warn/stdout.log", "summary.json"}));
  // An image is stored byte for byte. Text scrubbing or UTF-8 repair would damage random bytes
  // like these.
  const std::vector<std::uint8_t> png = testkit::read_file(run.path() / "stages/01-selftest-warn/shot.png");
  EXPECT_EQ(entry_text(result->path, "stages/01-selftest-warn/shot.png"), std::string(png.begin(), png.end()));

  // An independent program checks structure and checksums, so a mistake shared by the harness's
  // writer and its own reader would still show.
  const testkit::ChildResult test = testkit::run_program("/usr/bin/unzip", {"-t", result->path.string()});
  EXPECT_EQ(test.exit_code, 0) << test.out << test.err;
  const testkit::ChildResult info = testkit::run_program("/usr/bin/zipinfo", {"-l", "-T", result->path.string()});
  EXPECT_EQ(info.exit_code, 0) << info.err;
  // The listing must show a Unix entry with mode 644, deflated, dated 1980-01-01, the earliest
  // date a zip can hold. The files were written moments ago, so this also proves that the entry
  // does not carry the file's own time.
  EXPECT_NE(info.out.find("-rw-r--r--  2.0 unx"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("defN 19800101.000000 harness.log"), std::string::npos) << info.out;
}

TEST(Bundle, ATakenNameGetsTheNextNumberAndIsNeverReplaced) {
  testkit::RunFolder run;
  testkit::TempDir out;
  out.write("orvik-run-x.zip", "an earlier bundle");
  // With the plain name and "-2" both taken, the writer has to try again and land on "-3".
  // Numbering starts at 2.
  out.write("orvik-run-x-2.zip", "another");
  const auto result = write(run.path(), out / "orvik-run-x.zip", kNobody, kSuiteCap);
  ASSERT_TRUE(result.has_value()) << result.error().message;
  EXPECT_EQ(result->path, out / "orvik-run-x-3.zip");
  EXPECT_EQ(testkit::read_text(out / "orvik-run-x.zip"), "an earlier bundle");
  // Two earlier files and the new bundle make three, so a work file left behind would be counted
  // here.
  EXPECT_EQ(files_in(out.path()).size(), 3u);
}

TEST(Bundle, AFileWhereTheFolderMustBeIsAnError) {
  testkit::RunFolder run;
  testkit::TempDir out;
  out.write("taken", "a file, not a folder");
  // The parent of the bundle path is a regular file, so no folder can be there. The error has to
  // name the path that is in the way.
  const auto result = write(run.path(), out / "taken" / "b.zip", kNobody, kSuiteCap);
  ASSERT_FALSE(result.has_value());
  EXPECT_NE(result.error().message.find("taken"), std::string::npos) << result.error().message;
}

TEST(BundleCap, LeavesVideosThenLargestImagesAndKeepsEachStagesSmallestLast) {
  testkit::RunFolder run;
  for (const char* stage : {"01-a", "02-b"}) {
    auto folder = run.stage(stage);
    // Random content hardly shrinks when deflated, so the sizes given here are close to what each
    // file takes up in the zip, and the effect of the cap can be worked out by hand.
    folder.file("result.json", "{}").video("clip.mp4", 60'000);
    for (int i = 1; i <= 5; ++i) folder.screenshot(fmt::format("shot-{}.png", i), static_cast<std::size_t>(i) * 10'000);
    folder.random("frames.csv", 5'000);
  }
  testkit::TempDir out;

  // The whole folder is about 440 kB; with the margin of 64 KiB a cap of 300 kB leaves the videos and the
  // largest screenshots, never a stage's smallest.
  const auto result = write(run.path(), out / "b.zip", kNobody, 300'000);
  ASSERT_TRUE(result.has_value()) << result.error().message;
  EXPECT_LE(result->bytes, 300'000u);
  // The two clips of 60,000 bytes and the two shots of 50,000 free about 220,000 bytes of the
  // roughly 440,000, which leaves the bundle under 300,000 even with the margin. The clips are of
  // one size, as are the largest shots, and of such a pair 01-a goes first.
  ASSERT_GE(result->left_out.size(), 4u);
  EXPECT_EQ(result->left_out[0], "stages/01-a/clip.mp4");
  EXPECT_EQ(result->left_out[1], "stages/02-b/clip.mp4");
  EXPECT_EQ(result->left_out[2], "stages/01-a/shot-5.png");
  EXPECT_EQ(result->left_out[3], "stages/02-b/shot-5.png");
  // shot-1 is the smallest image of each stage, the one its group holds back, so a stage keeps at
  // least one picture while other files can still go.
  for (const std::string& name : result->left_out) EXPECT_FALSE(name.ends_with("shot-1.png")) << name;
  const std::string dropped = entry_text(result->path, "DROPPED.txt");
  EXPECT_TRUE(dropped.starts_with("Left out to keep the bundle under the size cap:\nstages/01-a/clip.mp4\n")) << dropped;
  // DROPPED.txt is added after the collected files. In byte order it would stand first, since "D"
  // sorts before "h".
  EXPECT_EQ(entry_names(result->path).back(), "DROPPED.txt");

  // A cap so small that only the reports would fit: every optional file goes, the smallest screenshots
  // after the CSV tables, and the result is still too big.
  const auto none_fit = write(run.path(), out / "c.zip", kNobody, 500);
  ASSERT_FALSE(none_fit.has_value());
  EXPECT_TRUE(none_fit.error().message.starts_with("bundle is ")) << none_fit.error().message;
  EXPECT_NE(none_fit.error().message.find("with every optional file left out; cap is 500"), std::string::npos);
  // The failed second write leaves neither c.zip nor a work file, and the earlier bundle stays.
  EXPECT_EQ(files_in(out.path()), std::vector<fs::path>{"b.zip"});
}

TEST(BundleCap, DropOrderHoldsOneImagePerGroupBackUntilAllElseIsGone) {
  const auto candidate = [](std::string name, std::string group, std::uint8_t kind, std::uint64_t cost) {
    return DropCandidate{.entry_name = std::move(name), .group = std::move(group), .kind = kind, .cost = cost, .is_image = kind == 1};
  };
  // In group s/a the images cost 5, 50 and 5. One of the two cheapest is held back, and on the tie
  // it is the later, 3.png, so 2.png and 1.png go in the normal image turn. s/b has one image,
  // which is therefore held back. The held images follow the CSV table, larger first: 7 for
  // s/b/1.png, then 5 for s/a/3.png.
  const std::vector<DropCandidate> order = drop_order({
      candidate("s/a/t.csv", "s/a", 3, 10), candidate("s/a/1.png", "s/a", 1, 5), candidate("s/a/2.png", "s/a", 1, 50),
      candidate("s/a/v.mp4", "s/a", 0, 1), candidate("s/b/1.png", "s/b", 1, 7), candidate("s/a/x.trace.json", "s/a", 2, 99),
      candidate("s/a/3.png", "s/a", 1, 5),
  });
  std::vector<std::string> names;
  for (const DropCandidate& c : order) names.push_back(c.entry_name);
  EXPECT_EQ(names, (std::vector<std::string>{"s/a/v.mp4", "s/a/2.png", "s/a/1.png", "s/a/x.trace.json", "s/a/t.csv",
                                             "s/b/1.png", "s/a/3.png"}));
}

TEST(BundleCap, NothingOptionalIsAnErrorAndLeavesNoWorkFile) {
  testkit::RunFolder run;
  // Neither a crash dump nor an unknown extension is optional. About 40,000 random bytes cannot
  // fit in 10,000, and with no candidate to leave out the writer has to give up.
  run.stage("01-a").random("core.dmp", 20'000).random("blob.bin", 20'000);
  testkit::TempDir out;
  const auto result = write(run.path(), out / "b.zip", kNobody, 10'000);
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().message.ends_with("bytes and nothing optional can be left out; cap is 10000"))
      << result.error().message;
  EXPECT_TRUE(files_in(out.path()).empty());
}

// Entries are deflated on worker threads; the zip must still be the one a single thread writes: each file
// one stream of its own, in order, through queues that fill (files of several MiB) and files of no bytes.
TEST(BundleZip, EntriesDeflatedOnWorkersGiveTheOneThreadZipByteForByte) {
  // All three values are set, so the dump and the JSON both change on their way in, and the
  // comparison covers scrubbing as well as deflating.
  const Scrubber max = scrub::make("/home/max", "max", "rig07");
  testkit::RunFolder run;
  run.stage("01-a").log("stdout.log", 3 << 20).file("result.json", R"({"who": "max", "max": 1})");
  run.stage("01-a").file("core.dmp", "dump of max at rig07").random("clip.mp4", 5 << 20).file("empty.txt", "");
  // The sizes run 0, 1 and 2 MiB, three files of each, so empty entries stand between large ones
  // and workers finish out of order.
  for (int i = 0; i < 9; ++i) run.stage("02-b").random(fmt::format("shot-{}.png", i), (i % 3) << 20);
  std::vector<BundleFile> files;
  ASSERT_TRUE(collect_files(run.path(), run.path(), files).has_value());
  testkit::TempDir out;

  const auto pooled = write_zip(files, std::vector<std::string>{"stages/03-c/gone.mp4"}, max, out / "pooled.zip");
  ASSERT_TRUE(pooled.has_value()) << pooled.error().message;

  // This is the harness's own ZipWriter, driven from one thread as the reference.
  // testkit::ZipWriter is a different class, used to build archives for the reader tests.
  ZipWriter zip;
  ASSERT_TRUE(zip.open(out / "serial.zip").has_value());
  for (const BundleFile& file : files) {
    std::vector<std::uint8_t> bytes = testkit::read_file(file.path);
    // The choice by extension repeats what write_zip must do: dumps are scrubbed as raw bytes,
    // videos and images go in unchanged, and the rest passes through bundled_text. A new kind of
    // file in the writer needs a branch here once this run folder holds one.
    if (file.entry_name.ends_with(".dmp")) {
      scrub::scrub_bytes(max, std::as_writable_bytes(std::span(bytes)));
    } else if (!file.entry_name.ends_with(".mp4") && !file.entry_name.ends_with(".png")) {
      const std::string text = bundled_text(file.entry_name, {reinterpret_cast<const char*>(bytes.data()), bytes.size()}, max);
      bytes.assign(text.begin(), text.end());
    }
    ASSERT_TRUE(zip.begin(file.entry_name).has_value());
    ASSERT_TRUE(zip.add(bytes).has_value());
    ASSERT_TRUE(zip.end().has_value());
  }
  // The heading line, then one name per line, each with a line feed. The text must match to the
  // byte or the two archives differ.
  const std::string dropped = "Left out to keep the bundle under the size cap:\nstages/03-c/gone.mp4\n";
  ASSERT_TRUE(zip.begin("DROPPED.txt").has_value());
  ASSERT_TRUE(zip.add(std::span(reinterpret_cast<const std::uint8_t*>(dropped.data()), dropped.size())).has_value());
  ASSERT_TRUE(zip.end().has_value());
  ASSERT_TRUE(zip.finish().has_value());

  // One size for each file and one more for DROPPED.txt, which is an entry like the others.
  EXPECT_EQ(pooled->compressed.size(), files.size() + 1);
  EXPECT_TRUE(testkit::read_file(out / "pooled.zip") == testkit::read_file(out / "serial.zip"));
  // In a dump each personal value is overwritten by as many "x" as it has bytes, three for "max"
  // and five for "rig07", so offsets in the dump stay valid. Text files get placeholders such as
  // "<user>" instead.
  EXPECT_EQ(entry_text(out / "pooled.zip", "stages/01-a/core.dmp"), "dump of xxx at xxxxx");
  const testkit::ChildResult test = testkit::run_program("/usr/bin/unzip", {"-t", (out / "pooled.zip").string()});
  EXPECT_EQ(test.exit_code, 0) << test.out << test.err;
}

// A file that cannot be read stops the zip with its own error, while the workers ahead of it are held by
// their full queues: the writer must neither wait for them forever nor report a later file, and the
// half-written zip goes.
TEST(BundleZip, AnUnreadableFileEndsTheZipWithItsErrorWhileLaterEntriesWait) {
  testkit::RunFolder run;
  for (int i = 0; i < 4; ++i) run.stage("01-a").random(fmt::format("clip-{}.mp4", i), 13 << 20);  // over a queue's 12 MiB
  std::vector<BundleFile> files;
  ASSERT_TRUE(collect_files(run.path(), run.path(), files).has_value());
  // Index 3 lies after harness.log, manifest.json and clip-0, so three clips, each larger than a
  // queue, come after the file that does not exist. Their workers cannot finish until someone
  // drains the queues.
  files.insert(files.begin() + 3, BundleFile{"stages/01-a/gone.png", run.path() / "gone.png"});
  // A second file that does not exist, at the very end. A worker may hit this one first, yet the
  // error returned must be that of the first in entry order.
  files.push_back(BundleFile{"stages/01-a/gone-too.png", run.path() / "gone-too.png"});
  testkit::TempDir out;

  const auto result = write_zip(files, {}, kNobody, out / "b.zip");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message, (run.path() / "gone.png").string() + ": No such file or directory");
  EXPECT_TRUE(files_in(out.path()).empty());  // no half-written zip left behind
}

TEST(BundleCandidates, ExtensionsMatchCaseSensitivelyAndGroupByStage) {
  const ZipWritten table{.bytes = 0, .compressed = {{"stages/01-a/clip.mp4", 100}}};
  struct Case {
    std::string_view name;
    std::optional<std::uint8_t> kind;
    std::string_view group;
  };
  // The group is the text before the first "/", or two components under "stages", so "sub/x.jpeg"
  // still belongs to stages/01-a. A name without "/" is its own group. A bare "csv" counts as a
  // CSV table, while "x.xcsv" does not, because the extension must match as a whole.
  for (const Case& c : {Case{"stages/01-a/clip.mp4", 0, "stages/01-a"}, Case{"stages/01-a/CLIP.MP4", std::nullopt, ""},
                        Case{"stages/01-a/sub/x.jpeg", 1, "stages/01-a"}, Case{"top.png", 1, "top.png"},
                        Case{"other/a.trace.json", 2, "other"}, Case{"csv", 3, "csv"}, Case{"a.json", std::nullopt, ""},
                        Case{"x.xcsv", std::nullopt, ""}}) {
    const auto candidate = drop_candidate({std::string(c.name), "/nonexistent"}, table);
    ASSERT_EQ(candidate.has_value(), c.kind.has_value()) << c.name;
    if (!candidate) continue;
    EXPECT_EQ(candidate->kind, *c.kind) << c.name;
    EXPECT_EQ(candidate->group, c.group) << c.name;
  }
  // The path does not exist, so the size must come from the table: 100 compressed bytes, 76 for
  // the fixed parts of the local and central headers (30 and 46), and the 20-byte name twice, 216
  // in all.
  EXPECT_EQ(drop_candidate({"stages/01-a/clip.mp4", "/nonexistent"}, table)->cost, 100u + 76 + 2 * 20);
}

// The optional files of a run folder as the bundle writer sees them: kind, group, image flag and size.
TEST(BundleCandidates, OptionalFilesOfARunFolder) {
  testkit::TempDir run;
  const auto on_disk = run.write("stages/net-ui/shot.png", std::string(300, 'p'));
  const ZipWritten table{.bytes = 0, .compressed = {{"stages/client-fx/a/b/run.mp4", 1000}}};
  struct Case {
    std::string_view name;
    std::optional<std::uint8_t> kind;
    std::string_view group;
  };
  // "trace.json" with nothing before it in its file name is still a trace file, while
  // "manifest.json" is not optional. "/x.png" has nothing before its first "/", so its group is
  // empty.
  for (const Case& c : {Case{"stages/net-ui/shot.png", 1, "stages/net-ui"}, Case{"stages/client-fx/a/b/run.mp4", 0, "stages/client-fx"},
                        Case{"stages/net-ui/trace.json", 2, "stages/net-ui"}, Case{"frames.csv", 3, "frames.csv"},
                        Case{"csv", 3, "csv"}, Case{"/x.png", 1, ""}, Case{"manifest.json", std::nullopt, ""},
                        Case{"stages/net-ui/stdout.log", std::nullopt, ""}, Case{"stages/net-ui/SHOT.PNG", std::nullopt, ""}}) {
    SCOPED_TRACE(c.name);
    const auto candidate = drop_candidate({std::string(c.name), run / c.name}, table);
    ASSERT_EQ(candidate.has_value(), c.kind.has_value());
    if (!candidate) continue;
    EXPECT_EQ(candidate->entry_name, c.name);
    EXPECT_EQ(candidate->kind, *c.kind);
    EXPECT_EQ(candidate->group, c.group);
    EXPECT_EQ(candidate->is_image, *c.kind == 1);
  }
  // The size on disk unless the written zip lists the file; a file gone by now costs nothing.
  EXPECT_EQ(drop_candidate({"stages/net-ui/shot.png", on_disk}, table)->cost, 300u);
  // The file on disk has 300 bytes, but the table's 1000 wins: 1000 + 76 + 2 * 28 = 1132.
  EXPECT_EQ(drop_candidate({"stages/client-fx/a/b/run.mp4", on_disk}, table)->cost,
            entry_cost("stages/client-fx/a/b/run.mp4", 1000));
  EXPECT_EQ(drop_candidate({"stages/net-ui/gone.png", run / "gone.png"}, table)->cost, 0u);
}

TEST(BundleText, ALongLogKeepsBothEndsAroundTheCutMarker) {
  // Of 10,485,760 bytes, 4,194,304 are kept at each end, so 10,485,760 - 8,388,608 = 2,097,152 are
  // cut, the count the marker must show.
  const std::string log = testkit::text_bytes(10 * 1024 * 1024);
  const std::string kept = bundled_text("stages/01-a/stdout.log", log, kNobody);
  const std::string marker = "\n[... 2097152 bytes cut by the bundle writer ...]\n";
  ASSERT_EQ(kept.size(), 2 * kTextKeep + marker.size());
  EXPECT_EQ(kept.substr(0, kTextKeep), log.substr(0, kTextKeep));
  EXPECT_EQ(kept.substr(kTextKeep, marker.size()), marker);
  EXPECT_EQ(kept.substr(kTextKeep + marker.size()), log.substr(log.size() - kTextKeep));
  // One invalid byte becomes the three bytes of U+FFFD. This growth is why kMemberLimit allows
  // three times the stored text.
  EXPECT_EQ(bundled_text("a.log", "ok\xff", kNobody), "ok\xef\xbf\xbd");
}

TEST(BundleText, JsonHasOnlyItsStringValuesScrubbed) {
  const Scrubber max = scrub::make("/home/max", "max", std::nullopt);
  struct Case {
    std::string_view name;
    std::string_view text;
    std::string_view bundled;
  };
  // "Max" is scrubbed too, so the match ignores case, and so does the ".JSON" extension. The
  // spaces around the colon survive, so values are replaced in place and the document is not
  // written anew. Text that does not parse is scrubbed as plain text, where even a key is
  // replaced.
  for (const Case& c : {
           Case{"result.json", R"({"Percentiles": {"max": 3}, "path": "/home/max/x", "who": "Max"})",
                R"({"Percentiles": {"max": 3}, "path": "<home>/x", "who": "<user>"})"},
           Case{"RESULT.JSON", R"({"max" : "max"})", R"({"max" : "<user>"})"},
           Case{"broken.json", R"({"max": )", R"({"<user>": )"},
           Case{"notes.txt", "max was here", "<user> was here"},
       }) {
    EXPECT_EQ(bundled_text(c.name, c.text, max), c.bundled) << c.name;
  }
}

TEST(BundleRead, ReadsBackTheScrubbedReportsAndLogs) {
  testkit::RunFolder run;
  run.dir().write("manifest.json", R"({"install": {"path": "/home/max/games/vexa"}, "schema": 1})");
  run.dir().write("summary.json", R"({"schema": 2, "stages": [{"name": "selftest-warn", "status": "failed",
      "reason": "max said so", "wall_ms": 12.5, "metrics": {"max": 1.0}}]})");
  run.stage("01-selftest-warn").file("stdout.log", "hello max\n").random("crash.dmp", 16);
  testkit::TempDir out;
  // The whole path from writer to reader: the values go in unscrubbed and must come back as
  // placeholders, with both JSON members still parsing.
  const auto written = write(run.path(), out / "b.zip", scrub::make("/home/max", "max", std::nullopt), kSuiteCap);
  ASSERT_TRUE(written.has_value()) << written.error().message;

  const auto bundle = read(written->path);
  ASSERT_TRUE(bundle.has_value()) << bundle.error().detail;
  EXPECT_EQ(bundle->path, written->path);
  EXPECT_EQ(bundle->manifest["install"]["path"], "<home>/games/vexa");
  ASSERT_EQ(bundle->stages.size(), 1u);
  EXPECT_EQ(bundle->stages[0].reason, "<user> said so");
  // The metric is keyed "max", like the user name. If keys were scrubbed, a reader looking up the
  // metric would no longer find it.
  EXPECT_EQ(bundle->stages[0].metrics.count("max"), 1u);
  // The dump is absent because the reader brings back only entries that end in ".log".
  EXPECT_EQ(bundle->logs, (std::vector<std::pair<std::string, std::string>>{{"harness.log", "orvik-harness 0.0.0 (test), linux x86_64\n"},
                                                                             {"stages/01-selftest-warn/stdout.log", "hello <user>\n"}}));
}

TEST(BundleRead, RefusesWhatIsNotAHarnessBundle) {
  testkit::TempDir dir;
  struct Case {
    std::string_view manifest;  // empty: no entry
    std::string_view summary;
    std::string_view cause;
  };
  for (const Case& c : {Case{"{}", "", "not a harness bundle: no summary.json"},
                        Case{"", "{}", "not a harness bundle: no manifest.json"},
                        Case{"{}", R"({"schema": 2})", "summary.json stages: expected an array, found null"},
                        Case{"{", "{}", "manifest.json: not valid JSON"}}) {
    testkit::RunFolder run;
    // The run folder starts with both files, so they are removed first and each case writes back
    // just what it needs.
    fs::remove(run.path() / "manifest.json");
    fs::remove(run.path() / "summary.json");
    if (!c.manifest.empty()) run.dir().write("manifest.json", c.manifest);
    if (!c.summary.empty()) run.dir().write("summary.json", c.summary);
    // The four causes differ in length (37, 38, 50 and 29), which gives each case its own zip
    // name. With a shared name the writer would move on to a "-2" file, and read would open the
    // bundle of an earlier case.
    const fs::path zip = dir / fmt::format("{}.zip", c.cause.size());
    // The writer does not check the reports, so even a manifest of "{" is bundled. It is the
    // reader that refuses it.
    ASSERT_TRUE(write(run.path(), zip, kNobody, kSuiteCap).has_value());
    const auto bundle = read(zip);
    ASSERT_FALSE(bundle.has_value()) << c.cause;
    EXPECT_EQ(bundle.error().kind, assets::IoErrorKind::InvalidData);
    EXPECT_EQ(bundle.error().detail, fmt::format("{}: {}", zip.string(), c.cause));
  }
  const auto missing = read(dir / "none.zip");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind, assets::IoErrorKind::NotFound);
}

TEST(BundleRead, PathsSortByteByByteAndAPrefixFirst) {
  struct Case {
    std::string_view a;
    std::string_view b;
    bool less;
  };
  // Two cases rule out simpler comparisons. The byte 0xC3 must sort after "z", which a signed char
  // comparison would get wrong. "a-b" must come before "a/b" because "-" is 0x2D and "/" is 0x2F,
  // while std::filesystem::path's own operator compares by component and says the opposite.
  const Case cases[] = {{"a", "b", true},          {"b", "a", false},     {"stages", "stages/x", true},
                        {"stages/x", "stages", false}, {"Z", "a", true}, {"a", "a", false},
                        {"a\xc3\xa9", "az", false}, {"a-b", "a/b", true}};
  for (const Case& c : cases) EXPECT_EQ(path_less(c.a, c.b), c.less) << c.a << " " << c.b;
}

TEST(BundleRead, LogNamesEndInDotLogExactly) {
  std::vector<assets::vfs::ZqdEntry> entries;
  // ".log" alone qualifies, while "log" and "og" are shorter than the suffix and must be turned
  // down without reading before their start.
  for (const char* name : {"harness.log", "log", "a.LOG", ".log", "stages/01-x/stdout.log", "x.log.txt", "og"}) {
    entries.push_back({.name = name});
  }
  EXPECT_EQ(log_names(entries), (std::vector<std::string>{"harness.log", ".log", "stages/01-x/stdout.log"}));
}

TEST(BundleRead, MembersByExactName) {
  testkit::TempDir dir;
  testkit::ZipWriter zip;
  zip.add("manifest.json", "{\"schema\": 1}");
  zip.add("notes.txt", std::string("a\xff"));
  dir.write("x.zip", zip.build().bytes);
  const auto archive = assets::vfs::zqd::open_path(dir / "x.zip");
  ASSERT_TRUE(archive.has_value());
  // A name that differs only in case is no match, and that is an empty optional rather than an
  // error. read_json_member is what turns it into a failure.
  EXPECT_EQ(read_member(*archive, "Manifest.json").value(), std::nullopt);
  EXPECT_EQ(read_member(*archive, "manifest.json").value(), "{\"schema\": 1}");
  EXPECT_FALSE(read_member(*archive, "notes.txt").has_value()) << "not UTF-8";
  // "b.zip" exists nowhere: the path given here only labels the error, and the data comes from the
  // open archive.
  EXPECT_EQ(read_json_member("b.zip", *archive, "notes.txt").error().detail, "b.zip: notes.txt: not UTF-8 text");
  EXPECT_EQ(read_json_member("b.zip", *archive, "manifest.json").value(), Json({{"schema", 1}}));
  const auto missing = read_json_member("b.zip", *archive, "summary.json");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().detail, "b.zip: not a harness bundle: no summary.json");
  EXPECT_EQ(stages_error("b.zip", "expected an array").detail, "b.zip: summary.json stages: expected an array");
}

// What a reader of the logs is told, counted rather than kept, so a test of hundreds of megabytes holds none.
struct ToldLog {
  std::string name;
  std::uint64_t bytes = 0;
  std::uint64_t lines = 0;
  // Starts true so that a log told no line at all, such as a broken stream, compares equal to an
  // expected value that does not set it.
  bool ends_with_feed = true;
  // Stays false until end reports otherwise, so a log that was begun but never ended does not pass
  // for a readable one.
  bool readable = false;
  bool operator==(const ToldLog&) const = default;
};
class CountedLines final : public LogLines {
 public:
  // The line and end calls act on the last element, so a begin must come before them.
  void begin(std::string_view entry) override { logs.push_back({.name = std::string(entry)}); }
  void line(std::string_view text) override {
    logs.back().bytes += text.size();
    ++logs.back().lines;
    logs.back().ends_with_feed = text.ends_with('\n');
  }
  void end(bool readable) override { logs.back().readable = readable; }
  std::vector<ToldLog> logs;
};

// The root's two JSON members as every bundle has them, then the case's members.
testkit::ZipWriter bundle_zip() {
  // The manifest must stay first and the summary second, because tests of the read limit take
  // entries[0] and entries[1] as the bytes already spent before the logs. Those are 13 and 27
  // bytes.
  testkit::ZipWriter zip;
  zip.add("manifest.json", R"({"schema": 1})", testkit::ZipMethod::Deflate);
  zip.add("summary.json", R"({"schema": 2, "stages": []})", testkit::ZipMethod::Deflate);
  return zip;
}

TEST(BundleRead, AJsonMemberLargerThanAWriterStoresIsRefusedNamingItsBound) {
  testkit::TempDir dir;
  struct Case {
    std::string_view what;
    std::function<void(testkit::ZipWriter&)> member;
    std::string cause;
  };
  // The bound is 3 * (8,388,608 + 45 - 2 + 20) = 25,166,013. An entry may also declare less than
  // it holds, and then its declared 1000 is the limit, so 64 MiB of spaces are never inflated
  // whole. The nesting case has 129 brackets, one more than the depth allowed.
  const Case cases[] = {
      // Deflate data the reader would refuse as corrupt: the declared size alone refuses it, before inflating.
      {"declared over the bound",
       [](testkit::ZipWriter& zip) {
         auto& entry = zip.add("summary.json", "{}", testkit::ZipMethod::Deflate);
         entry.uncompressed_size = static_cast<std::uint32_t>(kMemberLimit + 1);
         entry.data = std::vector<std::uint8_t>(16, 0xFF);
       },
       "bundle member summary.json is larger than 25166013 bytes"},
      {"declared small, 64 MiB inside",
       [](testkit::ZipWriter& zip) { zip.add_repeated("summary.json", " ", 64u << 20).uncompressed_size = 1000; },
       "bundle member summary.json is larger than 1000 bytes"},
      {"ends before its declared size",
       [](testkit::ZipWriter& zip) { zip.add("summary.json", "{}", testkit::ZipMethod::Deflate).uncompressed_size = 1000; },
       "summary.json: entry size mismatch"},
      // What reads the reports and the manifest recurses through them.
      {"nested deeper than any JSON is read",
       [](testkit::ZipWriter& zip) { zip.add("summary.json", std::string(129, '[') + std::string(129, ']')); },
       "summary.json: nested deeper than 128 levels"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testkit::ZipWriter zip;
    zip.add("manifest.json", R"({"schema": 1})");
    c.member(zip);
    const fs::path path = zip.write(dir / "bomb.zip");
    const auto bundle = read(path);
    ASSERT_FALSE(bundle.has_value());
    EXPECT_EQ(bundle.error().kind, assets::IoErrorKind::InvalidData);
    EXPECT_EQ(bundle.error().detail, fmt::format("{}: {}", path.string(), c.cause));
  }
}

TEST(BundleRead, ALogLargerThanItsLimitIsReadToItsLastLineWithinAndMarkedCut) {
  testkit::TempDir dir;
  constexpr std::string_view kLine = "stage 12 failed after 3 ms\n";  // 27 bytes
  // The end of the last whole line within a limit. For 1000 bytes and lines of 27 that is 1000 - 1
  // = 999, or 37 lines.
  const auto whole_lines = [&](std::uint64_t bytes) { return bytes - bytes % kLine.size(); };
  struct Case {
    std::string_view what;
    std::function<void(testkit::ZipWriter&)> member;
    ToldLog told;  // of "x.log"
    bool cut;
  };
  // At the bound of 25,166,013 bytes there are 932,074 whole lines and 15 bytes over. A larger log
  // loses those 15 and is marked cut. A log of exactly that size is not cut, so they are told as a
  // last line without a feed. In the case that is no UTF-8, the first line was already told when
  // the second proved bad, which is why a reader must wait for end before it counts lines.
  const Case cases[] = {
      {"declared over the bound",
       [&](testkit::ZipWriter& zip) { zip.add_repeated("x.log", kLine, static_cast<std::uint32_t>(kMemberLimit + 100)); },
       {.name = "x.log", .bytes = whole_lines(kMemberLimit), .lines = kMemberLimit / kLine.size(), .readable = true}, true},
      {"declared small, 64 MiB inside",
       [&](testkit::ZipWriter& zip) { zip.add_repeated("x.log", kLine, 64u << 20).uncompressed_size = 1000; },
       {.name = "x.log", .bytes = whole_lines(1000), .lines = 1000 / kLine.size(), .readable = true}, true},
      {"at the bound exactly, with a last line of no feed",
       [&](testkit::ZipWriter& zip) { zip.add_repeated("x.log", kLine, static_cast<std::uint32_t>(kMemberLimit)); },
       {.name = "x.log", .bytes = kMemberLimit, .lines = kMemberLimit / kLine.size() + 1, .ends_with_feed = false, .readable = true},
       false},
      {"a broken deflate stream",
       [&](testkit::ZipWriter& zip) { zip.add("x.log", "line\n", testkit::ZipMethod::Deflate).data = std::vector<std::uint8_t>(8, 0xFF); },
       {.name = "x.log", .readable = false}, false},
      {"no UTF-8 text",
       [&](testkit::ZipWriter& zip) { zip.add("x.log", "fine\nnot \xff fine\n", testkit::ZipMethod::Deflate); },
       {.name = "x.log", .bytes = 5, .lines = 1, .readable = false}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testkit::ZipWriter zip = bundle_zip();
    c.member(zip);
    // Comes after each case's log, to show that a cut or broken log does not keep the next one
    // from being read.
    zip.add("after.log", "error after\n");
    const fs::path path = zip.write(dir / "b.zip");
    CountedLines told;
    const auto bundle = read(path, told);
    // A bad log is reported through end(false) and does not fail the bundle, unlike a bad manifest
    // or summary.
    ASSERT_TRUE(bundle.has_value()) << bundle.error().detail;
    EXPECT_TRUE(bundle->logs.empty());
    EXPECT_EQ(told.logs, (std::vector<ToldLog>{c.told, {.name = "after.log", .bytes = 12, .lines = 1, .readable = true}}));
    EXPECT_EQ(bundle->cut_logs, c.cut ? std::vector<std::string>{"x.log"} : std::vector<std::string>{});
  }
}

TEST(BundleRead, KeptLogsAreTheTextsTheLinesWereToldOf) {
  testkit::TempDir dir;
  testkit::ZipWriter zip = bundle_zip();
  // Of the 12 declared bytes, two lines of 5 fit, so 10 are kept and the two left over are
  // dropped.
  zip.add_repeated("cut.log", "line\n", 1u << 20).uncompressed_size = 12;
  zip.add("last.log", "a\r\nno feed", testkit::ZipMethod::Deflate);
  zip.add("bad.log", "\xff\n");
  const auto bundle = read(zip.write(dir / "b.zip"));
  ASSERT_TRUE(bundle.has_value()) << bundle.error().detail;
  // An unreadable log keeps its place with an empty text and is not listed as cut. The carriage
  // return in last.log comes back untouched.
  EXPECT_EQ(bundle->logs, (std::vector<std::pair<std::string, std::string>>{
                              {"cut.log", "line\nline\n"}, {"last.log", "a\r\nno feed"}, {"bad.log", ""}}));
  EXPECT_EQ(bundle->cut_logs, std::vector<std::string>{"cut.log"});
}

TEST(BundleRead, MembersTogetherAreReadUpToTheReadLimit) {
  testkit::TempDir dir;
  // Each log at the member bound, 24 MiB, so the fifth passes the 100 MiB the bundle is read for.
  const std::string unit = std::string(4095, 'x') + "\n";
  testkit::ZipWriter zip = bundle_zip();
  for (int i = 1; i <= 6; ++i) zip.add_repeated(fmt::format("{}.log", i), unit, static_cast<std::uint32_t>(kMemberLimit));
  const fs::path path = zip.write(dir / "b.zip");
  CountedLines told;
  const auto bundle = read(path, told);
  ASSERT_TRUE(bundle.has_value()) << bundle.error().detail;
  ASSERT_EQ(told.logs.size(), 6u);
  // The two JSON members count toward the limit as well, so they are added before the logs.
  std::uint64_t total = zip.entries[0].contents.size() + zip.entries[1].contents.size();
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(told.logs[i].bytes, kMemberLimit) << i;
    total += told.logs[i].bytes;
  }
  // Four logs and the 40 bytes of JSON leave 4,193,508 of 104,857,600. That holds 1023 lines of
  // 4096 bytes, so 4,190,208 are told. The fifth log is cut by the total, not by its own size.
  EXPECT_EQ(told.logs[4].bytes, (kReadLimit - total) / unit.size() * unit.size());
  EXPECT_TRUE(told.logs[4].readable);
  // The sixth log is still begun and named among the cut ones, so whoever reads the result learns
  // that it existed.
  EXPECT_EQ(told.logs[5].bytes, 0u);
  EXPECT_EQ(bundle->cut_logs, (std::vector<std::string>{"5.log", "6.log"}));
}

TEST(BundleRead, AWellFormedBundleAtTheLimitsIsReadWhole) {
  testkit::TempDir dir;
  testkit::ZipWriter zip = bundle_zip();
  std::uint64_t left = kReadLimit - zip.entries[0].contents.size() - zip.entries[1].contents.size();
  // Fills the limit to the last byte with four logs at the member bound and a fifth of the
  // 4,193,508 bytes left. One byte more would make the reader cut a log.
  for (int i = 1; left > 0; ++i) {
    const std::uint64_t size = std::min(left, kMemberLimit);
    zip.add_repeated(fmt::format("stages/{:02}-x/stdout.log", i), fmt::format("{:>99}\n", "step done"), static_cast<std::uint32_t>(size));
    left -= size;
  }
  CountedLines told;
  const auto bundle = read(zip.write(dir / "b.zip"), told);
  ASSERT_TRUE(bundle.has_value()) << bundle.error().detail;
  EXPECT_TRUE(bundle->cut_logs.empty());
  std::uint64_t total = 0;
  for (const ToldLog& log : told.logs) total += log.bytes;
  EXPECT_EQ(total + zip.entries[0].contents.size() + zip.entries[1].contents.size(), kReadLimit);

  // The writer's own long log, cut by the writer, is no longer than the bound: it comes back whole.
  testkit::RunFolder run;
  run.stage("01-x").log("stdout.log", 10 << 20);
  const auto written = write(run.path(), dir / "w.zip", kNobody, kSuiteCap);
  ASSERT_TRUE(written.has_value()) << written.error().message;
  const auto again = read(written->path);
  ASSERT_TRUE(again.has_value()) << again.error().detail;
  EXPECT_TRUE(again->cut_logs.empty());
  // harness.log and the stage's log, in that order, so index 1 is the long one.
  ASSERT_EQ(again->logs.size(), 2u);
  EXPECT_EQ(again->logs[1].second, entry_text(written->path, "stages/01-x/stdout.log"));
}

}  // namespace
}  // namespace harness::bundle
