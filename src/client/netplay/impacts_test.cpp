/*
 * Pins the JSON text of one network record, the null entity of the other sources, and the order
 * and empty form of the log.
 */
#include "client/netplay/impacts.h"

#include <gtest/gtest.h>

namespace netplay {
namespace {

TEST(ImpactLog, RecordsBecomeObjectsInKeyOrder) {
  const ImpactRecord network{ImpactSource::Network, 17, -5, {1, 2.5f, 3}, 4, 9, true, false, true, 7};
  // Comparing the dumped text rather than parsed values fixes the key order too; whole coordinates
  // print as 1.0 because they are floats.
  EXPECT_EQ(impact_json(network).dump(),
            R"({"source":"network","entity":17,"time_ms":-5,"weapon":4,"shooter":9,"surface":7,"exit":true,)"
            R"("head":false,"blood_enabled":true,"origin":[1.0,2.5,3.0]})");
  struct Case {
    ImpactSource source;
    std::string_view name;
  };
  const Case cases[] = {{ImpactSource::FleshHit, "hitflesh"}, {ImpactSource::Prop, "prop"},
                        {ImpactSource::SelfTest, "selftest"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The copy keeps entity 17, so the null below comes from the source and not from an unset
    // field.
    ImpactRecord r = network;
    r.source = c.source;
    const auto json = impact_json(r);
    EXPECT_EQ(json["source"], c.name);
    EXPECT_TRUE(json["entity"].is_null());
  }
}

TEST(ImpactLog, TheLogKeepsItsOrderAndAnEmptyOneIsAnEmptyList) {
  EXPECT_EQ(impacts_json({}).dump(), "[]");
  const ImpactRecord log[] = {{.source = ImpactSource::Prop, .time = 1}, {.source = ImpactSource::Network, .time = 2}};
  const auto json = impacts_json(log);
  ASSERT_EQ(json.size(), 2u);
  EXPECT_EQ(json[0]["time_ms"], 1);
  EXPECT_EQ(json[1]["source"], "network");
}

}  // namespace
}  // namespace netplay
