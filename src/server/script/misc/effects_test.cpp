// The effect builtins called as the VM calls them: registration before and after the first wait, the
// one-shot and on-tag events with their config strings, effect entities with their triggers and periods,
// and the screen shake and grenade explosion events (texts byte for byte).
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "server/game/testing/players.h"
#include "server/game/testing/scene.h"
#include "server/core/ui.h"
#include "server/script/misc/misc.h"
#include "server/script/testing/script_runner.h"
#include "server/game/tempev/testing/recorder.h"
#include "testkit/content/registry_filler.h"
#include "testkit/weapon/weapon_records.h"

namespace server::script {
namespace {

using game::testing::place_player;
using gsc::Value;
using testing::integer;
using testing::num;
using testing::ScriptRunner;
using testing::str;
using testing::vec;

// Each of the three models gets its own tag set in the fixture, and the tag cases rely on it:
// tag_flash exists only on the gun, tag_pod_flash only on the pod, and the shell has just
// tag_origin.
constexpr std::string_view kGunModel = "weapon_rifle_world";
constexpr std::string_view kPodModel = "vehicle_gun_pod";
constexpr std::string_view kShellModel = "vehicle_shell";
constexpr std::string_view kGrenadeFx = "explosions/grenade";
// Only the start of the message: the cases append the effect name, or the words for an id with no
// loaded effect, and the closing bracket.
constexpr std::string_view kLoopLimit = "playLoopedFx called with repeat < 0.001 seconds (effect = ";

// Calls the handlers directly with hand-built arguments, so the script behind the runner is just
// an empty main. Every test gets a fresh runner, and with it an empty effect table and fresh
// config strings, which is why the tests can expect exact ids and slot numbers.
struct EffectBuiltins : ::testing::Test {
  EffectBuiltins() : run("main() {}") {
    testkit::RegistryFiller(run.registry, content::zone_tag::kCommon)
        .model(kGunModel, std::vector<std::string>{"tag_origin", "tag_flash", "tag_barrel"})
        .model(kPodModel, std::vector<std::string>{"tag_origin", "tag_pod_flash"})
        .model(kShellModel, std::vector<std::string>{"tag_origin"})
        .effect(kGrenadeFx);
    // A level time other than zero separates a start time taken from the clock (7000 plus the
    // delay) from an fx_time that was never set and reads 0.
    level().level_time = 7000;
  }
  LevelState& level() { return run.server().level; }
  // Gives the raw result, for the builtins whose returned entity the test needs; text() below is
  // for comparing outcomes.
  gsc::HostResult call(FunctionHandler handler, std::vector<Value> args) {
    return handler(*run.host, run.vm(), {"function", args});
  }
  // "ok", the int it gave, or the error text.
  std::string text(FunctionHandler handler, std::vector<Value> args) {
    // Any value that is not an int reads as "ok", an entity included, so a case expecting "ok"
    // proves success but not what was returned.
    const auto result = call(handler, std::move(args));
    if (!result) return result.error();
    return result->kind() == gsc::ValueKind::Int ? std::to_string(result->as_int()) : "ok";
  }
  // A wrong result is recorded as a failure but does not stop the test: the caller goes on with
  // entity 0, so later expectations may fail as a consequence of the first.
  std::uint16_t entity_of(const gsc::HostResult& result) {
    EXPECT_TRUE(result && result->kind() == gsc::ValueKind::Object);
    return result && result->kind() == gsc::ValueKind::Object ? result->object().number : 0;
  }
  Value entity(std::uint16_t n) { return game::entity_value(run.vm(), n); }
  // Writes the model name straight into the entity, with no script call and thus no events or
  // config strings from it. An empty name gives an entity that counts as having no model.
  std::uint16_t model_entity(std::string_view model) {
    const std::uint16_t n = game::testing::place_entity(run.fixture, {0, 0, 0});
    level().entities[n].model = std::string(model);
    return n;
  }
  // The first effect registered while the start callbacks run.
  void load_grenade_fx() {
    // A new name is only accepted while precache_open is set. It is cleared again afterwards so
    // that the tests play effects in the state a running level has. The effect must be the first
    // one registered, since the tests use it as id 1; a failed ASSERT here leaves only this
    // helper, not the calling test.
    level().precache_open = 1;
    ASSERT_EQ(text(misc::loadfx, {str(kGrenadeFx)}), "1");
    level().precache_open = 0;
  }
  ScriptRunner run;
};

// The rows share one effect table and run in order, so the expected ids depend on the rows before
// them: the grenade takes id 1 and the smoke effect id 2. Moving or removing a registering row
// changes the numbers and the config strings checked below.
TEST_F(EffectBuiltins, LoadfxBeforeAndAfterTheFirstWait) {
  struct Case {
    bool open;
    Value name;
    std::string text;
  };
  // The refusal of an empty name once registration has closed. Unlike the "not precached" text it
  // names no effect and ends in a line break.
  const std::string long_text =
      "loadFx must be called before any wait statements in the level script, or on an already loaded effect\n";
  // Names match without regard to case, so "EXPLOSIONS/GRENADE" finds id 1 again. The folder check
  // looks for "fx/" with its slash and applies whether registration is open or closed; a bare "fx"
  // passes it and fails only as an unknown effect. An empty name gives 0 while open and an error
  // afterwards.
  const Case cases[] = {
      {true, str("fx/explosions/grenade"), "effect name should start after the 'fx' folder."},
      {true, str(kGrenadeFx), "1"},
      {true, str("EXPLOSIONS/GRENADE"), "1"},
      {true, str(""), "0"},
      {true, str("smoke/not_in_zones"), "2"},  // registered all the same
      {true, integer(1), "type int is not a string"},
      {false, str("Explosions/Grenade"), "1"},
      {false, str("fx/"), "effect name should start after the 'fx' folder."},
      {false, str("fx"), "effect \"fx\" not precached"},
      {false, str("explosions/new"), "effect \"explosions/new\" not precached"},
      {false, str(""), long_text},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    level().precache_open = c.open ? 1 : 0;
    EXPECT_EQ(text(misc::loadfx, {c.name}), c.text);
  }
  // Effect n is published at 1598 + n, so id 1 sits at 1599 and id 2 at 1600. The text keeps the
  // spelling of the first registration; the later upper-case call did not overwrite it.
  EXPECT_EQ(netsv::config_string(run.server(), 1599), kGrenadeFx);
  EXPECT_EQ(netsv::config_string(run.server(), 1600), "smoke/not_in_zones");
  EXPECT_EQ(netsv::config_string(run.server(), 1601), "") << "a refused name registers nothing";

  level().precache_open = 1;
  // Ids 1 and 2 are taken by the rows above, so these 97 names fill the table exactly to 99. Each
  // call must give its own number, which also shows that ids are handed out without gaps.
  for (int n = 3; n <= 99; ++n) ASSERT_EQ(text(misc::loadfx, {str(fmt::format("misc/fx_{}", n))}), std::to_string(n));
  EXPECT_EQ(text(misc::loadfx, {str("misc/one_too_many")}), "too many effects (max 99)");
  EXPECT_EQ(text(misc::loadfx, {str("MISC/FX_99")}), "99") << "a known name is found in a full table";
}

// Covers both what the event carries and what is refused. The grenade effect is loaded first so
// that it has id 1 and its name can appear in the error texts.
TEST_F(EffectBuiltins, PlayfxQueuesTheEventWithItsOrientation) {
  load_grenade_fx();
  struct Case {
    std::vector<Value> args;
    std::string text;
    Vec3 angles;
  };
  // Without a direction the effect gets pitch 270. A forward vector need not be of unit length: (0
  // 5 0) gives a plain yaw of 90. Two to four arguments are accepted. A zero forward vector is an
  // error that names the effect, or says it is not loaded when the id, here 40, has no registered
  // name.
  const Case cases[] = {
      {{integer(1), vec(1, 2, 3)}, "ok", {270, 0, 0}},
      {{integer(1), vec(1, 2, 3), vec(0, 5, 0)}, "ok", {0, 90, 0}},
      {{integer(1), vec(1, 2, 3), vec(1, 0, 0), vec(0, 0, 1)}, "ok", {0, 0, 0}},
      {{integer(1)}, "Incorrect number of parameters", {}},
      {{integer(1), vec(1, 2, 3), vec(1, 0, 0), vec(0, 0, 1), vec(0, 0, 1)}, "Incorrect number of parameters", {}},
      {{integer(1), vec(1, 2, 3), vec(0, 0, 0)}, "playFx called with (0 0 0) forward direction (effect = explosions/grenade)", {}},
      {{integer(40), vec(1, 2, 3), vec(0, 0, 0)}, "playFx called with (0 0 0) forward direction (effect = not successfully loaded)", {}},
      {{str("1"), vec(1, 2, 3)}, "type string is not an int", {}},
  };
  tempev::testing::Recorder events(level().temp_events);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The mark makes states() give just the events raised since then, so each row is judged on its
    // own call.
    events.mark();
    EXPECT_EQ(text(misc::playfx, c.args), c.text);
    const auto raised = events.states();
    // Exactly one event on success and none on failure: a refused call must not leave a
    // half-filled event queued. The loop goes on to the next row after a refusal, as there is no
    // event to inspect.
    ASSERT_EQ(raised.size(), c.text == "ok" ? 1u : 0u);
    if (raised.empty()) continue;
    EXPECT_EQ(raised[0].event, 131);
    EXPECT_EQ(raised[0].model, 1) << "the effect id";
    EXPECT_EQ((Vec3{raised[0].origin[0], raised[0].origin[1], raised[0].origin[2]}), (Vec3{1, 2, 3}));
    // The angles are computed from the direction vectors, so they are compared with a tolerance,
    // while the origin above must match exactly.
    for (int axis = 0; axis < 3; ++axis) EXPECT_NEAR(raised[0].angles[axis], c.angles[axis], 0.01f);
  }
  events.mark();
  ASSERT_EQ(text(misc::playfx, {integer(5000), vec(0, 0, 0)}), "ok") << "the id is not checked";
  // An id that is too large is held at 1023, not cut to its low ten bits, which would give 904 for
  // 5000.
  EXPECT_EQ(events.states().at(0).model, 1023);
}

// The first half proves that refused calls change nothing, the second that accepted ones reuse
// config strings. Both run on the same entities, so the slot numbers expected later also depend on
// the refusals having claimed no slot.
TEST_F(EffectBuiltins, PlayfxontagSharesOneConfigStringPerEffectAndTag) {
  const std::uint16_t gun = model_entity(kGunModel);
  const std::uint16_t other_gun = model_entity(kGunModel);
  const std::uint16_t bare = model_entity("");
  const std::uint16_t podded = model_entity(kShellModel);
  // The shell itself has no tag_pod_flash, so playing on that tag can only succeed if attached
  // models are searched too.
  level().entities[podded].attachments.push_back({.model = std::string(kPodModel), .tag = ""});
  // Throws away the changes made while setting up, so that the checks below see only what the
  // calls themselves changed.
  netsv::take_changed_config_strings(run.server());
  struct Case {
    std::vector<Value> args;
    std::string text;
  };
  // Valid ids run from 1 to 99, and only the range counts: id 7 is played successfully further
  // down though no effect was loaded. The tag is lowered before it is looked up, which is why the
  // error for TAG_ROTOR quotes 'tag_rotor'. A double quote in a tag is refused outright.
  const Case cases[] = {
      {{integer(0), entity(gun), str("tag_flash")}, "effect id 0 is invalid\n"},
      {{integer(100), entity(gun), str("tag_flash")}, "effect id 100 is invalid\n"},
      {{integer(-3), entity(gun), str("tag_flash")}, "effect id -3 is invalid\n"},
      {{integer(7), entity(gun)}, "Incorrect number of parameters"},
      {{integer(7), entity(900), str("tag_flash")}, "entity does not exist"},
      {{integer(7), entity(bare), str("tag_flash")}, "cannot play fx on entity with no model"},
      {{integer(7), entity(gun), str("tag_\"flash")}, "cannot use \" characters in tag names\n"},
      {{integer(7), entity(gun), str("TAG_ROTOR")}, "tag 'tag_rotor' does not exist on entity with model 'weapon_rifle_world'"},
      {{integer(7), entity(gun), integer(2)}, "type int is not a string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(text(misc::playfxontag, c.args), c.text);
  }
  EXPECT_TRUE(run.changed_config_strings().empty()) << "a failure leaves nothing behind";
  // A refused call must not advance the event sequence either, or the entity would announce an
  // event that was never filled in.
  EXPECT_EQ(level().entities[gun].event_sequence, 0);

  struct Play {
    std::int32_t id;
    std::uint16_t entity;
    std::string_view tag;
    std::uint8_t slot;
  };
  // A slot stands for the pair of effect and tag, not for the entity. The text is the id in two
  // digits followed by the lowered tag, so "TAG_FLASH" and "tag_flash" with id 7 both become
  // "07tag_flash" and share slot 1, while the same tag with id 1 becomes "01tag_flash" and needs
  // slot 3.
  const Play plays[] = {
      {7, gun, "TAG_FLASH", 1},
      {7, other_gun, "tag_flash", 1},  // the same text: the same slot
      {99, gun, "tag_barrel", 2},
      {1, gun, "tag_flash", 3},
      {7, podded, "tag_pod_flash", 4},  // found on an attached model
  };
  for (const Play& p : plays) {
    SCOPED_TRACE(p.tag);
    ASSERT_EQ(text(misc::playfxontag, {integer(p.id), entity(p.entity), str(p.tag)}), "ok");
    const GameEntity& e = level().entities[p.entity];
    // On an entity that is not a player the newest event is always at index 0, so the same index
    // serves for every play.
    EXPECT_EQ(e.events[0], 146);
    EXPECT_EQ(e.event_parms[0], p.slot);
  }
  // Slot n is config string 2379 + n. Five plays give four changes, because the second one found
  // its text already in slot 1 and wrote nothing.
  EXPECT_EQ(run.changed_config_strings(),
            (std::vector<std::string>{"2380 07tag_flash", "2381 99tag_barrel", "2382 01tag_flash", "2383 07tag_pod_flash"}));
  const GameEntity& e = level().entities[gun];
  // Three of the five plays were on this gun, with slots 1, 2 and 3; the plays on the other gun
  // and on the shell do not show up here.
  EXPECT_EQ(e.event_sequence, 3);
  EXPECT_EQ(e.event_parms, (std::array<std::uint8_t, 4>{3, 2, 1, 0})) << "newest first";
}

// A player's events go to the player state instead of the entity, and there they are placed by
// sequence number and not moved along. The second half fills the tag slots to their limit.
TEST_F(EffectBuiltins, PlayfxontagOnAPlayerUsesItsEventRingAndRunsOutAt255Tags) {
  place_player(run.fixture, 0, {});
  // The tag is looked up on the entity's model, so the player needs one that has tag_flash.
  level().entities[0].model = std::string(kGunModel);
  sim::state::PlayerState& ps = level().clients[0].ps;
  // Starting at 6 makes the placement visible: in a ring of four, sequence 6 lands at index 6 mod
  // 4 = 2, and the sequence then reads 7.
  ps.event_sequence = 6;
  ASSERT_EQ(text(misc::playfxontag, {integer(9), entity(0), str("tag_flash")}), "ok");
  EXPECT_EQ(ps.event_sequence, 7);
  EXPECT_EQ(ps.events[2], 146);
  EXPECT_EQ(ps.event_parms[2], 1);
  EXPECT_EQ(level().entities[0].event_sequence, 0);

  // Slot 1 already holds "09tag_flash" from the call above, so filling slots 2 to 255 (config
  // strings 2381 to 2634) leaves none free. Writing them directly avoids 254 plays.
  for (std::uint16_t i = 2; i <= 255; ++i) netsv::set_config_string(run.server(), static_cast<std::uint16_t>(2379 + i), fmt::format("taken{}", i));
  EXPECT_EQ(text(misc::playfxontag, {integer(9), entity(0), str("tag_flash")}), "ok") << "its own slot is still there";
  EXPECT_EQ(text(misc::playfxontag, {integer(9), entity(0), str("tag_barrel")}), "too many effect tags (max 255)");
  // Of the three calls two succeeded, taking the sequence from 6 to 8; the one that found no free
  // slot raised no event.
  EXPECT_EQ(ps.event_sequence, 8);
}

// Follows one effect entity from its creation through its triggers, then the looping kind, then
// the refusals. The entities made early are used again later: the last part needs both the
// triggered effect and the loop.
TEST_F(EffectBuiltins, SpawnedEffectsTriggerAndLoop) {
  load_grenade_fx();
  const std::uint16_t fx = entity_of(call(misc::spawnfx, {integer(1), vec(1, 2, 3), vec(0, 1, 0)}));
  {
    const GameEntity& e = level().entities[fx];
    EXPECT_EQ(e.classname, "fx");
    EXPECT_EQ(e.kind, EntityKind::General);
    EXPECT_EQ(e.fx_mode, 0);
    EXPECT_EQ(e.fx_id, 1);
    // Time and count are still 0 after the spawn: creating the entity does not start the effect, a
    // trigger has to.
    EXPECT_EQ(e.fx_time, 0);
    EXPECT_EQ(e.fx_trigger_count, 0);
    EXPECT_EQ(e.origin, (Vec3{1, 2, 3}));
    EXPECT_NEAR(e.angles[1], 90.0f, 1e-4f);
    EXPECT_FALSE(run.testing_game().linked.contains(fx)) << "effect entities stay out of the world";
  }
  // Ids outside the range are held at its ends, so 4000 becomes 1023 and -4 becomes 0, and the
  // entity is spawned either way.
  EXPECT_EQ(level().entities[entity_of(call(misc::spawnfx, {integer(4000), vec(0, 0, 0)}))].fx_id, 1023);
  EXPECT_EQ(level().entities[entity_of(call(misc::spawnfx, {integer(-4), vec(0, 0, 0)}))].fx_id, 0);
  EXPECT_EQ(level().entities[entity_of(call(misc::spawnfx, {integer(1), vec(0, 0, 0)}))].angles, (Vec3{270, 0, 0}));
  EXPECT_EQ(text(misc::spawnfx, {integer(1)}), "Incorrect number of parameters");
  EXPECT_EQ(text(misc::spawnfx, {integer(1), vec(0, 0, 0), vec(0, 0, 0)}),
            "spawnFx called with (0 0 0) forward direction (effect = explosions/grenade)");

  // Triggers: the delay in whole milliseconds, at least 0 and at most 4194304.
  struct Trigger {
    std::vector<Value> delay;
    std::int32_t starts;
  };
  // The delay is given in seconds and added to the level time of 7000: 2.5 becomes 2500 ms and a
  // start at 9500. A delay of 0.0004 is 0.4 ms and rounds to 0, a negative one is raised to 0, and
  // the empty list stands for a call without the optional argument.
  const Trigger triggers[] = {
      {{}, 7000}, {{num(-3)}, 7000}, {{num(2.5f)}, 9500}, {{num(0.0004f)}, 7000}, {{num(1e9f)}, 7000 + 4194304},
  };
  std::uint8_t count = 0;
  for (const Trigger& t : triggers) {
    SCOPED_TRACE(t.starts);
    std::vector<Value> args{entity(fx)};
    args.insert(args.end(), t.delay.begin(), t.delay.end());
    ASSERT_EQ(text(misc::triggerfx, args), "ok");
    EXPECT_EQ(level().entities[fx].fx_time, t.starts);
    // The count has to move with every trigger, even when the start time comes out the same as
    // before, as it does for several of these rows.
    EXPECT_EQ(level().entities[fx].fx_trigger_count, ++count);
  }
  while (level().entities[fx].fx_trigger_count != 255) ASSERT_EQ(text(misc::triggerfx, {entity(fx)}), "ok");
  // One more trigger from 255. Skipping 0 keeps that value for effects that have not been
  // triggered, as checked after the spawn above.
  ASSERT_EQ(text(misc::triggerfx, {entity(fx)}), "ok");
  EXPECT_EQ(level().entities[fx].fx_trigger_count, 1) << "255 wraps to 1, never 0";

  // Looping effects: the period capped, the repeat checked after the other arguments.
  const std::uint16_t loop =
      entity_of(call(misc::playloopedfx, {integer(1), num(10000), vec(4, 5, 6), num(900), vec(1, 0, 0)}));
  {
    // The arguments are the effect, the period in seconds, the position, the cull distance and the
    // forward direction. A loop has mode 1 where the triggered kind has mode 0, and that mode is
    // what the checks below tell apart.
    const GameEntity& e = level().entities[loop];
    EXPECT_EQ(e.fx_mode, 1);
    // 10000 seconds would be 10000000 ms; the period is capped at 2097151.
    EXPECT_EQ(e.fx_time, 2097151);
    EXPECT_EQ(e.fx_cull_distance, 900.0f);
    EXPECT_EQ(e.origin, (Vec3{4, 5, 6}));
    EXPECT_EQ(e.angles, (Vec3{0, 0, 0}));
    EXPECT_FALSE(run.testing_game().linked.contains(loop));
  }
  // 0.0015 seconds is 1.5 ms and is rounded to 2, where cutting it off would give 1. Without the
  // optional arguments the cull distance is 0 and the pitch 270, as for a spawned effect.
  const GameEntity& short_loop = level().entities[entity_of(call(misc::playloopedfx, {integer(1), num(0.0015f), vec(0, 0, 0)}))];
  EXPECT_EQ(short_loop.fx_time, 2);
  EXPECT_EQ(short_loop.fx_cull_distance, 0.0f);
  EXPECT_EQ(short_loop.angles, (Vec3{270, 0, 0}));

  struct Refusal {
    FunctionHandler handler;
    std::vector<Value> args;
    std::string text;
  };
  const std::uint16_t plain = model_entity(kGunModel);
  // A period of 0.4 ms rounds to 0 and is refused. The third row has two faults, a zero direction
  // and a negative period, and must report the direction. A looping effect, an ordinary model
  // entity and the unused number 900 all get the same answer from triggerfx, which takes only
  // entities made by spawnfx.
  const Refusal refusals[] = {
      {misc::playloopedfx, {integer(1), num(0.0004f), vec(0, 0, 0)}, std::string(kLoopLimit) + "explosions/grenade)"},
      {misc::playloopedfx, {integer(50), num(0), vec(0, 0, 0)}, std::string(kLoopLimit) + "not successfully loaded)"},
      {misc::playloopedfx, {integer(1), num(-1), vec(0, 0, 0), num(5), vec(0, 0, 0)},
       "playLoopedFx called with (0 0 0) forward direction (effect = explosions/grenade)"},  // before the repeat
      {misc::playloopedfx, {integer(1), num(1)}, "Incorrect number of parameters"},
      {misc::playloopedfx, {integer(1), num(1), vec(0, 0, 0), num(1), vec(1, 0, 0), vec(0, 0, 1), num(0)},
       "Incorrect number of parameters"},
      {misc::triggerfx, {entity(loop)}, "entity wasn't created with 'newFx'"},
      {misc::triggerfx, {entity(plain)}, "entity wasn't created with 'newFx'"},
      {misc::triggerfx, {entity(900)}, "entity wasn't created with 'newFx'"},
      {misc::triggerfx, {}, "Incorrect number of parameters"},
      {misc::triggerfx, {entity(fx), num(1), num(1)}, "Incorrect number of parameters"},
  };
  // Counted before and after the refusals: a looping call that fails must not leave a spawned
  // entity behind, as each leak would use up an entity slot.
  const std::size_t before = std::ranges::count_if(level().entities, [](const GameEntity& e) { return e.in_use(); });
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(text(r.handler, r.args), r.text);
  }
  EXPECT_EQ(std::ranges::count_if(level().entities, [](const GameEntity& e) { return e.in_use(); }), before);
  EXPECT_EQ(level().entities[loop].fx_trigger_count, 0);
}

// The order matters where several arguments are bad, since only the first fault is reported.
TEST_F(EffectBuiltins, EarthquakeChecksInOrder) {
  struct Case {
    std::vector<Value> args;
    std::string text;
  };
  const Value at = vec(10, 20, 30);
  // The second row has scale, duration and radius all at zero and reports the scale, so that is
  // checked first. A missing argument is counted from one in the error, so the radius is parameter
  // 4. A fifth argument is ignored.
  const Case cases[] = {
      {{num(0.3f), num(0.0004f), at, num(500)}, "duration must be greater than 0"},  // 0.4 ms rounds to 0
      {{num(0), num(0), at, num(0)}, "Scale must be greater than 0"},
      {{num(-1), num(2), at, num(500)}, "Scale must be greater than 0"},
      {{num(0.3f), num(2), at, num(0)}, "Radius must be greater than 0"},
      {{num(0.3f), num(2), at}, "parameter 4 does not exist"},
      {{num(0.3f), num(2), num(1), num(500)}, "type float is not a vector"},
      {{num(0.5f), num(2.5f), at, num(500), str("ignored")}, "ok"},
  };
  tempev::testing::Recorder events(level().temp_events);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    events.mark();
    EXPECT_EQ(text(misc::earthquake, c.args), c.text);
    EXPECT_EQ(events.states().size(), c.text == "ok" ? 1u : 0u);
  }
  // Reads the event of the last row, as the recorder was last marked there. The accepted case must
  // therefore stay at the end of the table.
  const net::EntityState shake = events.states().at(0);
  EXPECT_EQ(shake.event, 139);
  EXPECT_EQ((Vec3{shake.origin[0], shake.origin[1], shake.origin[2]}), (Vec3{10, 20, 30}));
  // The three numbers travel in the velocity field: the scale times 16 (0.5 gives 8), the duration
  // in milliseconds (2.5 s gives 2500), and the radius as given.
  EXPECT_EQ(shake.velocity[0], 8.0f) << "the scale in sixteenths";
  EXPECT_EQ(shake.velocity[1], 2500.0f);
  EXPECT_EQ(shake.velocity[2], 500.0f);
}

