/*
 * Checks the game log at two levels. The time prefix and the file name rule are called directly
 * with tables of inputs, while the map start cases run a real server whose data folder is a
 * temporary directory, then compare the console lines, the logged events and the file's text.
 * Write failures are provoked with a device that accepts the open but refuses data.
 */
#include "server/core/gamelog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "logging/capture.h"
#include "server/core/testing/server_fixture.h"
#include "testkit/temp_dir.h"

namespace server {
namespace {

using ::testing::Contains;
using testing::ServerFixture;
using testing::ServerFixtureOptions;

TEST(GameLog, TimePrefix) {
  struct Case {
    std::int32_t ms;
    std::string_view prefix;
  };
  // The cases sit on the edges: 59,999 ms is cut down to 59 seconds and not rounded up, and the
  // minutes use one, two and then all three places.
  const Case cases[] = {{0, "  0:00 "}, {59'999, "  0:59 "}, {83'250, "  1:23 "}, {600'000, " 10:00 "},
                        {6'000'000, "100:00 "}, {-5, "  0:00 "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ms);
    std::string out;
    gamelog::append_time_prefix(out, c.ms);
    EXPECT_EQ(out, c.prefix);
  }
}

TEST(GameLog, PlainFileNames) {
  for (const std::string_view name : {"games_mp.log", "a.b.log", "x"}) EXPECT_TRUE(gamelog::is_plain_file_name(name)) << name;
  // Two dots are refused at the start and in the middle of a name, while the single dots above are
  // fine.
  for (const std::string_view name : {"logs/x.log", "a\\b", "c:x", "..log", "a..b", "/x"}) {
    EXPECT_FALSE(gamelog::is_plain_file_name(name)) << name;
  }
}

// Members are destroyed in reverse order, so the server goes first and can still write its closing
// lines before the directory is removed. Keep dir declared above f.
struct LogFixture {
  LogFixture() {
    ServerFixtureOptions options;
    options.startup_commands = {"set g_log games_mp.log"};
    f.emplace(std::move(options));
    f->server->data_folder = dir.path();
  }
  // The real map start's console lines, which the fixture's start_map drops.
  std::vector<std::string> start_map(std::string_view name = "mp_ruins") {
    // The console keeps growing over the fixture's life, so the count beforehand marks where this
    // map's lines begin.
    const std::size_t before = f->console().size();
    begin_map(*f->server, name);
    const auto lines = f->console();
    return {lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end()};
  }
  testkit::TempDir dir;
  std::optional<ServerFixture> f;
};

TEST(GameLog, EachMapAppendsItsBlock) {
  LogFixture t;
  const std::string existing = "kept from an earlier run\n";
  t.dir.write("games_mp.log", existing);
  // A log that opens well says nothing on the console.
  EXPECT_TRUE(t.start_map().empty());
  t.f->server->level_time = 83'250;
  gamelog::print(t.f->server->game_log, t.f->server->level_time, "say;Ann;hi\n");
  t.start_map();
  t.f.reset();  // the shutdown's line
  // The expected info string comes from a second server with the same startup command, so the case
  // does not depend on a fixed list of serverinfo cvars.
  const std::string init = "InitGame: " + [] {
    ServerFixtureOptions options;
    options.startup_commands = {"set g_log games_mp.log"};
    ServerFixture g(std::move(options));
    return cvar::info_string(g.server->cvars, CvarFlags::serverinfo);
  }();
  const std::string separator(gamelog::kSeparator);
  // The old text stays in front, then come two blocks. Each opens with separator and InitGame and
  // ends with ShutdownGame and separator; the first ends at 1:23, the clock set above, and the
  // second starts again at 0:00.
  EXPECT_EQ(testkit::read_text(t.dir / "games_mp.log"),
            existing + "  0:00 " + separator + "  0:00 " + init + "\n" + "  1:23 say;Ann;hi\n" + "  1:23 ShutdownGame:\n" +
                "  1:23 " + separator + "  0:00 " + separator + "  0:00 " + init + "\n" + "  0:00 ShutdownGame:\n" +
                "  0:00 " + separator);
}

TEST(GameLog, NoNameOrNoPlainName) {
  LogFixture t;
  cvar::set(t.f->server->cvars, "g_log", "");
  EXPECT_THAT(t.start_map(), Contains("Not logging to disk."));
  EXPECT_FALSE(t.f->server->game_log.is_open());
  for (const std::string_view name : {"../x.log", "logs/x.log", "a\\x", "c:x"}) {
    SCOPED_TRACE(name);
    cvar::set(t.f->server->cvars, "g_log", name);
    std::vector<std::string> lines;
    const auto events = logging::capture_events([&] { lines = t.start_map(); });
    EXPECT_THAT(lines, Contains(fmt::format("WARNING: Couldn't open logfile: {}: not a plain file name", name)));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0].message, "game log not opened: not a plain file name");
    EXPECT_FALSE(t.f->server->game_log.is_open());
  }
}

TEST(GameLog, AnOpenThatFailsIsReported) {
  LogFixture t;
  // A directory that already has the log's name cannot be opened for writing, so the name passes
  // the check but the open fails.
  t.dir.mkdir("games_mp.log");
  std::vector<std::string> lines;
  const auto events = logging::capture_events([&] { lines = t.start_map(); });
  ASSERT_EQ(lines.size(), 1u);
  // Only the start is compared, as the rest is the system's own error text.
  EXPECT_THAT(lines[0], ::testing::StartsWith("WARNING: Couldn't open logfile: games_mp.log: "));
  EXPECT_FALSE(t.f->server->game_log.is_open());
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0].message, "game log not opened");
}

TEST(GameLog, FailingWritesAreCountedAndPlayGoesOn) {
  // On Linux /dev/full opens normally and fails each write with "no space left", so print returns
  // before it gets to the sync.
  auto log = gamelog::open(std::filesystem::path("/dev/full"), true);
  ASSERT_TRUE(log.has_value()) << log.error();
  const auto events = logging::capture_events([&] {
    for (int i = 0; i < 5; ++i) gamelog::print(*log, 1000, "line\n");
  });
  std::vector<std::string> seen;
  for (const auto& event : events) {
    EXPECT_EQ(event.target, "server::gamelog");
    EXPECT_EQ(event.message, "game log write failed");
    seen.emplace_back(event.field("seen").value_or("?"));
  }
  // Five writes fail but only the first, second and fourth are reported, each with the count so
  // far; the third and fifth stay silent.
  EXPECT_THAT(seen, ::testing::ElementsAre("1", "2", "4"));
  EXPECT_TRUE(log->is_open());
  auto closed = gamelog::open(std::nullopt, false);
  ASSERT_TRUE(closed.has_value());
  EXPECT_FALSE(closed->is_open());
  // Printing to a closed log must be a quiet no-op.
  gamelog::print(*closed, 0, "nothing happens\n");
}

}  // namespace
}  // namespace server
