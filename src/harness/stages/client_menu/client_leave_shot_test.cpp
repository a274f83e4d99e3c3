// The home shot is found by its exact step name, first one first.
#include "harness/stages/client_menu/client_leave_shot.h"

#include <gtest/gtest.h>

namespace harness::client_leave {
namespace {

using Json = nlohmann::json;

TEST(ClientLeaveHomeShot, TheFirstStepOfThatName) {
  const Json steps = Json::parse(R"([
    {"step": "shot=homes", "ok": true},
    {"step": "Shot=home", "ok": true},
    "shot=home",
    {"step": "shot=home", "ok": true, "lit_fraction": 0.4},
    {"step": "shot=home", "ok": false}
  ])");
  EXPECT_EQ(find_home_shot(steps), steps[3]);
  EXPECT_EQ(find_home_shot(Json::array()), std::nullopt);
  EXPECT_EQ(find_home_shot(Json::object()), std::nullopt);
}

}  // namespace
}  // namespace harness::client_leave