TEST_F(EffectBuiltins, GrenadeExplosionEffectTakesTheGroundsSurface) {
  // The room supplies a floor with a known surface for the ground search, which has nothing to hit
  // without an installed scene.
  game::testing::Scene scene = game::testing::box_room();
  scene.install(run.testing_game());
  run.testing_game().world = true;
  tempev::testing::Recorder events(level().temp_events);
  // Called before any weapon is registered, to show that the event is still sent with weapon 0.
  // From a height of 4 the floor is within reach, so the event carries its surface.
  ASSERT_EQ(text(misc::grenadeexplosioneffect, {vec(0, 0, 4)}), "ok");
  ASSERT_EQ(events.states().size(), 1u);
  const net::EntityState blast = events.states().at(0);
  EXPECT_EQ(blast.event, 129);
  EXPECT_EQ(blast.event_parm, game::testing::kConcrete);
  EXPECT_EQ(blast.weapon, 0) << "sent without the default weapon too";
  EXPECT_EQ((Vec3{blast.origin[0], blast.origin[1], blast.origin[2]}), (Vec3{0, 0, 5}));

  // With the default weapon registered the next event carries its index, 1. Height 200 is too far
  // above the floor, so the surface stays 0, yet the explosion is still sent.
  game::testing::use_weapons(run.fixture, {testkit::rifle("defaultweapon_mp")});
  events.mark();
  ASSERT_EQ(text(misc::grenadeexplosioneffect, {vec(0, 0, 200)}), "ok");
  EXPECT_EQ(events.states().at(0).event_parm, 0) << "no ground within 16 units";
  EXPECT_EQ(events.states().at(0).weapon, 1);

  EXPECT_EQ(text(misc::grenadeexplosioneffect, {num(1)}), "type float is not a vector");
  // The map name alone decides whether a map counts as loaded: the scene is still installed, but
  // the same call that worked above now fails and raises no event.
  run.server().map_name.reset();
  events.mark();
  EXPECT_EQ(text(misc::grenadeexplosioneffect, {vec(0, 0, 4)}), "no map is loaded");
  EXPECT_TRUE(events.states().empty());
}

}  // namespace
}  // namespace server::script
