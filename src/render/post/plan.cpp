/*
 * Works out which post effects a frame needs and writes them down as two ordered pass lists with
 * their quads and one shared constant block. make_plan is the entry point: it settles which
 * effects are on, returns early if none is, computes the constants, then has a Builder look up
 * materials and append passes. The order of the stages matters, because depth of field, glow and
 * screen blur reuse effect target 0, the scratch targets and plan.filters, so each result is
 * composited before the next chain starts. make_plan also writes the capture flags back into the
 * caller's effects, and a later frame's shellshock depends on them. pass_constants and write_quad
 * then serve single passes and quads.
 */
#include "render/post/plan.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "render/renderer/view.h"
#include "util/check.h"

namespace render::post {
namespace {

using Vec3 = std::array<float, 3>;

// Glow's first pass is its own set-up material, so its blur has one pass fewer.
constexpr std::size_t kGlowBlurPasses = 31;
// The screen blur is tuned for a 480-line screen: 1440 / height is 3 pixels there.
constexpr float kBlurUnitLines = 1440.0f;
// Blur values are given for 480 lines and scaled by height / 480, so a value of 4 is 3 pixels at
// 360 lines.
constexpr float kRadiusLines = 480.0f;

// A range counts when it is more than one unit wide: 10 to 11 does not, 10 to 11.5 does. The far
// range also needs some far blur.
bool dof_shows(const renderer::DofSettings& d) {
  return d.near_end > d.near_start + 1 || d.view_model_end > d.view_model_start + 1 ||
         (d.far_end > d.far_start + 1 && d.far_blur > 0);
}

// Appends passes to the plan's first list until to_second is called, then to the second; there is
// no way back. It holds references, so the plan and the lookup must outlive it.
class Builder {
 public:
  Builder(Plan& plan, const MaterialLookup& materials) : plan_(plan), materials_(materials) {}

  void to_second() { first_ = false; }

  void draw(Stage stage, std::string_view name, std::shared_ptr<const assets::zone::Material> material,
            std::uint8_t destination,
            std::optional<std::uint8_t> source, const std::array<std::uint8_t, 4>& colour,
            const std::optional<FilterPass>& filter, const std::array<QuadCorner, 4>& corners) {
    // Leaving before the quad is stored keeps quads and passes in step, so a dropped pass leaves
    // no orphan quad and later indices stay right.
    if (material == nullptr) return;
    plan_.quads.push_back({corners, colour});
    auto& list = first_ ? plan_.first : plan_.second;
    list.push_back({stage, name, std::move(material), destination, source, filter,
                    static_cast<std::uint32_t>(plan_.quads.size() - 1)});
  }

  void named(Stage stage, std::string_view name, std::uint8_t destination, std::optional<std::uint8_t> source,
             const std::array<std::uint8_t, 4>& colour = {255, 255, 255, 255},
             const std::optional<FilterPass>& filter = std::nullopt) {
    draw(stage, name, materials_.find(name), destination, source, colour, filter, kFullScreen);
  }

  // Ping-pongs through the two scratch targets and ends in effect target 0.
  void filter_chain(Stage stage, std::optional<std::string_view> first_material, std::span<const FilterPass> passes,
                    std::uint8_t first_source) {
    const std::size_t lead = first_material ? 1 : 0;
    const std::size_t count = passes.size() + lead;
    // With nothing to run, the source is still copied, since the caller's next pass reads effect
    // target 0 whatever the radius was.
    if (count == 0) {
      named(stage, kFeedbackReplace, kEffect0, first_source);
      return;
    }
    // No pass reads the target it writes. Three passes from target 0 go 0 to 5, 5 to 6 and 6 to 3;
    // a single pass goes straight from 0 to 3.
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint8_t source = i == 0 ? first_source : (i % 2 == 1 ? kBlurScratchA : kBlurScratchB);
      const std::uint8_t destination =
          i + 1 == count ? kEffect0 : (i == 0 ? kBlurScratchA : (i % 2 == 1 ? kBlurScratchB : kBlurScratchA));
      if (i < lead) {
        named(stage, *first_material, destination, source);
        continue;
      }
      const auto& pass = passes[i - lead];
      ORVIK_CHECK(pass.tap_count >= 1 && pass.tap_count <= kMaxTaps, "a blur pass has 1 to 8 taps");
      named(stage, kFilterMaterials[pass.tap_count], destination, source, {255, 255, 255, 255}, pass);
    }
  }

