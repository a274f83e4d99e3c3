/*
 * Runs the drawing functions for player, vehicle and objective marks against a prepared HUD state,
 * then checks the draws a recorder caught and the counters and times the functions wrote back into
 * that state. Each test sets up a MarksFixture, fills in players, vehicles or objectives, calls
 * one function and compares image, place, alpha, rotation and order. Expected positions come from
 * the fixture's fixed geometry, so a change to its rectangle or map shifts nearly all the numbers
 * below. Counters and recorded draws add up from call to call, which is why table cases build a
 * new fixture on each pass, while tests that reuse one expect running totals.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "client/ownerdraw/compass_items.h"
#include "client/ownerdraw/map_projection.h"
#include "client/ownerdraw/testing/item_fixture.h"

namespace ownerdraw {
namespace {

using testing::ItemFixture;
using testkit::rect_values;

// Each component may differ by a thousandth of a pixel, which absorbs float rounding in the
// projection but still catches a misplaced edge.
void expect_rect(const std::array<float, 4>& got, const std::array<float, 4>& want) {
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], 1e-3f) << "component " << i;
}

// Comparing centres keeps the expected numbers free of the mark's size: a point 400 units ahead
// belongs at y 325 - 40 = 285 whether the mark is 18.75 or 40 pixels wide.
hudstate::Vec2 centre_of(const testkit::RecordedDraw& d) {
  return {d.rect.x + d.rect.width / 2, d.rect.y + d.rect.height / 2};
}

// A 250-pixel compass at (100, 200): range 2500 makes it 0.1 pixels a unit, its centre (225, 325). The
// player stands at the world origin looking along +x, so a point x ahead is 0.1 x up and y to the left
// 0.1 y left. He is on a team, knows his own number (0), and the map is 10,000 units wide.
struct MarksFixture : ItemFixture {
  MarksFixture() {
    rect = {100, 200, 250, 250};
    // The map's top-left corner is at (-5000, 5000) and it spans 10,000 units each way, so the
    // world origin, where the player stands, is its middle.
    map({-5000, 5000}, {10000, 10000});
    hud.own_client_known = true;
    hud.on_team = true;
  }
  // Starts the entry afresh, so nothing set earlier for the same number survives. Both positions
  // are equal, which leaves no movement between them to affect where he is drawn, and he counts as
  // seen right now. Tests then age or move single fields through the returned reference.
  hudstate::TrackedPlayer& enemy(std::uint16_t client, hudstate::Vec2 at) {
    hud.players[client] = {};
    hudstate::TrackedPlayer& p = hud.players[client];
    p.position = p.previous = at;
    p.last_seen_ms = hud.now_ms;
    return p;
  }
  // Built on enemy(), so a team-mate differs from an enemy by the friendly flag and the yaw alone;
  // a test that mixes both can blame a difference in drawing on those two.
  hudstate::TrackedPlayer& mate(std::uint16_t client, hudstate::Vec2 at, float yaw) {
    hudstate::TrackedPlayer& p = enemy(client, at);
    p.friendly = true;
    p.yaw = yaw;
    return p;
  }
  // The compass fade at one half: a 1-second setting 350 ms before its end.
  void half_faded() {
    settings.hud_fade_compass = 1;
    hud.compass_changed_ms = hud.now_ms - 650;
  }
  // Keeps the order of drawing, so index 0 is the first quad drawn with that image. The pointers
  // come from the recorder and are not owned here: use them before clearing it.
  std::vector<const testkit::RecordedDraw*> named(std::string_view image) const {
    std::vector<const testkit::RecordedDraw*> out;
    for (const testkit::RecordedDraw* d : ui2d.quads()) {
      if (ui2d.image_name(d->image) == image) out.push_back(d);
    }
    return out;
  }
};

// The alpha is the compass fade times what is left of the ping: at 2000 of 4000 ms, 0.5 * 0.5 =
// 0.25. The end is inclusive, so at 4000 ms a quad with alpha 0 is still drawn and counted, and at
// 4001 it is gone. A ping stamped 100 ms ahead of the clock counts as new rather than brighter
// than full.
TEST(EnemyPings, RadarPingsFadeOverThePingTimeAtWhereTheSweepFoundThem) {
  struct Case {
    std::int32_t age_ms;
    std::optional<float> alpha;  // none: not drawn
  };
  // The default 4-second fade at a compass fade of one half.
  const Case cases[] = {{0, 0.5f}, {2000, 0.25f}, {4000, 0.0f}, {4001, std::nullopt}, {-100, 0.5f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.age_ms);
    MarksFixture f;
    f.half_faded();
    // Drawn here he would be at y 325 - 90 = 235; the expected (255, 285) can come only from the
    // ping position, 400 ahead and 300 to the right.
    hudstate::TrackedPlayer& e = f.enemy(3, {900, 0});  // he has moved on since
    e.ping_position = {400, -300};
    e.ping_ms = f.hud.now_ms - c.age_ms;
    enemy_pings(f.context(), f.hud, false);
    const auto pings = f.named("compassping_enemy");
    // A failed ASSERT leaves the test at once, which protects the pings[0] reads below from an
    // empty list.
    ASSERT_EQ(pings.size(), c.alpha ? 1u : 0u);
    EXPECT_EQ(f.hud.radar_marks, c.alpha ? 1u : 0u);
    if (!c.alpha) continue;
    EXPECT_NEAR(pings[0]->colour[3], *c.alpha, 1e-5f);
    EXPECT_NEAR(centre_of(*pings[0]).x, 255, 1e-3f);
    EXPECT_NEAR(centre_of(*pings[0]).y, 285, 1e-3f);
    EXPECT_EQ(pings[0]->rect.width, 18.75f);
    EXPECT_EQ(pings[0]->rotation->angle, 0);
  }
}

// The limit of 1500 ms since he was last seen is inclusive. Within it the mark has the plain
// compass fade and does not dim with age.
TEST(EnemyPings, ShownEnemiesAreDrawnWhereTheyAreWhileSeenLately) {
  for (const std::int32_t seen_ago : {0, 1500, 1501}) {
    SCOPED_TRACE(seen_ago);
    MarksFixture f;
    f.half_faded();
    f.settings.g_compassShowEnemies = true;
    hudstate::TrackedPlayer& e = f.enemy(3, {900, 0});
    e.last_seen_ms = f.hud.now_ms - seen_ago;
    e.ping_ms = f.hud.now_ms;  // a radar ping does not count while enemies are shown
    e.ping_position = {400, -300};
    enemy_pings(f.context(), f.hud, false);
    const auto pings = f.named("compassping_enemy");
    ASSERT_EQ(pings.size(), seen_ago <= 1500 ? 1u : 0u);
    // The counter belongs to radar pings, so a mark drawn because enemies are shown must leave it
    // at 0 even though a new ping is present.
    EXPECT_EQ(f.hud.radar_marks, 0u);
    if (pings.empty()) continue;
    EXPECT_NEAR(pings[0]->colour[3], 0.5f, 1e-5f);
    EXPECT_NEAR(centre_of(*pings[0]).y, 235, 1e-3f);
  }
}

// The age runs from the shot: full alpha up to the hold of 300 ms, then (1300 - 300) / 2000 = half
// gone at 1300, and alpha 0 but still drawn at 2300. Unlike a radar ping, a shot stamped even 1 ms
// ahead of the clock draws nothing.
TEST(EnemyPings, FiringMarksHoldThenFadeAndKeepTheLastFiringEnemysTimes) {
  struct Case {
    std::int32_t since_fire_ms;
    std::optional<float> alpha;
  };
  // Held 300 ms, then the default 2-second fade.
  const Case cases[] = {{-1, std::nullopt}, {0, 1.0f},   {300, 1.0f},
                        {1300, 0.5f},       {2300, 0.0f}, {2301, std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.since_fire_ms);
    MarksFixture f;
    hudstate::TrackedPlayer& e = f.enemy(3, {900, 0});
    e.fire_ms = f.hud.now_ms - c.since_fire_ms;
    e.fire_hold_ms = 300;
    // Far from where he stands, so the expected centre (215, 315), 10 pixels up and 10 left, shows
    // that an enemy's firing mark stays where the shot was fired.
    e.fire_position = {100, 100};
    enemy_pings(f.context(), f.hud, false);
    const auto marks = f.named("compassping_enemyfiring");
    ASSERT_EQ(marks.size(), c.alpha ? 1u : 0u);
    EXPECT_EQ(f.hud.enemy_firing_marks, c.alpha ? 1u : 0u);
    if (!c.alpha) continue;
    EXPECT_NEAR(marks[0]->colour[3], *c.alpha, 1e-5f);
    EXPECT_NEAR(centre_of(*marks[0]).x, 215, 1e-3f);
    EXPECT_NEAR(centre_of(*marks[0]).y, 315, 1e-3f);
  }

  // Client 3 fired last: the mark's age while it shows, then once the moment it went.
  MarksFixture f;
  // The two times checked after the loop are kept for this client, so the entry that fires below
  // must have the same number.
  f.hud.last_fire_client = 3;
  hudstate::TrackedPlayer& e = f.enemy(3, {900, 0});
  e.fire_ms = f.hud.now_ms;
  e.fire_hold_ms = 300;
  const std::int32_t fired = f.hud.now_ms;
  // One fixture is kept through all four calls because the recorded times carry over between them.
  // The mark shows at 100 and 2300 and is gone at 2400; the call at 2500 checks that the moment it
  // went is not overwritten.
  for (const std::int32_t at : {100, 2300, 2400, 2500}) {
    f.hud.now_ms = fired + at;
    f.hud.players[3].last_seen_ms = f.hud.now_ms;
    enemy_pings(f.context(), f.hud, false);
    if (at <= 2300) {
      EXPECT_EQ(f.hud.last_fire_mark_ms, at);
    }
  }
  EXPECT_EQ(f.hud.last_fire_mark_ms, 2300);
  EXPECT_EQ(f.hud.last_fire_gone_ms, 2400);
  // Two of the four calls drew a mark, and the counter adds up across them.
  EXPECT_EQ(f.hud.enemy_firing_marks, 2u);
}

// An enemy and a team-mate stand at the same point, both with a new ping and the team-mate also
// firing. One draw in total therefore means the enemy's ping alone; a second would be a team-mate
// let through.
TEST(EnemyPings, OnlyAPlayerInTheGameSeesEnemiesAndNeverTeamMates) {
  struct Case {
    const char* what;
    bool spectator_team;
    bool spectator_movement;
    bool known;
    bool hidden_compass;
    bool full_map;
    bool drawn;
  };
  const Case cases[] = {
      {"in the game", false, false, true, false, false, true},
      {"a spectator", true, false, true, false, false, false},
      {"spectating movement", false, true, true, false, false, false},
      {"own number not known", false, false, false, false, false, false},
      {"the compass faded out", false, false, true, true, false, false},
      {"the full map does not fade", false, false, true, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MarksFixture f;
    f.hud.spectator_team = c.spectator_team;
    f.hud.spectator_movement = c.spectator_movement;
    f.hud.own_client_known = c.known;
    if (c.hidden_compass) {
      f.settings.hud_fade_compass = 1;
      // With a fade setting of one second, a last change at time 0 lies far enough back for the
      // compass to be fully faded. The full map ignores this and draws at alpha 1.
      f.hud.compass_changed_ms = 0;
    }
    f.enemy(3, {100, 0}).ping_ms = f.hud.now_ms;
    hudstate::TrackedPlayer& mate = f.mate(4, {100, 0}, 0);
    mate.ping_ms = f.hud.now_ms;
    mate.fire_ms = f.hud.now_ms;
    enemy_pings(f.context(), f.hud, c.full_map);
    // Counts draws of every kind, not just quads, so a refused case must leave the recorder empty.
    EXPECT_EQ(f.ui2d.draws().size(), c.drawn ? 1u : 0u);
    if (c.full_map && c.drawn) {
      EXPECT_EQ(f.ui2d.quads()[0]->colour[3], 1);
    }
  }
}

// Firing marks have to lie over all pings, not just over their own player's, so the function needs
// two passes or a stored list. 150 players give 300 quads: the first 150 are pings, the rest
// firing marks, both in client order.
TEST(EnemyPings, EveryPingBeforeEveryFiringMarkHoweverManyPlayers) {
  MarksFixture f;
  // Starts at 1 because 0 is the player's own number.
  for (std::uint16_t client = 1; client <= 150; ++client) {
    hudstate::TrackedPlayer& e = f.enemy(client, {static_cast<float>(client), 0});
    e.ping_ms = f.hud.now_ms;
    e.ping_position = e.position;
    e.fire_ms = f.hud.now_ms;
    e.fire_position = e.position;
  }
  enemy_pings(f.context(), f.hud, false);
  const auto quads = f.ui2d.quads();
  ASSERT_EQ(quads.size(), 300u);
  for (std::size_t i = 0; i < 300; ++i) {
    EXPECT_EQ(f.ui2d.image_name(quads[i]->image), i < 150 ? "compassping_enemy" : "compassping_enemyfiring") << i;
    // In the players' order: each a unit further ahead than the one before.
    EXPECT_NEAR(centre_of(*quads[i]).y, 325 - 0.1f * static_cast<float>(i % 150 + 1), 1e-3f) << i;
  }
  EXPECT_EQ(f.hud.radar_marks, 150u);
  EXPECT_EQ(f.hud.enemy_firing_marks, 150u);
}

// The arrow turns by the reference angle less the team-mate's yaw, brought into one turn. On a
// turning compass the reference is the view: 30 - 120 = -90, drawn as 270. On a fixed compass or
// the full map it is the map's angle: 10 - 120 = -110, drawn as 250.
TEST(FriendlyPings, ArrowsTurnToTheirFacingAgainstTheCompass) {
  struct Case {
    const char* what;
    bool rotation;
    bool full_map;
    float mate_yaw;
    float degrees;
  };
  // The player looks along 30 degrees on a map turned 10.
  const Case cases[] = {
      {"facing as the player", true, false, 30, 0},
      {"ninety degrees more", true, false, 120, 270},
      {"a fixed compass turns by the map", false, false, 120, 250},
      {"the full map always does", true, true, 120, 250},
      {"past a whole turn", true, false, 30 - 720, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MarksFixture f;
    f.hud.view_yaw = 30;
    f.hud.map_angle = 10;
    f.settings.compassRotation = c.rotation;
    f.mate(4, {100, 0}, c.mate_yaw);
    friendly_pings(f.context(), f.hud, c.full_map);
    ASSERT_EQ(f.named("compassping_friendly_mp").size(), 1u);
    EXPECT_NEAR(f.ui2d.quads()[0]->rotation->angle, c.degrees * kDegreesToRadians, 1e-4f);
  }
}

// Five friendly or enemy entries are set up besides the player's own, chosen so that two arrows
// and one firing mark remain: client 4 was last seen 1 ms too long ago and client 7 is an enemy,
// whose ping has no effect here. The firing mark comes after both arrows, though its owner is
// drawn first.
TEST(FriendlyPings, SeenTeamMatesButNotThePlayerHimselfWithFiringMarksWhereTheyStand) {
  MarksFixture f;
  f.half_faded();
  f.hud.own_client = 2;
  f.mate(2, {0, 0}, 0);                                               // the player's own entry
  f.mate(4, {100, 0}, 0).last_seen_ms = f.hud.now_ms - 1501;          // lost sight of
  // Facing 90 gives his arrow a turn other than 0, so the later check that the firing mark shares
  // its angle means something.
  hudstate::TrackedPlayer& firing = f.mate(5, {0, -200}, 90);        // 20 pixels right
  firing.fire_ms = f.hud.now_ms - 1300;
  firing.fire_hold_ms = 300;
  // Unlike an enemy's, a team-mate's firing mark ignores this position and moves with him.
  firing.fire_position = {900, 900};
  f.mate(6, {200, 0}, 0);
  f.enemy(7, {300, 0}).ping_ms = f.hud.now_ms;
  friendly_pings(f.context(), f.hud, false);
  const auto quads = f.ui2d.quads();
  ASSERT_EQ(quads.size(), 3u);
  EXPECT_EQ(f.ui2d.image_name(quads[0]->image), "compassping_friendly_mp");
  EXPECT_EQ(f.ui2d.image_name(quads[1]->image), "compassping_friendly_mp");
  EXPECT_EQ(f.ui2d.image_name(quads[2]->image), "compassping_friendlyfiring_mp");
  EXPECT_NEAR(centre_of(*quads[0]).x, 245, 1e-3f);
  EXPECT_NEAR(centre_of(*quads[1]).y, 305, 1e-3f);
  // Half way through the fade, at the compass fade of one half; at the team-mate, turned as his arrow.
  EXPECT_NEAR(quads[2]->colour[3], 0.25f, 1e-5f);
  EXPECT_EQ(rect_values(quads[2]->rect), rect_values(quads[0]->rect));
  EXPECT_EQ(quads[2]->rotation->angle, quads[0]->rotation->angle);
  EXPECT_NEAR(quads[0]->colour[3], 0.5f, 1e-5f);

  // A player on no team sees no team-mates.
  f.ui2d.clear();
  // The entries stay as they were, so the empty result comes from this flag alone.
  f.hud.on_team = false;
  friendly_pings(f.context(), f.hud, false);
  EXPECT_TRUE(f.ui2d.draws().empty());
}

// The friendly helicopter is listed between the two enemy ones, so the drawn order 10, 30, 20
// pixels left shows that enemies go first and that list order holds within each group. The plane
// is left for the second call, which asks for the other kind.
TEST(VehicleMarks, EnemiesBusyFirstThenFriendliesOfTheKindAsked) {
  MarksFixture f;
  f.colour = {1, 1, 1, 0.3f};
  f.hud.vehicles = {{0, 100, 45, false, true}, {0, 200, 0, false, false}, {0, 300, 0, false, true},
                    {100, 0, 0, true, true}};
  vehicle_marks(f.context(), f.hud, false);
  const auto helicopters = f.ui2d.quads();
  ASSERT_EQ(helicopters.size(), 3u);
  const std::string_view names[] = {"compass_objpoint_helicopter_busy", "compass_objpoint_helicopter_busy",
                                    "compass_objpoint_helicopter_friendly"};
  const float lefts[] = {10, 30, 20};  // pixels left of the centre, in the order drawn
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(f.ui2d.image_name(helicopters[i]->image), names[i]) << i;
    EXPECT_NEAR(centre_of(*helicopters[i]).x, 225 - lefts[i], 1e-3f) << i;
    EXPECT_EQ(helicopters[i]->rect.width, 40) << i;
    EXPECT_NEAR(helicopters[i]->colour[3], 0.3f, 1e-6f) << "the item's alpha is kept";
  }
  // The first helicopter's yaw of 45 against a view along 0 gives -45, which is drawn as 315.
  EXPECT_NEAR(helicopters[0]->rotation->angle, 315 * kDegreesToRadians, 1e-4f);
  EXPECT_EQ(f.hud.vehicle_marks, 3u);
  EXPECT_EQ(f.hud.helicopter_marks, 3u);
  EXPECT_EQ(f.hud.plane_marks, 0u);

  f.ui2d.clear();
  vehicle_marks(f.context(), f.hud, true);
  ASSERT_EQ(f.ui2d.quads().size(), 1u);
  EXPECT_EQ(f.ui2d.image_name(f.ui2d.quads()[0]->image), "compass_objpoint_airstrike_busy");
  EXPECT_EQ(f.ui2d.quads()[0]->rect.width, 20);
  // The total runs on from the helicopters' 3, while the plane count starts at its own 0.
  EXPECT_EQ(f.hud.vehicle_marks, 4u);
  EXPECT_EQ(f.hud.plane_marks, 1u);
}

// The two alphas are not multiplied: the lower one wins. An item alpha that is not a number falls
// back to the fade, and one of 0 or less draws nothing and leaves the counter alone, whereas an
// expired-to-0 ping is still drawn.
TEST(VehicleMarks, TheSmallerOfTheFadeAndTheItemsAlpha) {
  struct Case {
    float item_alpha;
    bool half_faded;
    std::optional<float> alpha;
  };
  const Case cases[] = {{0.3f, false, 0.3f},
                        {1, true, 0.5f},
                        {std::numeric_limits<float>::quiet_NaN(), true, 0.5f},
                        {0, false, std::nullopt},
                        {-1, false, std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item_alpha);
    MarksFixture f;
    if (c.half_faded) f.half_faded();
    f.colour[3] = c.item_alpha;
    f.hud.vehicles = {{0, 100, 0, false, false}};
    vehicle_marks(f.context(), f.hud, false);
    ASSERT_EQ(f.ui2d.quads().size(), c.alpha ? 1u : 0u);
    if (c.alpha) {
      EXPECT_NEAR(f.ui2d.quads()[0]->colour[3], *c.alpha, 1e-6f);
    }
    EXPECT_EQ(f.hud.vehicle_marks, c.alpha ? 1u : 0u);
  }
}

::hud::ObjectiveView objective_at(hudstate::Vec2 at, bool current = false, std::string icon = "objpoint_a") {
  // The defaults give an objective that is not current but has an icon name, so it is drawn as a
  // single quad without lines.
  return {.icon = std::move(icon), .position = {at.x, at.y}, .is_current = current};
}

// Alpha is 1 up to the compass range of 2500, then falls evenly to the least alpha at the
// objective range: at 3000 of 5000 it is 1 - 500 / 2500 * 0.8 = 0.84. An objective range below
// 2500 leaves no slope, so past the compass range the least alpha applies at once. The compass
// fade replaces the result when it is smaller.
TEST(ObjectiveMarks, FadeWithDistancePastTheCompassRange) {
  struct Case {
    const char* what;
    float dist;
    float max_range;
    float min_alpha;
    bool half_faded;
    float alpha;
  };
  const Case cases[] = {
      {"the defaults", 3000, 2048, 1, false, 1},
      {"a least alpha", 3000, 2048, 0.2f, false, 0.2f},
      {"between the ranges", 3000, 5000, 0.2f, false, 0.84f},
      {"past the objective range", 6000, 5000, 0.2f, false, 0.2f},
      {"inside the compass range", 2000, 5000, 0.2f, false, 1},
      {"the compass fade when smaller", 3000, 5000, 0.2f, true, 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MarksFixture f;
    if (c.half_faded) f.half_faded();
    f.settings.compassObjectiveMaxRange = c.max_range;
    f.settings.compassObjectiveMinAlpha = c.min_alpha;
    const ::hud::ObjectiveView objectives[] = {objective_at({c.dist, 0})};
    objective_marks(f.context(), f.hud, false, objectives);
    ASSERT_EQ(f.ui2d.quads().size(), 1u);
    EXPECT_NEAR(f.ui2d.quads()[0]->colour[3], c.alpha, 1e-5f);
    ASSERT_EQ(f.hud.objective_draws.size(), 1u);
    const hudstate::ObjectiveDraw& d = f.hud.objective_draws[0];
    EXPECT_NEAR(d.alpha, c.alpha, 1e-5f);
    EXPECT_NEAR(d.dist, c.dist, 1e-2f);
    EXPECT_NEAR(d.range, 2500, 1e-1f);
    // True even at 2000 units: the range covers the compass's full width, so from the centre the
    // edge is just 1250 units away.
    EXPECT_TRUE(d.clipped);
    EXPECT_NEAR(d.edge, 1, 1e-5f);
  }
}

TEST(ObjectiveMarks, TheCurrentObjectiveGetsCrossLinesThatFadeAsItLeaves) {
  MarksFixture f;
  // Gives the item a material, which the cross lines then use in place of the plain white image.
  f.material("compass_objective_line");
  // Inside: 50 pixels up and 25 left of the centre. Beyond the left edge by more than its width. A quarter
  // of its width out at the left.
  const ::hud::ObjectiveView objectives[] = {objective_at({500, 250}, true), objective_at({0, 2000}, true),
                                             objective_at({0, 1200}, true)};
  objective_marks(f.context(), f.hud, false, objectives);
  const auto quads = f.ui2d.quads();
  // Three quads for the first objective, one for the second and three for the third; each
  // objective's lines come before its icon, so the icon lies on top.
  ASSERT_EQ(quads.size(), 7u);
  // Across the compass through the icon's centre, 2 pixels thick, in the item's material.
  EXPECT_EQ(f.ui2d.image_name(quads[0]->image), "compass_objective_line");
  expect_rect(rect_values(quads[0]->rect), {100, 274, 250, 2});
  expect_rect(rect_values(quads[1]->rect), {199, 200, 2, 250});
  expect_rect(rect_values(quads[2]->rect), {190, 265, 20, 20});
  EXPECT_EQ(f.ui2d.image_name(quads[2]->image), "objpoint_a");
  // Held on the left edge, without lines.
  expect_rect(rect_values(quads[3]->rect), {90, 315, 20, 20});
  // A quarter out: lines at three quarters, and the icon itself inside the clamp.
  EXPECT_NEAR(quads[4]->colour[3], 0.75f, 1e-4f);
  EXPECT_NEAR(quads[5]->colour[3], 0.75f, 1e-4f);
  expect_rect(rect_values(quads[6]->rect), {95, 315, 20, 20});
  EXPECT_EQ(quads[6]->colour[3], 1);

  ASSERT_EQ(f.hud.objective_draws.size(), 3u);
  const hudstate::ObjectiveDraw& inside = f.hud.objective_draws[0];
  EXPECT_EQ(inside.size, (std::array<float, 2>{20, 20}));
  EXPECT_NEAR(inside.dist, std::hypot(500.0f, 250.0f), 1e-2f);
  EXPECT_NEAR(inside.range, 2500, 1e-1f);
  // The larger of the two offsets as a share of half the compass: 50 / 125 = 0.4 upwards against
  // 25 / 125 = 0.2 sideways. It reaches 1 when the icon is held on the edge.
  EXPECT_NEAR(inside.edge, 0.4f, 1e-5f);
  EXPECT_EQ(inside.line_width, 2);
  EXPECT_EQ(inside.lines, 2);
  EXPECT_FALSE(inside.clipped);
  EXPECT_TRUE(inside.current);
  const hudstate::ObjectiveDraw& held = f.hud.objective_draws[1];
  EXPECT_EQ(held.lines, 0);
  EXPECT_EQ(held.line_width, 0);
  EXPECT_TRUE(held.clipped);
  EXPECT_EQ(held.edge, 1);
  EXPECT_EQ(f.hud.objective_marks, 3u);
}

TEST(ObjectiveMarks, OnlyTheCompassRecordsWhatItDrew) {
  MarksFixture f;
  f.rect = {0, 0, 204, 204};
  f.paint.placement.scale_y = 2;  // inner area (4, 4, 196, 196)
  f.map({-5000, 5000}, {10000, 10000}, 90);  // world x to the right, y up
  const ::hud::ObjectiveView objectives[] = {objective_at({0, 0}), objective_at({0, 0}, false, ""),
                                             objective_at({4900, -4900}, true)};
  // A recognisable entry put in beforehand: it must survive the full map's call and be gone after
  // the compass's.
  f.hud.objective_draws = {hudstate::ObjectiveDraw{.dist = 7}};
  objective_marks(f.context(), f.hud, true, objectives);
  ASSERT_EQ(f.hud.objective_draws.size(), 1u);
  EXPECT_EQ(f.hud.objective_draws[0].dist, 7) << "the full map leaves the list as it was";
  EXPECT_EQ(f.hud.objective_marks, 2u) << "the nameless entry is skipped";
  EXPECT_EQ(f.hud.objectives_listed, 3u);
  EXPECT_EQ(f.hud.objectives_alpha, 1);
  // 16-unit icons on the full map; its current objective near the inner bottom-right corner gets both
  // lines in the white image, the item having no material.
  const auto quads = f.ui2d.quads();
  ASSERT_EQ(quads.size(), 4u);
  EXPECT_EQ(quads[0]->rect.width, 32);
  EXPECT_EQ(f.ui2d.image_name(quads[1]->image), "white");
  // 4900 units at 196 / 10,000 pixels each is 96.04 pixels from the middle at 102, so the lines
  // centre on 198.04. At a scale of 2 they are 4 pixels thick and begin at 196.04.
  expect_rect(rect_values(quads[1]->rect), {4, 196.04f, 196, 4});
  expect_rect(rect_values(quads[2]->rect), {196.04f, 4, 4, 196});
  // The 32-pixel icon ends at 198.04 + 16 = 214.04, which is 14.04 past the inner edge at 200.
  EXPECT_NEAR(quads[1]->colour[3], 1 - 14.04f / 32, 1e-4f) << "the icon reaches out at the right";

  // The compass empties the list first; without a map it draws nothing and lists a fade of 0.
  f.hud.map.reset();
  f.hud.objectives_alpha = 0;
  objective_marks(f.context(), f.hud, false, objectives);
  EXPECT_TRUE(f.hud.objective_draws.empty());
  EXPECT_EQ(f.hud.objectives_alpha, 0);
  // The recorder was not cleared, so these are the four quads of the full map and the compass has
  // added none.
  EXPECT_EQ(f.ui2d.quads().size(), 4u);
}

}  // namespace
}  // namespace ownerdraw
