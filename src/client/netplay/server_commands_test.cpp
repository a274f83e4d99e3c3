/*
 * Drives server_commands_and_events and refresh_sound_names against fakes and checks what is
 * returned, logged, called and left in the netplay. CommandRig owns a made netplay and the fake
 * services, so state carries over between run calls within a test. Several tests rely on that by
 * running twice: a second run shows that the queue was emptied, or supplies the snapshot that new
 * events are measured against.
 */
#include "client/netplay/server_commands.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "client/netplay/testing/frame_fakes.h"
#include "client/netplay/testing/step_fakes.h"
#include "logging/capture.h"
#include "net/temp_event.h"
#include "testkit/net/snapshot_sequence.h"

namespace netplay {
namespace {

constexpr std::uint8_t kOnTag = net::tempev::kPlayFxOnTag;

// Writes both kinds of call to one list, so a test can check their order relative to each other
// and not just their contents.
class CommandLog final : public CommandServices {
 public:
  std::vector<std::string> calls;
  void effect_event(const events::EntityEvent& event) override {
    // std::get throws for any other event kind, so a step that passed on something other than a
    // tag effect would fail the test.
    const auto& tag = std::get<events::PlayFxOnTag>(event);
    calls.push_back("effect " + tag.effect + " at " + tag.tag);
  }
  void impact_sounds(std::span<const events::EntityEvent> list, const sim::weapon::WeaponTable&) override {
    calls.push_back("impact sounds of " + std::to_string(list.size()));
  }
};

struct CommandRig {
  std::unique_ptr<testing::MadeNetplay> made = testing::make_netplay();
  CommandLog services;
  testing::LookLog look;
  testing::NoShockFiles shocks;