 private:
  Plan& plan_;
  const MaterialLookup& materials_;
  bool first_ = true;
};

struct Radii {
  float x = 0;
  float y = 0;
};
// Radii in pixels of the source. With an aspect override, x is stretched by height * aspect /
// width: 360 * 2 / 640 turns a y radius of 6 into an x radius of 6.75.
Radii blur_radii(const renderer::RenderSettings& settings, float value, Size source) {
  const float base = static_cast<float>(source.height) * value / kRadiusLines;
  const float shape = settings.aspect_override ? static_cast<float>(source.height) * *settings.aspect_override /
                                                     static_cast<float>(std::max(source.width, 1u))
                                               : 1.0f;
  return {shape * base, base};
}

}  // namespace

// The enum value is the index, so kStageLabels must keep the order of Stage.
std::string_view stage_label(Stage stage) { return kStageLabels[static_cast<std::size_t>(stage)]; }

std::uint8_t colour_byte(float value) {
  // NaN would pass through the clamp, and converting it to an integer is undefined.
  if (std::isnan(value)) return 0;
  return static_cast<std::uint8_t>(std::clamp(std::round(value), 0.0f, 255.0f));
}

DofState depth_of_field(const renderer::RenderSettings& settings) {
  DofState state;
  if (settings.dof_tweak.enabled != 0) {
    state.values = settings.dof_tweak;
    // The tweak flag may be any non-zero value, but the test for active below wants exactly 1.
    state.values.enabled = 1;
  } else if (settings.dof_enable != 0) {
    state.values = settings.look_dof;
  }
  state.active = state.values.enabled == 1 && dof_shows(state.values);
  return state;
}

// An enabled film with identity values changes nothing, so it earns no pass.
bool film_active(const FilmRecord& film) {
  const std::array<float, 3> white{1, 1, 1};
  return film.enabled && (film.contrast != 1 || film.brightness != 0 || film.desaturation != 0 || film.invert ||
                          film.light_tint != white || film.dark_tint != white);
}

// The radius is not looked at here; make_plan tests it separately before drawing the glow.
bool glow_on(const renderer::RenderSettings& settings, const GlowRecord& glow) {
  return settings.glow_allowed != 0 && settings.fullbright == 0 && glow.enabled && glow.bloom_intensity != 0;
}

material::FrameConstants chain_constants(const PlanInputs& in, const DofState& dof) {
  const auto& settings = *in.settings;
  const auto& effects = *in.effects;
  // Registers not assigned below keep the values of this template, and c12 to c15 do so too while
  // depth of field is inactive.
  auto block = renderer::shadow_view_template(kIdentity, {0, 0, 0});
  block.code[41] = {0, 1, 0, 0};
  const float height = static_cast<float>(in.height);
  if (dof.active) {
    const auto& d = dof.values;
    const float bias = settings.dof_bias;
    const float zn = in.znear;
    const float zv = std::max(settings.znear_view_model, 0.01f);
    // k stays at or below 0.99 and p at or below k / 2, which keeps the divisors 1 - k and k - p
    // in c14 and c15 away from zero.
    const float k = std::min(std::pow(1728.0f / (height * d.near_blur), bias), 0.99f);
    const float p = std::min(std::pow(672.0f / (height * d.near_blur), bias), k / 2);
    // A range that does not reach past the near plane falls back to 0 to half the near distance,
    // so ns - ne is never zero. With znear 4, a range of 1 to 3 becomes 0 to 2.
    float ns = 0, ne = zn / 2;
    if (d.near_end > std::max(d.near_start, zn)) ns = d.near_start, ne = d.near_end;
    float vms = 0, vme = zv / 2;
    if (d.view_model_end > std::max(d.view_model_start, zv)) vms = d.view_model_start, vme = d.view_model_end;
    float far_scale = 0, far_bias = 0;
    if (d.far_end > std::max(d.far_start, zn)) {
      far_scale = 1 / (d.far_end - d.far_start);
      far_bias = d.far_start / (d.far_start - d.far_end);
    }
    block.code[12] = {1 / (vms - vme), 0, vme / (vme - vms), std::pow(d.far_blur / d.near_blur, bias)};
    // As lines over depth, x and z run from 1 at ns to 0 at ne, while y and w run from 0 at
    // far_start to 1 at far_end. Without a far range the second line is 0 everywhere.
    block.code[13] = {1 / (ns - ne), far_scale, ne / (ne - ns), far_bias};
    // c14 * t + c15 gives four ramps, one per component: 1 to 0 over 0 to p, 1 to 0 over p to k, 1
    // to 0 over k to 1, and 0 to 1 over k to 1.
    block.code[14] = {-1 / p, -1 / (k - p), -1 / (1 - k), 1 / (1 - k)};
    block.code[15] = {1, k / (k - p), 1 / (1 - k), -k / (1 - k)};
  }
  block.code[16] = {0, 1 / height, 0, 0};
  const auto& glow = effects.glow;
  // Capping the cutoff below 1 keeps the scale 1 / (1 - cutoff) finite, at about 1000.
  const float cutoff = std::min(glow.bloom_cutoff, 0.999f);
  block.code[43] = {cutoff, 1 / (1 - cutoff), 0, glow.bloom_desaturation};
  block.code[44] = {0, 0, 0, glow.bloom_intensity};
  const auto& film = effects.film;
  if (film.enabled) {
    // The floor keeps 1 / d finite. No desaturation gives d = 1/4096, so w is 4095; the scale d *
    // contrast shrinks to match.
    const float d = std::max(film.desaturation, 1.0f / 4096.0f);
    float k = d * film.contrast;
    // Contrast pivots on mid grey: 0.5 * contrast plus this bias is 0.5 + brightness.
    float bias = film.brightness + 0.5f - 0.5f * film.contrast;
    if (film.invert) {
      k = -k;
      bias += 1;
    }
    block.code[45] = {bias, bias, bias, 1 / d - 1};
    block.code[46] = {film.dark_tint[0] * k, film.dark_tint[1] * k, film.dark_tint[2] * k, 0};
    block.code[47] = {(film.light_tint[0] - film.dark_tint[0]) * k, (film.light_tint[1] - film.dark_tint[1]) * k,
                      (film.light_tint[2] - film.dark_tint[2]) * k, 0};
  } else {
    // The same numbers an enabled film with identity values works out to.
    block.code[45] = {0, 0, 0, 4095};
    block.code[46] = {1.0f / 4096, 1.0f / 4096, 1.0f / 4096, 0};
    block.code[47] = {0, 0, 0, 0};
  }
  return block;
}

