/*
 * Records demos from a made-up connection into a temporary directory and reads them back, or
 * checks that a refusal left neither a writer nor a file. The tests arrange the connection's state
 * through Recorder, call record_demo, and look at both the connection and the disk. A last test
 * covers the stored userinfo command.
 */
#include "client/netplay/recording.h"

#include <chrono>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client/netplay/testing/frame_fakes.h"
#include "net/demo.h"
#include "net/game_state.h"
#include "net/info.h"
#include "net/server_command.h"
#include "testkit/temp_dir.h"

namespace netplay {
namespace {

using namespace std::chrono_literals;

// The netplay reference points into what made owns, so made has to be declared, and therefore
// initialised, before it.
struct Recorder {
  std::unique_ptr<testing::MadeNetplay> made = testing::make_netplay();
  Netplay& netplay = *made->netplay;
  testkit::TempDir dir;

  // Config string 20 is filled whatever the map argument is, so that the game state has content to
  // record. An empty map gives a connected session whose level is still unannounced.
  net::ClientSession& connect_on(std::string map) {
    net::ClientSession& session = testing::connect(netplay);
    session.game_state.config_strings[20] = "mp_bravo";
    netplay.connection.map_name = std::move(map);
    return session;
  }
  std::string demo_path() const { return (dir / "one.dm").string(); }
};

TEST(NetplayRecording, TheDemoOpensWithTheGameStateAndTheStartTime) {
  Recorder r;
  const net::ClientSession& session = r.connect_on("mp_bravo");
  r.made->clock.advance(1500ms);
  ASSERT_TRUE(record_demo(r.netplay, r.demo_path()));
  EXPECT_TRUE(r.netplay.connection.demo);
  EXPECT_EQ(r.netplay.connection.demo_started, net::client::now_ms(r.netplay.connection));
  // The demo is finished before the file is opened for reading, so that the reader sees a
  // completed recording.
  ASSERT_TRUE(net::client::finish_demo(r.netplay.connection.demo));

  auto reader = net::snapshot::open_demo(r.demo_path());
  ASSERT_TRUE(reader) << reader.error().text();
  std::vector<net::ui::ServerCommand> read;
  while (true) {
    auto record = net::snapshot::read_demo_record(*reader);
    ASSERT_TRUE(record) << record.error().text();
    // A successful read that holds no record marks the end of the demo; a failed read is caught by
    // the assertion above.
    if (!*record) break;
    const auto* command = std::get_if<net::demo::Command>(&**record);
    ASSERT_NE(command, nullptr);
    // The opening commands carry 0 although the clock was moved on by 1500 ms first; the start
    // time itself is kept on the connection.
    EXPECT_EQ(command->value, 0);
    auto parsed = net::ui::parse_server_command(command->text);
    ASSERT_TRUE(parsed) << command->text;
    read.push_back(std::move(*parsed));
  }
  EXPECT_EQ(read, net::ui::gamestate_commands(session.game_state, "mp_bravo"));
  auto level = net::snapshot::demo_level_name(r.demo_path());
  ASSERT_TRUE(level);
  EXPECT_EQ(*level, "mp_bravo");
}

TEST(NetplayRecording, ASecondRecordIsRefusedAndTheFirstGoesOn) {
  Recorder r;
  r.connect_on("mp_bravo");
  ASSERT_TRUE(record_demo(r.netplay, r.demo_path()));
  auto again = record_demo(r.netplay, (r.dir / "two.dm").string());
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), kAlreadyRecording);
  EXPECT_TRUE(r.netplay.connection.demo);
  EXPECT_FALSE(std::filesystem::exists(r.dir / "two.dm"));
}

TEST(NetplayRecording, RefusalsLeaveNoWriterAndNoFile) {
  struct Case {
    const char* what;
    void (*arrange)(Recorder&);
    std::string error;
  };
  // The first case arranges nothing, because a new netplay is not yet in the Connected state. The
  // last one is connected and has a session, so it gets past that check and fails on the empty map
  // name.
  const Case cases[] = {
      {"still connecting", [](Recorder&) {}, std::string(kNotConnected)},
      {"playing a demo back", [](Recorder& r) { r.netplay.connection.state = net::connection::PlayingDemo{}; },
       std::string(kNotConnected)},
      {"no level announced", [](Recorder& r) { r.connect_on(""); }, std::string(kNoLevelYet)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Recorder r;
    c.arrange(r);
    auto started = record_demo(r.netplay, r.demo_path());
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), c.error);
    EXPECT_FALSE(r.netplay.connection.demo);
    EXPECT_FALSE(std::filesystem::exists(r.demo_path()));
  }
}

TEST(NetplayRecording, AFileThatCannotBeCreatedGivesItsErrorText) {
  Recorder r;
  r.connect_on("mp_bravo");
  // The directory "missing" is not created, so opening a file inside it fails. A second
  // create_demo on the same path supplies the expected text, which keeps the test independent of
  // the platform's wording.
  const auto path = (r.dir / "missing" / "one.dm").string();
  auto started = record_demo(r.netplay, path);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), net::snapshot::create_demo(path).error().text());
  EXPECT_FALSE(r.netplay.connection.demo);
}

TEST(NetplayRecording, OnlyTheLatestUserinfoWaitsForTheConnection) {
  Recorder r;
  userinfo_text(r.netplay, "first", 5000, 20);
  userinfo_text(r.netplay, "se;cond", 25000, 30);
  // The expected value comes from the same encoder, so this pins down which call wins and not how
  // a name with a semicolon is encoded.
  EXPECT_EQ(r.netplay.connection.userinfo, net::oob::userinfo_command("se;cond", 25000, 30));
}

}  // namespace
}  // namespace netplay
