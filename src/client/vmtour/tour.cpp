/*
 * Photographs one weapon's view model around a map and judges the pictures by numbers. run loads
 * the content and world, collects the animation problems, then opens an off-screen scene and
 * visits sample points taken from the spawns. At each point two opposite views are drawn, each
 * once with the view model and once without, and the pixels that differ are taken as the model.
 * Their statistics go into the JSON report and through view_problems into the list of problems.
 * Failures to load, draw or write end the run with an error, whereas a bad picture is only a
 * problem.
 */
#include "client/vmtour/tour.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "assets/vfs/search_path.h"
#include "client/app/live_showcase.h"
#include "client/app/read_back.h"
#include "client/fx_selftest/run_errors.h"
#include "client/models/library.h"
#include "client/viewmodel/view_model.h"
#include "client/vmtour/animations.h"
#include "content/registry.h"
#include "render/frame/render_frame.h"
#include "render/renderer/renderer.h"
#include "render/texture/texture.h"
#include "render/world/geometry/geometry.h"
#include "render/world/spawn_points.h"
#include "render/world/world.h"
#include "sim/state/player_state.h"
#include "util/decimal.h"

namespace vmtour {
namespace {

namespace gpuapi = render::gpuapi;

constexpr gpuapi::TextureFormat kFormat = gpuapi::TextureFormat::Rgba8Unorm;
constexpr float kDegreesPerRadian = 57.29578f;
// The least change in one channel, out of 255, that makes a pixel count as view model; smaller
// changes between the two pictures are ignored.
constexpr int kViewModelDifference = 13;
constexpr unsigned kTintFloor = 40;
// This and the next are fractions of 1: tinted pixels against model pixels, and model pixels
// against the whole picture.
constexpr double kMostTinted = 0.1;
constexpr double kLeastShare = 0.03;
// Bounds on the mean of the three channels, on the 0 to 255 scale.
constexpr double kDarkest = 8;
constexpr double kBrightest = 220;

// A float as a debug listing writes it: its shortest digits, and ".0" after a whole number.
std::string number_form(float value) {
  std::string text = util::shortest_decimal(value);
  // The finite test is needed because "inf" and "nan" hold neither a point nor an "e" and would
  // become "inf.0". So 12 is written "12.0", while 1.5 and a value with an exponent stay as they
  // are.
  if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

std::string point_form(const Vec3& point) {
  return fmt::format("[{}, {}, {}]", number_form(point[0]), number_form(point[1]), number_form(point[2]));
}

Vec3 lerp(const Vec3& from, const Vec3& to, float t) {
  return {from[0] + (to[0] - from[0]) * t, from[1] + (to[1] - from[1]) * t, from[2] + (to[2] - from[2]) * t};
}

std::expected<render::gpu::GpuContext, render::gpu::GpuInitError> headless() {
  return render::gpu::new_headless_context();
}

std::expected<void, std::string> write_picture(const std::filesystem::path& folder, const std::string& name,
                                               std::vector<std::uint8_t> rgba) {
  std::error_code error;
  // The error_code form reports a failure as a value instead of throwing, and a folder that
  // already exists is no error.
  std::filesystem::create_directories(folder, error);
  if (error) return std::unexpected(error.message());
  const app::ReadBack picture{.width = kWidth, .height = kHeight, .rgba = std::move(rgba)};
  return app::write_png(picture, folder / name);
}

nlohmann::json sample_json(std::size_t sample, int view, const Sample& point, const PictureStats& stats) {
  return {{"view", fmt::format("{}-{}", sample, view)},
          {"spawn", point.spawn},
          {"origin", {point.origin[0], point.origin[1], point.origin[2]}},
          {"share", stats.share},
          {"mean", {stats.mean[0], stats.mean[1], stats.mean[2]}},
          {"tinted", stats.tinted}};
}

}  // namespace

// Picks n entries at even distances, keeping their order. Multiplying before dividing spreads the
// rounding: 10 spawns with n = 4 give the indices 0, 2, 5 and 7. With n above the number of spawns
// entries repeat (2 spawns, n = 4: 0, 0, 1, 1), so run caps n first. With n = 0 the loop does not
// run and nothing is divided.
std::vector<Vec3> spread_spawns(std::span<const Vec3> spawns, std::size_t n) {
  std::vector<Vec3> chosen;
  if (spawns.empty()) return chosen;
  chosen.reserve(n);
  for (std::size_t i = 0; i < n; ++i) chosen.push_back(spawns[i * spawns.size() / n]);
  return chosen;
}

// The spawns come first, then the points along the paths. A sample's position in this list sets
// its yaw, its label and its picture's file name, so changing the order changes all three.
std::vector<Sample> sample_points(std::span<const Vec3> chosen) {
  const std::size_t n = chosen.size();
  std::vector<Sample> samples;
  samples.reserve(n * (1 + kPathFractions.size()));
  for (const Vec3& spawn : chosen) samples.push_back({spawn, true});
  for (std::size_t j = 0; j < n; ++j) {
    // Joins each spawn to the one half the list away: with four, 0 to 2, 1 to 3, 2 to 0 and 3 to
    // 1. A single spawn is joined to itself, so its path points all lie on the spawn.
    const Vec3& to = chosen[(j + n / 2) % n];
    // Points on a straight line between spawns may lie anywhere in the map, so they are marked
    // false, which exempts them from the brightness check.
    for (const float t : kPathFractions) samples.push_back({lerp(chosen[j], to, t), false});
  }
  return samples;
}

// An angle in radians, not wrapped to one turn. View 1 looks the opposite way from view 0, and
// each sample turns by a further 1.3: sample 2, view 1 gives 3.14 + 2.6 = 5.74.
float view_yaw(std::size_t sample, int view) {
  return static_cast<float>(view) * std::numbers::pi_v<float> + 1.3f * static_cast<float>(sample);
}

// Expects two RGBA pictures of the same camera, four bytes a pixel, and compares as many whole
// pixels as both hold. Colour is read from the picture with the model; alpha is not looked at.
PictureStats analyse_picture(std::span<const std::uint8_t> with, std::span<const std::uint8_t> without) {
  const std::size_t pixels = std::min(with.size(), without.size()) / 4;
  std::uint64_t model_pixels = 0;
  std::uint64_t tinted = 0;
  std::array<std::uint64_t, 3> sums{};
  for (std::size_t p = 0; p < pixels; ++p) {
    const std::uint8_t* a = with.data() + p * 4;
    const std::uint8_t* b = without.data() + p * 4;
    bool differs = false;
    // One channel is enough: 100 against 113 counts, 100 against 112 does not.
    for (int c = 0; c < 3; ++c) differs = differs || std::abs(int{a[c]} - int{b[c]}) >= kViewModelDifference;
    if (!differs) continue;
    ++model_pixels;
    for (int c = 0; c < 3; ++c) sums[c] += a[c];
    for (int c = 0; c < 3; ++c) {
      const unsigned others = std::max(a[(c + 1) % 3], a[(c + 2) % 3]);
      // Tinted means that one channel is above 40 and more than one and a half times the larger of
      // the other two, worked in whole numbers. (100, 60, 50) is tinted as 200 > 180; (90, 60, 50)
      // is not, as 180 is not above 180. The floor keeps out dark pixels, where a small difference
      // is already a large ratio.
      if (a[c] > kTintFloor && 2u * a[c] > 3u * others) {
        ++tinted;
        break;
      }
    }
  }
  // At least 1, so that pictures without a differing pixel give zeros rather than a division by
  // zero; view_problems then reports the missing model through its share.
  const double counted = static_cast<double>(std::max<std::uint64_t>(model_pixels, 1));
  PictureStats stats;
  stats.share = static_cast<double>(model_pixels) / static_cast<double>(std::max<std::size_t>(pixels, 1));
  stats.tinted = static_cast<double>(tinted) / counted;
  for (int c = 0; c < 3; ++c) stats.mean[c] = static_cast<double>(sums[c]) / counted;
  return stats;
}

// The limits themselves pass: exactly 10% tinted, 3% covered or a brightness of 8 raises nothing.
// One view can raise several problems.
std::vector<std::string> view_problems(std::string_view map, std::size_t sample, int view, const Sample& point,
                                       const PictureStats& stats) {
  const std::string label = fmt::format("{} view {}-{} at {}", map, sample, view, point_form(point.origin));
  std::vector<std::string> problems;
  if (stats.tinted > kMostTinted) {
    problems.push_back(fmt::format("{}: {:.0f}% of the view model is one colour", label, stats.tinted * 100));
  }
  if (stats.share < kLeastShare) {
    problems.push_back(fmt::format("{}: the view model covers only {:.1f}% of the picture", label, stats.share * 100));
  }
  const double brightness = (stats.mean[0] + stats.mean[1] + stats.mean[2]) / 3;
  if (point.spawn && (brightness < kDarkest || brightness > kBrightest)) {
    problems.push_back(fmt::format("{}: mean brightness {:.0f}", label, brightness));
  }
  return problems;
}

// Everything that can fail comes before the renderer is built. The context is shared with the
// renderer and moved into the scene only at the end, after its last use here.
std::expected<Scene, std::string> open_scene(std::shared_ptr<const render::gpu::GpuContext> context,
                                             const render::LoadedWorld& world, const std::filesystem::path& install) {
  auto geometry = render::upload_world_geometry(*context, world);
  if (!geometry) return std::unexpected(geometry.error());
  auto files = assets::vfs::open_base(install, 0);
  if (!files) return std::unexpected(files.error().text());
  auto textures = render::texture::new_cache(std::make_shared<const assets::vfs::Vfs>(std::move(*files)), std::nullopt);
  // Drawn to as a render attachment and then read back to memory, which needs the copy-source
  // usage as well.
  auto target = context->device.create_texture({.label = "viewmodel tour",
                                                .size = {kWidth, kHeight, 1},
                                                .format = kFormat,
                                                .usage = gpuapi::TextureUsage::RenderAttachment | gpuapi::TextureUsage::CopySrc});
  if (!target) return std::unexpected(target.error().message);
  auto view = target->create_view();
  if (!view) return std::unexpected(view.error().message);
  render::renderer::Renderer renderer = render::renderer::create(context, std::move(*geometry), world, std::move(textures));
  render::renderer::FrameState frame = render::renderer::new_frame_state(renderer, world.code_materials);
  return Scene{std::move(context), std::move(renderer), std::move(frame), std::move(*target), std::move(*view)};
}

// Draws both pictures from one camera, so the models are the intended difference between them.
// Both use the same target, so the first must be read back before the second is drawn.
std::expected<ViewPictures, std::string> draw_view(Scene& scene, std::span<const models::ModelPart> parts,
                                                   const Vec3& point, float yaw) {
  const render::renderer::FrameScene camera{.origin = {point[0], point[1], point[2] + kEyeHeight},
                                            .yaw = yaw,
                                            .pitch = 0,
                                            .fov_x = std::numbers::pi_v<float> / 2};
  const auto draw = [&] {
    render::renderer::render_frame(scene.renderer, scene.frame, camera, scene.view, kFormat, kWidth, kHeight);
    return read_picture(*scene.context, scene.target);
  };
  app::put_model_draws(parts, scene.renderer.models);
  auto with = draw();
  if (!with) return std::unexpected(with.error());
  // Takes out the models for the second picture, and also leaves none behind for the next call.
  scene.renderer.models.clear();
  auto without = draw();
  if (!without) return std::unexpected(without.error());
  return ViewPictures{std::move(*with), std::move(*without)};
}

std::expected<std::vector<std::uint8_t>, std::string> read_picture(const render::gpu::GpuContext& context,
                                                                   const gpuapi::Texture& target) {
  auto picture = app::read_back_frame(context.device, target, kFormat);
  if (!picture) return std::unexpected(picture.error());
  return std::move(picture->rgba);
}

std::expected<Tour, std::string> run(const std::filesystem::path& install, std::string_view map, std::size_t limit,
                                     const std::optional<std::filesystem::path>& out) {
  return run(install, map, limit, out, headless);
}

// The content and the map are checked before make_context is called, so a missing map or weapon is
// reported without needing a graphics device.
std::expected<Tour, std::string> run(const std::filesystem::path& install, std::string_view map, std::size_t limit,
                                     const std::optional<std::filesystem::path>& out, const ContextMaker& make_context) {
  auto library = models::library_load(install, "", map);
  if (!library) return std::unexpected(library.error());
  auto world = render::load_world(install, "", map);
  if (!world) return std::unexpected(fx_selftest::map_load_error_form(world.error()));
  auto weapon = content::find_weapon(library->registry, kWeapon);
  if (!weapon) return std::unexpected(fmt::format("weapon {} not loaded", kWeapon));
  auto view_model = viewmodel::load_weapon(*library, weapon, std::nullopt);
  if (!view_model) return std::unexpected(view_model.error());
  // These problems lead the list, ahead of those of the pictures, and do not stop the tour.
  std::vector<std::string> problems = check_animations(*library);
  const std::vector<Vec3> spawns = render::map_spawn_points(*world);
  if (spawns.empty()) return std::unexpected(fmt::format("{} has no spawn points", map));

  auto made = make_context();
  if (!made) return std::unexpected(fx_selftest::device_error_form(made.error()));
  const auto context = std::make_shared<const render::gpu::GpuContext>(std::move(*made));
  auto scene = open_scene(context, *world, install);
  if (!scene) return std::unexpected(scene.error());

  // Capped at the number of spawns so that none is picked twice. A limit of 0 leaves no samples,
  // and the result then holds the animation problems alone.
  const std::vector<Vec3> chosen = spread_spawns(spawns, std::min(spawns.size(), limit));
  nlohmann::json samples = nlohmann::json::array();
  std::array<models::ModelPart, 2> parts;
  const std::vector<Sample> points = sample_points(chosen);
  for (std::size_t s = 0; s < points.size(); ++s) {
    const Sample& point = points[s];
    for (int v = 0; v < 2; ++v) {
      const float yaw = view_yaw(s, v);
      sim::state::PlayerState ps{};
      std::copy(point.origin.begin(), point.origin.end(), ps.origin);
      // The player state takes degrees, while the camera in draw_view takes the same yaw in
      // radians.
      ps.view_angles[1] = yaw * kDegreesPerRadian;
      const viewmodel::ViewInput input{.ps = ps, .origin = point.origin, .angles = {0, ps.view_angles[1], 0}};
      // Two updates with the same input let the view run for twice kViewAdvanceSeconds before each
      // picture. The view model is shared by all samples, so it carries its state from one picture
      // to the next.
      viewmodel::update(*view_model, input, kViewAdvanceSeconds, parts);
      viewmodel::update(*view_model, input, kViewAdvanceSeconds, parts);

      auto pictures = draw_view(*scene, parts, point.origin, yaw);
      if (!pictures) return std::unexpected(pictures.error());

      // Must come before the writing below, which moves the pixels out of pictures->with.
      const PictureStats stats = analyse_picture(pictures->with, pictures->without);
      if (out) {
        auto written = write_picture(*out, fmt::format("{}-{}-{}.png", map, s, v), std::move(pictures->with));
        if (!written) return std::unexpected(written.error());
      }
      for (std::string& problem : view_problems(map, s, v, point, stats)) problems.push_back(std::move(problem));
      samples.push_back(sample_json(s, v, point, stats));
    }
  }
  Tour tour;
  // The report takes a copy of the problems, so it has to be filled before they are moved into the
  // tour.
  tour.report = {{"map", map}, {"samples", std::move(samples)}, {"problems", problems}};
  tour.problems = std::move(problems);
  return tour;
}

}  // namespace vmtour
