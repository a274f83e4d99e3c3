// Player view effects, scripted player damage and the radius damage builtins, called as the VM calls them.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "server/game/testing/players.h"
#include "server/script/funcs/funcs.h"
#include "server/script/testing/script_runner.h"

namespace server::script {
namespace {

using game::testing::place_entity;
using game::testing::place_player;
using gsc::Value;
using testing::ScriptRunner;

Value str(std::string_view s) { return gsc::value::new_string(s); }
Value num(float f) { return Value::make_float(f); }

struct ViewFixture : ::testing::Test {
  // The script waits for one damage notify on its entity and leaves the means of death and whether
  // the attacker was defined in level.heard, as in "MOD_CRUSH 0".
  ViewFixture()
      : run("watch() { self waittill(\"damage\", amount, attacker, dir, point, mod); "
            "level.heard = mod + \" \" + isdefined(attacker); }") {
    place_player(run.fixture, 0, {});
  }
  // The handler's error text, or "ok".
  std::string method(MethodHandler handler, std::vector<Value> args, std::uint16_t self = 0) {
    // Calls the handler directly, past the host's binding table, so the run of queued calls that
    // the host makes after a handler does not happen here. Kind 0 marks self as an entity.
    const auto result = handler(*run.host, run.vm(), self, 0, {"method", args});
    return result ? "ok" : result.error();
  }
  GameClient& client() { return run.server().level.clients[0]; }
  ScriptRunner run;
};

TEST_F(ViewFixture, ShellShockDurationAndItsCommand) {
  // A level time other than 0 shows that the end is absolute: 1000 + 60000 = 61000.
  run.server().level.level_time = 1000;
  EXPECT_EQ(method(funcs::shellshock, {str("frag"), num(60.0004f)}), "ok");
  EXPECT_EQ(client().shellshock_end, 61000);
  EXPECT_EQ(client().ps.move_flags & 0x10000u, 0x10000u);
  // 60000.6 milliseconds round to 60001, one past the limit, and the text shows that rounded
  // value.
  EXPECT_EQ(method(funcs::shellshock, {str("frag"), num(60.0006f)}), "duration 60.001 should be >= 0 and <= 60");
  EXPECT_EQ(method(funcs::shellshock, {str("frag"), num(-0.5f)}), "duration -0.5 should be >= 0 and <= 60");
  // An int is accepted where the handler reads a float.
  EXPECT_EQ(method(funcs::shellshock, {str("frag"), Value::make_int(61)}), "duration 61 should be >= 0 and <= 60");
  // The duration is valid, yet the empty name sets the end to 0 and clears the flag that the first
  // call set.
  EXPECT_EQ(method(funcs::shellshock, {str(""), Value::make_int(5)}), "ok");
  EXPECT_EQ(client().shellshock_end, 0);
  EXPECT_EQ(client().ps.move_flags & 0x10000u, 0u);
  EXPECT_EQ(method(funcs::stopshellshock, {}), "ok");
  // Three accepted calls give three commands, so the refused ones in between sent nothing. The
  // empty name still carries its 5000 milliseconds.
  EXPECT_EQ(run.queued_client_texts(), (std::vector<std::string>{"client 0: shellshock \"frag\" \"60000\"",
                                                                  "client 0: shellshock \"\" \"5000\"",
                                                                  "client 0: shellshock \"\" \"0\""}));
  // The crate is an entity in use, so it gets past that check and fails for not being a player.
  const std::uint16_t crate = place_entity(run.fixture, {});
  EXPECT_EQ(method(funcs::shellshock, {str("frag"), num(1)}, crate), fmt::format("entity {} is not a player", crate));
  // With kind 1 the target is refused before the empty argument list is looked at.
  const auto hud = funcs::shellshock(*run.host, run.vm(), 2048, 1, {"shellshock", {}});
  EXPECT_EQ(hud.error(), "not an entity");
}

TEST_F(ViewFixture, DepthOfFieldChecks) {
  struct Case {
    std::vector<float> v;
    std::string result;
    std::array<float, 6> stored;
  };
  // The second and third rows share a far range of 50 to 1000: it is refused against a near end of
  // 100 and accepted once the near range is off. In the fourth row a far blur of 0 turns the far
  // range off, so its overlap with the near range no longer matters. Rows with an error leave
  // stored empty, as it is not used.
  const Case cases[] = {
      {{0, 0, 0, 0, 4, 0}, "ok", {0, 0, 0, 0, 4, 0}},
      {{0, 100, 50, 1000, 6, 2},
       "parameter 3: far start must be >= near end, or far depth of field should be disabled with far start >= far "
       "end or far blur == 0",
       {}},
      {{0, 0, 50, 1000, 6, 2}, "ok", {0, 0, 50, 1000, 6, 2}},
      {{10, 100, 50, 1000, 6, 0}, "ok", {10, 100, 0, 0, 6, 0}},
      {{-1, 0, 0, 0, 4, 0}, "parameter 1: near start must be >= 0", {}},
      {{0, 0, 0, -1, 4, 0}, "parameter 4: far end must be >= 0", {}},
      {{0, 0, 0, 0, 3.9f, 0}, "parameter 5: near blur should be between 4 and 10", {}},
      {{0, 0, 0, 0, 5, 6}, "parameter 6: far blur should be >= 0 and <= near blur", {}},
      {{0, 0, 0, 0, 5}, "Incorrect number of parameters", {}},
  };
  for (const Case& c : cases) {
    // No row would store six sevens, so finding them afterwards proves that a refused call wrote
    // nothing.
    std::ranges::fill(client().ps.depth_of_field, 7.0f);
    std::vector<Value> args;
    for (const float f : c.v) args.push_back(num(f));
    EXPECT_EQ(method(funcs::setdepthoffield, args), c.result);
    const std::array<float, 6> expected = c.result == "ok" ? c.stored : std::array<float, 6>{7, 7, 7, 7, 7, 7};
    EXPECT_TRUE(std::ranges::equal(client().ps.depth_of_field, expected)) << c.result;
  }
  // Six values are given, so the count passes and the fifth fails on its type.
  EXPECT_EQ(method(funcs::setdepthoffield, {num(0), num(0), num(0), num(0), str("x"), num(0)}),
            "type string is not a float");

  // A start past the end is no error; it turns the effect off.
  EXPECT_EQ(method(funcs::setviewmodeldepthoffield, {num(10), num(5)}), "ok");
  EXPECT_EQ(client().ps.view_model_depth_of_field[0], 0.0f);
  EXPECT_EQ(client().ps.view_model_depth_of_field[1], 0.0f);
  EXPECT_EQ(method(funcs::setviewmodeldepthoffield, {num(5), num(-1)}), "parameter 2: end must be >= 0");
}

TEST_F(ViewFixture, ViewKickIsAPercentOfMaximumHealth) {
  client().ps.origin[0] = 10;
  struct Case {
    std::int32_t damage;
    std::string result;
    std::int32_t amount;
  };
  // At a maximum health of 100, -1 becomes (-100 + 50) / 100 = 0 and passes, while -2 becomes -1
  // and is refused. The largest int comes through unchanged, which a 32-bit product could not
  // manage.
  for (const Case& c : {Case{50, "ok", 50}, Case{-1, "ok", 0}, Case{-2, "viewkick: damage -2 < 0", 0},
                        Case{2147483647, "ok", 2147483647}}) {
    // Cleared for each row, so that the amount left by the row before cannot pass for this one's.
    client().damage_feedback_amount = 0;
    EXPECT_EQ(method(funcs::viewkick, {Value::make_int(c.damage), Value::make_vector(0, 0, 0)}), c.result);
    EXPECT_EQ(client().damage_feedback_amount, c.amount) << c.damage;
  }
  // The player stands at x = 10 and the point is the map's origin, so the offset between them is
  // (10, 0, 0).
  EXPECT_EQ(client().damage_origin, (Vec3{10, 0, 0}));
}

TEST_F(ViewFixture, FinishPlayerDamageReadsTenArguments) {
  // Nine arguments, with the time offset missing. The handler reads it last, after all the others
  // were accepted, and the health of 100 shows that no damage was done by then.
  std::vector<Value> args = {Value(), Value(), Value::make_int(30), Value::make_int(0), str("MOD_PISTOL_BULLET"),
                             str("none"), Value(), Value(), str("head")};
  EXPECT_EQ(method(funcs::finishplayerdamage, args), "parameter 10 does not exist");
  EXPECT_EQ(run.server().level.entities[0].health, 100);
  args[4] = str("MOD_NOPE");
  args.push_back(Value::make_int(0));
  EXPECT_EQ(method(funcs::finishplayerdamage, args), "Unknown means of death \"MOD_NOPE\"\n");
  args[4] = str("MOD_PISTOL_BULLET");
  EXPECT_EQ(method(funcs::finishplayerdamage, args), "ok");
  // 100 - 30 = 70: the hit location "head" does not scale the damage on this path.
  EXPECT_EQ(run.server().level.entities[0].health, 70);
}

TEST_F(ViewFixture, RadiusDamageDefaults) {
  // The two stand on opposite sides of the blast at equal distance, with enough health to be hit
  // by one row after another.
  const std::uint16_t crate = place_entity(run.fixture, {20, 0, 0}, 1000);
  const std::uint16_t barrel = place_entity(run.fixture, {-20, 0, 0}, 1000);
  // The extra values follow the four that every blast gets: first the attacker, then the means of
  // death. Names must match in case, so a lower-case one is heard as MOD_UNKNOWN, while a value
  // that is not a string counts as explosive.
  struct Case {
    std::vector<Value> extra;
    std::string heard;
  };
  // The world is the attacker; its slot is free here, so the scripts see undefined.
  const Case cases[] = {
      {{}, "MOD_EXPLOSIVE 0"},
      {{Value(), str("MOD_HEAD_SHOT")}, "MOD_HEAD_SHOT 0"},
      {{Value(), str("mod_head_shot")}, "MOD_UNKNOWN 0"},
      {{Value(), Value::make_int(3)}, "MOD_EXPLOSIVE 0"},
      {{Value(), str("MOD_CRUSH")}, "MOD_CRUSH 0"},
  };
  for (const Case& c : cases) {
    // The watcher hears one notify and ends, so each row starts a new one, and it must be waiting
    // before the blast goes off.
    run.call("watch", {}, gsc::vm::entity_object(run.vm(), crate, 0));
    std::vector<Value> args = {Value::make_vector(0, 0, 0), num(200), num(100), num(10)};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    ASSERT_TRUE(funcs::radiusdamage(*run.host, run.vm(), {"radiusdamage", args}));
    const auto heard = gsc::value::get_field(*run.vm().level, "heard");
    ASSERT_TRUE(heard);
    EXPECT_EQ(heard->text().view(), c.heard);
  }

  // Taken after the blasts above, so that only the next one is measured.
  const std::int32_t crate_health = run.server().level.entities[crate].health;
  const std::int32_t barrel_health = run.server().level.entities[barrel].health;
  const std::vector<Value> args = {Value::make_vector(0, 0, 0), num(200), num(100), num(10),
                                   game::entity_value(run.vm(), 0)};
  // Called on the crate, with player 0 as the attacker. The barrel must lose health, or the
  // crate's unchanged health would prove nothing.
  ASSERT_TRUE(funcs::radiusdamage_method(*run.host, run.vm(), crate, 0, {"radiusdamage", args}));
  EXPECT_EQ(run.server().level.entities[crate].health, crate_health) << "the method form spares its own entity";
  EXPECT_LT(run.server().level.entities[barrel].health, barrel_health);

  ASSERT_TRUE(funcs::setplayerignoreradiusdamage(*run.host, run.vm(), {"x", std::vector<Value>{Value::make_int(1)}}));
  EXPECT_EQ(run.server().level.players_ignore_radius_damage, 1);
  // Slot 900 holds no entity.
  EXPECT_EQ(method(funcs::setcandamage, {Value::make_int(1)}, 900), "not an entity");
}

}  // namespace
}  // namespace server::script
