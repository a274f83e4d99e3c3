/*
 * Checks the exact texts that gfx_value gives for named graphics values, and which names give
 * nothing. GfxFixture hands the App a fake readout, so a test fills in a renderer record, the menu
 * cache counts or a dvar and then reads the value through the App; the window, surface, GPU and
 * clock come from the frame fixture it derives from. One test starts a step earlier and fills the
 * record from renderer objects with read_renderer_graphics, several times into the same record, to
 * catch values left over from an earlier read.
 */
#include "client/app/graphics_state.h"

#include <set>

#include <gtest/gtest.h>

#include "client/app/renderer_graphics.h"
#include "client/app/testing/frame_fixture.h"

namespace app {
namespace {

using gpuapi::PresentMode;
using gpuapi::TextureFormat;

// Holds the renderer record by value and hands out a pointer to it, null while `state` is empty.
// Assigning `state` copies, so a test that edits its own record afterwards must assign it again
// before the change is seen.
class FakeReadout final : public GraphicsReadout {
 public:
  const RendererGraphics* renderer() const override { return state ? &*state : nullptr; }
  std::optional<TextureCacheCounters> ui_texture_cache() const override { return ui_cache; }
  const display::Dvars& dvars() const override { return dvar_table; }
  std::optional<RendererGraphics> state;
  std::optional<TextureCacheCounters> ui_cache;
  display::testing::FakeDvars dvar_table;
};

struct GfxFixture : testing::FrameFixture {
  // The App keeps a pointer to a member of this same object, so a fixture must stay where it was
  // built: the App in a copy would still point at the first one's readout.
  GfxFixture() { app.graphics = &readout; }
  std::optional<std::string> value(std::string_view name) const { return gfx_value(app, name); }
  FakeReadout readout;
};

TEST(GfxValue, NamesAreExactAndRendererValuesNeedARenderer) {
  GfxFixture f;
  // The count is fixed here, so adding or removing a name means changing this number too; the
  // loops below then cover a new name by themselves.
  EXPECT_EQ(gfx_names().size(), 30u);
  // Lookup is exact: capitals, a trailing space and the empty name find nothing, although `aa`,
  // `aa_max` and `pace` are real names.
  for (const std::string_view name : {"unknown", "AA", "Pace", "aa ", "aa_max ", ""}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(f.value(name), std::nullopt);
  }
  // With no renderer record and no menu cache these seven still answer, from the App, the window,
  // the surface, the GPU and the dvars. A value that needs the renderer must stay out of this set.
  const std::set<std::string_view> without_renderer = {"aa_max", "dlights", "postlights", "aspect", "fullscreen", "uncapped", "pace"};
  for (const std::string_view name : gfx_names()) {
    SCOPED_TRACE(name);
    EXPECT_EQ(f.value(name).has_value(), without_renderer.contains(name));
  }
  f.readout.state = RendererGraphics{};
  f.readout.ui_cache = TextureCacheCounters{.removed_by_name = 2, .loaded = 7};
  for (const std::string_view name : gfx_names()) {
    SCOPED_TRACE(name);
    EXPECT_EQ(f.value(name).has_value(), name != "blur_shape") << "blur shaping is off";
  }
  EXPECT_EQ(f.value("ui_texture_cache"), "2 7");
}

// The `numbers` arrays hold a different value in every place, so a text that takes them in the
// wrong order fails. The forms are mixed: `aspect` turns 16/9 into 1.78, while `blur_radius` stays
// 2.5.
TEST(GfxValue, TextForms) {
  GfxFixture f;
  RendererGraphics r;
  r.sample_count = 4;
  r.specular = true;
  r.blur_radius = 2.5f;
  // The expected 0.25 is 3/4 times 1/3, which is size over divisor_size times a over b.
  r.blur_shape = {.on = true, .size = 3, .divisor_size = 4, .a = 1, .b = 3};
  r.aniso = {16, 2};
  r.mip_mode = 3;
  r.z_near = 4;
  r.z_far = 0;
  r.z_near_depthhack = 0.1f;
  r.outdoor = 1;
  // These are rounded to the nearest whole number, not cut off: 1.4 gives 1 and -2.6 gives -3.
  r.outdoor_numbers = {1.4f, -2.6f, 1000};
  // The text swaps the first two leading numbers: {1, 2, 3} is written 2 1 3, then comes the flag,
  // then the six further numbers in their own order.
  r.film = {.leading = {1, 2, 3}, .on = 1, .further = {0.5f, 0, 1, 0.25f, 4, 5}};
  // Written as the flag, then the first, fourth and second number; the third does not appear in
  // the text.
  r.glow_tweak = {.on = 1, .numbers = {1, 2, 3, 4}};
  // Of the six numbers just the first, second, fourth and sixth are written, so 3 and 5 are absent
  // from the expected text; both integers follow.
  r.sun_flare = {.on = 0, .numbers = {1, 2, 3, 4, 5, 6}, .integers = {-7, 8}};
  r.sun_fx_position = {1.5f, -2, 0};
  r.texture_cache = {.removed_by_name = 1, .loaded = 99};
  // The last number is the largest unsigned 64-bit value, which would print as -1 if it went
  // through a signed type.
  r.picmip = {0, 1, 18446744073709551615u};
  f.readout.state = r;
  f.app.dynamic_lights = 3;
  f.app.post_lights = 2;
  f.app.forced_aspect = 16.0f / 9;
  f.window->fullscreen = true;

  const std::pair<std::string_view, std::string_view> expected[] = {
      {"aa", "4"},
      {"specular", "1"},
      {"dof", "0"},
      {"blur_radius", "2.5"},
      {"blur_shape", "0.25"},
      {"aniso", "16 2"},
      {"mipmode", "3"},
      {"dlights", "3"},
      {"postlights", "2"},
      {"aspect", "1.78"},
      {"fullscreen", "1"},
      {"nearfar", "4.00 0"},
      {"depthhack_near", "0.1"},
      {"outdoor", "1 1 -3 1000"},
      {"sun_tweak", "NaN 0.00 0.00 0.00 0.0 0.0 0.0"},
      {"film_tweak", "2 1 3 1 0.5 0 1 0.25 4 5"},
      {"glow_tweak", "1 1 4 2"},
      {"sun_flare", "0 1 2 4 6 -7 8 none none"},
      {"sun_fx_position", "1.5 -2 0"},
      {"texture_cache", "1 99"},
      {"picmip", "0 1 18446744073709551615"},
  };
  for (const auto& [name, text] : expected) {
    SCOPED_TRACE(name);
    EXPECT_EQ(f.value(name), text);
  }

  // The float nearest 1.255 lies just below it, so two decimals give 1.25 and not 1.26; 45.26 with
  // one decimal becomes 45.3.
  r.sun = {.light = 1.255f, .colour = std::array<float, 3>{1, 0.5f, 0.25f}, .direction = std::array<float, 3>{-30, 45.26f, 0}};
  r.sun_flare.material = "sun_flare_a";
  r.sun_flare.second_material = "sun_flare_b";
  f.readout.state = r;
  EXPECT_EQ(f.value("sun_tweak"), "1.25 1.00 0.50 0.25 -30.0 45.3 0.0");
  EXPECT_EQ(f.value("sun_flare"), "0 1 2 4 6 -7 8 sun_flare_a sun_flare_b");
  // A missing aspect still has a text, 0.00, unlike the values that give nothing.
  f.app.forced_aspect.reset();
  EXPECT_EQ(f.value("aspect"), "0.00");

  // No factor when the divisor is 0 or b is not positive.
  for (const BlurShape shape : {BlurShape{.on = true, .size = 3, .divisor_size = 0, .a = 1, .b = 3},
                                BlurShape{.on = true, .size = 3, .divisor_size = 4, .a = 1, .b = 0}}) {
    r.blur_shape = shape;
    f.readout.state = r;
    EXPECT_EQ(f.value("blur_shape"), std::nullopt);
  }
}

// The renderer's records as a new renderer holds them, with the film, glow, sun and blur of one frame:
// each value comes from the field the checker's settings change, in its order.
TEST(GfxValue, TheRenderersRecordsReadIntoTheirValues) {
  namespace rr = render::renderer;
  rr::RenderSettings settings;
  // Only the direction is tweaked, not the light or colour, so `sun_tweak` keeps its NaN and zeros
  // in front of -30.0 45.0.
  settings.light_tweaks.sun_direction = rr::SunDirectionTweak{.pitch = -30, .yaw = 45};
  settings.look_dof = {.enabled = 1, .near_start = 0, .near_end = 2};
  auto sun = std::make_shared<assets::zone::Material>();
  sun->name = std::make_shared<const std::string>("sun");
  render::sun_probe::SunFlareSettings flare{.sprite_material = sun,
                                        .sprite_size = 8,
                                        .flare_base_size = 0,
                                        .flare_size_range = 1250,
                                        .flare_max_alpha = 1,
                                        .flare_fade_in_ms = 1000,
                                        .flare_fade_out_ms = 500,
                                        .sun_direction = {0, 1, 0},
                                        .present = true};
  render::texture::TextureCache textures;
  textures.generation = 2;
  textures.loads = 5;
  textures.mip_skip = {.colour = 0, .normal = 1, .specular = 1};
  render::post::FrameEffects effects;
  // The fourth number of `film_tweak` follows `invert`, not `enabled`: it is 0 here although the
  // film is enabled, and 1 below once `invert` is set.
  effects.film = {.contrast = 1.4f, .brightness = 0, .desaturation = 0.2f, .light_tint = {1.1f, 1.05f, 0.85f},
                  .dark_tint = {0.7f, 0.85f, 1}, .enabled = true, .invert = false};
  // The desaturation is the one number here that the text leaves out: 1 5 1 0.5 is the flag,
  // radius, intensity and cutoff.
  effects.glow = {.radius = 5, .bloom_cutoff = 0.5f, .bloom_desaturation = 0.25f, .bloom_intensity = 1, .enabled = true};
  render::post::Plan plan;
  // With equal radii the shape is just 640/480, written 1.33.
  plan.applied_blur = render::post::AppliedBlur{.x_radius = 2, .y_radius = 2, .width = 640, .height = 480};
  // The records point at the locals above, so the next read picks up later edits to them without
  // the records being built again.
  const RendererRecords records{.settings = &settings, .sun_flare = &flare, .textures = &textures, .effects = &effects,
                                .plan = &plan, .sample_count = 4};

  GfxFixture f;
  read_renderer_graphics(records, f.readout.state.emplace());
  const std::pair<std::string_view, std::string_view> expected[] = {
      {"aa", "4"},
      {"specular", "1"},
      {"dof", "1"},
      {"blur", "1"},
      {"blur_shape", "1.33"},
      {"glow", "1"},
      {"shadows", "1"},
      {"aniso", "1 16"},  // the renderer's own filtering: at least 1, at most 16
      {"mipmode", "0"},
      {"zfeather", "1"},
      {"nearfar", "4.00 0"},
      {"depthhack_near", "0.1"},
      {"outdoor", "1 32 0 8"},
      {"sun_tweak", "NaN 0.00 0.00 0.00 -30.0 45.0 0.0"},
      {"film_tweak", "0 1.4 0.2 0 1.1 1.05 0.85 0.7 0.85 1"},
      {"glow_tweak", "1 5 1 0.5"},
      {"sun_flare", "1 8 0 1250 1 1000 500 sun none"},
      {"sun_fx_position", "0 1 0"},
      {"water", "1"},
      {"texture_cache", "2 5"},
      {"picmip", "0 1 1"},
  };
  for (const auto& [name, text] : expected) {
    SCOPED_TRACE(name);
    EXPECT_EQ(f.value(name), text);
  }

  // The record is kept from one reading to the next: what a later frame no longer has must not linger.
  effects.film.invert = true;
  // `present` stays true, so the flare's text still starts with 1 and only the material name falls
  // back to none.
  flare.sprite_material.reset();
  plan.applied_blur.reset();
  settings.light_tweaks = {};
  settings.look_dof = {};
  read_renderer_graphics(records, *f.readout.state);
  EXPECT_EQ(f.value("film_tweak"), "0 1.4 0.2 1 1.1 1.05 0.85 0.7 0.85 1");
  EXPECT_EQ(f.value("sun_flare"), "1 8 0 1250 1 1000 500 none none");
  EXPECT_EQ(f.value("blur_shape"), std::nullopt);
  EXPECT_EQ(f.value("blur"), "0");
  EXPECT_EQ(f.value("sun_tweak"), "NaN 0.00 0.00 0.00 0.0 0.0 0.0");

  // Before the first frame there is no post chain: its values read as a new renderer's.
  read_renderer_graphics({.settings = &settings, .sun_flare = &flare, .textures = &textures}, *f.readout.state);
  // These are defaults rather than zeros: a cutoff of 0.5, a contrast of 1 and tints of ones. The
  // sample count also goes from 4 back to 1, since these records name none.
  EXPECT_EQ(f.value("glow_tweak"), "0 0 0 0.5");
  EXPECT_EQ(f.value("film_tweak"), "0 1 0 0 1 1 1 1 1 1");
  EXPECT_EQ(f.value("aa"), "1");
}

// A mask has the bit of a sample count set when the format allows that count. The answer is the
// highest bit found in both masks, with counts above 4 dropped when `feature` is false: 1 | 4 | 8
// and 1 | 8 share 1 and 8, which gives 8 with the feature and 1 without.
TEST(GfxValue, HighestSampleCountBothFormatsAllow) {
  struct Case {
    std::uint32_t colour, depth;
    bool feature;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {1 | 2 | 4 | 8 | 16, 1 | 2 | 4 | 8 | 16, true, 16},
      {1 | 2 | 4 | 8 | 16, 1 | 2 | 4 | 8 | 16, false, 4},
      {1 | 4 | 8, 1 | 8, true, 8},
      {1 | 4 | 8, 1 | 8, false, 1},
      {1 | 2, 1 | 2 | 4, true, 2},
      {1, 1, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.colour) + " " + ::testing::PrintToString(c.depth));
    EXPECT_EQ(highest_common_samples(c.colour, c.depth, c.feature), c.expected);
  }
  GfxFixture f;
  // 16 is only in the colour format's mask, so the common limit is 8; without the adapter-specific
  // counts it falls to 4.
  f.gpu->sample_counts = {{TextureFormat::Bgra8Unorm, 1 | 4 | 8 | 16}, {TextureFormat::Depth32Float, 1 | 4 | 8}};
  EXPECT_EQ(f.value("aa_max"), "8");
  f.gpu->adapter_specific = false;
  EXPECT_EQ(f.value("aa_max"), "4");
}

// In this table 0 appears just once, for plain fifo configured while immediate is offered. Fifo
// passes when the surface lists nothing else.
TEST(GfxValue, Uncapped) {
  struct Case {
    const char* name;
    std::vector<PresentMode> supported;
    PresentMode configured;
    const char* expected;
  };
  const Case cases[] = {
      {"fifo only, fifo configured", {PresentMode::Fifo}, PresentMode::Fifo, "1"},
      {"nothing listed counts as fifo", {}, PresentMode::Fifo, "1"},
      {"fifo with immediate offered", {PresentMode::Fifo, PresentMode::Immediate}, PresentMode::Fifo, "0"},
      {"mailbox configured", {PresentMode::Fifo, PresentMode::Mailbox}, PresentMode::Mailbox, "1"},
      {"relaxed fifo is not fifo", {PresentMode::Fifo, PresentMode::FifoRelaxed}, PresentMode::FifoRelaxed, "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GfxFixture f;
    f.surface->caps.present_modes = c.supported;
    f.set_present_mode(c.configured);
    EXPECT_EQ(f.value("uncapped"), c.expected);
  }
}

// The average frame time is held against the period from com_maxfps, with some slack: at 60, 14 ms
// a frame passes and 12 ms fails, and at 85, 8.9 ms passes against 11 ms. One frame is too few to
// judge, even after 100 ms. With a limit of 0 or with fifo there is no period, and the result
// rests on whether immediate is offered.
TEST(GfxValue, Pace) {
  using std::chrono::milliseconds;
  struct Case {
    const char* name;
    // Empty leaves the dvar unset, a different case from "0": unset falls back to 85.
    std::optional<const char*> maxfps;
    PresentMode configured;
    std::vector<PresentMode> supported;
    std::uint64_t frames;
    milliseconds elapsed;
    const char* expected;
  };
  const std::vector<PresentMode> fifo_immediate = {PresentMode::Fifo, PresentMode::Immediate};
  const Case cases[] = {
      {"60: 14 ms a frame", "60", PresentMode::Immediate, fifo_immediate, 10, milliseconds(140), "1"},
      {"60: 12 ms a frame", "60", PresentMode::Immediate, fifo_immediate, 10, milliseconds(120), "0"},
      {"60: one frame", "60", PresentMode::Immediate, fifo_immediate, 1, milliseconds(100), "0"},
      {"missing is 85 (11 ms)", std::nullopt, PresentMode::Immediate, fifo_immediate, 10, milliseconds(89), "1"},
      {"1 is a second", "1", PresentMode::Immediate, fifo_immediate, 2, milliseconds(1500), "0"},
      {"0 with immediate offered", "0", PresentMode::Immediate, fifo_immediate, 10, milliseconds(10), "0"},
      {"0 with only vsync modes", "0", PresentMode::Immediate, {PresentMode::Fifo, PresentMode::FifoRelaxed}, 10, milliseconds(10), "1"},
      {"fifo has no period", "60", PresentMode::Fifo, fifo_immediate, 10, milliseconds(10), "0"},
      {"fifo, fifo only", "60", PresentMode::Fifo, {PresentMode::Fifo}, 10, milliseconds(10), "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GfxFixture f;
    if (c.maxfps) f.readout.dvar_table.values["com_maxfps"] = *c.maxfps;
    f.surface->caps.present_modes = c.supported;
    f.set_present_mode(c.configured);
    // The start is taken before the fake clock moves, so the elapsed time is exactly the case's
    // and the test needs no sleep.
    f.app.pace_start = f.clock.now();
    f.app.pace_frames = c.frames;
    f.clock.advance(c.elapsed);
    EXPECT_EQ(f.value("pace"), c.expected);
  }
  // Without a surface a limit of 0 gives the same answer as with vsync modes only, even though
  // immediate is configured.
  GfxFixture no_surface;
  no_surface.app.running->window_surface.reset();
  no_surface.readout.dvar_table.values["com_maxfps"] = "0";
  no_surface.set_present_mode(PresentMode::Immediate);
  EXPECT_EQ(no_surface.value("pace"), "1");
}

}  // namespace
}  // namespace app