  CommandsAndEvents run(const net::SnapshotFrame& frame) {
    return server_commands_and_events(*made->netplay, services, look, shocks, frame);
  }
};

// The connection leaves the commands it does not apply itself to the client: they are offered to the look
// and the rest of the handlers after the texts queued here, and the connection's list is emptied.
TEST(ServerCommands, TheConnectionsCommandsAreTakenAfterTheQueuedOnes) {
  CommandRig rig;
  ASSERT_TRUE(rig.made->netplay);
  rig.made->netplay->server_commands = {"frobnicate x"};
  rig.made->netplay->connection.received_commands = {"wobble", "chanvoloff 3"};
  CommandsAndEvents out;
  logging::capture_events([&] { out = rig.run({}); });
  // chanvoloff 3 is missing because the channel handler took it; the other two keep queue order,
  // the queued text before the connection's.
  EXPECT_EQ(out.commands, (std::vector<std::string>{"frobnicate x", "wobble"}));
  EXPECT_TRUE(rig.made->netplay->connection.received_commands.empty());
  EXPECT_TRUE(rig.run({}).commands.empty());
}

TEST(ServerCommands, HandledOnesAreTakenTheRestReturnedAndOnlyNonSoundOnesWarned) {
  CommandRig rig;
  ASSERT_TRUE(rig.made->netplay);
  // Two channel commands to be taken, one sound command to be returned quietly, and two unknown
  // verbs to be returned with a warning.
  rig.made->netplay->server_commands = {"chanvol 3 flashbang 500", "snd weap_fire 1", "frobnicate x y",
                                        "chanvoloff 3", "wobble"};
  CommandsAndEvents out;
  const auto logged = logging::capture_events([&] { out = rig.run({}); });
  EXPECT_EQ(out.commands, (std::vector<std::string>{"snd weap_fire 1", "frobnicate x y", "wobble"}));
  EXPECT_TRUE(rig.made->netplay->server_commands.empty());
  std::vector<std::string> verbs;
  for (const auto& e : logged) {
    // Lines with another message are passed over, so the check does not depend on what else the
    // run logs.
    if (e.message != "server command not handled by the client") continue;
    EXPECT_EQ(e.level, logging::Level::Warn);
    verbs.emplace_back(e.field("verb").value_or(""));
  }
  EXPECT_EQ(verbs, (std::vector<std::string>{"frobnicate", "wobble"}));
  EXPECT_TRUE(rig.run({}).commands.empty());
}

TEST(ServerCommands, TagEffectsPlayInSnapshotOrderAndEveryKindIsCounted) {
  CommandRig rig;
  ASSERT_TRUE(rig.made->netplay);
  net::ClientSession& session = testing::connect(*rig.made->netplay);
  session.game_state.config_strings[kEffectNameFirst] = "fx/spark";
  // Both tag strings resolve to effect 1, the fx/spark set above, and differ only in the tag.
  session.game_state.config_strings[kEffectTagFirst] = "01tag_flash";
  session.game_state.config_strings[kEffectTagFirst + 1] = "01tag_brass";
  session.game_state.config_strings[kSoundNameFirst + 4] = "weap_fire";

  testkit::SnapshotSequence seq;
  // This first snapshot yields no events, as the logged impact sounds of 0 show; it gives the next
  // one something to differ from.
  rig.run(seq.next(1000).slots(3, net::entity_type::kPlayer, 1).frame());
  const CommandsAndEvents out = rig.run(
      seq.next(1050)
          .slots(3, net::entity_type::kPlayer, 3, {{kOnTag, 1}, {kOnTag, 2}})
          .temp_event(900, net::tempev::kExplosion, 7)
          .frame());
  // Each frame ends with one impact_sounds call, even an empty one, and the second counts all 3
  // events: two tag effects and the explosion.
  EXPECT_EQ(rig.services.calls, (std::vector<std::string>{"impact sounds of 0", "effect fx/spark at tag_flash",
                                                          "effect fx/spark at tag_brass", "impact sounds of 3"}));
  EXPECT_EQ(out.events.size(), 3u);
  EXPECT_EQ(rig.made->netplay->event_counts,
            (std::map<std::string, std::uint64_t, std::less<>>{{"explosion", 1}, {"play_fx_on_tag", 2}}));
  // Config string 1343 + 4 is sound alias 5, which sits at entry 4.
  EXPECT_EQ(rig.made->netplay->sound_state->sound_names[4], "weap_fire");
  ASSERT_EQ(rig.made->netplay->events.effect_names.size(), kEffectNameCount);
  EXPECT_EQ(rig.made->netplay->events.effect_names[0], "fx/spark");
}

TEST(ServerCommands, RenamingASoundAliasChangesOnlyItsEntry) {
  net::ui::GameState state = net::ui::new_game_state();
  state.config_strings[kSoundNameFirst] = "weap_fire";
  state.config_strings[kSoundNameFirst + 2] = "step_dirt";
  std::array<std::string, kSoundNameCount> table;
  table[100] = "stale";
  refresh_sound_names(table, state);
  EXPECT_EQ(table[0], "weap_fire");
  EXPECT_EQ(table[2], "step_dirt");
  EXPECT_EQ(table[100], "");  // its config string is absent

  std::array<const char*, kSoundNameCount> storage{};
  for (std::size_t i = 0; i < table.size(); ++i) storage[i] = table[i].data();
  state.config_strings[kSoundNameFirst + 2] = "step_mud";  // alias 3
  refresh_sound_names(table, state);
  EXPECT_EQ(table[2], "step_mud");
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (i != 2) {
      EXPECT_EQ(table[i].data(), storage[i]) << i;
    }
  }
  EXPECT_EQ(table[0], "weap_fire");
}

TEST(ServerCommands, WithoutAGameStateEventsAreStillDecodedAndCounted) {
  CommandRig rig;
  ASSERT_TRUE(rig.made->netplay);
  // A single entry would grow to 99 if the tables were refreshed, so an unchanged list proves that
  // step was skipped.
  rig.made->netplay->events.effect_names = {"fx/kept"};
  testkit::SnapshotSequence seq;
  const auto out = rig.run(seq.next(1000).temp_event(900, net::tempev::kExplosion, 7).frame());
  EXPECT_EQ(out.events.size(), 1u);
  EXPECT_EQ(rig.made->netplay->event_counts.at("explosion"), 1u);
  EXPECT_EQ(rig.made->netplay->events.effect_names, (std::vector<std::string>{"fx/kept"}));
}

}  // namespace
}  // namespace netplay
