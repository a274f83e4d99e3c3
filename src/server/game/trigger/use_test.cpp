/*
 * Tests the way from looking at something usable to using it, and the script methods that set
 * triggers up. A scene places triggers, items, turrets and players; hint_entity() runs the search,
 * which leaves its result in the client, and command() then feeds one set of buttons to
 * client_use. The tests search before they press, so a press has a stored hint to act on. Script
 * threads watch entities, and heard() gives what they noted since the last look, so an empty
 * answer means that nothing new was notified.
 */
#include "server/game/trigger/use.h"

#include <string>

#include <gtest/gtest.h>

#include "server/core/cvar.h"
#include "server/game/trigger/testing/trigger_scene.h"
#include "server/core/ui.h"

namespace server::trigger {
namespace {

using game::testing::Stance;
using testing::TriggerScene;

// One script function around each built-in method, so that a test can run it through run.call with
// any entity as self, also one the method refuses. hint and hint2 differ only in the number of
// arguments they hand on.
constexpr std::string_view kMethods = R"(
hint(a) { self sethintstring(a); }
hint2(a, b) { self sethintstring(a, b); }
cursor(name) { self setcursorhint(name); }
lookat() { self usetriggerrequirelookat(); }
team(t) { self setteamfortrigger(t); }
claim(t) { self clientclaimtrigger(t); }
release(t) { self clientreleasetrigger(t); }
releaseAll() { self releaseclaimedtrigger(); }
use(user) { self useby(user); }
)";

// The trigger scene with the wrapper functions added to its watch script and four weapons in the
// table. The weapons are set in the constructor because weapon(), looker() and the item, grenade
// and turret placements all go by their names.
struct UseScene : TriggerScene {
  UseScene() : TriggerScene(std::string(testing::kWatchScript) + std::string(kMethods)) {
    game::testing::use_weapons(run.fixture, {testkit::rifle(), testkit::pistol(), testkit::grenade(), testkit::turret()});
  }
  // Expected hint kinds are built from this index, so the tests do not depend on the order of the
  // weapon table.
  std::uint16_t weapon(std::string_view name) { return sim::weapon::weapon_table::weapon_index(server().weapons, name); }
  // A player standing at the origin looking along +x (turned by `yaw`).
  std::uint16_t looker(std::uint16_t n = 0, float yaw = 0.0f, std::uint8_t team = GameClient::kTeamAllies) {
    player(n, {.origin = {0, 0, 0}, .team = team, .yaw = yaw, .stance = Stance::Stand, .weapons = {"pistol_mp"}});
    // Puts the spawn at time 0, so the delay after a spawn does not hold back the presses. The
    // test of that delay sets its own spawn time after this.
    client(n).spawn_time = 0;
    return n;
  }
  // A small use trigger whose centre is at eye height.
  std::uint16_t use_trigger(const Vec3& at, std::string_view classname = "trigger_use") {
    // The box runs from 52 to 68 above its origin, so the centre is 60 up. A looker with yaw 0
    // then looks straight at a trigger placed on the x axis, and only distance and sideways offset
    // decide.
    return trigger({.classname = classname, .origin = at, .mins = {-8, -8, 52}, .maxs = {8, 8, 68}});
  }
  // Searches again and returns what the client now holds, kNoEntity when nothing is offered. The
  // hint of the search before is an input too: a grenade that is already the hint is kept at a
  // distance where a new one is not offered.
  std::uint16_t hint_entity(std::uint16_t n = 0) {
    find_use_hint(server(), reach, n);
    return client(n).cursor_hint_entity;
  }
  // One command with these buttons, the use buttons' latch handled as client think does.
  void command(std::uint32_t buttons, std::uint16_t n = 0) {
    GameClient& c = client(n);
    c.previous_buttons = c.buttons;
    // With the latch off, the use bits leave the previous buttons, so a button that stays down
    // counts as new in every command and a hold can go on. With the latch on they stay, and the
    // same held button is no longer in new_buttons.
    if (!c.button_latch) c.previous_buttons &= ~(kUseButton | kUseReloadButton);
    c.buttons = buttons;
    // Letting go of both use buttons opens the latch for the next press. If it stayed on, that
    // press would be new in its first command only and could not be held.
    if ((buttons & (kUseButton | kUseReloadButton)) == 0) c.button_latch = false;
    c.new_buttons = c.buttons & ~c.previous_buttons;
    auto x = ctx();
    client_use(x, n);
  }
  void hold_time(std::int32_t ms) { cvar::set(server().cvars, "g_useholdtime", std::to_string(ms)); }
  // The latest error, or an empty string when there was none. Errors pile up over a test, so a
  // check for "no error" needs run.errors cleared first.
  std::string error() { return run.errors.empty() ? std::string() : run.errors.back(); }
  // The console lines printed since the last look, each with its line break.
  std::string console_since() {
    const std::vector<std::string> lines = run.console();
    std::string text;
    // run.console() returns every line so far, and console_seen counts those already handed out. A
    // call whose result is dropped therefore skips the output up to that point.
    for (std::size_t i = console_seen; i < lines.size(); ++i) text += lines[i] + "\n";
    console_seen = lines.size();
    return text;
  }
  std::size_t console_seen = 0;
  gsc::Value ent(std::uint16_t n) { return game::entity_value(run.vm(), n); }
  // A use trigger the looker is offered, its "trigger" watched.
  std::uint16_t watched_target() {
    const std::uint16_t t = use_trigger({80, 0, 0});
    looker(0);
    watch(t, "trigger");
    // Checked here so that a target that is not offered shows up as such, and not later as a
    // notify that never came. The search also stores the hint for the presses that follow.
    EXPECT_EQ(hint_entity(), t);
    return t;
  }
};

TEST(HintStrings, ThirtyTwoSlotsEachTextOnce) {
  UseScene s;
  for (std::size_t i = 0; i < kHintStringSlots; ++i) {
    EXPECT_EQ(hintstring_index(s.server(), fmt::format("text {}", i)), static_cast<std::uint8_t>(i));
  }
  // All 32 slots are taken now. A known text still finds its slot, while a new one gets the error.
  EXPECT_EQ(hintstring_index(s.server(), "text 7"), 7) << "a text in use keeps its slot";
  EXPECT_EQ(hintstring_index(s.server(), "one more"), std::unexpected(std::string(kTooManyHintStrings)));
  EXPECT_EQ(netsv::config_string(s.server(), kFirstHintConfigString + 31), "text 31");
  // Frees slot 3 while "text 9" still sits in slot 9. The scan from the front meets the free slot
  // first and puts the text there, so it is stored twice and the table is full again, which the
  // last check shows.
  netsv::set_config_string(s.server(), kFirstHintConfigString + 3, "");
  EXPECT_EQ(hintstring_index(s.server(), "text 9"), 3) << "the first free or equal slot wins";
  EXPECT_EQ(hintstring_index(s.server(), "one more"), std::unexpected(std::string(kTooManyHintStrings)));
}

TEST(HintStrings, CursorHintNames) {
  struct Case {
    std::string_view name;
    bool inherit_allowed;
    std::optional<std::int32_t> value;
  };
  // Names match without regard to case but only as a whole, so a trailing space makes one unknown.
  // HINT_INHERIT is known only where the caller allows it, and gives -1.
  const Case cases[] = {
      {"HINT_NOICON", false, 1},        {"hint_activate", false, 2}, {"Hint_Health", false, 3},
      {"HINT_FRIENDLY", false, 4},      {"HINT_INHERIT", true, -1},  {"HINT_INHERIT", false, std::nullopt},
      {"HINT_ACTIVATE ", false, std::nullopt}, {"", true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_cursor_hint(c.name, c.inherit_allowed), c.value);
  }
}

TEST(UseSearch, TheBetterTargetWins) {
  {
    UseScene s;
    const std::uint16_t left = s.use_trigger({100, 30, 0});
    const std::uint16_t right = s.use_trigger({100, -30, 0});
    // Both triggers are about 16.7 degrees off the x axis. With yaw 5 the left one is 11.7 degrees
    // from the view and the right one 21.7; yaw -5 turns this round.
    s.looker(0, 5.0f);
    EXPECT_EQ(s.hint_entity(), left) << "at equal distance, the one looked at more directly";
    s.client(0).ps.view_angles[1] = -5.0f;
    EXPECT_EQ(s.hint_entity(), right);
    EXPECT_EQ(s.client(0).ps.cursor_hint_kind, 1);
    // -1 stands for no hint text, since 0 is already a valid slot.
    EXPECT_EQ(s.client(0).ps.cursor_hint_string, -1);
  }
  {
    UseScene s;
    // The use trigger lies straight ahead, so it would be offered if the player were not standing
    // inside the other one's box.
    s.use_trigger({60, 0, 0});
    const std::uint16_t stood_in =
        s.trigger({.classname = "trigger_use_touch", .origin = {0, 0, 0}, .mins = {-40, -40, 0}, .maxs = {40, 40, 72}});
    s.looker(0);
    EXPECT_EQ(s.hint_entity(), stood_in) << "a use-touch trigger the player stands in wins over a use trigger";
  }
  {
    UseScene s;
    s.use_trigger({200, 0, 0});
    s.looker(0);
    EXPECT_EQ(s.hint_entity(), kNoEntity) << "beyond 128 units";
  }
}

TEST(UseSearch, TeamsClaimsAndLookAt) {
  struct Case {
    std::uint8_t trigger_team;
    std::optional<std::uint16_t> claim;
    bool look_at;
    float yaw;
    bool offered;
  };
  // Team 0 is open to both teams, and a claim shuts out everyone but its holder: client 1's claim
  // hides the trigger from client 0, client 0's own does not. Looking 90 degrees away matters only
  // when a look is required. A required look need not hit the box: at 30 degrees the view line
  // passes well beside it, and the trigger is still offered.
  const Case cases[] = {
      {GameClient::kTeamAxis, std::nullopt, false, 0, false},  {GameClient::kTeamAllies, std::nullopt, false, 0, true},
      {0, 1, false, 0, false},  {0, 0, false, 0, true},  {0, std::nullopt, true, 90, false},
      {0, std::nullopt, false, 90, true},  {0, std::nullopt, true, 30, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("team {} look-at {} yaw {}", c.trigger_team, c.look_at, c.yaw));
    UseScene s;
    const std::uint16_t t = s.use_trigger({80, 0, 0});
    s.entity(t).trigger.team = c.trigger_team;
    s.entity(t).trigger.claimed_by = c.claim;
    s.entity(t).trigger.requires_look_at = c.look_at;
    s.looker(0, c.yaw);
    EXPECT_EQ(s.hint_entity(), c.offered ? t : kNoEntity);
  }
}

TEST(UseSearch, ItemsGrenadesAndTurrets) {
  UseScene s;
  s.looker(0);
  const std::uint16_t rifle = s.item("rifle_mp", {60, 0, 1});
  EXPECT_EQ(s.hint_entity(), rifle);
  // Weapon hints lie above the named ones: those are 1 to 4, and a valid weapon index is at least
  // 1, so the lowest weapon hint is 5.
  EXPECT_EQ(s.client(0).ps.cursor_hint_kind, s.weapon("rifle_mp") + 4);
  // Each entity is freed before the next is placed, so that every search has a single candidate.
  game::free_entity(s.level(), s.run.testing_game(), rifle);

  const std::uint16_t far = s.grenade(s.weapon("frag_grenade_mp"), {120, 0, 0}, 12'000);
  EXPECT_EQ(s.hint_entity(), kNoEntity) << "beyond the inner throw-back radius";
  // Stands for a player who was offered the grenade closer by and stepped back. The wider limit
  // for the present hint keeps it from flickering at the edge of the inner radius.
  s.client(0).cursor_hint_entity = far;
  EXPECT_EQ(s.hint_entity(), far) << "unless it is the hint already";
  EXPECT_EQ(s.client(0).ps.cursor_hint_kind, s.weapon("frag_grenade_mp") + 4);
  EXPECT_EQ(s.client(0).grenade_fuse, 2'000);
  game::free_entity(s.level(), s.run.testing_game(), far);

  const std::uint16_t turret = s.turret(s.weapon("mg_turret_mp"), {50, 0, 0});
  // The flag goes with the slot number because slot 0 is valid too, so the number alone cannot say
  // that there is no hint.
  s.entity(turret).turret->has_use_hint = true;
  s.entity(turret).turret->use_hint = 6;
  // turret_usable refuses a player whose ground entity is kNoEntity, so the player must stand on
  // something before the turret can be found.
  s.client(0).ps.ground_entity = kWorldEntity;
  EXPECT_EQ(s.hint_entity(), turret);
  EXPECT_EQ(s.client(0).ps.cursor_hint_kind, s.weapon("mg_turret_mp") + 4);
  EXPECT_EQ(s.client(0).ps.cursor_hint_string, 6);
  s.client(0).ps.ground_entity = kNoEntity;
  EXPECT_EQ(s.hint_entity(), kNoEntity) << "a turret is offered only to a player on the ground";
}

TEST(UseSearch, WhoMaySearch) {
  struct Case {
    std::string_view what;
    void (*change)(UseScene&);
    bool offered;
  };
  // Each change is made after the player was placed, as placing sets up the same state. The first
  // row changes nothing and proves that the trigger is offered otherwise. Weapon state 16 blocks
  // the search and 20 does not, so being in some weapon state is not enough to block it.
  const Case cases[] = {
      {"as placed", [](UseScene&) {}, true},
      {"dead", [](UseScene& s) { s.client(0).dead = true; }, false},
      {"mantling", [](UseScene& s) { s.client(0).ps.move_flags |= 0x4; }, false},
      {"weapon state 16", [](UseScene& s) { s.client(0).ps.weapon_state = 16; }, false},
      {"weapon state 20", [](UseScene& s) { s.client(0).ps.weapon_state = 20; }, true},
      {"frozen", [](UseScene& s) { s.client(0).controls_frozen = true; }, false},
      {"no health", [](UseScene& s) { s.entity(0).health = 0; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UseScene s;
    const std::uint16_t t = s.use_trigger({80, 0, 0});
    s.looker(0);
    c.change(s);
    EXPECT_EQ(s.hint_entity(), c.offered ? t : kNoEntity);
  }
}

TEST(UseHold, AHeldPressUsesTheTargetOnceItWasHeldLongEnough) {
  UseScene s;
  s.watched_target();

  s.hold_time(0);
  s.command(kUseButton);
  EXPECT_EQ(s.heard(), "trigger:0;") << "g_useholdtime 0 uses on the first command";
  // The button is still down from the command before, and the use has closed the latch.
  s.command(kUseButton);
  EXPECT_EQ(s.heard(), "") << "a held button is used once";
  s.command(0);

  s.hold_time(300);
  // The hold starts here. At 200 ms nothing happens, and at 200 + 100 = 300 ms the use comes, so
  // reaching the hold time exactly is enough.
  s.command(kUseButton);
  s.level().level_time += 200;
  s.command(kUseButton);
  EXPECT_EQ(s.heard(), "");
  s.level().level_time += 100;
  s.command(kUseButton);
  EXPECT_EQ(s.heard(), "trigger:0;");
  EXPECT_FALSE(s.client(0).use_pending);
}

TEST(UseHold, AUseReloadTapKeepsThePendingUseAndAsksForAReload) {
  UseScene s;
  s.watched_target();
  s.hold_time(300);
  s.command(kUseReloadButton);
  EXPECT_TRUE(s.client(0).use_pending);
  // Released before the 300 ms are over, the press was a tap. With a target on offer the reload is
  // asked for only now, at the release, because until then the press could still have become a
  // use.
  s.command(0);
  EXPECT_EQ(s.client(0).request_flags & kReloadTapRequest, kReloadTapRequest);
  EXPECT_TRUE(s.client(0).use_pending) << "the release leaves the use pending";
  // Cleared so that the last check of the flags shows that a hold of the plain use button asks for
  // no reload.
  s.client(0).request_flags = 0;
  // More than the hold time passes with the button up. If the pending use kept its old start, the
  // next press would use at once.
  s.level().level_time += 400;
  s.command(kUseButton);
  EXPECT_EQ(s.heard(), "") << "a new press starts the hold again";
  s.level().level_time += 300;
  s.command(kUseButton);
  EXPECT_EQ(s.heard(), "trigger:0;");
  EXPECT_EQ(s.client(0).request_flags, 0u);

  UseScene nothing;
  nothing.looker(0);
  nothing.hint_entity();
  // Without a target there is no hold to wait for, so the request comes with the press itself and
  // no release is needed.
  nothing.command(kUseReloadButton);
  EXPECT_EQ(nothing.client(0).request_flags, kReloadTapRequest) << "with nothing to use a tap is a reload";
  EXPECT_FALSE(nothing.client(0).use_pending);
}

TEST(UseHold, NoUseSoonAfterSpawnAndOnATurretAPressLeaves) {
  UseScene s;
  s.watched_target();
  s.hold_time(0);
  s.client(0).spawn_time = s.level().level_time - 100;
  s.command(kUseButton);
  s.command(kUseButton);
  EXPECT_EQ(s.heard(), "") << "g_useholdspawndelay is 500 ms";
  // 100 + 400 ms since the spawn reaches the delay exactly. The button has been down all along, so
  // the presses that came too early did not use it up.
  s.level().level_time += 400;
  s.command(kUseButton);
  EXPECT_EQ(s.heard(), "trigger:0;");

  s.command(0);
  // A player on a turret who presses use asks to leave it. The watched trigger is still there but
  // hears nothing.
  s.client(0).turret_use = 1;
  s.command(kUseButton);
  EXPECT_TRUE(s.client(0).turret_leave_request);
  EXPECT_EQ(s.heard(), "");
}

TEST(UseHold, UsingATurretPutsThePlayerOnIt) {
  UseScene s;
  s.looker(0);
  s.client(0).ps.ground_entity = kWorldEntity;
  const std::uint16_t turret = s.turret(s.weapon("mg_turret_mp"), {50, 0, 0});
  s.watch(turret, "trigger");
  EXPECT_EQ(s.hint_entity(), turret);
  s.hold_time(0);
  s.command(kUseButton);
  EXPECT_EQ(s.heard(), "trigger:0;");
  EXPECT_EQ(s.client(0).turret_use, 1);
  EXPECT_EQ(s.client(0).turret_entity, turret);
  EXPECT_EQ(s.entity(turret).turret->user, 0);
}

TEST(TriggerMethods, HintsCursorsTeamsAndLookAt) {
  UseScene s;
  const std::uint16_t t = s.use_trigger({80, 0, 0});
  const auto self = gsc::vm::entity_object(s.run.vm(), t, 0);
  // The arguments are joined into one text, the number included, before it gets a slot.
  s.run.call("hint2", {gsc::value::new_string("Press "), gsc::Value::make_int(5)}, self);
  ASSERT_TRUE(s.entity(t).hint_string.has_value());
  EXPECT_EQ(netsv::config_string(s.server(), kFirstHintConfigString + *s.entity(t).hint_string), "Press 5");
  s.run.call("hint", {gsc::value::new_string("")}, self);
  EXPECT_FALSE(s.entity(t).hint_string.has_value());

  s.run.call("cursor", {gsc::value::new_string("hint_activate")}, self);
  EXPECT_EQ(s.entity(t).cursor_hint, 2u);
  s.run.call("cursor", {gsc::value::new_string("HINT_INHERIT")}, self);
  // cursor_hint is unsigned and holds the negative inherit value wrapped round, so it is cast back
  // to compare.
  EXPECT_EQ(static_cast<std::int32_t>(s.entity(t).cursor_hint), kInheritHint);

  const std::uint16_t other = s.trigger({.classname = "trigger_multiple", .origin = {300, 0, 0}});
  const auto plain = gsc::vm::entity_object(s.run.vm(), other, 0);
  // Drops the console output so far, so that the next look holds only the list of hint names.
  s.console_since();
  // A trigger_multiple may not inherit its hint. The name is refused like an unknown one, and the
  // printed list leaves it out, while the list for the use trigger further down has it.
  s.run.call("cursor", {gsc::value::new_string("HINT_INHERIT")}, plain);
  EXPECT_EQ(s.error(), "HINT_INHERIT is not a valid hint type. See above for list of valid hint types\n");
  EXPECT_EQ(s.console_since(),
            "List of valid hint type strings\nHINT_NOICON\nHINT_ACTIVATE\nHINT_HEALTH\nHINT_FRIENDLY\n");
  s.run.call("cursor", {gsc::value::new_string("HINT_BOGUS")}, self);
  EXPECT_EQ(s.console_since(),
            "List of valid hint type strings\nHINT_INHERIT (for trigger_use or trigger_use_touch entities only)\n"
            "HINT_NOICON\nHINT_ACTIVATE\nHINT_HEALTH\nHINT_FRIENDLY\n");

  struct TeamCase {
    std::string_view team;
    std::uint8_t value;
    std::string_view error;
  };
  // Unlike hint names, team names are matched with their case. The refused "Axis" leaves the team
  // as it was, so its expected 0 is what the "none" row before it set; the order of the rows
  // matters.
  const TeamCase teams[] = {{"axis", 1, ""},
                            {"allies", 2, ""},
                            {"none", 0, ""},
                            {"Axis", 0, "setteamfortrigger: invalid team used must be allies, axis or none"}};
  for (const TeamCase& c : teams) {
    SCOPED_TRACE(c.team);
    s.run.errors.clear();
    s.run.call("team", {gsc::value::new_string(c.team)}, self);
    EXPECT_EQ(s.error(), c.error);
    EXPECT_EQ(s.entity(t).trigger.team, c.value);
  }

  const std::uint16_t touch = s.use_trigger({-80, 0, 0}, "trigger_use_touch");
  s.run.errors.clear();
  s.run.call("lookat", {}, gsc::vm::entity_object(s.run.vm(), touch, 0));
  EXPECT_EQ(s.error(), "The UseTriggerRequireLookAt command only works on trigger_use entities.\n");
  s.run.call("lookat", {}, self);
  EXPECT_TRUE(s.entity(t).trigger.requires_look_at);
}

TEST(TriggerMethods, ClaimsBelongToTheirClaimer) {
  UseScene s;
  const std::uint16_t t = s.use_trigger({80, 0, 0});
  s.looker(0);
  s.looker(1);
  const auto first = gsc::vm::entity_object(s.run.vm(), 0, 0);
  const auto second = gsc::vm::entity_object(s.run.vm(), 1, 0);
  s.run.call("claim", {s.ent(t)}, first);
  // The second claim is ignored and raises nothing. claimed_by is optional because client number 0
  // is a valid holder.
  s.run.call("claim", {s.ent(t)}, second);
  EXPECT_EQ(s.entity(t).trigger.claimed_by, 0) << "a claim by another stays, without an error";
  s.run.call("release", {s.ent(t)}, second);
  EXPECT_EQ(s.entity(t).trigger.claimed_by, 0) << "only the claimer releases";
  EXPECT_EQ(s.hint_entity(1), kNoEntity);
  s.run.call("release", {s.ent(t)}, first);
  EXPECT_FALSE(s.entity(t).trigger.claimed_by.has_value());
  s.run.call("claim", {s.ent(t)}, second);
  // Called on the trigger itself and not on a player, this drops the claim whoever holds it.
  s.run.call("releaseAll", {}, gsc::vm::entity_object(s.run.vm(), t, 0));
  EXPECT_FALSE(s.entity(t).trigger.claimed_by.has_value());
  EXPECT_TRUE(s.run.errors.empty());

  const std::uint16_t plain = s.trigger({.classname = "trigger_multiple", .origin = {300, 0, 0}});
  s.run.call("claim", {s.ent(plain)}, first);
  EXPECT_EQ(s.error(), "clientclaimtrigger: trigger entity must be of type trigger_use or trigger_use_touch");
  // Both sides are wrong here, a trigger as the claimer and a player as the trigger. The error
  // names the claimer, so that side is checked first.
  s.run.call("claim", {s.ent(0)}, gsc::vm::entity_object(s.run.vm(), t, 0));
  EXPECT_EQ(s.error(), "clientclaimtrigger: claimer must be a client.");
}

TEST(TriggerMethods, UsebyNotifiesAtOnceAndSwitchesAHurtOn) {
  UseScene s;
  // Spawn flag 0x1 makes the hurt start switched off, so the use has something to switch on.
  const std::uint16_t hurt = s.trigger({.classname = "trigger_hurt", .spawnflags = 0x1});
  s.looker(0);
  s.watch(hurt, "trigger");
  s.run.call("use", {s.ent(0)}, gsc::vm::entity_object(s.run.vm(), hurt, 0));
  EXPECT_EQ(s.heard(), "") << "the woken thread runs with the next pass";
  EXPECT_TRUE(gsc::vm::run_current_threads(s.run.vm(), *s.run.host).empty());
  EXPECT_EQ(s.heard(), "trigger:0;");
  EXPECT_FALSE(s.entity(hurt).trigger.hurt_off);
  EXPECT_TRUE(s.level().touch_pairs.empty()) << "not through the queue";
  // Now that the hurt is on, the ordinary touch pass finds the player in it, hurts him and
  // notifies a second time.
  s.touch_pass();
  EXPECT_EQ(s.heard(), "hurt:5 MOD_TRIGGER_HURT;trigger:0;") << "a hurt fires through the queue";

  s.run.call("use", {gsc::Value::make_int(3)}, gsc::vm::entity_object(s.run.vm(), hurt, 0));
  EXPECT_EQ(s.error(), "type int is not an entity");
}

// Goes through the interface that spawning code holds, whose defaults know no name and give slot 0
// to every text. HINT_INHERIT is accepted on this way, and two different texts must get different
// slots.
TEST(TriggerCalls, SpawningGetsTheLevelsAnswers) {
  UseScene s;
  LevelTriggerCalls calls;
  EXPECT_EQ(calls.parse_cursor_hint("HINT_INHERIT"), static_cast<std::uint32_t>(kInheritHint));
  EXPECT_EQ(calls.parse_cursor_hint("hint_health"), 3u);
  EXPECT_EQ(calls.hintstring_index(s.server(), "Plant"), 0);
  EXPECT_EQ(calls.hintstring_index(s.server(), "Defuse"), 1);
  EXPECT_EQ(calls.hintstring_index(s.server(), "Plant"), 0);
}

}  // namespace
}  // namespace server::trigger
