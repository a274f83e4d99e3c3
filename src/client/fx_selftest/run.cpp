/*
 * Picks places on a loaded map to play effects at, runs the checks there and gathers the outcome.
 * `run_checks` loads the content and the render world, builds the collision world, then shares one
 * `detail::Run` with the checks in `detail`, which add to its report. A set-up error, or a stop
 * from the tracer or debris check, returns a bare message instead. `run` turns either kind of
 * failure into a list of lines. The place finders scan in a fixed order and return the first
 * match, so the same map gives the same place.
 */
#include "client/fx_selftest/run.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "client/decal/decal.h"
#include "client/effects/update.h"
#include "client/fx_selftest/detail/checks.h"
#include "client/fx_selftest/fx_probe.h"
#include "client/fx_selftest/run_errors.h"
#include "client/models/library.h"
#include "render/world/world.h"
#include "sim/skel/math.h"
#include "util/ascii.h"

namespace fx_selftest {
namespace {

namespace z = assets::zone;

constexpr int kSpotColumns = 40;
constexpr int kWideColumns = 60;
constexpr float kWideRadius = 200;
constexpr float kWideProbeHeight = 40;
constexpr float kWideLevel = 20;
// The drawn geometry under a test spot lies within this of the hit point.
constexpr float kSpotReach = 2;
constexpr std::int32_t kSolidMask = 1;

// Gives the centre of slice `index` when the range is cut into `count` equal parts, which keeps
// columns half a slice inside the bounds: over 0 to 400 with 40 parts, index 0 gives 5 and index
// 39 gives 395. `count` must not be zero.
float column(float low, float high, int index, int count) {
  return low + (high - low) * (static_cast<float>(index) + 0.5f) / static_cast<float>(count);
}

bool drawn_geometry_near(const z::GfxWorld& world, const fx::Vec3& point) {
  const fx::Vec3 mins{point[0] - kSpotReach, point[1] - kSpotReach, point[2] - kSpotReach};
  const fx::Vec3 maxs{point[0] + kSpotReach, point[1] + kSpotReach, point[2] + kSpotReach};
  // The test marks ask for no surface type: any material that takes marks at all.
  std::vector<decal::Corners> triangles;
  decal::world_triangles(world, mins, maxs, 0, triangles);
  return !triangles.empty();
}

// The step that ends the run at once; its message is all the run reports.
struct Stop {
  std::string message;
};

}  // namespace

std::optional<TestSpot> find_test_spot(const sim::cm::TraceWorld& world, const z::GfxWorld& render_world) {
  const fx::Vec3 mins = render_world.mins, maxs = render_world.maxs;
  for (int a = 0; a < kSpotColumns; ++a) {
    for (int b = 0; b < kSpotColumns; ++b) {
      const float x = column(mins[0], maxs[0], a, kSpotColumns);
      const float y = column(mins[1], maxs[1], b, kSpotColumns);
      const sim::cm::Trace t = world.trace_box({x, y, maxs[2]}, {x, y, mins[2]}, {}, {}, sim::cm::kNoEntity, kSolidMask);
      if (!(t.fraction < 1) || t.start_solid || !(t.normal[2] > fx_probe::kWalkableNormalZ)) continue;
      // The fraction runs from the top down: with a top of 100, a bottom of -100 and a fraction of
      // 0.25, the hit stands at 50.
      const fx::Vec3 hit{x, y, maxs[2] + (mins[2] - maxs[2]) * t.fraction};
      if (!drawn_geometry_near(render_world, hit)) continue;
      return TestSpot{.floor = hit, .normal = t.normal, .blast = {hit[0], hit[1], hit[2] + kBlastHeight}};
    }
  }
  return std::nullopt;
}

std::optional<fx::Vec3> find_wide_floor(const sim::cm::TraceWorld& world, const z::GfxWorld& render_world) {
  const fx::Vec3 mins = render_world.mins, maxs = render_world.maxs;
  for (int a = 0; a < kWideColumns; ++a) {
    for (int b = 0; b < kWideColumns; ++b) {
      const float x = column(mins[0], maxs[0], a, kWideColumns);
      const float y = column(mins[1], maxs[1], b, kWideColumns);
      const auto [found, h] = fx_probe::find_floor(world, x, y, maxs[2], mins[2]);
      if (!found) continue;
      bool level = true;
      for (int k = 0; k < 8 && level; ++k) {
        const float angle = static_cast<float>(k) * std::numbers::pi_v<float> / 4;
        const float px = x + kWideRadius * std::cos(angle), py = y + kWideRadius * std::sin(angle);
        // Starting a little over the centre's height keeps a surface far above it from being taken
        // for the floor. The trace still goes down to the map's bottom, so a pit is found and then
        // turned down by its height.
        const auto [hit, z] = fx_probe::find_floor(world, px, py, h + kWideProbeHeight, mins[2]);
        // The limit is strict: with the centre at 100, a sample at 119 passes and one at 120
        // fails. The first failing sample ends the ring.
        level = hit && std::fabs(z - h) < kWideLevel;
      }
      if (level) return fx::Vec3{x, y, h};
    }
  }
  return std::nullopt;
}

std::optional<fx::Vec3> find_open_air(const sim::cm::TraceWorld& world, const fx::Vec3& from) {
  for (int k = 0; k < 16; ++k) {
    // The yaw goes once round the circle: 0 for `k` 0, 90 for `k` 4, 337.5 for `k` 15. The
    // negative pitch looks up.
    const fx::Vec3 angles{-10.0f, 22.5f * static_cast<float>(k), 0.0f};
    const fx::Vec3 forward = sim::skel::angle_vectors(angles).forward;
    const fx::Vec3 to{from[0] + 1000 * forward[0], from[1] + 1000 * forward[1], from[2] + 1000 * forward[2]};
    if (world.trace_box(from, to, {}, {}, sim::cm::kNoEntity, kSolidMask).fraction >= 1) return angles;
  }
  return std::nullopt;
}

std::string_view element_kind_name(std::uint8_t code) {
  // The position in this table is the element's type code, so the order must stay: 0 gives
  // "sprite_billboard", 9 gives "decal", and from 10 on every code gives "runner".
  static constexpr std::string_view kNames[] = {"sprite_billboard", "sprite_oriented", "tail",  "trail",
                                                "cloud",            "model",           "omni_light", "spot_light",
                                                "sound",            "decal"};
  return code < std::size(kNames) ? kNames[code] : "runner";
}

std::optional<nlohmann::json> element_kinds(const content::ContentRegistry& content, std::string_view name) {
  // Common content is searched first, so a name held by both indexes is answered from the common
  // one.
  for (const content::ZoneIndex* index : {&content.common, &content.map}) {
    // The index keeps no order of its own: its names are taken sorted, so that a run reads the same every time.
    std::vector<const std::shared_ptr<const z::FxEffectDef>*> defs;
    for (const auto& [key, entry] : index->effects) defs.push_back(&entry.payload);
    std::ranges::sort(defs, {}, [](const auto* def) { return (*def)->name ? *(*def)->name : std::string(); });
    for (const auto* def : defs) {
      if (!*def || !(*def)->name || !util::iequals(*(*def)->name, name)) continue;
      nlohmann::json kinds = nlohmann::json::object();
      for (const z::FxElemDef& elem : *(*def)->elems) {
        // A kind met for the first time is inserted as null, which the next line turns into 1.
        // Type codes 0, 0 and 10 end as "sprite_billboard" 2 and "runner" 1.
        auto& count = kinds[std::string(element_kind_name(elem.elem_type))];
        count = count.is_null() ? 1 : count.get<std::uint64_t>() + 1;
      }
      return kinds;
    }
  }
  return std::nullopt;
}

std::expected<Report, std::string> run_checks(const std::filesystem::path& install, const std::string& map,
                                              const BoltedGameMaker& make_game, const StepWatch& watch) {
  const auto begin = [&](std::string_view step) {
    // Calling an empty `std::function` throws, so a run without a watch has to skip the call.
    if (watch) watch(step);
  };
  // Heard however the run stops, once what it loaded is gone.
  const struct Ended {
    const StepWatch& watch;
    // Locals are destroyed in reverse order, so `ended` must stay declared ahead of `library`,
    // `loaded` and the rest to be heard last. An exception from the watch here would end the
    // program, as destructors are noexcept by default.
    ~Ended() {
      if (watch) watch("end");
    }
  } ended{watch};
  begin("set-up");
  auto library = models::library_load(install, "", map);
  // This error is passed on as it is, while the world's error below gets its variant name put
  // round it.
  if (!library) return std::unexpected(library.error());
  auto loaded = render::load_world(install, "", map);
  if (!loaded) return std::unexpected(map_load_error_form(loaded.error()));
  if (!loaded->clip_map) return std::unexpected(std::string("the map has no collision data"));
  auto entity_world = sim::world::new_world(loaded->clip_map);
  if (!entity_world) return std::unexpected(entity_world.error().text());
  const std::optional<TestSpot> spot = find_test_spot(*entity_world, *loaded->gfx_world);
  if (!spot) return std::unexpected(std::string("no floor found to shoot at"));
  auto weapon = content::find_weapon(library->registry, kTestWeapon);
  if (!weapon) return std::unexpected(fmt::format("weapon {} is not in the content", kTestWeapon));

  Report report;
  // The checks record through `run` into `report`, so `report` is declared first and outlives it.
  // `weapon` is moved from here and must not be read afterwards.
  const detail::Run run{.install = install,
                        .content = library->registry,
                        .render_world = loaded->gfx_world,
                        .entity_world = *entity_world,
                        .spot = *spot,
                        .weapon = std::move(weapon),
                        .report = report};
  begin("explosion");
  detail::check_explosion(run);
  begin("impact decals");
  // Kept for the static model mark check further down, so this check has to run before that one.
  const std::vector<std::uint8_t> decal_surfaces = detail::check_impact_decals(run);
  begin("shot");
  detail::check_shot(run);
  begin("turret round");
  detail::check_turret_round(run);
  begin("turret shake");
  detail::check_turret_shake(run);
  begin("smoke");
  // When the smoke check returns false, the two checks inside are skipped and the watch does not
  // hear their names.
  if (detail::check_smoke(run)) {
    begin("artillery clouds");
    detail::check_artillery_clouds(run);
    begin("static model mark");
    detail::check_static_model_mark(run, decal_surfaces);
  }
  begin("tracers");
  // A message here ends the run and drops the report, with the metrics and failures gathered so
  // far.
  if (auto stop = detail::check_tracers(run)) return std::unexpected(std::move(*stop));
  begin("debris");
  if (auto stop = detail::check_debris(run)) return std::unexpected(std::move(*stop));
  begin("rocket trail");
  detail::check_rocket_trail(run);
  begin("frag blast");
  detail::check_frag_blast(run);
  begin("map effects");
  detail::check_map_effects(run);
  begin("camera shake");
  detail::check_camera_shake(run);
  begin("vision and shock");
  detail::check_vision_and_shock(run);
  begin("water");
  detail::check_water(run);
  begin("destructible prop");
  detail::check_destructible_prop(run);
  begin("effect content");
  detail::check_effect_content(run);
  begin("ambient effects");
  detail::check_ambient_effects(run);
  begin("bolted effects");
  // A run without the server game cannot check the bolted effects, and says so rather than pass them.
  std::unique_ptr<BoltedGame> game = make_game ? make_game(library->registry) : nullptr;
  // A maker that returns null ends here just like a missing one: one failure line, and the rest of
  // the report is kept.
  if (!game) {
    run.fail("the bolted effect check has no server game to run its script");
  } else if (auto failure = check_bolted(*library, loaded->gfx_world, *entity_world, spot->blast, report.metrics, *game)) {
    run.fail(std::move(*failure));
  }
  return report;
}

std::expected<nlohmann::json, std::vector<std::string>> run(const std::filesystem::path& install,
                                                             const std::string& map,
                                                             const BoltedGameMaker& make_game) {
  std::expected<Report, std::string> report = run_checks(install, map, make_game);
  if (!report) return std::unexpected(std::vector<std::string>{std::move(report.error())});
  // One failure is enough to withhold all the metrics; a caller that wants both uses `run_checks`.
  if (!report->failures.empty()) return std::unexpected(std::move(report->failures));
  return std::move(report->metrics);
}

}  // namespace fx_selftest
