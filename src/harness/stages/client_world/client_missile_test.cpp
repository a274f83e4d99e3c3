// The client-missile steps against a fake client: the frag bind always goes up, and the throw needs a
// second player in the match.
#include "harness/stages/client_world/client_missile.h"

#include <gtest/gtest.h>

#include "harness/stages/common/testing/step_client.h"

namespace harness::client_missile {
namespace {

using stage_testing::StepClient;
using control::Json;

// In the last case nothing primes the grenade and the release is refused as well; the step then
// reports the refusal, not the missed priming.
TEST(ClientMissileSteps, TheFragBindGoesUpAndTheCountDrops) {
  struct Case {
    bool primes;
    bool release_fails;
    std::string_view outcome;
  };
  const Case cases[] = {
      {true, false, "throw the frag with +frag: ok"},
      {false, false,
       R"(throw the frag with +frag: the frag bind never primed a grenade: not within 5 s; observed {"player.weapon_state":0})"},
      {false, true, "throw the frag with +frag: no such bind"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.outcome);
    StepClient client;
    // The HUD starts at 2 frags, the count handed to the throw below, so the change to 1 on
    // release is a drop the step can see.
    client.edit([](Json& doc) {
      doc["player"] = Json{{"weapon_state", 0}};
      doc["hud"] = Json{{"report", Json{{"frag", 2}}}};
    });
    client.on_request = [&](const Json& request, Json& doc) -> std::optional<Json> {
      if (request.value("bind", "") != "+frag") return std::nullopt;
      // State 17 counts as primed for the step; a state that stays 0 gives the 5 s miss of the
      // second case.
      if (request.value("action", "") == "down" && c.primes) doc["player"]["weapon_state"] = 17;
      if (request.value("action", "") == "up") {
        if (c.release_fails) return Json{{"error", "no such bind"}};
        if (c.primes) doc["hud"]["report"]["frag"] = 1;
      }
      return std::nullopt;
    };
    (void)throw_the_frag(client.session, 2);
    // The step's recorded line is what is compared, so its returned result is dropped. The binds
    // must end with the release in each case, even when the priming was missed.
    EXPECT_EQ(client.step_lines(), std::vector<std::string>{std::string(c.outcome)});
    EXPECT_EQ(client.binds, (std::vector<std::string>{"+frag down", "+frag up"}));
  }
}

TEST(ClientMissileSteps, AFragInHandNeedsTwoPlaying) {
  StepClient c;
  std::uint64_t playing = 1;
  c.server_counter("playing", playing);
  c.edit([](Json& doc) {
    doc["player"] = Json{{"weapons_enabled", true}};
    doc["hud"] = Json{{"report", Json{{"frag", 1}}}};
  });
  EXPECT_EQ(a_frag_in_hand(c.session).error().message,
            "a frag in hand: the server's playing stayed at 1 for 60 s (want 2)");
  // The fake reads this variable anew for each request, so raising it here is enough for the
  // second call to find two playing.
  playing = 2;
  EXPECT_TRUE(a_frag_in_hand(c.session));
}

TEST(ClientMissileJudge, DrawnExplodedAndHeard) {
  struct Case {
    Observations seen;
    std::vector<std::string> failures;
  };
  // The fields run drawn, explosions before, explosions after, cues before, sound. The second case
  // has 2 explosions and 3 cues both before and after, so neither count grew and both failures
  // follow.
  const Case cases[] = {
      {{1, 0, 1, 0, Json{{"ready", true}, {"explosion_cues", 1}}}, {}},
      {{0, 2, 2, 3, Json{{"ready", true}, {"explosion_cues", 3}}},
       {"the client drew no projectile model for the thrown grenade", "the client never received the grenade's explosion",
        "the explosion made no sound cue"}},
      {{1, 0, 1, 0, Json{{"ready", false}, {"error", "no soundaliases"}}},
       {R"(the sound tables never loaded, so the explosion's cue was never checked: "no soundaliases")"}},
      {{1, 0, 1, 0, Json::object()}, {"the sound tables never loaded, so the explosion's cue was never checked: null"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seen.sound.dump());
    StageReport report = StageReport::make("client-missile", Status::Passed);
    EXPECT_EQ(judge(c.seen, report), c.failures);
    // The metric is the total after the throw, not the growth: 2 in the second case, where no new
    // explosion came.
    EXPECT_EQ(report.metrics["explosion_events"], static_cast<double>(c.seen.explosions_after));
  }
}

}  // namespace
}  // namespace harness::client_missile
