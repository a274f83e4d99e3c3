/*
 * Checks the registration calls by what they leave in a WarmRegistry: the order of the queue, the
 * lists of registered handles and the reference counts. Jobs are read back as text through
 * queued_jobs, while handle comparisons tell apart materials that share a name. The use counts
 * show who still owns a material after each call, so an extra handle held in a test would change
 * the expected numbers.
 */
#include "client/render/warm.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/render/testing/warm_queue.h"

namespace renderer {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;
using testing::jobs_per_material;
using testing::material;
using testing::queued_jobs;

TEST(WarmUp, ModelMaterialsQueueEveryPassKindAndVariantOnce) {
  WarmRegistry renderer;
  renderer.pass_kinds = {0, 1};
  const MaterialHandle a = material("a"), b = material("b"), c = material("c");
  // Null and the second a add nothing, which leaves three materials times two kinds times two
  // variants: 12 jobs, and still 12 after the second call.
  const std::vector<ModelMaterials> model = {{{a, nullptr, b, c, a}}};
  warm_model_materials(renderer, model);
  warm_model_materials(renderer, model);  // the same model again
  EXPECT_EQ(renderer.warm_queue.size(), 12u);
  EXPECT_THAT(queued_jobs(renderer), ElementsAre("a 0 0", "a 0 1", "a 1 0", "a 1 1", "b 0 0", "b 0 1", "b 1 0",
                                                 "b 1 1", "c 0 0", "c 0 1", "c 1 0", "c 1 1"));
  // One entry per material, in order of first appearance.
  EXPECT_EQ(renderer.warmed_materials, (std::vector<MaterialHandle>{a, b, c}));
}

TEST(WarmUp, AMaterialSharedByTwoModelsIsQueuedForTheFirst) {
  WarmRegistry renderer;  // pass kind 0 only
  const MaterialHandle shared = material("shared"), own = material("own");
  // Another handle of the same object is the same material; an equal record elsewhere is not.
  const MaterialHandle alias = shared;
  // Same name, different object, so it gets its own jobs.
  const MaterialHandle lookalike = material("shared");
  const std::vector<ModelMaterials> models = {{{own, shared}}, {{alias, nullptr}}, {{lookalike}}};
  warm_model_materials(renderer, models);
  // The last two lines come from lookalike; alias adds none, as its object was registered with the
  // first model.
  EXPECT_THAT(queued_jobs(renderer), ElementsAre("own 0 0", "own 0 1", "shared 0 0", "shared 0 1", "shared 0 0", "shared 0 1"));
  // Names cannot tell the two apart, so the handles are compared: own fills jobs 0 and 1, shared 2
  // and 3, lookalike 4 and 5.
  EXPECT_EQ(renderer.warm_queue[2].material, shared);
  EXPECT_EQ(renderer.warm_queue[4].material, lookalike);
  // Whole-handle registration is a separate record: a warmed material can still be queued whole once.
  warm_handle(renderer, shared);
  EXPECT_EQ(jobs_per_material(renderer).at("own"), 2);
  EXPECT_EQ(queued_jobs(renderer).back(), "shared 255");
}

TEST(WarmUp, WholeHandlesQueueOnceAndRepeatsAreReleased) {
  WarmRegistry renderer;
  renderer.pass_kinds = {0, 1, 2};
  MaterialHandle sun = material("sun");
  MaterialHandle tracer = material("tracer");
  // A weak pointer leaves use_count alone, so it can watch the material without changing the
  // counts below.
  const std::weak_ptr<const assets::zone::Material> sun_watch = sun;

  warm_handle(renderer, nullptr);
  warm_handle_ref(renderer, nullptr);
  warm_handles(renderer, {nullptr});
  EXPECT_TRUE(renderer.warm_queue.empty());
  EXPECT_TRUE(renderer.queued_handles.empty());

  warm_handles(renderer, {sun, tracer, sun});
  EXPECT_THAT(queued_jobs(renderer), ElementsAre("sun 255", "tracer 255"));
  EXPECT_EQ(sun.use_count(), 3);  // ours, the queued list's and the job's: the repeat was released

  MaterialHandle again = sun;
  // The moved handle ends with the call's vector, so the count checked below stays at 3.
  warm_handles(renderer, {std::move(again)});
  warm_handle(renderer, sun);
  warm_handle_ref(renderer, sun);
  EXPECT_EQ(renderer.warm_queue.size(), 2u);
  EXPECT_EQ(sun.use_count(), 3);

  // The borrowed form takes its own reference when it queues.
  const MaterialHandle borrowed = material("borrowed");
  warm_handle_ref(renderer, borrowed);
  // The test's handle, the job's and the one in queued_handles.
  EXPECT_EQ(borrowed.use_count(), 3);
  EXPECT_THAT(jobs_per_material(renderer), UnorderedElementsAre(Pair("sun", 1), Pair("tracer", 1), Pair("borrowed", 1)));

  // Drops the test's own reference; the two in the registry remain.
  sun.reset();
  EXPECT_FALSE(sun_watch.expired());  // the renderer holds what it queued
}

TEST(WarmUp, SetKeptReplacesTheKeptList) {
  WarmRegistry renderer;
  auto first = std::make_shared<int>(1);
  auto second = std::make_shared<int>(2);
  set_kept(renderer, {first, second});
  EXPECT_EQ(first.use_count(), 2);
  auto third = std::make_shared<int>(3);
  set_kept(renderer, {third, second});
  EXPECT_EQ(first.use_count(), 1);
  // second is in both lists: the new list took its reference and the old one gave its up, leaving
  // the test's and one in the registry.
  EXPECT_EQ(second.use_count(), 2);
  EXPECT_EQ(renderer.kept_handles, (std::vector<std::shared_ptr<const void>>{third, second}));
  // An empty list releases everything that was kept.
  set_kept(renderer, {});
  EXPECT_EQ(second.use_count(), 1);
  EXPECT_EQ(third.use_count(), 1);
}

}  // namespace
}  // namespace renderer
