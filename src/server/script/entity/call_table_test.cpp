// Every entity builtin of movers, links, attachments, queries and triggers called straight through its handler with
// no arguments, with an argument of the wrong kind, and on a HUD element: the thread dies with the reader's
// or the builtin's own text, and nothing else breaks.
#include <string>

#include <gtest/gtest.h>

#include "server/game/link/testing/mover_scene.h"
#include "server/script/entity/entity.h"

namespace server::script {
namespace {

using link::testing::MoverScene;

// Tables of entity builtins with the exact text each should give for bad calls, and one test that
// walks them. Methods are called three times: without arguments, with one string, and with the
// same string on a HUD element. Plain functions have no self and are called twice. The handlers
// are called directly, so the texts also pin the order in which a handler checks self, entity and
// arguments. All method rows share one entity, so what a row changes stays in place for the rows
// after it.
struct Method {
  std::string_view name;
  MethodHandler handler;
  std::string_view bare;   // with no arguments, on a live script model without a model
  std::string_view wrong;  // with one string argument
  // Rows with four values take this default, which fits handlers that check self first. A fifth
  // value marks a handler that fails on something else before it looks at the kind of self.
  std::string_view hud = "not an entity";  // the same on a HUD element
};

struct Function {
  std::string_view name;
  FunctionHandler handler;
  std::string_view bare;
  std::string_view wrong;
};

// Not an error text but what outcome() returns for success, so a row can expect success and
// failure in the same column.
constexpr std::string_view kOk = "ok";
// The message counts from one: reading argument index 0 of an empty call reports parameter 1.
constexpr std::string_view kMissing = "parameter 1 does not exist";
// The trailing newline is part of the error and of the comparison; the team and claim texts below
// have none.
constexpr std::string_view kNotUseTrigger =
    "The setHintString command only works on trigger_use or trigger_use_touch entities.\n";
constexpr std::string_view kNotLookAtTrigger = "The UseTriggerRequireLookAt command only works on trigger_use entities.\n";
constexpr std::string_view kNotTeamTrigger = "setteamfortrigger: trigger entity must be of type trigger_use or trigger_use_touch";
// This text and the releaser's are expected in all three calls, the HUD one included, so those two
// handlers report the client check before any other.
constexpr std::string_view kNotClaimer = "clientclaimtrigger: claimer must be a client.";
constexpr std::string_view kNotReleaser = "clientreleasetrigger: releaser must be a client.";
constexpr std::string_view kNotReleasable =
    "releaseclaimedtrigger: trigger entity must be of type trigger_use or trigger_use_touch";
// Enabling and disabling share this text, as both go through the same shape check before writing
// the flag.
constexpr std::string_view kNoBrushModel = "Currently only supported on entities with brush models";

// Equal texts in the bare and wrong columns mean the handler fails, or succeeds, before the
// argument matters. The arc setters stop at the missing turret data, cloneplayer stops at the
// player check before it reads the duration, and linkto reports a missing parent and a string
// parent alike. Different texts show an argument being read: startragdoll succeeds with none but
// refuses a string. The three indexed attachment getters read their index before they look at
// self, hence their fifth value.
const Method kMethods[] = {
    {"moveto", entity::moveto, kMissing, "type string is not a vector"},
    {"movex", entity::movex, kMissing, "type string is not a float"},
    {"movey", entity::movey, kMissing, "type string is not a float"},
    {"movez", entity::movez, kMissing, "type string is not a float"},
    {"movegravity", entity::movegravity, kMissing, "type string is not a vector"},
    {"rotateto", entity::rotateto, kMissing, "type string is not a vector"},
    {"rotatepitch", entity::rotatepitch, kMissing, "type string is not a float"},
    {"rotateyaw", entity::rotateyaw, kMissing, "type string is not a float"},
    {"rotateroll", entity::rotateroll, kMissing, "type string is not a float"},
    {"rotatevelocity", entity::rotatevelocity, kMissing, "type string is not a vector"},
    {"vibrate", entity::vibrate, "illegal call to vibrate()\n", "illegal call to vibrate()\n"},
    {"devaddpitch", entity::devaddpitch, "mover_add_rotate: expect exactly one parameter.", "type string is not a float"},
    {"devaddyaw", entity::devaddyaw, "mover_add_rotate: expect exactly one parameter.", "type string is not a float"},
    {"devaddroll", entity::devaddroll, "mover_add_rotate: expect exactly one parameter.", "type string is not a float"},
    {"linkto", entity::linkto, "not an entity", "not an entity"},
    {"unlink", entity::unlink, kOk, kOk},
    {"enablelinkto", entity::enablelinkto, "entity already has linkTo enabled", "entity already has linkTo enabled"},
    {"attach", entity::attach, kMissing, "failed to attach model 'x' to tag ''"},
    {"detach", entity::detach, kMissing, "failed to detach model 'x' from tag ''"},
    {"detachall", entity::detachall, kOk, kOk},
    {"getattachsize", entity::getattachsize, kOk, kOk},
    {"getattachmodelname", entity::getattachmodelname, kMissing, "type string is not an int", "type string is not an int"},
    {"getattachtagname", entity::getattachtagname, kMissing, "type string is not an int", "type string is not an int"},
    {"getattachignorecollision", entity::getattachignorecollision, kMissing, "type string is not an int", "type string is not an int"},
    {"hidepart", entity::hidepart, "entity has no model", "entity has no model"},
    {"showpart", entity::showpart, "entity has no model", "entity has no model"},
    {"showallparts", entity::showallparts, "entity has no model", "entity has no model"},
    {"gettagorigin", entity::gettagorigin, kMissing, "entity has no model defined (classname 'script_model')"},
    {"gettagangles", entity::gettagangles, kMissing, "entity has no model defined (classname 'script_model')"},
    {"istouching", entity::istouching, kMissing, "type string is not an entity"},
    {"localtoworldcoords", entity::localtoworldcoords, kMissing, "type string is not a vector"},
    {"physicslaunch", entity::physicslaunch, kOk, kOk},
    {"placespawnpoint", entity::placespawnpoint, kOk, kOk},
    {"getnormalhealth", entity::getnormalhealth, kOk, kOk},
    {"setnormalhealth", entity::setnormalhealth, kMissing, "type string is not a float"},
    {"useby", entity::useby, kMissing, "type string is not an entity"},
    {"sethintstring", entity::sethintstring, kNotUseTrigger, kNotUseTrigger},
    {"setcursorhint", entity::setcursorhint, kMissing, "x is not a valid hint type. See above for list of valid hint types\n"},
    {"usetriggerrequirelookat", entity::usetriggerrequirelookat, kNotLookAtTrigger, kNotLookAtTrigger},
    {"setteamfortrigger", entity::setteamfortrigger, kNotTeamTrigger, kNotTeamTrigger},
    {"clientclaimtrigger", entity::clientclaimtrigger, kNotClaimer, kNotClaimer, kNotClaimer},
    {"clientreleasetrigger", entity::clientreleasetrigger, kNotReleaser, kNotReleaser, kNotReleaser},
    {"releaseclaimedtrigger", entity::releaseclaimedtrigger, kNotReleasable, kNotReleasable},
    {"setleftarc", entity::setleftarc, "entity is not a turret", "entity is not a turret"},
    {"setrightarc", entity::setrightarc, "entity is not a turret", "entity is not a turret"},
    {"settoparc", entity::settoparc, "entity is not a turret", "entity is not a turret"},
    {"setbottomarc", entity::setbottomarc, "entity is not a turret", "entity is not a turret"},
    {"enableaimassist", entity::enableaimassist, kNoBrushModel, kNoBrushModel},
    {"disableaimassist", entity::disableaimassist, kNoBrushModel, kNoBrushModel},
    {"laseron", entity::laseron, kOk, kOk},
    {"laseroff", entity::laseroff, kOk, kOk},
    {"cloneplayer", entity::cloneplayer, "entity 72 is not a player", "entity 72 is not a player"},
    {"getcorpseanim", entity::getcorpseanim, "Only valid on player corpses", "Only valid on player corpses"},
    {"startragdoll", entity::startragdoll, kOk, "type string is not an int"},
    {"isragdoll", entity::isragdoll, kOk, kOk},
};

// getpartname reads its second argument, the index, before the model name, so one string still
// leaves parameter 2 missing. getnumparts reads the name at once and gets as far as the lookup,
// which fails for 'x'.
const Function kFunctions[] = {
    {"getnumparts", entity::getnumparts, kMissing, "model 'x' not found"},
    {"getpartname", entity::getpartname, "parameter 2 does not exist", "parameter 2 does not exist"},
    {"getentbynum", entity::getentbynum, kMissing, "type string is not an int"},
    {"getbrushmodelcenter", entity::getbrushmodelcenter, "not an entity", "not an entity"},
    {"combineangles", entity::combineangles, kMissing, "type string is not a vector"},
    {"getmovedelta", entity::getmovedelta, "parameter 3 does not exist", "type string is not an anim"},
    {"getangledelta", entity::getangledelta, "parameter 3 does not exist", "type string is not an anim"},
};

// Drops the returned value and keeps only whether the call succeeded, so a getter's result is not
// checked by this table.
std::string outcome(const gsc::HostResult& r) { return r ? std::string(kOk) : r.error(); }

TEST(EntityCallTable, MissingAndWrongArgumentsAndAHudSelf) {
  MoverScene s;
  const std::uint16_t crate = s.place({.origin = {1, 2, 3}});
  // The cloneplayer row spells out entity 72, so the number is asserted before the loop; with
  // another number that row would fail for a reason unrelated to the handler.
  ASSERT_EQ(crate, 72);
  const gsc::Value wrong[] = {testing::str("x")};
  // The trace adds the method's name to a failure, as the expectations are the same lines for each
  // row. They do not stop the loop, so one run reports all the rows that differ.
  for (const Method& m : kMethods) {
    SCOPED_TRACE(m.name);
    // The 0 after the entity number is its kind, an ordinary entity. The HUD call below keeps the
    // number and changes only the kind to 1, so a handler that ignored the kind would act on the
    // crate and be caught.
    EXPECT_EQ(outcome(m.handler(*s.run.host, s.run.vm(), crate, 0, BuiltinCall{m.name, {}})), m.bare);
    EXPECT_EQ(outcome(m.handler(*s.run.host, s.run.vm(), crate, 0, BuiltinCall{m.name, wrong})), m.wrong);
    // A HUD element is no entity, whatever the number; the indexed getters read their index first.
    EXPECT_EQ(outcome(m.handler(*s.run.host, s.run.vm(), crate, 1, BuiltinCall{m.name, wrong})), m.hud);
  }
  // These handlers take no self number or kind, so there is no HUD case to try.
  for (const Function& f : kFunctions) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(outcome(f.handler(*s.run.host, s.run.vm(), BuiltinCall{f.name, {}})), f.bare);
    EXPECT_EQ(outcome(f.handler(*s.run.host, s.run.vm(), BuiltinCall{f.name, wrong})), f.wrong);
  }
  // A valid integer gets past the argument check that stopped the HUD call in the table, so the
  // getter reaches its test of self and answers with its own text, not with "not an entity".
  const gsc::Value index[] = {testing::integer(0)};
  EXPECT_EQ(outcome(entity::getattachmodelname(*s.run.host, s.run.vm(), crate, 1, BuiltinCall{"", index})), "bad index");
  // None of the calls may have freed the shared entity, not even those that succeed, such as
  // physicslaunch or startragdoll.
  EXPECT_TRUE(s.entity(crate).in_use());
}

}  // namespace
}  // namespace server::script
