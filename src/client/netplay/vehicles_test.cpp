/*
 * Runs present_vehicles on a real Netplay with a fake connection and a content registry that each
 * test fills. The fixture sets up one vehicle, and the tests vary what is loaded for it: no rotor
 * animation, an empty one, no model, no bone names. They check the returned draws together with
 * the warnings, counters and cached instance left in Netplay.
 */
#include "client/netplay/vehicles.h"

#include <gtest/gtest.h>

#include <cmath>

#include "client/netplay/testing/frame_fakes.h"
#include "logging/capture.h"
#include "testkit/content/registry_filler.h"

namespace netplay {
namespace {

// Used both as the snapshot's server time and as the frame's now, so repeated frames see the same
// entity while the rotor clock moves on.
constexpr std::int32_t kNow = 5000;

// A netplay in a session whose newest snapshot holds one vehicle of model index 1 ("heli" unless told).
struct VehicleFixture {
  std::unique_ptr<testing::MadeNetplay> made = testing::make_netplay();
  // Owned by the connection state, so it is valid only until that state is replaced.
  net::ClientSession* session = nullptr;

  explicit VehicleFixture(std::string_view model_name = "heli") {
    session = &testing::connect(*made->netplay);
    // The slot has to match e.model below: index 1 is looked up at kModelBase + 1.
    session->game_state.config_strings[net::ui::kModelBase + 1] = std::string(model_name);
    net::SnapshotFrame frame;
    net::EntityState e = net::snapshot::new_entity_state(300);
    e.type = net::entity_type::kVehicle;
    e.model = 1;
    e.origin[0] = 64;
    e.angles[1] = 90;
    frame.entities.push_back(e);
    testing::add_snapshot(*made->netplay, std::move(frame), kNow);
  }
  Netplay& netplay() { return *made->netplay; }
  testkit::RegistryFiller content() { return {netplay().content_registry, content::zone_tag::kCommon}; }
  std::vector<ModelDraw> frame(float dt = 0.05f) { return present_vehicles(netplay(), dt, kNow, 0); }
};

std::size_t count(const std::vector<logging::CapturedEvent>& logged, std::string_view message) {
  return static_cast<std::size_t>(std::ranges::count_if(logged, [&](const auto& e) { return e.message == message; }));
}

TEST(VehicleModels, HelicopterWithoutRotorAnimationIsDrawnAtRestAndToldOnce) {
  VehicleFixture f;
  // The bones are there but no animation is, so the build gets past the rig and stops at the
  // animation lookup.
  f.content().model("heli", {"tag_origin", "main_rotor", "tail_rotor"});
  std::vector<ModelDraw> first, second;
  const auto logged = logging::capture_events([&] {
    first = f.frame();
    // The second frame finds the failed instance in the cache, which is why one warning is
    // expected for two draws.
    second = f.frame();
  });
  ASSERT_EQ(first.size(), 1u);
  EXPECT_TRUE(first[0].bones.empty());
  EXPECT_EQ(first[0].origin, (Vec3{64, 0, 0}));
  EXPECT_EQ(first[0].angles, (Vec3{0, 90, 0}));
  EXPECT_EQ(first[0].scale, 1.0f);
  ASSERT_EQ(second.size(), 1u);
  // An assertion, not an expectation, because the iterator found next is dereferenced without a
  // check.
  ASSERT_EQ(count(logged, "vehicle rotors unavailable"), 1u);
  const auto warning = std::ranges::find_if(logged, [](const auto& e) { return e.message == "vehicle rotors unavailable"; });
  EXPECT_EQ(warning->field("model"), "heli");
  EXPECT_EQ(warning->field("error"), "animation bh_rotors not loaded");
  EXPECT_TRUE(f.netplay().vehicle_models.at("heli").rotors_failed);
  // Two frames of 0.05 seconds; the clock advances even though no rotor turns.
  EXPECT_NEAR(f.netplay().vehicle_time, 0.1f, 1e-6f);
}

TEST(VehicleModels, RotorsArePosedAndAnEmptyAnimationDividesByItsFloor) {
  for (const std::uint16_t frames : {std::uint16_t{0}, std::uint16_t{30}}) {
    SCOPED_TRACE(frames);
    VehicleFixture f;
    f.content().model("heli", {"tag_origin", "main_rotor", "tail_rotor"});
    f.content().anim(testkit::AnimSpec{.name = "bh_rotors", .frames = frames, .bones = {"main_rotor"}});
    const auto draws = f.frame();
    ASSERT_EQ(draws.size(), 1u);
    // The pose covers the whole rig, so three bones come back although the animation names just
    // main_rotor.
    ASSERT_EQ(draws[0].bones.size(), 3u);
    for (const BonePose& bone : draws[0].bones) {
      for (const float v : bone.rotation) EXPECT_TRUE(std::isfinite(v));
    }
    const VehicleInstance& instance = f.netplay().vehicle_models.at("heli");
    EXPECT_FALSE(instance.rotors_failed);
    // With 0 frames the length is 0 and the floor of 0.001 applies, so the 0.05 second frame asks
    // for pass 50. With 30 frames the duration is 1 second.
    EXPECT_EQ(instance.duration, frames == 0 ? kShortestRotorSeconds : 1.0f);
  }
}

TEST(VehicleModels, MissingModelsAndBoneNames) {
  // Nothing is registered under this name, so the vehicle is skipped before an instance is cached.
  // That lets the later frame build one.
  VehicleFixture f("no_such_heli");
  const auto logged = logging::capture_events([&] { EXPECT_TRUE(f.frame().empty()); });
  EXPECT_EQ(count(logged, "vehicle model not loaded"), 1u);
  EXPECT_EQ(f.netplay().missing_vehicle_models, (std::vector<std::string>{"no_such_heli"}));
  EXPECT_EQ(f.netplay().vehicle_stats.seen, 1u);

  // The model loads by the next frame: nothing is missing then.
  f.content().model("no_such_heli", std::vector<std::string>{});
  std::vector<ModelDraw> draws;
  const auto later = logging::capture_events([&] { draws = f.frame(); });
  // An empty bone list fails the rotors but not the draw.
  EXPECT_EQ(draws.size(), 1u);
  EXPECT_TRUE(f.netplay().missing_vehicle_models.empty());
  const auto warning = std::ranges::find_if(later, [](const auto& e) { return e.message == "vehicle rotors unavailable"; });
  ASSERT_NE(warning, later.end());
  EXPECT_EQ(warning->field("error"), "model no_such_heli has no bone names");
}

TEST(VehicleModels, DrawingOffStillCountsAndNoGameStateDrawsNothing) {
  VehicleFixture f;
  f.content().model("heli", {"tag_origin"});
  f.netplay().vehicles_drawn_enabled = false;
  // The entity is counted and then skipped, so no instance is built until drawing is switched on.
  EXPECT_TRUE(f.frame().empty());
  EXPECT_EQ(f.netplay().vehicle_stats.seen, 1u);
  EXPECT_EQ(f.netplay().vehicle_stats.drawn, 0u);

  f.netplay().vehicles_drawn_enabled = true;
  // Cleared so that the follow count below covers this one frame.
  f.made->services.calls.clear();
  EXPECT_EQ(f.frame().size(), 1u);
  EXPECT_EQ(f.netplay().vehicle_stats.most_drawn, 1u);
  // Bolted effects follow the drawn model.
  EXPECT_EQ(std::ranges::count(f.made->services.calls, std::string("follow 300 unposed")), 1);

  // Without a session there is no game state, and the frame returns before it looks at entities.
  f.netplay().connection.state = net::connection::Disconnected{};
  EXPECT_TRUE(f.frame().empty());
}

}  // namespace
}  // namespace netplay
