/*
 * Checks how script models, brush models and item weapons are made from hand-built entities. A rig
 * holds a connected netplay, one snapshot to fill and a fake service that logs its calls and gives
 * preset answers. The script model tests fill the snapshot, run a frame and compare the parts, the
 * call log and the stats; the other two producers are called directly with their own entities. The
 * stats outlive a frame, so some tests run several frames on one rig to see what is reset and what
 * is kept.
 */
#include "client/netplay/script_models.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "client/netplay/corpses/testing/body_fakes.h"
#include "client/netplay/testing/frame_fakes.h"
#include "content/zones.h"
#include "logging/capture.h"
#include "testkit/content/registry_filler.h"
#include "testkit/weapon/weapon_records.h"

namespace netplay {
namespace {

// Stands in for posing, prop simulation and effects. The two posing calls leave different numbers
// of parts, two for part_instances and one for angled_parts, and log different words, so a test
// can tell which way a model went.
class ScriptLog final : public ScriptModelServices {
 public:
  void attachments(const net::EntityState& entity, std::vector<ModelAttachment>& out) override {
    // Keeps the interface's promise to replace the list. Without it the hat of one entity would
    // carry over to the next.
    out.clear();
    if (entity.index10 != 0) out.push_back({"hat", "j_head"});
  }
  std::optional<Placement> simulate_prop(const net::EntityState& entity, float, const sim::cm::TraceWorld&) override {
    calls.push_back("prop " + std::to_string(entity.number));
    return prop;
  }
  void prop_upkeep(float, std::span<const std::uint16_t> used) override {
    calls.push_back("upkeep " + std::to_string(used.size()));
  }
  std::expected<std::shared_ptr<const void>, std::string> posed_instance(
      const std::shared_ptr<const assets::zone::XModel>& model, std::span<const ModelAttachment>) override {
    if (pose_error) return std::unexpected(*pose_error);
    // The model doubles as its own posed instance; the fake never looks inside it.
    return std::shared_ptr<const void>(model);
  }
  void part_instances(const void*, const Placement& at, std::vector<PartInstance>& out) override {
    calls.push_back("parts");
    out.push_back(testing::FakeBodies{}.part("base", at.origin));
    out.push_back(testing::FakeBodies{}.part("hat", at.origin));
  }
  void angled_parts(const void*, const Placement& at, const Vec3&, std::vector<PartInstance>& out) override {
    calls.push_back("angled");
    out.push_back(testing::FakeBodies{}.part("angled", at.origin));
  }
  void update_bolted(std::uint16_t entity, std::uint16_t, std::span<const PartInstance> parts) override {
    calls.push_back("bolted " + std::to_string(entity) + ":" + std::to_string(parts.size()));
  }
  // Ignores the parts and answers from the map, so a test places a tag wherever it likes. Names
  // must match exactly here.
  std::optional<TagPlacement> tag_transform(std::span<const PartInstance>, std::string_view tag) override {
    const auto it = tags.find(std::string(tag));
    if (it == tags.end()) return std::nullopt;
    return it->second;
  }

  std::vector<std::string> calls;
  // Set by default, so a prop is drawn unless a test empties this.
  std::optional<Placement> prop = Placement{};
  std::optional<std::string> pose_error;
  std::map<std::string, TagPlacement> tags;
};

// Model index 1 is "crate", which the registry holds. Index 2 has a name in the config strings but
// no content, which is the case of a missing model.
struct ScriptRig {
  std::unique_ptr<testing::MadeNetplay> made = testing::make_netplay();
  ScriptLog services;
  net::SnapshotFrame frame;
  std::int32_t server_time = 5000;

