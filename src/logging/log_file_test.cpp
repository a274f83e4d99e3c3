/*
 * Checks file naming, folder choice, pruning, failure reports and the size cap against real files
 * in temporary folders. Most tests pass open_log_file a fake environment, so the variables of the
 * machine running them have no effect, then compare the folder or the file text with exact
 * expectations. The two failure cases run in a child process, whose exit code and standard error
 * are inspected.
 */
#include "logging/log_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "platform/env.h"
#include "testkit/child.h"
#include "testkit/temp_dir.h"

namespace logging {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Returns a set because directory iteration has no fixed order; two folders' contents can then be
// compared directly.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// Hands the event straight to the consumers, without the level filter. The default time point is
// the epoch, so every line starts with the same 1970 timestamp and can be compared as a whole.
void write_event(ConsumerList& consumers, Level level, std::string_view message, std::span<const Field> fields) {
  const Event event(level, "server::netsv", message, fields, std::chrono::system_clock::time_point{});
  for (auto& consumer : consumers) consumer->on_event(event);
}

TEST(LogFile, Name) {
  EXPECT_EQ(log_file_name("client", 1712345678, 4242), "client-001712345678-4242.log");
  EXPECT_EQ(log_file_name("server", 0, 1), "server-000000000000-1.log");
  // Twelve digits are a minimum width: a 13-digit second is written in full, not cut.
  EXPECT_EQ(log_file_name("harness", 1234567890123, 7), "harness-1234567890123-7.log");
}

TEST(LogFile, FolderChoice) {
  struct Case {
    const char* label;
    std::optional<std::string> variable;  // relative to the temporary folder, "" for an empty value
    std::optional<std::string> log_dir;
    std::optional<std::string> expected;  // the folder of the file, none for no file
  };
  // An unset variable (nullopt) and an empty one ("") are separate rows, since both must fall back
  // to the program's own folder.
  const Case cases[] = {
      {"variable wins", "env/logs", "own", "env/logs"},
      {"empty variable falls back", "", "own", "own"},
      {"unset variable falls back", std::nullopt, "own", "own"},
      {"only the variable", "env", std::nullopt, "env"},
      {"neither", std::nullopt, std::nullopt, std::nullopt},
      {"empty variable and no folder", "", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const testkit::TempDir tmp;
    platform::FakeEnvironment env;
    // Only a non-empty value is joined to the temporary folder; joining "" would name the folder
    // itself and hide the empty case.
    if (c.variable) env.set(std::string(kLogDirVariable), c.variable->empty() ? "" : (tmp / *c.variable).string());
    std::optional<fs::path> log_dir;
    if (c.log_dir) log_dir = tmp / *c.log_dir;
    ConsumerList consumers;
    const auto path = open_log_file(log_dir, "client", false, consumers, env);
    if (!c.expected) {
      EXPECT_EQ(path, std::nullopt);
      EXPECT_TRUE(consumers.empty());
      // With no folder chosen, nothing may be created on disk either.
      EXPECT_TRUE(fs::is_empty(tmp.path()));
      continue;
    }
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(path->parent_path(), tmp / *c.expected);
    EXPECT_TRUE(fs::is_regular_file(*path));
    EXPECT_EQ(consumers.size(), 1u);
  }
}

TEST(LogFile, EchoAddsTheStandardErrorWriterFirst) {
  const testkit::TempDir tmp;
  platform::FakeEnvironment env;
  ConsumerList consumers;
  ASSERT_TRUE(open_log_file(tmp.path(), "client", true, consumers, env));
  ASSERT_EQ(consumers.size(), 2u);

  consumers.clear();
  // Without a folder there is no file, yet the echo writer must still have been appended, hence
  // one consumer and no path.
  EXPECT_EQ(open_log_file(std::nullopt, "client", true, consumers, env), std::nullopt);
  EXPECT_EQ(consumers.size(), 1u);
}

TEST(LogFile, NameHeaderAndMaskedLines) {
  const testkit::TempDir tmp;
  platform::FakeEnvironment env;
  ConsumerList consumers;
  const auto before = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch()).count();
  const auto path = open_log_file(tmp.path(), "server", false, consumers, env);
  ASSERT_TRUE(path.has_value());

  const std::string name = path->filename().string();
  const std::string pid = std::to_string(getpid());
  // "server--" stands for the name and both dashes, followed by 12 digits, the pid and the 4
  // characters of ".log".
  ASSERT_EQ(name.size(), std::string("server--").size() + 12 + pid.size() + 4) << name;
  // "server-" takes 7 characters, so the digits sit at 7 to 18 and the remainder checked below
  // starts at 19.
  const long long second = std::stoll(name.substr(7, 12));
  EXPECT_GE(second, before);
  // The file's second is read after `before`, so it may be later; five seconds of slack allow for
  // a slow machine.
  EXPECT_LE(second, before + 5);
  EXPECT_EQ(name.substr(19), "-" + pid + ".log");

  // One field must be masked by its name; the other holds a lone 0xFF byte, which is not valid
  // UTF-8 and must come out as the replacement character, the bytes EF BF BD.
  const Field secret[] = {{"password", "hunter2"}, {"bytes", logging::Display{"ok\xff"}}};
  write_event(consumers, Level::Warn, "login", secret);
  const std::string text = testkit::read_text(*path);
  // The whole file is compared, which also proves that the header comes first and that nothing
  // else is written.
  EXPECT_EQ(text,
            "# server pid " + pid + " started\n"
            "1970-01-01T00:00:00.000000Z  WARN server::netsv: login password=\"***\" bytes=ok\xef\xbf\xbd\n");
}

TEST(LogFile, PrunesOnlyThisProgramsFiles) {
  const testkit::TempDir tmp;
  std::vector<std::string> client_old;
  // Start seconds 1001 to 1012, so the order in this vector is also the order of age.
  for (int i = 1; i <= 12; ++i) client_old.push_back(log_file_name("client", 1000 + i, 100 + i));
  // Each name breaks one part of the pattern or belongs to another program, and each must survive.
  // The three server files would sort among the old ones if the program name were ignored.
  const std::vector<std::string> others = {
      log_file_name("server", 1001, 5), log_file_name("server", 1002, 5), log_file_name("server", 1003, 5),
      "client-00000000100-1.log",     // 11 digits
      "client-00000000a001-1.log",    // a letter among the digits
      "client-000000000001-1.txt",    // not a log file
      "client-000000000001-1.log.gz",
      "clientx-000000000001-1.log",
      "notes.txt",
  };
  for (const auto& n : client_old) tmp.write(n, "old\n");
  for (const auto& n : others) tmp.write(n, "keep\n");

  platform::FakeEnvironment env;
  ConsumerList consumers;
  // The folder is passed as the program's own and the variable is unset, the only combination in
  // which pruning runs.
  const auto path = open_log_file(tmp.path(), "client", false, consumers, env);
  ASSERT_TRUE(path.has_value());

  std::set<std::string> expected(others.begin(), others.end());
  // Twelve old files lose the three oldest, seconds 1001 to 1003, so that the new file is the
  // tenth.
  expected.insert(client_old.begin() + 3, client_old.end());  // the 9 newest old files
  expected.insert(path->filename().string());
  EXPECT_EQ(names_in(tmp.path()), expected);
}

TEST(LogFile, FolderFromTheVariableIsNotPruned) {
  const testkit::TempDir tmp;
  for (int i = 1; i <= 12; ++i) tmp.write(log_file_name("client", 1000 + i, 1), "old\n");
  platform::FakeEnvironment env{{std::string(kLogDirVariable), tmp.path().string()}};
  ConsumerList consumers;
  ASSERT_TRUE(open_log_file(std::nullopt, "client", false, consumers, env));
  // All 12 old files plus the new one: one more than ten would allow, and still none is removed.
  EXPECT_EQ(names_in(tmp.path()).size(), 13u);
}

TEST(LogFile, CannotCreateReportsOnStandardError) {
  const testkit::TempDir tmp;
  // A regular file in place of a parent folder makes creating "blocked/logs" fail whatever the
  // user's permissions, so this also holds when run as root.
  tmp.write("blocked", "a file where the folder should be");
  const auto result = testkit::run_in_child([&] {
    platform::FakeEnvironment env;
    ConsumerList consumers;
    // The child exits with 0 when no path came back, so exit code 0 below means that the open was
    // refused.
    return open_log_file(tmp / "blocked/logs", "client", false, consumers, env) ? 1 : 0;
  });
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_THAT(result.err, StartsWith("cannot write a log file in " + (tmp / "blocked/logs").string() + ": "));
  EXPECT_THAT(result.err, ::testing::EndsWith("\n"));
}

// The names must be made inside the child, because they hold the pid of the process that calls
// open_log_file.
TEST(LogFile, ExistingFileOfTheSameNameIsNotReused) {
  const testkit::TempDir tmp;
  const auto result = testkit::run_in_child([&] {
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch()).count();
    // Names for this second and the next two are taken, so the clash still happens if the clock
    // ticks before the file is opened. Three files are below the pruning limit, so none is removed
    // first.
    for (int i = 0; i < 3; ++i) {
      tmp.write(log_file_name("client", static_cast<std::uint64_t>(now + i), static_cast<std::uint64_t>(getpid())),
                "earlier run\n");
    }
    platform::FakeEnvironment env;
    ConsumerList consumers;
    return open_log_file(tmp.path(), "client", false, consumers, env) ? 1 : 0;
  });
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_THAT(result.err, StartsWith("cannot write a log file in " + tmp.path().string() + ": "));
  // Every file must keep its old text: nothing truncated, appended or added.
  for (const auto& name : names_in(tmp.path())) EXPECT_EQ(testkit::read_text(tmp / name), "earlier run\n");
}

