// Bodies from the model library of the synthetic install: the stock player body builds, animates and poses
// into posed parts, and its records are written over in place once the draw list let go of them.
#include "client/netplay/live/bodies.h"

#include <gtest/gtest.h>

#include "testkit/content/player_models.h"
#include "testkit/install/main_job.h"
#include "testkit/temp_dir.h"

namespace netplay::live {
namespace {

struct Library {
  testkit::TempDir dir;
  std::optional<models::ModelLibrary> library;
  Library() {
    testkit::synthetic_install(dir / "install");
    auto loaded = models::library_load(dir / "install", "", testkit::kTinyMap);
    EXPECT_TRUE(loaded.has_value()) << loaded.error();
    if (loaded) library.emplace(std::move(*loaded));
  }
};

TEST(LibraryBodies, TheStockBodyPosesIntoRecordsReusedFrameAfterFrame) {
  Library l;
  ASSERT_TRUE(l.library);
  LibraryBodies bodies(*l.library);
  ModelDesc desc;
  ASSERT_TRUE(bodies.scripted_body(testkit::kPlayerBody, {}, desc));
  EXPECT_EQ(desc.body, testkit::kPlayerBody);
  EXPECT_FALSE(bodies.scripted_body("no_such_body", {}, desc)) << "a body the zones lack";

  auto built = bodies.composite_skeleton(desc);
  ASSERT_TRUE(built.has_value()) << built.error();
  BodyInstance& body = **built;
  body.animate(0.05f, {});
  std::vector<PartInstance> parts;
  body.pose_parts({100, 0, 0}, parts);
  ASSERT_FALSE(parts.empty());
  EXPECT_TRUE(parts[0].posed);
  EXPECT_EQ(*model_part(parts[0]).model->name, testkit::kPlayerBody);
  EXPECT_EQ(parts[0].origin, (Vec3{100, 0, 0}));

  // While the draw list holds last frame's records they are left alone; once it let go they are reused.
  const void* first = parts[0].model.get();
  std::vector<PartInstance> held;
  body.animate(0.05f, {});
  body.pose_parts({110, 0, 0}, held);
  EXPECT_NE(held[0].model.get(), first);
  EXPECT_EQ(parts[0].origin, (Vec3{100, 0, 0})) << "a record still drawn was written over";
  parts.clear();
  held.clear();
  body.animate(0.05f, {});
  body.pose_parts({120, 0, 0}, parts);
  const void* reused = parts[0].model.get();
  parts.clear();
  body.animate(0.05f, {});
  body.pose_parts({130, 0, 0}, parts);
  EXPECT_EQ(parts[0].model.get(), reused);
  EXPECT_EQ(model_part(parts[0]).origin, (Vec3{130, 0, 0}));

  EXPECT_FALSE(body.tag_place("no_such_tag", {0, 0, 0}).has_value());
  EXPECT_FALSE(bodies.composite_skeleton({.body = "no_such_body", .attached = {}, .held = {}}).has_value());
}

}  // namespace
}  // namespace netplay::live