  ScriptRig() {
    net::ClientSession& session = testing::connect(*made->netplay);
    session.game_state.config_strings[net::ui::kModelBase + 1] = "crate";
    session.game_state.config_strings[net::ui::kModelBase + 2] = "missing_model";
    testkit::RegistryFiller(made->netplay->content_registry, content::zone_tag::kCommon).model("crate", {"tag_origin"});
  }
  Netplay& netplay() { return *made->netplay; }
  // The reference points into the frame's vector and may dangle once another model is added, so
  // set an entity's fields before adding the next.
  net::EntityState& model(std::uint16_t number, std::uint16_t model_index, std::uint8_t type = net::entity_type::kScriptModel) {
    net::EntityState& e = frame.entities.emplace_back(net::snapshot::new_entity_state(number));
    e.type = type;
    e.model = model_index;
    e.other_num = 1023;
    return e;
  }
  std::vector<PartInstance> run(bool night_vision = false) {
    // Each run is a new frame 16 ms later, and its snapshot is stamped with the very time
    // script_models samples. The first run is at 5016 with a snapshot at 4916, so no blending
    // between snapshots blurs the expected values.
    server_time += 16;
    testing::add_snapshot(netplay(), frame, server_time - 100);
    return script_models(netplay(), services, 0.016f, server_time, 0, night_vision);
  }
};

TEST(ScriptModels, MissingModelsAreListedOnlyWhilePresent) {
  ScriptRig rig;
  rig.model(100, 2);
  std::vector<PartInstance> parts;
  const auto logged = logging::capture_events([&] { parts = rig.run(); });
  EXPECT_TRUE(parts.empty());
  const ScriptModelStats& stats = rig.netplay().bodies.script_stats;
  EXPECT_EQ(stats.unloaded, (NameSet{"missing_model"}));
  EXPECT_TRUE(stats.names.empty());
  EXPECT_EQ(stats.seen, 1u);
  EXPECT_EQ(stats.drawn, 0u);
  ASSERT_FALSE(logged.empty());
  EXPECT_EQ(logged[0].message, "script model not loaded");
  // The same rig runs again with an empty snapshot: the missing name has to go, although the stats
  // object is the same one.
  rig.frame.entities.clear();
  rig.run();
  EXPECT_TRUE(rig.netplay().bodies.script_stats.unloaded.empty());
}

// Between the map command and the end of its game state the model names are still coming: the models of the
// snapshots that arrive meanwhile are neither drawn nor told missing.
TEST(ScriptModels, NothingWhileTheGameStateIsStillArriving) {
  ScriptRig rig;
  rig.model(100, 1);
  rig.model(101, 2);
  net::ui::GameState& state = *game_state_of(rig.netplay().connection);
  state.loading = true;
  std::vector<PartInstance> parts;
  auto logged = logging::capture_events([&] { parts = rig.run(); });
  EXPECT_TRUE(parts.empty());
  EXPECT_TRUE(logged.empty());
  // The frame ends before any stats are written, so the count keeps its initial 0 even though two
  // entities are in the snapshot.
  EXPECT_EQ(rig.netplay().bodies.script_stats.seen, 0u);
  // The same two entities now go through: the crate gives one part and the other is reported as
  // missing.
  state.loading = false;
  logged = logging::capture_events([&] { parts = rig.run(); });
  EXPECT_EQ(parts.size(), 1u);
  EXPECT_EQ(rig.netplay().bodies.script_stats.unloaded, (NameSet{"missing_model"}));
}

TEST(ScriptModels, PartsComeFromTheRightPose) {
  struct Case {
    const char* what;
    bool attachment;
    Vec3 pose_angles;
    std::optional<std::string> pose_error;
    std::size_t parts;
    std::string call;  // what posed it, empty for a single part
  };
  // The last case has an attachment but expects one part, since a failed pose drops the hat. The
  // pose-angle case has no attachment and still must not take the single-part way.
  const Case cases[] = {
      {"plain", false, {}, std::nullopt, 1, ""},
      {"attached", true, {}, std::nullopt, 2, "parts"},
      {"pose angles", false, {0, 30, 0}, std::nullopt, 1, "angled"},
      {"rest pose failed", true, {}, "no bones", 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptRig rig;
    rig.services.pose_error = c.pose_error;
    net::EntityState& e = rig.model(100, 1);
    e.index10 = c.attachment ? 1 : 0;
    for (int i = 0; i < 3; ++i) e.angles2[i] = c.pose_angles[static_cast<std::size_t>(i)];
    const auto parts = rig.run();
    EXPECT_EQ(parts.size(), c.parts);
    // The first logged call names the way taken. A single part is made without the service, so the
    // log then opens with the bolted update, such as "bolted 100:1".
    EXPECT_EQ(rig.services.calls.front(), c.call.empty() ? "bolted 100:" + std::to_string(c.parts) : c.call);
    // Each case has a rig of its own; on a shared one the maximum would stay at 2 after the
    // attached case.
    EXPECT_EQ(rig.netplay().bodies.script_stats.parts_max, c.parts);
    EXPECT_EQ(rig.netplay().bodies.script_stats.names, (NameSet{"crate"}));
  }
}

TEST(ScriptModels, LasersStartAtTheLaserTagElseTheFlash) {
  // Far above the map and pointing up, so the trace hits nothing and the beam ends at 100000 +
  // 1500 = 101500.
  const TagPlacement up{.origin = {0, 0, 100000}, .axes = {Vec3{0, 0, 1}, Vec3{0, 1, 0}, Vec3{-1, 0, 0}}};
  // Less than a unit in front of a surface that lies along its forward axis.
  const TagPlacement at_wall{.origin = {511.9f, 0, 50}, .axes = {Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{0, 0, 1}}};
  struct Case {
    const char* what;
    std::map<std::string, TagPlacement> tags;
    bool night_vision;
    std::optional<Beam> beam;
  };
  // The first case sets both tags to different places, so a beam that starts at the high one
  // proves that the laser tag wins. With night vision off, even a good tag gives no beam.
  const Case cases[] = {
      {"laser tag, a miss", {{"tag_laser", up}, {"tag_flash", at_wall}}, true,
       Beam{.start = up.origin, .end = {0, 0, 101500}, .length = 1500, .alpha = 0, .marked = false}},
      {"flash only, an immediate hit", {{"tag_flash", at_wall}}, true, std::nullopt},
      {"neither tag", {}, true, std::nullopt},
      {"night vision off", {{"tag_laser", up}}, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptRig rig;
    rig.services.tags = c.tags;
    rig.model(100, 1).flags = kEntityLaser;
    rig.run(c.night_vision);
    const std::vector<Beam>& beams = rig.netplay().beams;
    // The exact stop of this trace is left open, so it is checked by bounds. A length under 1 of
    // 1500 units means a fraction below 0.00067, and 255 times the rest rounds to 255.
    if (std::string_view(c.what) == "flash only, an immediate hit") {
      ASSERT_EQ(beams.size(), 1u);
      EXPECT_EQ(beams[0].start, at_wall.origin);
      EXPECT_FLOAT_EQ(beams[0].alpha, 255);
      EXPECT_LT(beams[0].length, 1.0f);
    } else if (c.beam) {
      ASSERT_EQ(beams.size(), 1u);
      EXPECT_EQ(beams[0], *c.beam);
    } else {
      EXPECT_TRUE(beams.empty());
    }
  }
}

TEST(ScriptModels, PropsPlaceTheirModelAndUnplacedOnesAreSkipped) {
  ScriptRig rig;
  rig.model(100, 1).flags = kEntityPhysicsProp;
  // Differs from the entity's own origin, which is zero, so the part shows which of the two was
  // used.
  rig.services.prop = Placement{{5, 6, 7}, {}};
  auto parts = rig.run();
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0].origin, (Vec3{5, 6, 7}));
  EXPECT_EQ(rig.services.calls.back(), "upkeep 1");
  rig.services.prop = std::nullopt;
  EXPECT_TRUE(rig.run().empty());
  // The entity is still in the snapshot, but without a placement it does not count as used.
  EXPECT_EQ(rig.services.calls.back(), "upkeep 0");
  // Switched off, the frame makes no service call at all, not even the upkeep.
  rig.netplay().play.script_models_drawn = false;
  rig.services.calls.clear();
  EXPECT_TRUE(rig.run().empty());
  EXPECT_TRUE(rig.services.calls.empty());
}

TEST(BrushModels, OnlyDrawableBrushModelsAreExtrapolatedAtMost250Ms) {
  ScriptRig rig;
  // Only index 1 has surfaces. Of the three entities below, 2 is marked as having none and 7 lies
  // past the end of the list; both must be left out.
  rig.netplay().brush_model_has_surfaces = {false, true, false};
  net::SnapshotFrame newest;
  newest.server_time = 1000;
  for (std::uint16_t model : {1, 2, 7}) {
    net::EntityState& e = newest.entities.emplace_back(net::snapshot::new_entity_state(200 + model));
    e.type = net::entity_type::kBrushMover;
    e.model = model;
    e.velocity[0] = 100;
    e.move_word = 10'000;
  }
  struct Case {
    std::int32_t server_time;
    float x;
  };
  // At 100 units a second from a frame at 1000, 100 ms gives 10 units and 250 ms gives 25. A full
  // second late still gives 25, not 100.
  for (const Case& c : {Case{1000, 0}, Case{1100, 10}, Case{1250, 25}, Case{2000, 25}}) {
    SCOPED_TRACE(c.server_time);
    const auto placed = brush_models(rig.netplay(), newest, c.server_time);
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(placed[0].model, 1);
    EXPECT_FLOAT_EQ(placed[0].origin[0], c.x);
  }
  // All three are announced; what is drawn is the renderer's to say.
  EXPECT_EQ(rig.netplay().bodies.script_stats.brush_seen, 3u);
  // Placing a brush model does not raise the maximum; that takes a call to
  // note_brush_models_drawn.
  EXPECT_EQ(rig.netplay().bodies.script_stats.brush_max, 0u);
}

// Seen counts the brush entities the newest snapshot announces, max the most the renderer drew in a frame:
// one without surfaces is seen but never drawn.
TEST(BrushModels, SeenCountsTheAnnouncedAndMaxTheMostDrawn) {
  ScriptRig rig;
  rig.netplay().brush_model_has_surfaces = {false, true, false};
  net::SnapshotFrame newest;
  newest.server_time = 1000;
  for (std::uint16_t model : {1, 2}) {
    net::EntityState& e = newest.entities.emplace_back(net::snapshot::new_entity_state(300 + model));
    e.type = net::entity_type::kBrushMover;
    e.model = model;
  }
  const auto placed = brush_models(rig.netplay(), newest, 1000);
  ASSERT_EQ(placed.size(), 1u);
  note_brush_models_drawn(rig.netplay(), placed.size());
  // A reference, so the checks after the later calls read the current counters.
  const ScriptModelStats& stats = rig.netplay().bodies.script_stats;
  EXPECT_EQ(stats.brush_seen, 2u);
  EXPECT_EQ(stats.brush_max, 1u);
  // A later frame that draws none keeps the most; one without brush entities sees none.
  note_brush_models_drawn(rig.netplay(), 0);
  // A snapshot without entities overwrites the seen count with 0, while the maximum of 1 stays.
  EXPECT_EQ(brush_models(rig.netplay(), net::SnapshotFrame{}, 1000).size(), 0u);
  EXPECT_EQ(stats.brush_seen, 0u);
  EXPECT_EQ(stats.brush_max, 1u);
}

TEST(ItemWeapons, ModelIndexPastTheListUsesTheFirstModel) {
  ScriptRig rig;
  Netplay& netplay = rig.netplay();
  const std::uint16_t weapon = 1;
  // The name is taken from the weapon table so that the record made below is found under the name
  // item_weapons looks up for this index.
  const std::string name(sim::weapon::weapon_table::weapon_name(netplay.weapons, weapon));
  // The content holds only this weapon, with a world model.
  netplay.content_registry = content::new_registry();
  testkit::RegistryFiller(netplay.content_registry, content::zone_tag::kCommon)
      .weapon(*testkit::rifle(name).world_model("w_dropped").shared());
  const auto def = content::find_weapon(netplay.content_registry, name);
  ASSERT_TRUE(def);
  const auto first = assets::zone::weapon_roles::world_models(def->refs)[0];
  ASSERT_TRUE(first);
  // All three share the number 300, which is why the two bolted updates expected below read the
  // same.
  std::vector<net::EntityState> entities(3, net::snapshot::new_entity_state(300));
  for (net::EntityState& e : entities) {
    e.type = net::entity_type::kWeaponItem;
    e.weapon = weapon;
  }
  entities[0].model = 200;  // past the list
  entities[1].model = 3;    // an empty slot
  entities[2].weapon = 0;   // "none": no data, skipped with a warning
  std::vector<PartInstance> parts;
  const auto logged = logging::capture_events([&] { parts = item_weapons(netplay, rig.services, entities); });
  // Both bad indices are drawn with the first model, and only the entity without weapon data is
  // dropped.
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].model, first);
  EXPECT_EQ(parts[1].model, first);
  // The count of 1 in the second entry shows that it got its own part alone, although the list
  // held two by then.
  EXPECT_EQ(rig.services.calls, (std::vector<std::string>{"bolted 300:1", "bolted 300:1"}));
  // The fall back to the first model is silent; the single warning belongs to the weapon without
  // data.
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].message, "item weapon data missing");
  EXPECT_EQ(logged[0].field("weapon"), "none");
}

}  // namespace
}  // namespace netplay
