// The post chain's plan for one frame: from the frame's effect records and the renderer's settings, the
// ordered full-screen passes (material, destination and source target, vertex colour, blur taps, quad), the
// quads they draw and the constant block they share. Deciding is kept apart from the GPU: the plan names
// targets by kind, and the recorder turns each pass into a render pass. A material the map lacks drops its
// pass and nothing else.
//
//   render::post::PlanInputs in{.width = w, .height = h, .znear = znear, .settings = &settings, ...};
//   render::post::make_plan(in, materials, plan);   // `plan` kept from frame to frame
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "assets/zone/material.h"
#include "render/material/constants.h"
#include "render/post/blur.h"
#include "render/renderer/frame.h"
#include "render/renderer/sun_probe.h"

namespace render::post {

// Post target kinds; kOutput stands for the chain's output (the frame's, or the capture target).
inline constexpr std::uint8_t kSceneColour = 0;
inline constexpr std::uint8_t kFloatDepth = 1;
inline constexpr std::uint8_t kCapture = 2;
inline constexpr std::uint8_t kEffect0 = 3;
inline constexpr std::uint8_t kEffect1 = 4;
inline constexpr std::uint8_t kBlurScratchA = 5;
inline constexpr std::uint8_t kBlurScratchB = 6;
inline constexpr std::uint8_t kSceneCopy = 7;
inline constexpr std::uint8_t kTargetCount = 8;
inline constexpr std::uint8_t kOutput = 255;

// The materials the plan names its passes after, by name; the filter passes are kFilterMaterials'.
inline constexpr std::string_view kFeedbackReplace = "feedbackreplace";
inline constexpr std::string_view kDofDownsample = "dof_downsample";
inline constexpr std::string_view kDofNearCoc = "dof_near_coc";
inline constexpr std::string_view kSmallBlur = "small_blur";
inline constexpr std::string_view kPostfxDofColor = "postfx_dof_color";
inline constexpr std::string_view kPostfxDof = "postfx_dof";
inline constexpr std::string_view kPostfxColor = "postfx_color";
inline constexpr std::string_view kGlowSetup = "glow_consistent_setup";
inline constexpr std::string_view kGlowApply = "glow_apply_bloom";
inline constexpr std::string_view kFeedbackFilmBlend = "feedbackfilmblend";
inline constexpr std::string_view kFeedbackBlend = "feedbackblend";
inline constexpr std::string_view kShellshock = "shellshock";
inline constexpr std::string_view kShellshockFlashed = "shellshock_flashed";
inline constexpr std::string_view kGlareBlind = "$glare_blind";
// A filter pass of n taps draws with entry n (entry 0 names none).
inline constexpr std::array<std::string_view, kMaxTaps + 1> kFilterMaterials = {
    "",
    "filter_symmetric_1",
    "filter_symmetric_2",
    "filter_symmetric_3",
    "filter_symmetric_4",
    "filter_symmetric_5",
    "filter_symmetric_6",
    "filter_symmetric_7",
    "filter_symmetric_8",
};
// Every named material a plan may take (the sun's flare, the map's own, aside): what the chain's warm-up
// prepares.
inline constexpr std::array<std::string_view, 22> kPassMaterials = {
    kFeedbackReplace,    kDofDownsample,       kDofNearCoc,          kSmallBlur,           kPostfxDofColor,
    kPostfxDof,          kPostfxColor,         kGlowSetup,           kGlowApply,           kFeedbackFilmBlend,
    kFeedbackBlend,      kShellshock,          kShellshockFlashed,   kGlareBlind,          kFilterMaterials[1],
    kFilterMaterials[2], kFilterMaterials[3],  kFilterMaterials[4],  kFilterMaterials[5],  kFilterMaterials[6],
    kFilterMaterials[7], kFilterMaterials[8]};

inline constexpr std::size_t kMaxQuads = 128;
inline constexpr std::size_t kQuadBytes = 112;
inline constexpr std::size_t kQuadVertexBytes = 28;

enum class Stage : std::uint8_t { Copy, Dof, Film, Glow, Blur, Shellshock, Sun };
inline constexpr std::array<std::string_view, 7> kStageLabels = {
    "post copy", "post dof", "post film", "post glow", "post blur", "post shellshock", "post sun"};
std::string_view stage_label(Stage stage);

struct GlowRecord {
  float radius = 0;
  float bloom_cutoff = 0.5f;
  float bloom_desaturation = 0;
  float bloom_intensity = 0;
  bool enabled = false;
};
struct FilmRecord {
  float contrast = 1;
  float brightness = 0;
  float desaturation = 0;
  std::array<float, 3> light_tint{1, 1, 1};
  std::array<float, 3> dark_tint{1, 1, 1};
  bool enabled = false;
  bool invert = false;
};
struct ShellshockRecord {
  bool present = false;
  float blur = 0;
  float flash_alpha = 0;
  float flash_grey = 0;
};
// What the client's frame driver writes every frame; the plan clears the capture request it honours and
// sets the captured flag.
struct FrameEffects {
  GlowRecord glow{};
  FilmRecord film{};
  bool capture_requested = false;
  ShellshockRecord shellshock{};
  bool captured = false;
};

struct AppliedBlur {
  float x_radius = 0;
  float y_radius = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The post materials of the map by name.
class MaterialLookup {
 public:
  virtual ~MaterialLookup() = default;
  virtual std::shared_ptr<const assets::zone::Material> find(std::string_view name) const = 0;
};

struct PlanInputs {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  float znear = 4.0f;
  bool post_scene_follows = false;
  const renderer::RenderSettings* settings = nullptr;
  FrameEffects* effects = nullptr;
  sun_probe::FlareOutput flare{};
  sun_probe::TintOutput tint{};
  std::shared_ptr<const assets::zone::Material> flare_material{};
};

struct QuadCorner {
  std::array<float, 2> position{};  // normalised device coordinates
  std::array<float, 2> uv{};
};
struct Quad {
  std::array<QuadCorner, 4> corners{};
  std::array<std::uint8_t, 4> colour{255, 255, 255, 255};
};
inline constexpr std::array<QuadCorner, 4> kFullScreen = {
    QuadCorner{{-1, 1}, {0, 0}}, QuadCorner{{1, 1}, {1, 0}}, QuadCorner{{1, -1}, {1, 1}},
    QuadCorner{{-1, -1}, {0, 1}}};
// The 112 bytes of a quad: four Screen vertices (x, y, 0, four zero bytes, RGBA8, u, v).
void write_quad(const Quad& quad, std::span<std::uint8_t, kQuadBytes> out);

struct PlannedPass {
  Stage stage = Stage::Copy;
  std::string_view name{};
  std::shared_ptr<const assets::zone::Material> material{};
  std::uint8_t destination = kOutput;
  std::optional<std::uint8_t> source{};
  std::optional<FilterPass> filter{};
  std::uint32_t quad = 0;
};

struct Plan {
  std::vector<PlannedPass> first{};   // before the post-scene pass
  std::vector<PlannedPass> second{};  // after it
  bool scene_to_target = false;       // the scene is drawn into target 0, else into the output
  std::vector<Quad> quads{};
  material::FrameConstants constants{};
  std::optional<AppliedBlur> applied_blur{};
  // Scratch, kept for its storage.
  std::vector<FilterPass> filters{};
  bool empty() const { return first.empty() && second.empty() && !scene_to_target; }
};

struct DofState {
  bool active = false;
  renderer::DofSettings values{};
};
// The tweak values while the tweak flag is set, else the frame's while depth of field is allowed.
DofState depth_of_field(const renderer::RenderSettings& settings);
bool film_active(const FilmRecord& film);
bool glow_on(const renderer::RenderSettings& settings, const GlowRecord& glow);

// The chain's constant block before each pass's own target size and taps.
material::FrameConstants chain_constants(const PlanInputs& in, const DofState& dof);
// The block a pass draws with: c10 its target's size, c21 to c28 its taps.
void pass_constants(material::FrameConstants& block, std::uint32_t width, std::uint32_t height,
                    const FilterPass* filter);

void make_plan(const PlanInputs& in, const MaterialLookup& materials, Plan& plan);

// Rounds halves away from zero and holds to 0..255.
std::uint8_t colour_byte(float value);

}  // namespace render::post
