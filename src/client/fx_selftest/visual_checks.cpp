// The client visuals beside the effects: a vision file and a shell-shock file that change the picture, a
// map's moving water, and a destructible prop that breaks under gunfire.
#include <cmath>

#include <fmt/format.h>

#include "client/models/library.h"
#include "client/props/props.h"
#include "render/texture/water.h"
#include "render/world/world.h"

#include "client/fx_selftest/detail/checks.h"
#include "client/fx_selftest/run_errors.h"
#include "client/fx_selftest/water_figures.h"
#include "client/look/look.h"
#include "net/server_command.h"
#include "util/text_form.h"

namespace fx_selftest::detail {
namespace {

constexpr std::string_view kVision = "mp_ruins";
constexpr std::string_view kShock = "concussion_grenade_mp";
constexpr std::string_view kWaterMap = "mp_orchard";
constexpr std::string_view kPropMap = "mp_marsh";
constexpr std::uint32_t kDestructible = 2;

// The first texture slot, in surface order, whose source is water.
std::shared_ptr<const assets::zone::Water> first_water(const assets::zone::GfxWorld& world) {
  for (const assets::zone::DrawSurface& surface : world.static_vis.draw_surfaces) {
    if (!surface.material) continue;
    for (const assets::zone::TextureDef& texture : *surface.material->textures) {
      if (auto water = texture.water()) return water;
    }
  }
  return nullptr;
}

// Rotates p by the quaternion q, stored as x, y, z, w. The formula needs a unit quaternion:
// another length would scale the result by its square. A quarter turn about z, {0, 0, 0.7071,
// 0.7071}, takes {1, 0, 0} to {0, 1, 0}: the first two terms vanish and 2 * 0.7071 * 0.7071 is
// left along y.
fx::Vec3 rotate(const std::array<float, 4>& q, const fx::Vec3& p) {
  const fx::Vec3 v{q[0], q[1], q[2]};
  const float w = q[3];
  return 2.0f * fx::dot(v, p) * v + (w * w - fx::dot(v, v)) * p + 2.0f * w * fx::cross(v, p);
}

}  // namespace

// Applies both commands at time 0 to a fresh state, then updates it at 16 and 32 and judges the
// second picture. Missing files are a failure of their own, so one run can report both.
void check_vision_and_shock(const Run& run) {
  look::LookState state = look::new_look_state({});
  const look::ZoneFileSource files(run.content);
  look::apply_command(state, net::ui::command::Vision{.name = std::string(kVision), .ms = 0}, 0, files);
  look::apply_command(state, net::ui::command::ShellShock{.name = std::string(kShock), .ms = 4000}, 0, files);
  look::update(state, 16);
  const look::LookFrame picture = look::update(state, 32);
  run.metric("look_missing") = state.missing;
  if (!state.missing.empty()) run.fail("files missing: " + util::quoted_list_form(state.missing));
  const bool shocked = state.shock.has_value() && state.shock->started;
  // Either sign is enough: a screen effect in the picture, or a shock that the state records as
  // started.
  if (!picture.screen.present && !shocked) run.fail(fmt::format("shell shock {} did nothing to the picture", kShock));
}

void check_water(const Run& run) {
  auto loaded = render::load_world(run.install, "", kWaterMap);
  if (!loaded) {
    run.fail(fmt::format("{}: {}", kWaterMap, map_load_error_form(loaded.error())));
    return;
  }
  std::optional<render::WaterState> water;
  if (auto source = first_water(*loaded->gfx_world)) water = render::new_water_state(std::move(source));
  if (!water) {
    run.fail(fmt::format("{} has no usable water", kWaterMap));
    return;
  }
  render::sample_water(*water, 0);
  // A copy, because the second sample is read from the same height_bytes field and the two images
  // have to exist side by side.
  const std::vector<std::uint8_t> first = water->height_bytes;
  const WaterFigures figures = water_figures(first, [&] {
    render::sample_water(*water, 2.0f);
    return water->height_bytes;
  }());
  run.metric("water_spread") = number(figures.spread);
  run.metric("water_clipped") = number(figures.clipped);
  run.metric("water_moved") = number(figures.moved);
  // Negated so that a NaN spread fails as well. Bytes split evenly between 100 and 140 have a
  // spread of 20 and just pass.
  if (!(figures.spread >= 20 && figures.spread <= 60)) {
    run.fail(fmt::format("the water height image has a spread of {}, not about 42", figures.spread));
  }
  // The limit is a share of 2%: 25 bytes at 0 or 255 in 1,000 give 0.025 and fail.
  if (figures.clipped > 0.02f) run.fail(fmt::format("{:.1f}% of the water image is clipped", figures.clipped * 100));
  if (figures.moved < 3) run.fail(fmt::format("the water barely moved in two seconds ({} per texel)", figures.moved));
}

void check_destructible_prop(const Run& run) {
  auto library = models::library_load(run.install, "", kPropMap);
  if (!library) {
    run.fail(fmt::format("{}: {}", kPropMap, library.error()));
    return;
  }
  const auto clip_map = content::find_clip_map(library->registry);
  auto weapon = content::find_weapon(library->registry, kTestWeapon);
  std::optional<sim::world::World> world;
  if (clip_map) {
    if (auto built = sim::world::new_world(clip_map)) world = std::move(*built);
  }
  // A world is only built from a clip map, so passing this test also means that clip_map can be
  // dereferenced below.
  if (!world || !weapon) {
    run.fail(fmt::format("{}: no collision data or {}", kPropMap, kTestWeapon));
    return;
  }
  const assets::zone::DynamicEntityDef* prop = nullptr;
  for (const auto& list : clip_map->dyn_entity_defs) {
    for (const assets::zone::DynamicEntityDef& def : *list) {
      // The !prop test keeps the first match while the loops run on.
      if (!prop && def.kind == kDestructible && def.health >= 1 && def.model && def.destroy_fx) prop = &def;
    }
  }
  if (!prop) {
    run.fail(fmt::format("{} has no destructible prop", kPropMap));
    return;
  }
  const std::int32_t damage = static_cast<std::int32_t>(weapon->numbers.damage);
  // Whole-number division plus one, so 100 health at 30 damage gets 4 shots, 120 damage in all.
  const std::int32_t shots = prop_shots(prop->health, damage);
  const fx::Vec3 middle{(prop->model->mins[0] + prop->model->maxs[0]) / 2, (prop->model->mins[1] + prop->model->maxs[1]) / 2,
                        (prop->model->mins[2] + prop->model->maxs[2]) / 2};
  // The bounds are in the model's own space, so their middle is turned by the prop's rotation
  // before its origin is added. Aiming at the origin alone could miss a model that is not centred
  // on it.
  const fx::Vec3 centre = fx::Vec3(prop->origin) + rotate(prop->quat, middle);
  struct Approach {
    fx::Vec3 direction, angles;
  };
  constexpr Approach kApproaches[] = {{{1, 0, 0}, {0, 0, 0}},   {{-1, 0, 0}, {0, 180, 0}}, {{0, 1, 0}, {0, 90, 0}},
                                      {{0, -1, 0}, {0, 270, 0}}, {{0, 0, 1}, {89, 0, 0}}};
  const props::WeaponLookup weapons = resolve_to(weapon);
  std::size_t impacts = 0, destroyed = 0;
  // Another side is tried only when the last one destroyed nothing. Spawning the props anew keeps
  // damage from an earlier side out of the count, and the counts restart, so the metrics describe
  // the last side tried.
  for (const Approach& approach : kApproaches) {
    props::Props props = props::spawn_dynents(clip_map->dyn_entity_defs);
    impacts = 0;
    destroyed = 0;
    for (std::int32_t n = 0; n < shots; ++n) {
      // The shot starts 60 units back from the centre along the direction: for {0, 1, 0} that is
      // on the negative y side, with a yaw of 90 facing positive y.
      const events::WeaponFire fire{.position = centre - approach.direction * 60.0f,
                                    .weapon = kEventWeapon,
                                    .angles = approach.angles,
                                    .shooter = 0};
      props::step(props, fire, weapons, *world);
      impacts += props.surface_hits.size();
      destroyed += props.destroy_fx.size();
      // Emptied after counting so that the next shot does not count these entries again.
      props.surface_hits.clear();
      props.destroy_fx.clear();
    }
    if (destroyed > 0) break;
  }
  run.metric("props_destroy_fx") = destroyed;
  run.metric("props_impacts") = impacts;
  if (impacts == 0 || destroyed == 0) {
    run.fail(fmt::format("shooting a {} destructible ({} health, {} damage) did not break it: {} impacts, {} destroy "
                         "effects",
                         kPropMap, prop->health, weapon->numbers.damage, impacts, destroyed));
  }
}

}  // namespace fx_selftest::detail
