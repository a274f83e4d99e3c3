/*
 * Checks the stat texts, the synchronised copy and the effects switch against a fake netplay. The
 * stat tests move from an unconnected netplay to one joined by testing::connect, then edit the
 * session's stats by hand to play the server's part. What was sent is read from the session's
 * reliable texts, and calls to the map services from a recorded list.
 */
#include "client/netplay/stat_sync.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client/netplay/testing/frame_fakes.h"

namespace netplay {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Pair = std::pair<std::int32_t, std::int32_t>;

TEST(NetplayStatSync, TextsHoldTheNonZeroStatsTwentyFourPairsEach) {
  EXPECT_THAT(stat_sync_texts(std::vector<std::int32_t>{0, 5, 0, 7}), ElementsAre("statsync 1 5 3 7"));
  EXPECT_THAT(stat_sync_texts(std::vector<std::int32_t>(10, 0)), IsEmpty());
  EXPECT_THAT(stat_sync_texts(std::vector<std::int32_t>{-2}), ElementsAre("statsync 0 -2"));

  // Indices 1 to 25 are non-zero, which is one pair more than a text holds, so the last pair must
  // open a second text.
  std::vector<std::int32_t> many(30, 0);
  for (std::int32_t i = 1; i <= 25; ++i) many[static_cast<std::size_t>(i)] = i;
  const auto texts = stat_sync_texts(many);
  ASSERT_EQ(texts.size(), 2u);
  // Each pair adds two spaces, one before the index and one before the value: 24 pairs give 48.
  EXPECT_EQ(std::ranges::count(texts[0], ' '), 48);
  EXPECT_TRUE(texts[0].ends_with(" 24 24"));
  EXPECT_EQ(texts[1], "statsync 25 25");
}

TEST(NetplayStatSync, SendingMarksTheServersStatsSynchronised) {
  auto made = testing::make_netplay();
  Netplay& netplay = *made->netplay;
  // Not connected: nothing to report, nothing sent.
  send_stat_sync(netplay, std::vector<std::int32_t>{0, 5});
  EXPECT_THAT(changed_stats(netplay), IsEmpty());

  net::ClientSession& session = testing::connect(netplay);
  session.game_state.stats = {{1, 5}, {4, 9}};
  // Both stats show as changed because the send before the connection left synced_stats empty.
  EXPECT_THAT(changed_stats(netplay), ElementsAre(Pair{1, 5}, Pair{4, 9}));

  send_stat_sync(netplay, std::vector<std::int32_t>{0, 5, 0, 7});
  EXPECT_THAT(session.reliable.texts, ElementsAre("statsync 1 5 3 7"));
  // Stat 4 was never sent, yet it no longer counts as changed: the copy takes all the server's
  // stats, not just the sent ones.
  EXPECT_THAT(changed_stats(netplay), IsEmpty());

  session.game_state.stats[4] = 9;   // the value already synchronised
  session.game_state.stats[2] = 3;   // new
  session.game_state.stats[1] = 6;   // changed
  EXPECT_THAT(changed_stats(netplay), ElementsAre(Pair{1, 6}, Pair{2, 3}));

  set_stat_sync(netplay, std::vector<std::int32_t>{1});
  // The second call replaces the first one's text, so "statsync 0 1" must not remain.
  set_stat_sync(netplay, std::vector<std::int32_t>{0, 2});
  EXPECT_THAT(netplay.stat_sync_commands, ElementsAre("statsync 1 2"));
}

TEST(NetplayStatSync, TheKeptTextsGoOutOnceTheConnectionStands) {
  auto made = testing::make_netplay();
  Netplay& netplay = *made->netplay;
  set_stat_sync(netplay, std::vector<std::int32_t>{0, 5, 0, 7});
  send_kept_stat_sync(netplay);
  EXPECT_THAT(netplay.stat_sync_commands, ElementsAre("statsync 1 5 3 7")) << "not connected: they wait";

  net::ClientSession& session = testing::connect(netplay);
  session.game_state.stats = {{1, 5}};
  send_kept_stat_sync(netplay);
  send_kept_stat_sync(netplay);
  EXPECT_THAT(session.reliable.texts, ElementsAre("statsync 1 5 3 7")) << "sent once";
  EXPECT_THAT(netplay.stat_sync_commands, IsEmpty());
  EXPECT_THAT(changed_stats(netplay), IsEmpty());
}

TEST(NetplayStatSync, EachServerChangeIsTakenOnceIntoTheStatsInRange) {
  auto made = testing::make_netplay();
  Netplay& netplay = *made->netplay;
  EXPECT_THAT(take_stat_updates(netplay), IsEmpty()) << "not connected";
  net::ClientSession& session = testing::connect(netplay);
  // Indices -1 and 3 are still taken as updates; the range check comes later, in
  // apply_stat_updates, against three stats.
  session.game_state.stats = {{-1, 4}, {1, 5}, {3, 9}};
  const auto updates = take_stat_updates(netplay);
  EXPECT_THAT(updates, ElementsAre(Pair{-1, 4}, Pair{1, 5}, Pair{3, 9}));
  EXPECT_THAT(take_stat_updates(netplay), IsEmpty()) << "taken once";
  std::vector<std::int32_t> stats{7, 7, 7};
  apply_stat_updates(stats, updates);
  EXPECT_THAT(stats, ElementsAre(7, 5, 7)) << "-1 and 3 lie outside the stats";
  session.game_state.stats[1] = 6;
  EXPECT_THAT(take_stat_updates(netplay), ElementsAre(Pair{1, 6}));
}

TEST(NetplaySetUp, EffectMaterialsAndTheEffectsSwitch) {
  auto made = testing::make_netplay();
  Netplay& netplay = *made->netplay;
  // Drops the calls recorded while the netplay was made, so the list checked at the end holds this
  // test's calls alone.
  made->services.calls.clear();
  const auto tracer = std::make_shared<const assets::zone::Material>();
  const auto laser = std::make_shared<const assets::zone::Material>();
  set_effect_materials(netplay, tracer, laser, nullptr);
  EXPECT_EQ(netplay.first_material, tracer);
  EXPECT_EQ(netplay.laser_material, laser);
  EXPECT_FALSE(netplay.laser_light_material);

  set_client_side_effects(netplay, true, made->services);
  EXPECT_TRUE(netplay.client_side_effects);
  set_client_side_effects(netplay, false, made->services);
  EXPECT_FALSE(netplay.client_side_effects);
  // Switching on records nothing. Switching off builds set 2 before the assignment drops set 1,
  // and the new set then gets the stored tracer.
  EXPECT_THAT(made->services.calls, ElementsAre("material 1 set", "effects 2", "drop effects 1", "material 2 set"));
}

}  // namespace
}  // namespace netplay
