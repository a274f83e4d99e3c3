/*
 * Tests the sun and tracer steps at two levels. The fakes record what the free functions ask for,
 * which shows how often a lookup happens and in what order. RendererSunMaterials is then run
 * against a real Renderer object and a content registry filled with a few named materials, to see
 * what ends up in the slots, the material list and the warm queue. Log events are captured where a
 * failure has to be reported.
 */
#include "client/app/sun_materials.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client/input/cvar.h"
#include "logging/capture.h"
#include "testkit/content/registry_filler.h"
#include "testkit/counted_new.h"

namespace app {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Holds names in place of materials. Only the names in `known` can be installed, and each attempt
// is written to `lookups`, the failed ones too.
struct FakeSun final : SunMaterialSteps {
  std::vector<std::string> known = {"$default", "sun_sprite"};
  std::map<SunSlot, std::string> slots;
  std::vector<std::string> lookups;
  std::optional<std::string_view> slot_material(SunSlot slot) const override {
    const auto found = slots.find(slot);
    if (found == slots.end()) return std::nullopt;
    // A view into the map's string, valid until the slot is changed or erased.
    return found->second;
  }
  std::expected<void, std::string> install(SunSlot slot, std::string_view name) override {
    // Recorded before the check, so that retries of a missing name can be counted.
    lookups.emplace_back(name);
    if (std::ranges::find(known, name) == known.end()) return std::unexpected("no material " + std::string(name));
    slots[slot] = std::string(name);
    return {};
  }
  void clear(SunSlot slot) override { slots.erase(slot); }
};

// Covers the two ways a frame can differ from the last: a new name costs one lookup, for the
// changed slot only, and a new spelling of the same name costs none.
TEST(SunMaterials, EmptyDvarsNameTheDefaultAndACaseChangeLooksNothingUp) {
  input::DvarTable dvars = input::cvar::new_table();
  input::cvar::set(dvars, "r_sunsprite_shader", "", false);
  input::cvar::set(dvars, "r_sunflare_shader", "", false);
  FakeSun sun;
  register_sun_materials(dvars, sun);
  EXPECT_THAT(sun.lookups, ElementsAre("$default", "$default"));

  input::cvar::set(dvars, "r_sunsprite_shader", "sun_sprite", false);
  register_sun_materials(dvars, sun);
  // The slot still holds "sun_sprite", and the comparison ignores case, so the list of lookups
  // stays at three.
  input::cvar::set(dvars, "r_sunsprite_shader", "SUN_Sprite", false);
  register_sun_materials(dvars, sun);
  EXPECT_THAT(sun.lookups, ElementsAre("$default", "$default", "sun_sprite"));
}

// It runs every frame while the sun follows the dvars: a frame whose names have not changed allocates
// nothing, whatever the names' length.
TEST(SunMaterials, AnUnchangedFrameAllocatesNothing) {
  input::DvarTable dvars = input::cvar::new_table();
  // Long enough not to fit the small buffer of common std::string implementations, so a hidden
  // copy of the name would show as an allocation.
  const std::string sprite = "sun_sprite_of_the_longest_ruins_at_dusk";
  const std::string flare = "sun_flare_of_the_longest_ruins_at_dusk";
  input::cvar::set(dvars, "r_sunsprite_shader", sprite, false);
  input::cvar::set(dvars, "r_sunflare_shader", flare, false);
  FakeSun sun;
  sun.known = {sprite, flare};
  // The first call fills both slots and may allocate; the count starts only after it.
  register_sun_materials(dvars, sun);
  ASSERT_EQ(sun.lookups.size(), 2u);
  // The count belongs to this thread, so work on other threads does not disturb the difference.
  const std::size_t before = testkit::thread_allocation_count();
  for (int frame = 0; frame < 100; ++frame) register_sun_materials(dvars, sun);
  EXPECT_EQ(testkit::thread_allocation_count() - before, 0u);
  EXPECT_EQ(sun.lookups.size(), 2u);
}

// The sprite already holds its material and stays silent, so each event comes from the flare.
TEST(SunMaterials, AMissingMaterialEmptiesItsSlotAndIsWarnedOnThePowersOfTwo) {
  input::DvarTable dvars = input::cvar::new_table();
  input::cvar::set(dvars, "r_sunsprite_shader", "sun_sprite", false);
  input::cvar::set(dvars, "r_sunflare_shader", "gone", false);
  FakeSun sun;
  sun.slots[SunSlot::Sprite] = "sun_sprite";
  // Starts filled, to show that a failed lookup empties the slot and does not keep the old
  // material.
  sun.slots[SunSlot::Flare] = "$default";
  const auto events = logging::capture_events([&] {
    for (int frame = 0; frame < 8; ++frame) register_sun_materials(dvars, sun);
  });
  EXPECT_FALSE(sun.slot_material(SunSlot::Flare));
  EXPECT_EQ(std::ranges::count(sun.lookups, "gone"), 8);  // an empty slot never matches, so each frame retries
  std::vector<std::string> seen;
  for (const auto& e : events) {
    EXPECT_EQ(e.message, "sun material registration failed: no material gone");
    EXPECT_EQ(e.field("material"), "gone");
    seen.emplace_back(e.field("seen").value_or(""));
  }
  // Eight frames give eight failures but four events; the "seen" field carries the running count.
  EXPECT_THAT(seen, ElementsAre("1", "2", "4", "8"));
}

// The names a renderer's sun slots hold, "none" for an empty one.
std::string slot_names(const render::renderer::Renderer& renderer) {
  // Reads the name without a check, so it suits only materials that have one, as those made in
  // these tests do.
  const auto name = [](const auto& material) { return material ? std::string(*material->name) : std::string("none"); };
  return name(renderer.sun_flare.sprite_material) + " " + name(renderer.sun_flare.flare_material);
}

// The flare is installed too but joins neither the material list nor the warm queue.
TEST(RendererSunMaterials, TheContentsMaterialsFillTheSlotsAndOnlyTheSpritesPipelinesAreQueuedOnce) {
  content::ContentRegistry registry = content::new_registry();
  testkit::RegistryFiller(registry, content::zone_tag::kCodePostGfx).material("$default").material("sun").material("sun_flare");
  render::renderer::Renderer renderer;
  RendererSunMaterials steps(renderer, registry);
  // The install's defaults name both materials.
  input::DvarTable dvars = input::cvar::new_table();
  input::cvar::set(dvars, "r_sunsprite_shader", "sun", false);
  input::cvar::set(dvars, "r_sunflare_shader", "sun_flare", false);
  // Three frames, so that a sprite queued on each frame would show as six requests and not two.
  for (int frame = 0; frame < 3; ++frame) register_sun_materials(dvars, steps);
  EXPECT_EQ(slot_names(renderer), "sun sun_flare");
  ASSERT_EQ(renderer.model_materials.size(), 1u);
  // Compares the pointers: the list and the slot have to share one material, not two of the same
  // name.
  EXPECT_EQ(renderer.model_materials.front(), renderer.sun_flare.sprite_material);
  ASSERT_EQ(renderer.warm_queue.size(), 2u);  // the world's and the models' vertex kinds, once
  for (const auto& request : renderer.warm_queue) EXPECT_EQ(request.material, renderer.sun_flare.sprite_material);

  // A name no zone gives is the default's copy under that name.
  input::cvar::set(dvars, "r_sunflare_shader", "Other_Flare", false);
  register_sun_materials(dvars, steps);
  EXPECT_EQ(slot_names(renderer), "sun Other_Flare");
  // Still two: changing the flare queues nothing.
  EXPECT_EQ(renderer.warm_queue.size(), 2u);
}

// With no "$default" registered the query has nothing to fall back on, so a missing name becomes
// an error.
TEST(RendererSunMaterials, WithoutADefaultAMissingNameEmptiesItsSlotWithTheQueryError) {
  content::ContentRegistry registry = content::new_registry();
  testkit::RegistryFiller(registry, content::zone_tag::kCodePostGfx).material("sun");
  render::renderer::Renderer renderer;
  RendererSunMaterials steps(renderer, registry);
  // Fills the flare slot first; without this the "none" below would also hold if clear did
  // nothing.
  ASSERT_TRUE(steps.install(SunSlot::Flare, "sun"));
  input::DvarTable dvars = input::cvar::new_table();
  input::cvar::set(dvars, "r_sunsprite_shader", "sun", false);
  input::cvar::set(dvars, "r_sunflare_shader", "gone_flare", false);
  const auto events = logging::capture_events([&] { register_sun_materials(dvars, steps); });
  EXPECT_EQ(slot_names(renderer), "sun none");
  // Only one event, since the sprite's "sun" was found.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events.front().message, "sun material registration failed: could not load default asset \"$default\" for "
                                    "asset type material; tried to load \"gone_flare\"");
}

