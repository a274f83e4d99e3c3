#include "client/netplay/control_ops.h"

#include <gtest/gtest.h>

#include "client/netplay/testing/frame_fakes.h"
#include "content/zones.h"
#include "net/server_command.h"
#include "testkit/content/registry_filler.h"

namespace netplay {
namespace {

using devctrl::Json;

struct GameControl : ::testing::Test {
  GameControl() : made(testing::make_netplay()) {}
  Netplay& netplay() { return *made->netplay; }
  void add_snapshots(std::uint32_t from, std::uint32_t to) {
    for (std::uint32_t n = from; n <= to; ++n) {
      net::SnapshotFrame frame;
      frame.number = n;
      testing::add_snapshot(netplay(), std::move(frame), static_cast<std::int32_t>(n * 50));
    }
  }
  std::unique_ptr<testing::MadeNetplay> made;
};

TEST_F(GameControl, WatchArgumentsAreCheckedInOrder) {
  struct Case {
    std::string_view args;
    std::string_view error;
  };
  const Case cases[] = {
      {R"({})", kWatchNeedsNumber},
      {R"({"number": 65536})", kWatchNeedsNumber},
      {R"({"number": -1})", kWatchNeedsNumber},
      {R"({"number": "7"})", kWatchNeedsNumber},
      {R"({"number": null, "model": -1})", kWatchNeedsNumber},
      {R"({"number": 7, "model": -1})", kWatchModel},
      {R"({"number": 7, "model": 65536, "from": 1.5})", kWatchModel},
      {R"({"number": 7, "model": null, "from": 1.5})", kWatchFrom},
      {R"({"number": 7, "from": 4294967296})", kWatchFrom},
  };
  ASSERT_TRUE(watch(netplay(), Json::parse(R"({"number": 3})")));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const auto answer = watch(netplay(), Json::parse(c.args));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), c.error);
    ASSERT_TRUE(netplay().connection.view.watch);  // the old watch stays
    EXPECT_EQ(netplay().connection.view.watch->entity, 3);
  }
}

TEST_F(GameControl, WatchStartsReplaysAndClears) {
  EXPECT_EQ(*watch(netplay(), Json::parse(R"({"clear": true})")), Json::object({{"cleared", true}}));
  add_snapshots(10, 14);
  const auto every = watch(netplay(), Json::parse(R"({"clear": false, "number": 7, "from": 0})"));
  ASSERT_TRUE(every);
  EXPECT_EQ((*every)["number"], 7);
  EXPECT_EQ((*every)["received"], 5);  // every held frame
  EXPECT_EQ((*every)["first"], 10);
  EXPECT_EQ((*every)["model"], nullptr);
  const auto later = watch(netplay(), Json::parse(R"({"number": 8, "model": 2, "from": 13})"));
  ASSERT_TRUE(later);
  EXPECT_EQ((*later)["received"], 2);
  EXPECT_EQ((*later)["model"], 2);
  EXPECT_EQ(query(netplay(), "watch"), *later);
  const auto none = watch(netplay(), Json::parse(R"({"number": 9})"));
  EXPECT_EQ((*none)["received"], 0);  // no replay without "from"
  EXPECT_EQ(*watch(netplay(), Json::parse(R"({"clear": true})")), Json::object({{"cleared", true}}));
  EXPECT_FALSE(netplay().connection.view.watch);
  EXPECT_EQ(query(netplay(), "watch"), nullptr);
}

TEST_F(GameControl, EventsOrderTheirCodesAsTexts) {
  netplay().play.event_tally[9] = 2;
  netplay().play.event_tally[10] = 1;
  netplay().event_counts["footstep"] = 4;
  const Json events = query(netplay(), "events");
  EXPECT_EQ(events.dump(), R"({"own":{"10":1,"9":2},"world":{"footstep":4}})");
  EXPECT_EQ(query(netplay(), "FX"), nullptr);
  EXPECT_EQ(query(netplay(), "nothing"), nullptr);
}

TEST_F(GameControl, ShockDemoAndSubtitlesQueueForTheFrame) {
  shellshock(netplay(), 300);
  ASSERT_EQ(netplay().server_commands.size(), 1u);
  const auto parsed = net::ui::parse_server_command(netplay().server_commands[0]);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(*parsed, net::ui::ServerCommand(net::ui::command::ShellShock{"default", 300}));

  netplay().fx_demo_played = 1500;
  set_fx_demo(netplay(), "fire/a");
  EXPECT_EQ(netplay().fx_demo_name, "fire/a");
  EXPECT_FALSE(netplay().fx_demo_played);  // the same name again plays at once
  set_fx_demo(netplay(), std::nullopt);
  EXPECT_FALSE(netplay().fx_demo_name);

  show_subtitle(netplay(), "hello", 2000);
  ASSERT_EQ(netplay().subtitles.size(), 1u);
  EXPECT_EQ(*netplay().subtitles[0].first, "hello");
  EXPECT_EQ(netplay().subtitles[0].second, 2000);
}

TEST_F(GameControl, NewModelsAreHandedOutOnce) {
  EXPECT_TRUE(take_new_models(netplay()).empty());  // no game state yet
  net::ClientSession& session = testing::connect(netplay());
  testkit::RegistryFiller(netplay().content_registry, content::zone_tag::kCommon).model("crate", {"tag_origin"});
  session.game_state.config_strings.resize(net::ui::kConfigStringCount);
  session.game_state.config_strings[net::ui::kModelBase + 1] = "crate";
  session.game_state.config_strings[net::ui::kModelBase + 2] = "not_loaded";
  EXPECT_EQ(take_new_models(netplay()).size(), 1u);
  EXPECT_TRUE(take_new_models(netplay()).empty());
  EXPECT_TRUE(netplay().handed_out_models.contains(2));  // marked though not found: not looked up again
  session.game_state.config_strings[net::ui::kModelBase + 3] = "crate";
  EXPECT_EQ(take_new_models(netplay()).size(), 1u);
}

}  // namespace
}  // namespace netplay
