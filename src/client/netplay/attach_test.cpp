/*
 * Checks the attachment resolver, the weapon model fallback and the segment test without a server.
 * The attachment cases share one small scene of named models and bones, build their words by hand
 * and capture the log to see which failed lookups warn. The segment cases replace the collision
 * world with a recorder that answers with set fractions, so both the result and the traces behind
 * it can be checked.
 */
#include "client/netplay/attach.h"

#include <gtest/gtest.h>

#include "client/netplay/testing/step_fakes.h"
#include "logging/capture.h"
#include "testkit/content/registry_filler.h"

namespace netplay {
namespace {

using attach::Attached;
using Bones = std::vector<std::string>;

// The inverse of model_of and tag_of: word(2, 3) is 2 | 3072 = 3074. The model is not masked, so
// it must stay below 1024 or it would spill into the tag bits.
std::uint32_t word(std::uint32_t model, std::uint32_t tag) { return model | (tag << 10); }

// A soldier (3 bones) whose helmet (2 bones) and backpack (2 bones, from the common zones) hang on
// it; precached models 1 to 3 are those three, 4 a model no zone holds.
struct AttachScene {
  content::ContentRegistry registry = content::new_registry();
  net::ui::GameState state;

  AttachScene() {
    testkit::RegistryFiller(registry, content::zone_tag::kCommon).model("backpack", Bones{"tag_strap", "tag_flap"});
    testkit::RegistryFiller map(registry, content::zone_tag::kMap);
    map.model("soldier", Bones{"tag_origin", "j_spine", "j_head"}).model("helmet", Bones{"tag_visor", "tag_light"});
    map.finish_map("mp_alpha");
    // Sized in full so that an index that was never precached, such as 600, reads an empty name.
    state.config_strings.resize(net::ui::kConfigStringCount);
    const char* precached[] = {"soldier", "helmet", "backpack", "ghost"};
    // Model n sits n places after the base, which is why the loop adds 1: the helmet, at n = 1,
    // becomes model 2.
    for (std::size_t n = 0; n < 4; ++n) state.config_strings[net::ui::kModelBase + 1 + n] = precached[n];
  }
  std::vector<Attached> resolve(std::span<const std::uint32_t> words) {
    return attach::resolve_tag(state, registry, words, "soldier");
  }
};

TEST(Attachments, TagsCountThroughTheChainAndAZeroWordEndsIt) {
  AttachScene s;
  // The word after the zero would resolve to the helmet on tag_origin if the loop went on, so a
  // missing stop shows up as a third entry.
  const std::uint32_t words[attach::kSlots] = {word(2, 3), word(3, 4), 0, word(2, 1)};
  const auto [attached, events] = logging::capture_events([&] { return s.resolve(words); });
  // The backpack's tag 4 is the helmet's first bone: the helmet's bones follow the soldier's three.
  EXPECT_EQ(attached, (std::vector<Attached>{{"helmet", "j_head"}, {"backpack", "tag_visor"}}));
  EXPECT_TRUE(events.empty());
}

TEST(Attachments, MissingTagsAndModels) {
  AttachScene s;
  // In turn: no tag, a model without a name, a model no zone holds, and two tags past every bone.
  // Tags 1 and 2 still resolve for the second and third, because a tag is looked up in the models
  // before it and not in its own.
  const std::uint32_t words[] = {word(2, 0), word(600, 1), word(4, 2), word(2, 40), word(3, 40)};
  const auto [attached, events] = logging::capture_events([&] { return s.resolve(words); });
  EXPECT_EQ(attached, (std::vector<Attached>{{"helmet", ""}, {"", "tag_origin"}, {"ghost", "j_spine"},
                                             {"helmet", ""}, {"backpack", ""}}));
  // Only a tag past every bone of a named model is worth a warning; tag 0 and an unknown model are not.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].target, "orvik::netplay::attach");
  EXPECT_EQ(events[0].message, "attachment tag did not resolve");
  EXPECT_EQ(events[0].field("model"), "helmet");
  EXPECT_EQ(events[1].field("model"), "backpack");
}

TEST(Attachments, AtMostNineteenSlots) {
  AttachScene s;
  // Each word has tag 0 but model 2, so none is zero and only the slot limit can end the loop.
  const std::vector<std::uint32_t> words(25, word(2, 0));
  EXPECT_EQ(s.resolve(words).size(), attach::kSlots);
}

TEST(WeaponModels, VariantsFallBackToTheFirst) {
  assets::zone::ZoneWeaponDef weapon;
  auto& models = assets::zone::weapon_roles::world_models(weapon.refs);
  const auto named = [](std::string name) {
    auto model = std::make_shared<assets::zone::XModel>();
    model->name = std::make_shared<const std::string>(std::move(name));
    return model;
  };
  // With variant 0 itself empty, the fallback finds nothing either.
  EXPECT_EQ(weapon_model_name(weapon, 0), std::nullopt) << "no models at all";
  models[0] = named("rifle_w");
  models[2] = named("rifle_w_camo");
  models[3] = std::make_shared<assets::zone::XModel>();  // a model without a name
  struct Case {
    std::uint8_t variant;
    std::optional<std::string> model;
  };
  // Variants 1 and 200 have no model and fall back to the first. Variant 3 has one, only without a
  // name, and gives none: the fallback looks at whether a model is there, not at its name.
  const Case cases[] = {{0, "rifle_w"}, {2, "rifle_w_camo"}, {1, "rifle_w"}, {200, "rifle_w"}, {3, std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int{c.variant});
    EXPECT_EQ(weapon_model_name(weapon, c.variant), c.model);
  }
  models[0] = nullptr;
  EXPECT_EQ(weapon_model_name(weapon, 5), std::nullopt);
}

TEST(WeaponSegment, ClearNearTheEndOrWhereTheViewSeesTheStart) {
  const Ray ray{.origin = {0, 0, 0}, .direction = {1, 0, 0}};
  struct Case {
    const char* what;
    float fraction_along, fraction_view;
    std::optional<sim::Vec3> viewpoint;
    bool clear;
    // How many traces must run: the second is made only when the first stops too far short and
    // there is a viewpoint.
    std::size_t traces;
  };
  // The segment runs from x = 10 to x = 50: 2 units short is within reach, 4 is not.
  const Case cases[] = {
      {"open", 1.0f, 0.0f, sim::Vec3{0, 0, 50}, true, 1},
      {"blocked 2 short", 38.0f / 40, 0.0f, sim::Vec3{0, 0, 50}, true, 1},
      {"blocked 4 short, start seen", 36.0f / 40, 1.0f, sim::Vec3{0, 0, 50}, true, 2},
      {"blocked 4 short, start hidden", 36.0f / 40, 0.99f, sim::Vec3{0, 0, 50}, false, 2},
      {"blocked 4 short, no viewpoint", 36.0f / 40, 0.0f, std::nullopt, true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TraceLog world;
    // The two traces are told apart by their end: the first ends at x = 50, the second at the
    // segment's start, x = 10.
    world.answer = [&](const sim::Vec3& end) {
      return sim::cm::Trace{.fraction = end[0] == 50 ? c.fraction_along : c.fraction_view};
    };
    EXPECT_EQ(segment_clear(world, c.viewpoint, 7, ray, 10, 40), c.clear);
    // An assertion that stops the test, since the lines below index the traces.
    ASSERT_EQ(world.traces.size(), c.traces);
    EXPECT_EQ(world.traces[0].start, (sim::Vec3{10, 0, 0}));
    EXPECT_EQ(world.traces[0].end, (sim::Vec3{50, 0, 0}));
    EXPECT_EQ(world.traces[0].mins, (sim::Vec3{}));
    EXPECT_EQ(world.traces[0].pass, 7);
    EXPECT_EQ(world.traces[0].mask, 0x1001);
    if (c.traces == 2) {
      EXPECT_EQ(world.traces[1].start, *c.viewpoint);
      EXPECT_EQ(world.traces[1].end, (sim::Vec3{10, 0, 0}));
    }
  }
  // Without a ray the answer must come before the world is asked anything.
  testing::TraceLog untouched;
  EXPECT_TRUE(segment_clear(untouched, sim::Vec3{}, 0, std::nullopt, 0, 10));
  EXPECT_TRUE(untouched.traces.empty());
}

}  // namespace
}  // namespace netplay
