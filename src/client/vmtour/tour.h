// The view-model tour of --viewmodel-tour: without a window, the first-person weapon and hands of
// "m16_gl_mp" are drawn over the map from its spawn points and from points on the paths between them, two
// opposite headings each, once with the weapon and once without; the pixels that differ are the view model,
// and a view model painted in one colour, too small on screen or black is a problem of the report. The
// animation checks (animations.h) open the problem list. The pictures with the weapon go to the output
// folder as PNG files when one is given. Only the client uses it.
//
//   auto tour = vmtour::run(install, "mp_tiny", 20, out);
//   if (!tour) fail(tour.error());                              // a set-up step failed: no report
//   write("viewmodel.json", tour->report.dump(2));              // then tour->problems decide the outcome
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/models/player_model.h"
#include "render/frame/render_frame.h"
#include "render/gpu/context.h"
#include "render/gpuapi/gpuapi.h"
#include "render/renderer/renderer.h"
#include "render/world/world.h"

namespace vmtour {

using Vec3 = std::array<float, 3>;

inline constexpr std::string_view kWeapon = "m16_gl_mp";
inline constexpr std::uint32_t kWidth = 1280;
inline constexpr std::uint32_t kHeight = 720;
inline constexpr std::uint32_t kRowBytes = kWidth * 4;
inline constexpr std::uint64_t kPictureBytes = std::uint64_t{kRowBytes} * kHeight;
inline constexpr float kEyeHeight = 60;
inline constexpr float kViewAdvanceSeconds = 0.05f;
inline constexpr std::array<float, 3> kPathFractions = {0.25f, 0.5f, 0.75f};

// The report ("map", "samples", "problems") and its problems, animation problems first.
struct Tour {
  nlohmann::json report;
  std::vector<std::string> problems;
};

// What the tour draws with: a GPU context without a window surface.
using ContextMaker = std::function<std::expected<render::gpu::GpuContext, render::gpu::GpuInitError>()>;

// Up to `limit` spawn points of the map. An error is the text of the set-up step or read-back that failed,
// or of a picture that could not be written.
std::expected<Tour, std::string> run(const std::filesystem::path& install, std::string_view map, std::size_t limit,
                                     const std::optional<std::filesystem::path>& out);
std::expected<Tour, std::string> run(const std::filesystem::path& install, std::string_view map, std::size_t limit,
                                     const std::optional<std::filesystem::path>& out, const ContextMaker& make_context);

// n of the spawn points, spread over the list: those at i · size / n for i below n.
std::vector<Vec3> spread_spawns(std::span<const Vec3> spawns, std::size_t n);

struct Sample {
  Vec3 origin{};
  bool spawn = false;
};
// The chosen spawn points, then for each spawn j the points a quarter, half and three quarters of the way
// to spawn (j + n/2) mod n.
std::vector<Sample> sample_points(std::span<const Vec3> chosen);
// Radians: view v of sample s looks along v·π + 1.3·s.
float view_yaw(std::size_t sample, int view);

// What a pair of pictures (RGBA rows, with and without the view model) says of the view model.
struct PictureStats {
  double share = 0;                // of the picture's pixels, those of the view model
  std::array<double, 3> mean{};    // of the first three channels over the view model's pixels
  double tinted = 0;               // of the view model's pixels, those one channel dominates
};
PictureStats analyse_picture(std::span<const std::uint8_t> with, std::span<const std::uint8_t> without);

// The problems of one view: one colour, too small, and at a spawn point too dark or too bright; each starts
// with "{map} view {s}-{v} at [x, y, z]".
std::vector<std::string> view_problems(std::string_view map, std::size_t sample, int view, const Sample& point,
                                       const PictureStats& stats);

// What every view draws with: the map's renderer over the context, its frame state and the colour target.
struct Scene {
  std::shared_ptr<const render::gpu::GpuContext> context;
  render::renderer::Renderer renderer;
  render::renderer::FrameState frame;
  render::gpuapi::Texture target;
  render::gpuapi::TextureView view;
};
// The world's geometry uploaded and its textures read from the install; the failing step's text.
std::expected<Scene, std::string> open_scene(std::shared_ptr<const render::gpu::GpuContext> context,
                                             const render::LoadedWorld& world, const std::filesystem::path& install);

// One view's two pictures, from the eye above `point` looking along `yaw` (radians, level): with the view
// model's parts, then without them.
struct ViewPictures {
  std::vector<std::uint8_t> with;
  std::vector<std::uint8_t> without;
};
std::expected<ViewPictures, std::string> draw_view(Scene& scene, std::span<const models::ModelPart> parts,
                                                   const Vec3& point, float yaw);

// The colour target's pixels (1280 × 720 RGBA, rows of 5120 bytes), through a mapped buffer; the GPU
// layer's text when the copy or the mapping fails.
std::expected<std::vector<std::uint8_t>, std::string> read_picture(const render::gpu::GpuContext& context,
                                                                   const render::gpuapi::Texture& target);

}  // namespace vmtour
