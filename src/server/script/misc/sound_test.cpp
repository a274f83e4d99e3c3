// Sound builtins, called as the VM calls them: the command texts, their audiences, the remembered ambient
// and the loop sound.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "server/game/testing/players.h"
#include "server/script/misc/misc.h"
#include "server/script/testing/script_runner.h"

namespace server::script {
namespace {

using game::testing::place_entity;
using game::testing::place_player;
using gsc::Value;
using testing::ScriptRunner;
using testing::str;
using testing::num;

// Calls the sound handlers directly on a server with three placed players and compares the command
// texts they queue. Slots 0 and 2 are axis and slot 1 is allies; slot 0 stands away from the
// origin, so its position in a text differs from the default zeros. The function and method
// helpers reduce a handler's result to "ok" or its error text. sent returns the queued texts and
// empties the queue, so what a check sees depends on which calls came since the last one. Loop
// sounds queue nothing and are checked through entity fields and a config string.
struct SoundFixture : ::testing::Test {
  SoundFixture() : run("main() {}") {
    place_player(run.fixture, 0, {.origin = {100, -20.5f, 8}, .team = GameClient::kTeamAxis});
    place_player(run.fixture, 1, {.team = GameClient::kTeamAllies});
    place_player(run.fixture, 2, {.team = GameClient::kTeamAxis});
  }
  std::string function(FunctionHandler handler, std::vector<Value> args) {
    const auto result = handler(*run.host, run.vm(), {"function", args});
    return result ? "ok" : result.error();
  }
  // self is a bare entity number, so a test can also name a slot that holds no entity, such as
  // 900.
  std::string method(MethodHandler handler, std::uint16_t self, std::vector<Value> args) {
    const auto result = handler(*run.host, run.vm(), self, 0, {"method", args});
    return result ? "ok" : result.error();
  }
  // The texts queued since the last look.
  std::vector<std::string> sent() {
    // The texts are taken before the queue is cleared. Without the clear, the next look would
    // return them a second time.
    auto texts = run.queued_client_texts();
    run.server().ui.game_messages.clear();
    return texts;
  }
  ScriptRunner run;
};

TEST_F(SoundFixture, FadeTimesAndVolumes) {
  struct Case {
    FunctionHandler handler;
    std::vector<Value> args;
    std::string text;
  };
  // Fades are given in seconds and sent as whole milliseconds, so 1.5 becomes 1500. Negative and
  // NaN fades become 0, and 1e30 stops at 2147483647, the largest signed 32-bit integer. For
  // soundfade the volume comes first: -1 is raised to 0, and the fade of 0.25 becomes 250.
  const Case cases[] = {
      {misc::musicstop, {}, "all: musicstop 0"},
      {misc::musicstop, {num(1.5f)}, "all: musicstop 1500"},
      {misc::musicstop, {num(-2.0f)}, "all: musicstop 0"},
      {misc::musicstop, {num(0.0015f)}, "all: musicstop 2"},  // halves round away from zero
      {misc::musicstop, {num(1e30f)}, "all: musicstop 2147483647"},
      {misc::musicstop, {num(std::numeric_limits<float>::quiet_NaN())}, "all: musicstop 0"},
      {misc::musicstop, {str("slow")}, "all: musicstop 0"},  // not a number: no fade, no error
      {misc::soundfade, {num(-1.0f), num(0.25f)}, "all: soundfade 0 250"},
      {misc::soundfade, {num(0.5f)}, "all: soundfade 0.5 0"},
      {misc::soundfade, {Value::make_int(1), Value::make_int(2)}, "all: soundfade 1 2000"},
      {misc::musicplay, {str("mus_victory")}, "all: music mus_victory"},
  };
  for (const Case& c : cases) {
    // The rows share the same two checks, so the expected text is what tells a failing row apart.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(function(c.handler, c.args), "ok");
    // Comparing the whole list also proves that a row queues exactly one text.
    EXPECT_EQ(sent(), std::vector<std::string>{c.text});
  }
  // Unlike the fade of musicstop, the volume of soundfade must be a number, and a string there is
  // an error.
  EXPECT_EQ(function(misc::soundfade, {str("loud")}), "type string is not a float");
}

TEST_F(SoundFixture, TheAmbientIsRememberedUntilStopped) {
  EXPECT_EQ(function(misc::ambientplay, {str("amb_wind")}), "ok");
  // The remembered text is the command without its audience, the "all: " that the queued form
  // carries.
  EXPECT_EQ(run.server().level.ambient_track, "ambient 0 amb_wind");
  EXPECT_EQ(function(misc::ambientplay, {str("amb_rain"), num(2)}), "ok");
  EXPECT_EQ(run.server().level.ambient_track, "ambient 2000 amb_rain");
  EXPECT_EQ(function(misc::ambientstop, {num(0.5f)}), "ok");
  // The track is forgotten by the call itself, although the clients are told to fade it out over
  // 500 milliseconds.
  EXPECT_FALSE(run.server().level.ambient_track);
  EXPECT_EQ(sent(), (std::vector<std::string>{"all: ambient 0 amb_wind", "all: ambient 2000 amb_rain",
                                              "all: ambientstop 500"}));
}

TEST_F(SoundFixture, EntitySoundsCarryTheirSource) {
  const std::uint16_t crate = place_entity(run.fixture, {12.3f, 0, -3});
  // Entity 0 is the fixture's first player, so the text carries the origin 100, -20.5, 8 with one
  // decimal each.
  EXPECT_EQ(method(misc::playsound, 0, {str("weap_fire")}), "ok");
  // The master variant has the same layout as playsound but is sent as msnd.
  EXPECT_EQ(method(misc::playsoundasmaster, crate, {str("explode")}), "ok");
  // A freed slot reads as the origin.
  EXPECT_EQ(method(misc::playsound, 900, {str("far")}), "ok");
  EXPECT_EQ(sent(), (std::vector<std::string>{"all: snd 0 100.0 -20.5 8.0 weap_fire",
                                              fmt::format("all: msnd {} 12.3 0.0 -3.0 explode", crate),
                                              "all: snd 900 0.0 0.0 0.0 far"}));
}

TEST_F(SoundFixture, TeamAndPlayerAudiences) {
  const std::uint16_t crate = place_entity(run.fixture, {});
  // The audience comes from the team argument and not from self: player 1 is allies, yet the text
  // goes to team 1, the axis. The name matches in any case.
  EXPECT_EQ(method(misc::playsoundtoteam, 1, {str("x"), str("Axis")}), "ok");
  // A third argument names a player to leave out, which turns the audience into "team 2 but client
  // 1".
  EXPECT_EQ(method(misc::playsoundtoteam, 1, {str("x"), str("allies"), game::entity_value(run.vm(), 1)}), "ok");
  EXPECT_EQ(method(misc::playsoundtoteam, 1, {str("x"), str("spectator")}),
            "Illegal team string 'spectator'. Must be allies, or axis.");
  // The error quotes the team in lower case, whatever the script wrote.
  EXPECT_EQ(method(misc::playsoundtoteam, 1, {str("x"), str("SPECTATOR")}),
            "Illegal team string 'spectator'. Must be allies, or axis.");
  EXPECT_EQ(method(misc::playsoundtoteam, 1, {str("x"), str("axis"), game::entity_value(run.vm(), crate)}),
            fmt::format("entity {} is not a player", crate));
  // The team is read before the alias, the player after the team.
  EXPECT_EQ(method(misc::playsoundtoteam, 1, {Value::make_int(1), str("axis")}), "type int is not a string");
  // Without a second argument self is the listener, so it has to be a player.
  EXPECT_EQ(method(misc::playsoundtoplayer, crate, {str("x")}), fmt::format("entity {} is not a player", crate));
  EXPECT_EQ(method(misc::playsoundtoplayer, 2, {str("ping")}), "ok");
  // With a second argument that player listens and self is just the source, so a model can be
  // self.
  EXPECT_EQ(method(misc::playsoundtoplayer, crate, {str("ping"), game::entity_value(run.vm(), 1)}), "ok");
  // Four texts for the four calls that succeeded; the refused ones queued nothing.
  EXPECT_EQ(sent(), (std::vector<std::string>{"team 1: snd 1 0.0 0.0 0.0 x", "team 2 but client 1: snd 1 0.0 0.0 0.0 x",
                                              "client 2: snd 2 0.0 0.0 0.0 ping",
                                              fmt::format("client 1: snd {} 0.0 0.0 0.0 ping", crate)}));
}

TEST_F(SoundFixture, LoopSoundsAreAFieldNotACommand) {
  const std::uint16_t crate = place_entity(run.fixture, {});
  EXPECT_EQ(method(misc::playloopsound, crate, {str("hum")}), "ok");
  // Aliases are matched without regard to case, so "HUM" shares index 1 with "hum".
  EXPECT_EQ(method(misc::playloopsound, 0, {str("HUM")}), "ok");
  const GameEntity& entity = run.server().level.entities[crate];
  EXPECT_EQ(entity.loop_sound, 1);
  EXPECT_EQ(run.server().level.entities[0].loop_sound, 1);
  // Index 1 is published in config string 1343, in the spelling that was registered first.
  EXPECT_EQ(netsv::config_string(run.server(), 1343), "hum");
  EXPECT_EQ(method(misc::stoploopsound, crate, {}), "ok");
  EXPECT_EQ(entity.loop_sound, 0);
  EXPECT_EQ(method(misc::stoploopsound, 901, {}), "ok");  // a free slot never fails
  EXPECT_TRUE(sent().empty());
  // "hum" keeps index 1 even after it was stopped, so the 254 names s1 to s254 fill the table up
  // to 255 and the next new name is refused.
  for (int i = 1; i < 255; ++i) ASSERT_EQ(method(misc::playloopsound, crate, {str(fmt::format("s{}", i))}), "ok");
  EXPECT_EQ(method(misc::playloopsound, crate, {str("one too many")}), "too many sound aliases (max 255)");
}

TEST_F(SoundFixture, PlayerSoundMethods) {
  const std::uint16_t crate = place_entity(run.fixture, {});
  EXPECT_EQ(method(misc::playlocalsound, crate, {str("beep")}), "ok");  // nothing on a model
  // Stopping a local sound on a model is an error, while playing one there is accepted and does
  // nothing.
  EXPECT_EQ(method(misc::stoplocalsound, crate, {str("beep")}), fmt::format("entity {} is not a player", crate));
  EXPECT_EQ(method(misc::playlocalsound, 0, {str("beep")}), "ok");
  EXPECT_EQ(method(misc::stoplocalsound, 0, {str("beep")}), "ok");
  // The third argument is 1 in each of the three reverb calls, yet the value after the room name
  // is 1 when the fourth is 2, and 0.5 when the fourth is missing or NaN. The fifth is a fade in
  // seconds: 0.5 gives 500, and -1 gives 0.
  EXPECT_EQ(method(misc::setreverb, 0, {str("SND_ENVEFFECTSPRIO_LEVEL"), str("hangar"), num(1), num(2), num(0.5f)}), "ok");
  EXPECT_EQ(method(misc::setreverb, 0, {str("snd_enveffectsprio_shellshock"), str("room"), num(1)}), "ok");
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(method(misc::setreverb, 0, {str("snd_enveffectsprio_level"), str("room"), num(1), num(nan), num(-1)}), "ok");
  EXPECT_EQ(method(misc::deactivatereverb, 0, {str("snd_enveffectsprio_level"), num(1)}), "ok");
  // Channel volume priorities are numbered apart from the reverb ones: shellshock is 3 here but 2
  // for reverb.
  EXPECT_EQ(method(misc::setchannelvolumes, 0, {str("snd_channelvolprio_pain"), str("frag"), num(0.25f)}), "ok");
  EXPECT_EQ(method(misc::deactivatechannelvolumes, 0, {str("snd_channelvolprio_shellshock")}), "ok");
  EXPECT_EQ(sent(), (std::vector<std::string>{"client 0: lsnd beep", "client 0: stoplsnd beep",
                                              "client 0: reverb 1 hangar 1 500", "client 0: reverb 2 room 0.5 0",
                                              "client 0: reverb 1 room 0.5 0",
                                              "client 0: reverboff 1 1000", "client 0: chanvol 2 frag 250",
                                              "client 0: chanvoloff 3 0"}));
  // The self first, then the priority, then the rest.
  EXPECT_EQ(method(misc::setreverb, crate, {str("bad")}), fmt::format("entity {} is not a player", crate));
  EXPECT_EQ(method(misc::setreverb, 0, {str("bad"), Value::make_int(1)}),
            "priority must be 'snd_enveffectsprio_level' or 'snd_enveffectsprio_shellshock'");
  // A reverb priority is not accepted for channel volumes, even though it is a valid name
  // elsewhere.
  EXPECT_EQ(method(misc::setchannelvolumes, 0, {str("snd_enveffectsprio_level"), str("x")}),
            "priority must be 'snd_channelvolprio_holdbreath', 'snd_channelvolprio_pain', or "
            "'snd_channelvolprio_shellshock'");
  EXPECT_EQ(method(misc::setreverb, 0, {str("snd_enveffectsprio_level"), Value::make_int(1)}),
            "type int is not a string");
}

}  // namespace
}  // namespace server::script