TEST(LogFile, CapWritesTheCrossingLineAndTheMarkerThenNothing) {
  const testkit::TempDir tmp;
  const fs::path path = tmp / "capped.log";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  ASSERT_GE(fd, 0);
  CappedFile file(fd);
  (void)::write(fd, "# header\n", 9);
  // Setting the counter by hand brings the file within 10 bytes of the cap without writing 64 MiB.
  file.written = kLogFileCap - 10;

  EXPECT_EQ(write_capped(file, "below\n"), 6u);                      // still under the cap
  EXPECT_EQ(write_capped(file, "crossing the cap\n"), 17u);          // crosses it: written whole
  EXPECT_EQ(write_capped(file, "dropped\n"), 8u);                    // reported as accepted
  // Only the 6 and 17 accepted bytes are added; the marker and the dropped line leave the counter
  // alone.
  EXPECT_EQ(file.written, kLogFileCap - 10 + 6 + 17);
  // The marker begins with its own line break, so a blank line follows a line that already ended
  // in one.
  EXPECT_EQ(testkit::read_text(path),
            "# header\nbelow\ncrossing the cap\n\n[log file reached 64 MiB: the rest is dropped]\n");
}

TEST(LogFile, CapCountsMaskedBytes) {
  const testkit::TempDir tmp;
  const fs::path path = tmp / "count.log";
  auto file = std::make_shared<CappedFile>(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644));
  ASSERT_GE(file->fd.get(), 0);
  // The test keeps its own reference to the file, so it can read the counter after the writer has
  // used it.
  const auto writer = make_file_writer(file);
  const Field fields[] = {{"password", "a-very-long-secret-value"}};
  const Event event(Level::Error, "server::netsv", "m", fields, std::chrono::system_clock::time_point{});
  writer->on_event(event);
  const std::string written = testkit::read_text(path);
  EXPECT_EQ(written, "1970-01-01T00:00:00.000000Z ERROR server::netsv: m password=\"***\"\n");
  // No header is written on this path, so counter and file size must agree. Counting the raw text
  // would give 21 more, as the 24-character value is masked to 3.
  EXPECT_EQ(file->written, written.size());
}

}  // namespace
}  // namespace logging