// Writes down the calls in order, so the test can see that the models are added before the tracer
// material.
struct FakeTracer final : TracerSteps {
  std::vector<std::string> pending;
  bool ui = true;
  std::vector<std::string> calls;
  // Empties the list as it hands it out, which keeps the rule that each model is given once.
  std::vector<std::string> take_new_models() override { return std::exchange(pending, {}); }
  void add_models(const std::vector<std::string>& names) override { calls.push_back("models " + std::to_string(names.size())); }
  bool has_ui() const override { return ui; }
  void add_ui_material(std::string_view name) override { calls.emplace_back(name); }
};

TEST(TracerMaterial, NewModelsComeWithTheTracerAndASecondCallDoesNothing) {
  FakeTracer tracer;
  tracer.pending = {"vehicle_a", "prop_b"};
  EXPECT_THAT(tracer_material(tracer), ElementsAre("vehicle_a", "prop_b"));
  // Nothing is pending the second time, so the recorded calls below come from the first call
  // alone.
  EXPECT_THAT(tracer_material(tracer), IsEmpty());
  EXPECT_THAT(tracer.calls, ElementsAre("models 2", "gfx_tracer"));

  tracer.calls.clear();
  // Without menus the models still reach the renderer and are returned; only the tracer material
  // is left out.
  tracer.ui = false;
  tracer.pending = {"c"};
  EXPECT_THAT(tracer_material(tracer), ElementsAre("c"));
  EXPECT_THAT(tracer.calls, ElementsAre("models 1"));
}

}  // namespace
}  // namespace app
