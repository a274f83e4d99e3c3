/*
 * Checks the planner without a GPU by running make_plan on small hand-set frames and reading the
 * passes back as text. Frame bundles settings, effects, inputs and the plan; Materials stands in
 * for the map's materials and can withhold some by name. passes_of turns a pass list into strings
 * such as "post film postfx_color 255<-none", where the numbers are target kinds and 255 is the
 * output. The remaining tests compare constants, quad bytes and rounding with values worked out by
 * hand.
 */
#include "render/post/plan.h"

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace {

using render::post::FrameEffects;
using render::post::kOutput;
using render::post::Plan;
using render::post::PlanInputs;
using render::post::Stage;

// Every post material the chain names, less those a test takes away.
class Materials final : public render::post::MaterialLookup {
 public:
  explicit Materials(std::set<std::string, std::less<>> missing = {}) : missing_(std::move(missing)) {}
  // Materials are made on first request and then reused, so one name gives one pointer for the
  // life of the lookup.
  std::shared_ptr<const assets::zone::Material> find(std::string_view name) const override {
    // A null result is how make_plan learns that a material is missing.
    if (missing_.contains(name)) return nullptr;
    auto [it, fresh] = made_.try_emplace(std::string(name));
    if (fresh) {
      auto material = std::make_shared<assets::zone::Material>();
      material->name = std::make_shared<const std::string>(name);
      it->second = std::move(material);
    }
    return it->second;
  }

 private:
  std::set<std::string, std::less<>> missing_;
  // Mutable because find is const yet fills this cache.
  mutable std::map<std::string, std::shared_ptr<const assets::zone::Material>, std::less<>> made_;
};

// One frame's inputs with the plan they produce. Effects and plan carry over between calls of run,
// as they would from frame to frame.
struct Frame {
  render::renderer::RenderSettings settings{};
  FrameEffects effects{};
  // At 640 by 360 the quarter size has 90 lines and one screen blur unit is 4; the expected
  // numbers below rest on this size.
  PlanInputs in{.width = 640, .height = 360, .znear = 4};
  Plan plan{};
  // The pointers are set at each run, so they refer to this Frame even if it was copied. The
  // default lookup dies after the call, but the passes share ownership of their materials.
  Plan& run(const Materials& materials = Materials{}) {
    in.settings = &settings;
    in.effects = &effects;
    render::post::make_plan(in, materials, plan);
    return plan;
  }
};

// "stage name destination<-source" per pass, for reading a plan at a glance.
std::vector<std::string> passes_of(const std::vector<render::post::PlannedPass>& list) {
  std::vector<std::string> out;
  for (const auto& p : list) {
    std::string line(render::post::stage_label(p.stage));
    line += " " + std::string(p.name) + " " + std::to_string(p.destination) + "<-" +
            (p.source ? std::to_string(*p.source) : "none");
    out.push_back(line);
  }
  return out;
}

// Each effect here is held back by a different condition: film by its identity values, glow by the
// renderer's permission and depth of field by its zero far blur. make_plan should leave at its
// early return.
TEST(PostPlan, NothingToDoDrawsTheSceneDirectly) {
  Frame f;
  f.effects.film = {.enabled = true};  // identity values: not active
  f.effects.glow = {.radius = 4, .bloom_intensity = 1, .enabled = true};
  f.settings.glow_allowed = 0;
  f.settings.look_dof = {.enabled = 1, .far_start = 10, .far_end = 100, .far_blur = 0};  // no far blur
  const auto& plan = f.run();
  EXPECT_TRUE(plan.empty());
  EXPECT_TRUE(plan.quads.empty());
}

TEST(PostPlan, EffectsChooseTheirPasses) {
  struct Case {
    std::string_view name;
    std::function<void(Frame&)> set;
    std::vector<std::string> second;
  };
  // Each case changes a fresh Frame and lists the passes expected in the second list; the first
  // must stay empty, as no case asks for a post-scene pass.
  const Case cases[] = {
      {"film", [](Frame& f) { f.effects.film = {.contrast = 1.2f, .enabled = true}; },
       {"post film postfx_color 255<-none"}},
      {"an inverted film", [](Frame& f) { f.effects.film = {.enabled = true, .invert = true}; },
       {"post film postfx_color 255<-none"}},
      {"glow with no radius only copies", [](Frame& f) {
         // glow_on is true for this record, so it is make_plan's own radius test that must keep
         // the glow passes out.
         f.effects.glow = {.radius = 0, .bloom_intensity = 1, .enabled = true};
         f.settings.blur = 0;
         f.in.post_scene_follows = false;
         // The capture request is what makes the scene needed here, which is why a plain copy to
         // target 2 appears, followed by the copy to the output.
         f.effects.capture_requested = true;
       },
       {"post copy feedbackreplace 2<-0", "post copy feedbackreplace 255<-2"}},
      // 4 × 0.0625 of 90 lines in 480 is too little to blur: the set-up pass alone ends in target 3.
      {"a small glow", [](Frame& f) { f.effects.glow = {.radius = 4, .bloom_intensity = 1, .enabled = true}; },
       {"post copy feedbackreplace 255<-0", "post glow glow_consistent_setup 3<-0",
        "post glow glow_apply_bloom 255<-3"}},
      {"shellshock on a captured frame",
       [](Frame& f) {
         // Set by hand, since no earlier frame in this test has taken a capture. Blur and flash
         // are both above zero, so both passes are drawn.
         f.effects.captured = true;
         f.effects.shellshock = {.present = true, .blur = 0.5f, .flash_alpha = 0.2f};
       },
       {"post shellshock shellshock 255<-2", "post shellshock shellshock_flashed 255<-2"}},
      {"shellshock before any capture does nothing",
       [](Frame& f) { f.effects.shellshock = {.present = true, .blur = 0.5f}; }, {}},
      {"the glare tint", [](Frame& f) { f.in.tint = {.present = 1, .color = {10, 20, 30, 40}}; },
       {"post sun $glare_blind 255<-none"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Frame f;
    c.set(f);
    const auto& plan = f.run();
    EXPECT_TRUE(plan.first.empty());
    EXPECT_EQ(passes_of(plan.second), c.second);
    // One quad per pass, full-screen ones included: quads are not shared.
    EXPECT_EQ(plan.quads.size(), plan.second.size());
  }
}

TEST(PostPlan, OnlyAnEffectOnTheSceneDrawsItIntoTargetZero) {
  // Shellshock, the flare and the tint draw over a scene already in the output: nothing copies target 0.
  Frame f;
  f.effects.captured = true;
  // Grey alone is enough to trigger the flash pass. The flash alpha stays 0, so the vertex colour
  // checked below is white with alpha 0.
  f.effects.shellshock = {.present = true, .flash_grey = 1};
  const auto& plan = f.run();
  EXPECT_FALSE(plan.scene_to_target);
  EXPECT_EQ(passes_of(plan.second), (std::vector<std::string>{"post shellshock shellshock_flashed 255<-2"}));
  EXPECT_EQ(plan.quads[0].colour, (std::array<std::uint8_t, 4>{255, 255, 255, 0}));
}

TEST(PostPlan, APostScenePassGetsTheSceneCopyFirst) {
  Frame f;
  // This flag alone makes the scene needed, so target 0 is copied twice: to the scene copy ahead
  // of the post-scene pass and to the output after it.
  f.in.post_scene_follows = true;
  const auto& plan = f.run();
  EXPECT_TRUE(plan.scene_to_target);
  EXPECT_EQ(passes_of(plan.first), (std::vector<std::string>{"post copy feedbackreplace 7<-0"}));
  EXPECT_EQ(passes_of(plan.second), (std::vector<std::string>{"post copy feedbackreplace 255<-0"}));
}

TEST(PostPlan, ACaptureAloneGoesThroughTargetTwo) {
  Frame f;
  // With a request pending, the film pass must write target 2 rather than the output, and the last
  // copy brings the result to the screen.
  f.effects.capture_requested = true;
  f.effects.film = {.brightness = 0.1f, .enabled = true};
  const auto& plan = f.run();
  EXPECT_TRUE(plan.scene_to_target);
  EXPECT_EQ(passes_of(plan.second), (std::vector<std::string>{"post film postfx_color 2<-none",
                                                               "post copy feedbackreplace 255<-2"}));
  // The request is used up and the captured flag raised, so a second run would not capture again
  // but could draw shellshock.
  EXPECT_FALSE(f.effects.capture_requested);
  EXPECT_TRUE(f.effects.captured);
}

TEST(PostPlan, AMissingMaterialDropsOnlyItsPass) {
  Frame f;
  f.effects.glow = {.radius = 4, .bloom_intensity = 1, .enabled = true};
  f.effects.film = {.contrast = 2, .enabled = true};
  // Film would come first in the list, so its absence must not disturb the glow passes that
  // follow.
  const auto& plan = f.run(Materials{{"postfx_color"}});
  EXPECT_EQ(passes_of(plan.second), (std::vector<std::string>{"post glow glow_consistent_setup 3<-0",
                                                               "post glow glow_apply_bloom 255<-3"}));
  // Had the dropped film pass left its quad behind, this index would be 2.
  EXPECT_EQ(plan.second[1].quad, 1u);
}

TEST(PostPlan, ScreenBlurBelowOneUnitFades) {
  // At 360 lines one unit is 1440 / 360 = 4: a blur of 1 is drawn at 4 (3 pixels) a quarter blended.
  Frame f;
  f.settings.blur = 1;
  const auto& plan = f.run();
  ASSERT_TRUE(plan.applied_blur);
  EXPECT_FLOAT_EQ(plan.applied_blur->y_radius, 3);
  // Without an aspect override both radii are equal.
  EXPECT_FLOAT_EQ(plan.applied_blur->x_radius, 3);
  ASSERT_FALSE(plan.second.empty());
  // The blend comes last because nothing after the blur is switched on. It reads effect target 3,
  // where the filter chain ends.
  const auto& blend = plan.second.back();
  EXPECT_EQ(blend.name, "feedbackblend");
  EXPECT_EQ(blend.source, std::uint8_t{3});
  EXPECT_EQ(plan.quads[blend.quad].colour, (std::array<std::uint8_t, 4>{255, 255, 255, 64}));  // 63.75
  // The first pass shrinks to quarter size; every pass before the blend is part of the blur.
  EXPECT_EQ(plan.second[1].stage, Stage::Blur);
  EXPECT_EQ(plan.second[1].filter->kind, render::post::FilterKind::Small2d);
  // A fixed aspect stretches x by height × aspect / width.
  Frame wide;
  // Twice the unit of 4, so there is no fading and alpha stays 255. The y radius is 360 * 8 / 480
  // = 6.
  wide.settings.blur = 8;
  wide.settings.aspect_override = 2.0f;
  const auto& stretched = wide.run();
  EXPECT_FLOAT_EQ(stretched.applied_blur->y_radius, 6);
  EXPECT_FLOAT_EQ(stretched.applied_blur->x_radius, 6 * 360.0f * 2 / 640);
  EXPECT_EQ(wide.plan.quads[wide.plan.second.back().quad].colour[3], 255);
}

TEST(PostPlan, FilterChainsPingPongAndEndInEffectZero) {
  Frame f;
  // Large enough for a chain of several passes: the radius is 360 * 200 / 480 = 150 pixels.
  f.settings.blur = 200;
  const auto& plan = f.run();
  std::vector<std::string> blur;
  // The prefix leaves out the scene copy and the final blend, and the text after the last space is
  // the pair of targets, such as "5<-0".
  for (const auto& line : passes_of(plan.second))
    if (line.starts_with("post blur filter")) blur.push_back(line.substr(line.rfind(' ') + 1));
  ASSERT_GE(blur.size(), 4u);
  EXPECT_EQ(blur[0], "5<-0");
  EXPECT_EQ(blur[1], "6<-5");
  EXPECT_EQ(blur[2], "5<-6");
  // Just the destination is compared, because the last source is scratch 5 or 6 depending on
  // whether the number of passes is even or odd.
  EXPECT_EQ(blur.back().substr(0, 2), "3<");
  EXPECT_LE(blur.size(), 32u);
}

TEST(PostPlan, DepthOfFieldPassesAndTerms) {
  Frame f;
  f.settings.look_dof = {.enabled = 1, .near_start = 0, .near_end = 60, .far_start = 1000, .far_end = 7000,
                         .near_blur = 6, .far_blur = 1.8f};
  const auto& plan = f.run();
  const auto lines = passes_of(plan.second);
  // Downsample, at least one blur or copy pass, near_coc, small_blur and the final composite. The
  // middle part varies in length, so the later passes are counted from the end.
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines.front(), "post dof dof_downsample 4<-none");
  EXPECT_EQ(lines.back(), "post dof postfx_dof 255<-none");
  EXPECT_EQ(lines[lines.size() - 3], "post dof dof_near_coc 5<-none");
  EXPECT_EQ(lines[lines.size() - 2], "post dof small_blur 4<-5");
  const auto& c = plan.constants.code;
  EXPECT_FLOAT_EQ(c[13][0], 1 / (0.0f - 60));
  EXPECT_FLOAT_EQ(c[13][1], 1 / 6000.0f);
  EXPECT_FLOAT_EQ(c[13][3], 1000 / (1000.0f - 7000));
  // k is the square root of 0.8, about 0.894. The other root, about 0.558, is above k / 2, so p
  // becomes k / 2 and the expected term is 2.
  const float k = std::min(std::pow(1728.0f / (360 * 6), 0.5f), 0.99f);
  EXPECT_FLOAT_EQ(c[15][1], k / (k - std::min(std::pow(672.0f / (360 * 6), 0.5f), k / 2)));
  EXPECT_FLOAT_EQ(c[16][1], 1 / 360.0f);

  // A near end not beyond the near plane gives the range (0, znear / 2).
  Frame near;
  // The near plane is at 4 and this range ends at 3, so chain_constants replaces it with 0 to 2.
  near.settings.look_dof = {.enabled = 1, .near_start = 1, .near_end = 3, .near_blur = 6};
  near.settings.look_dof.view_model_end = 5;  // keeps it active
  const auto& close = near.run();
  EXPECT_FLOAT_EQ(close.constants.code[13][0], 1 / (0.0f - 2));
  EXPECT_FLOAT_EQ(close.constants.code[13][2], 2 / (2.0f - 0));
  EXPECT_EQ(close.constants.code[13][1], 0);  // no far range

  // The tweak wins over the look, and needs no flag of its own.
  Frame tweaked;
  // With the look switched off, an active result can only come from the tweak.
  tweaked.settings.dof_enable = 0;
  tweaked.settings.dof_tweak = {.enabled = 1, .near_end = 60, .near_blur = 6};
  EXPECT_TRUE(render::post::depth_of_field(tweaked.settings).active);
  // Now the tweak is off and the look is filled in and enabled, but dof_enable is still 0, so the
  // look must be ignored.
  tweaked.settings.dof_tweak.enabled = 0;
  tweaked.settings.look_dof = {.enabled = 1, .near_end = 60, .near_blur = 6};
  EXPECT_FALSE(render::post::depth_of_field(tweaked.settings).active);
}

TEST(PostPlan, InactiveDepthOfField) {
  render::renderer::RenderSettings settings;
  // The view model and near ranges are exactly one unit wide, which is not enough, and the wide
  // far range has no blur. Raising far_blur below is then the one change that turns the effect on.
  settings.look_dof = {.enabled = 1, .view_model_start = 2, .view_model_end = 3, .near_start = 10, .near_end = 11,
                       .far_start = 0, .far_end = 9000, .near_blur = 6, .far_blur = 0};
  EXPECT_FALSE(render::post::depth_of_field(settings).active);
  settings.look_dof.far_blur = 0.1f;
  EXPECT_TRUE(render::post::depth_of_field(settings).active);
  settings.look_dof.enabled = 0;
  EXPECT_FALSE(render::post::depth_of_field(settings).active);
}

TEST(PostPlan, FilmAndGlowConstants) {
  Frame f;
  f.effects.film = {.contrast = 2, .brightness = 0.1f, .desaturation = 0.5f, .light_tint = {1, 0.5f, 0.25f},
                    .dark_tint = {0.5f, 0.5f, 0.5f}, .enabled = true, .invert = true};
  // A radius of 0 means no glow passes, yet c43 and c44 are filled in all the same. The cutoff of
  // 1.5 checks the cap at 0.999.
  f.effects.glow = {.radius = 0, .bloom_cutoff = 1.5f, .bloom_desaturation = 0.3f, .bloom_intensity = 2,
                    .enabled = true};
  const auto& c = f.run().constants.code;
  // k = 0.5 × 2 = 1, negated; bias = 0.1 + 0.5 − 1 + 1.
  EXPECT_FLOAT_EQ(c[45][0], 0.6f);
  // 1 / 0.5 - 1, from the desaturation.
  EXPECT_FLOAT_EQ(c[45][3], 1);
  EXPECT_FLOAT_EQ(c[46][0], -0.5f);
  // Light and dark green are equal, so their difference is 0; for blue it is (0.25 - 0.5) * -1 =
  // 0.25.
  EXPECT_FLOAT_EQ(c[47][1], 0);
  EXPECT_FLOAT_EQ(c[47][2], 0.25f);
  EXPECT_FLOAT_EQ(c[43][0], 0.999f);
  // 0.999 is not exact in a float and the subtraction magnifies the error, hence the tolerance.
  EXPECT_NEAR(c[43][1], 1000, 0.05);
  EXPECT_FLOAT_EQ(c[43][3], 0.3f);
  EXPECT_FLOAT_EQ(c[44][3], 2);
  EXPECT_EQ(c[41], (render::post::Vec4{0, 1, 0, 0}));
  // chain_constants does not assign c48; the value comes from the template it starts with.
  EXPECT_EQ(c[48], (render::post::Vec4{8, 8, 8, 8}));

  // Film off gives what identity film gives.
  Frame off;
  // Without some reason to draw, make_plan would return before computing any constants. The
  // capture request gives both frames that reason without changing the film terms.
  off.effects.capture_requested = true;
  const auto& plain = off.run().constants.code;
  Frame identity;
  identity.effects.capture_requested = true;
  identity.effects.film = {.enabled = true};
  const auto& same = identity.run().constants.code;
  for (const int n : {45, 46, 47}) {
    SCOPED_TRACE(n);
    for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR(plain[n][k], same[n][k], 1e-3);
  }
  EXPECT_EQ(plain[45], (render::post::Vec4{0, 0, 0, 4095}));
}

TEST(PostPlan, PassConstantsCarryTargetSizeAndTaps) {
  render::material::FrameConstants block{};
  render::post::FilterPass pass;
  // The first and last taps pin both ends of the range, c21 and c28, and so the order between
  // them.
  pass.taps[0] = {0.5f, 0, 0, 0.25f};
  pass.taps[7] = {0, 1, 0, 0.125f};
  pass.tap_count = 8;
  render::post::pass_constants(block, 160, 90, &pass);
  EXPECT_EQ(block.code[10], (render::post::Vec4{160, 90, 1 / 160.0f, 1 / 90.0f}));
  EXPECT_EQ(block.code[21], pass.taps[0]);
  EXPECT_EQ(block.code[28], pass.taps[7]);
}

TEST(PostPlan, FlareQuadAndQuadBytes) {
  Frame f;
  auto flare = std::make_shared<assets::zone::Material>();
  flare->name = std::make_shared<const std::string>("sun_flare");
  // Corner 0 is the centre plus the size and corner 2 the centre minus it, which gives 0.6 and
  // 0.45 against 0.4 and 0.05.
  f.in.flare = {.present = 1, .position = {0.5f, 0.25f}, .size = {0.1f, 0.2f}, .alpha = 200};
  f.in.flare_material = flare;
  const auto& plan = f.run();
  ASSERT_EQ(passes_of(plan.second), (std::vector<std::string>{"post sun sun_flare 255<-none"}));
  const auto& quad = plan.quads[0];
  EXPECT_EQ(quad.colour, (std::array<std::uint8_t, 4>{200, 200, 200, 255}));
  EXPECT_FLOAT_EQ(quad.corners[0].position[0], 0.6f);
  EXPECT_FLOAT_EQ(quad.corners[0].position[1], 0.45f);
  EXPECT_FLOAT_EQ(quad.corners[2].position[0], 0.4f);
  EXPECT_FLOAT_EQ(quad.corners[2].position[1], 0.05f);
  EXPECT_EQ(quad.corners[1].uv, (std::array<float, 2>{1, 0}));

  std::array<std::uint8_t, render::post::kQuadBytes> bytes{};
  // A non-zero fill shows whether write_quad really clears the bytes it has no value for.
  bytes.fill(0xee);
  render::post::write_quad({render::post::kFullScreen, {1, 2, 3, 4}}, bytes);
  // Copying the bytes out reads a float at any offset without alignment or aliasing trouble.
  const auto f32 = [&](std::size_t at) {
    float v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
  };
  EXPECT_EQ(f32(0), -1);
  EXPECT_EQ(f32(4), 1);
  EXPECT_EQ(f32(8), 0);
  EXPECT_EQ(f32(12), 0);
  EXPECT_EQ(bytes[16], 1);
  EXPECT_EQ(bytes[19], 4);
  EXPECT_EQ(f32(28 * 2 + 20), 1);  // the third corner's u and v
  EXPECT_EQ(f32(28 * 2 + 24), 1);
  EXPECT_EQ(f32(28 * 3 + 0), -1);
  EXPECT_EQ(f32(28 * 3 + 4), -1);

  // Without its material the flare is skipped.
  f.in.flare_material = nullptr;
  // The flare is still marked present, so this run gets past the early return and must drop the
  // pass at the material test. It also clears the plan, so the quad reference taken above may not
  // be used after it.
  EXPECT_TRUE(f.run().second.empty());
}

TEST(PostPlan, ColourBytesRoundHalvesAwayFromZero) {
  EXPECT_EQ(render::post::colour_byte(63.5f), 64);
  // This value tells the rule from rounding to even, which would give 64; 63.5 gives 64 either
  // way.
  EXPECT_EQ(render::post::colour_byte(64.5f), 65);
  EXPECT_EQ(render::post::colour_byte(-3), 0);
  EXPECT_EQ(render::post::colour_byte(300), 255);
  EXPECT_EQ(render::post::colour_byte(NAN), 0);
}

}  // namespace