void pass_constants(material::FrameConstants& block, std::uint32_t width, std::uint32_t height,
                    const FilterPass* filter) {
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  block.code[10] = {w, h, 1 / w, 1 / h};
  if (filter == nullptr) return;
  ORVIK_CHECK(filter->tap_count <= kMaxTaps, "a blur pass has at most 8 taps");
  // All eight slots are written even for fewer taps, so nothing of an earlier pass's taps stays in
  // the block.
  for (std::size_t k = 0; k < kMaxTaps; ++k) block.code[21 + k] = filter->taps[k];
}

void write_quad(const Quad& quad, std::span<std::uint8_t, kQuadBytes> out) {
  // Bytes 8 to 15 of each vertex are not written below and must be zero.
  std::fill(out.begin(), out.end(), std::uint8_t{0});
  for (std::size_t v = 0; v < 4; ++v) {
    auto* at = out.data() + v * kQuadVertexBytes;
    const auto& corner = quad.corners[v];
    std::memcpy(at, corner.position.data(), 8);
    std::memcpy(at + 16, quad.colour.data(), 4);
    std::memcpy(at + 20, corner.uv.data(), 8);
  }
}

void make_plan(const PlanInputs& in, const MaterialLookup& materials, Plan& plan) {
  ORVIK_CHECK(in.settings != nullptr && in.effects != nullptr, "a post plan needs the settings and the effects");
  // Clearing keeps the vectors' storage for the next frame.
  plan.first.clear();
  plan.second.clear();
  plan.quads.clear();
  plan.scene_to_target = false;
  plan.applied_blur.reset();
  const auto& settings = *in.settings;
  auto& effects = *in.effects;

  const auto dof = depth_of_field(settings);
  const bool glow = glow_on(settings, effects.glow);
  const bool film = film_active(effects.film);
  const bool needed = (glow && effects.glow.radius != 0) || dof.active || film || effects.capture_requested ||
                      in.post_scene_follows || settings.blur > 0;
  const auto& shock = effects.shellshock;
  // The effect draws from the capture target, so it needs a frame captured earlier and sits out
  // the frame that takes a new capture.
  const bool shellshock = shock.present && !effects.capture_requested && effects.captured &&
                          (shock.blur > 0 || shock.flash_alpha > 0 || shock.flash_grey > 0);
  const bool flare = in.flare.present != 0;
  const bool tint = in.tint.present != 0;
  // An empty plan leaves plan.constants as the previous run set them.
  if (!needed && !shellshock && !flare && !tint) return;

  // While capturing, the scene effects land in the capture target, which is copied to the output
  // further down.
  const std::uint8_t out = effects.capture_requested ? kCapture : kOutput;
  plan.scene_to_target = needed;
  plan.constants = chain_constants(in, dof);

  const Size full{std::max(in.width, 1u), std::max(in.height, 1u)};
  const Size small = quarter(full);
  Builder build(plan, materials);

  if (in.post_scene_follows) build.named(Stage::Copy, kFeedbackReplace, kSceneCopy, kSceneColour);
  build.to_second();

  // The blur chain has to finish before the two passes after it, since they overwrite scratch A
  // and effect target 1, which it reads. An active film is folded into the last pass instead of
  // getting its own.
  if (dof.active) {
    build.named(Stage::Dof, kDofDownsample, kEffect1, std::nullopt);
    const auto radii = blur_radii(settings, dof.values.near_blur * 0.25f, small);
    blur_passes(radii.x, radii.y, small, small, kMaxBlurPasses, plan.filters);
    build.filter_chain(Stage::Dof, std::nullopt, plan.filters, kEffect1);
    build.named(Stage::Dof, kDofNearCoc, kBlurScratchA, std::nullopt);
    build.named(Stage::Dof, kSmallBlur, kEffect1, kBlurScratchA);
    build.named(Stage::Dof, film ? kPostfxDofColor : kPostfxDof, out, std::nullopt);
  } else if (film) {
    build.named(Stage::Film, kPostfxColor, out, std::nullopt);
  } else if (needed) {
    // Only a scene drawn into target 0 has anything to copy out; otherwise it is already in the output.
    build.named(Stage::Copy, kFeedbackReplace, out, kSceneColour);
  }

  // The glow starts from target 0, which the film and depth of field passes do not write, so it is
  // added over their result.
  if (glow && effects.glow.radius != 0) {
    const auto radii = blur_radii(settings, effects.glow.radius * 0.0625f, small);
    blur_passes(radii.x, radii.y, small, small, kGlowBlurPasses, plan.filters);
    build.filter_chain(Stage::Glow, kGlowSetup, plan.filters, kSceneColour);
    build.named(Stage::Glow, kGlowApply, out, kEffect0);
  }

  if (settings.blur > 0) {
    float b = settings.blur;
    std::uint8_t alpha = 255;
    const float unit = kBlurUnitLines / static_cast<float>(full.height);
    // A blur below one unit is drawn at one unit and blended in by how much of it was asked for.
    if (b < unit) {
      alpha = colour_byte(b / unit * 255);
      b = unit;
    }
    const auto radii = blur_radii(settings, b, full);
    blur_passes(radii.x, radii.y, full, small, kMaxBlurPasses, plan.filters);
    build.filter_chain(Stage::Blur, std::nullopt, plan.filters, kSceneColour);
    // The blurred image comes from target 0 without film applied, hence the separate blend
    // material when film is on.
    build.named(Stage::Blur, film ? kFeedbackFilmBlend : kFeedbackBlend, out, kEffect0, {255, 255, 255, alpha});
    plan.applied_blur = AppliedBlur{radii.x, radii.y, full.width, full.height};
  }

  // Shellshock, flare and tint come after this copy and go to the output, so they never end up in
  // the capture.
  if (effects.capture_requested) {
    build.named(Stage::Copy, kFeedbackReplace, kOutput, kCapture);
    effects.capture_requested = false;
    effects.captured = true;
  }

  if (shellshock) {
    if (shock.blur > 0)
      build.named(Stage::Shellshock, kShellshock, kOutput, kCapture,
                  {255, 255, 255, colour_byte(std::min(shock.blur, 1.0f) * 255)});
    if (shock.flash_alpha > 0 || shock.flash_grey > 0) {
      const auto grey = colour_byte(std::clamp(shock.flash_grey, 0.0f, 1.0f) * 255);
      build.named(Stage::Shellshock, kShellshockFlashed, kOutput, kCapture,
                  {grey, grey, grey, colour_byte(std::clamp(shock.flash_alpha, 0.0f, 1.0f) * 255)});
    }
  }

  if (flare && in.flare_material != nullptr) {
    const auto [x, y] = in.flare.position;
    const auto [sx, sy] = in.flare.size;
    // Size is a half extent: position 0.5 with size 0.1 covers x from 0.4 to 0.6.
    const std::array<QuadCorner, 4> corners{QuadCorner{{x + sx, y + sy}, {0, 0}}, QuadCorner{{x + sx, y - sy}, {1, 0}},
                                            QuadCorner{{x - sx, y - sy}, {1, 1}}, QuadCorner{{x - sx, y + sy}, {0, 1}}};
    const auto a = in.flare.alpha;
    // The view points into the material's own string, which the pass keeps alive by sharing the
    // material.
    const std::string_view name = in.flare_material->name ? std::string_view(*in.flare_material->name) : "";
    build.draw(Stage::Sun, name, in.flare_material, kOutput, std::nullopt, {a, a, a, 255}, std::nullopt, corners);
  }
  if (tint) build.named(Stage::Sun, kGlareBlind, kOutput, std::nullopt, in.tint.color);
}

}  // namespace render::post
