/*
 * Checks the draw ordering, technique choice, level of detail, constant banks and probe lookup
 * against small hand-built inputs. Most tests run a table of named cases through one function,
 * with the case name traced on failure. The constant-bank test is different: its calls share one
 * staging vector and one cache, so each expected offset depends on the calls before it. The probe
 * test likewise edits one world step by step.
 */
#include "render/renderer/draws.h"

#include <gtest/gtest.h>

namespace {

using render::renderer::DrawRecord;
using render::renderer::ViewKind;

// The serial is the part of a material that ordering and the bank cache look at. The constant
// lists are left for a test to fill in.
std::shared_ptr<render::material::PreparedMaterial> prepared_with(std::uint32_t serial) {
  auto prepared = std::make_shared<render::material::PreparedMaterial>();
  prepared->serial = serial;
  return prepared;
}

// Each record gets a material object of its own, so equal serials have to tie by number and not by
// pointer. The order group keeps its default.
DrawRecord record(std::uint8_t sky, std::uint8_t sort_key, std::uint32_t order_key, std::uint32_t serial) {
  DrawRecord r;
  r.is_sky = sky;
  r.sort_key = sort_key;
  r.order_key = order_key;
  r.prepared = prepared_with(serial);
  return r;
}

TEST(DrawOrder, SkyThenSortKeyThenOrderKeyThenSerial) {
  // Five records stay below the insertion limit, while 35 take the std::sort path; both must give
  // the same head of the list.
  for (const std::size_t extra : {std::size_t{0}, std::size_t{30}}) {
    SCOPED_TRACE(extra == 0 ? "insertion" : "merge");
    std::vector<DrawRecord> draws{record(0, 5, 1, 1), record(0, 4, 9, 1), record(1, 9, 9, 9), record(0, 4, 2, 7),
                                  record(0, 4, 2, 3)};
    // Sort key 200 keeps these fillers behind the five records under test, and their rising order
    // keys fix their order among themselves.
    for (std::size_t i = 0; i < extra; ++i) draws.push_back(record(0, 200, static_cast<std::uint32_t>(i), 0));
    render::renderer::sort_draws(draws);
    // The sky record leads although its sort key 9 is the highest of the five. The two records
    // tied on sort key 4 and order key 2 are then split by serial, 3 before 7.
    EXPECT_EQ(draws[0].is_sky, 1);
    EXPECT_EQ(draws[1].prepared->serial, 3u);
    EXPECT_EQ(draws[2].prepared->serial, 7u);
    EXPECT_EQ(draws[3].order_key, 9u);
    EXPECT_EQ(draws[4].sort_key, 5);
    for (std::size_t i = 0; i < extra; ++i) EXPECT_EQ(draws[5 + i].order_key, i);  // stable
    // A light's list knows no sky rule.
    render::renderer::sort_light_draws(draws);
    // Without the sky rule the former leader falls back behind sort key 5, and the record with
    // sort key 4, order key 2 and serial 3 comes first.
    EXPECT_EQ(draws[0].prepared->serial, 3u);
  }
  // Records equal in every key keep their order in a long list too, however they are interleaved.
  std::vector<DrawRecord> equal;
  // Alternates two sort keys over 64 records, enough for the std::sort path. first_index takes no
  // part in the ordering, so it can carry each record's original place.
  for (std::uint32_t i = 0; i < 64; ++i) {
    equal.push_back(record(0, static_cast<std::uint8_t>(i % 2 == 0 ? 8 : 3), 5, 2));
    equal.back().first_index = i;
  }
  render::renderer::sort_draws(equal);
  for (std::size_t i = 1; i < equal.size(); ++i) {
    if (equal[i].sort_key == equal[i - 1].sort_key) {
      EXPECT_LT(equal[i - 1].first_index, equal[i].first_index) << i;
    }
  }
  // 32 records have each key, so the boundary between the two runs falls between places 31 and 32.
  EXPECT_EQ(equal[31].sort_key, 3);
  EXPECT_EQ(equal[32].sort_key, 8);
  // The order key's top bits set static models and skinned surfaces after world surfaces.
  std::vector<DrawRecord> kinds{record(0, 0, render::renderer::kStaticModelOrder, 0),
                                record(0, 0, render::renderer::kSkinnedOrder | 1, 0), record(0, 0, 77, 0)};
  // The keys compare as unsigned numbers: 77, then 2^30 + 1, then 2^31. A signed comparison would
  // put the static model first.
  render::renderer::sort_draws(kinds);
  EXPECT_EQ(kinds[0].order_key, 77u);
  EXPECT_EQ(kinds[2].order_key, render::renderer::kStaticModelOrder);
}

TEST(DrawOrder, SkyMaterialsByName) {
  struct Case {
    std::string_view name;
    bool sky;
  };
  // "s,ky" shows that commas inside the name stay, and ",,," that nothing is left once the leading
  // ones are gone.
  const Case cases[] = {{",,xskyx", true}, {"sky_day", true}, {",,xskx", false}, {",,,", false}, {"", false}, {"s,ky", false}};
  for (const auto& c : cases) EXPECT_EQ(render::renderer::is_sky_material(c.name), c.sky) << c.name;
}

TEST(TechniquePreference, ByViewKindAndLight) {
  using render::renderer::LightRecord;
  std::vector<LightRecord> lights(4);
  lights[0].kind = 2, lights[0].state = 0;  // omni
  lights[1].kind = 3, lights[1].state = 1;  // spot
  lights[2].kind = 3, lights[2].state = 2;  // off
  lights[3].kind = 7, lights[3].state = 0;
  // Sun index 9 lies outside the four lights. The default of 0 would turn light 0 into the sun and
  // hide the omni case.
  const render::renderer::TechniqueChoice base{.sun_light = 9};
  using List = std::vector<std::size_t>;
  struct Case {
    const char* name;
    ViewKind kind;
    render::renderer::TechniqueChoice choice;
    std::uint8_t light;
    bool spot_shadow;
    List list;
  };
  // Works on a copy of the base choice, so a change made for one case does not leak into the next.
  auto with = [&](auto change) {
    auto choice = base;
    change(choice);
    return choice;
  };
  // Light 9 is the sun, so the fullbright case there also shows that fullbright takes priority.
  // Light 5 is past the end of the list, and light 3 has a kind the scene switch does not name;
  // both end in the list without a light.
  const Case cases[] = {
      {"omni light pass", ViewKind::OmniLight, base, 0, false, {22}},
      {"spot light pass", ViewKind::SpotLight, base, 0, false, {21}},
      {"shadowed spot light pass", ViewKind::SpotLight, base, 0, true, {23, 21}},
      {"depth shadows", ViewKind::Shadow, base, 0, false, {2}},
      {"colour shadows", ViewKind::Shadow, with([](auto& c) { c.shadow_mode = 2; }), 0, false, {3}},
      {"float z", ViewKind::FloatZ, base, 0, false, {1}},
      {"cookie build", ViewKind::CookieBuild, base, 0, false, {30}},
      {"cookie receivers", ViewKind::CookieReceivers, base, 0, false, {31}},
      {"fullbright", ViewKind::Scene, with([](auto& c) { c.fullbright = true; }), 9, false, {4}},
      {"sun", ViewKind::Scene, base, 9, false, {8, 7, 5, 4}},
      {"sun with shadows", ViewKind::Scene, with([](auto& c) { c.sun_shadows = true; }), 9, false, {9, 8, 7, 5, 4}},
      {"omni", ViewKind::Scene, base, 0, false, {12, 7, 5, 4}},
      {"spot", ViewKind::Scene, base, 1, false, {10, 7, 5, 4}},
      {"spot with a shadow entry", ViewKind::Scene, base, 1, true, {11, 10, 7, 5, 4}},
      {"a light that is off", ViewKind::Scene, base, 2, false, {7, 5, 4}},
      {"another kind", ViewKind::Scene, base, 3, false, {7, 5, 4}},
      {"out of range", ViewKind::Scene, base, 5, false, {7, 5, 4}},
      {"lights not allowed", ViewKind::Scene, with([](auto& c) { c.lights_allowed = false; }), 0, false, {7, 5, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto list = render::renderer::technique_preference(c.kind, c.choice, lights, c.light, c.spot_shadow);
    // A span has no equality operator, so its contents are copied into a vector to compare.
    EXPECT_EQ(List(list.begin(), list.end()), c.list);
  }
  assets::zone::Material shadow_only;
  shadow_only.camera_region = 3;
  // The two loops together cover all seven view kinds, so a new kind needs a place in one of them.
  for (const auto kind : {ViewKind::OmniLight, ViewKind::SpotLight, ViewKind::Scene, ViewKind::CookieReceivers})
    EXPECT_FALSE(render::renderer::draws_in_view(shadow_only, kind));
  for (const auto kind : {ViewKind::Shadow, ViewKind::FloatZ, ViewKind::CookieBuild})
    EXPECT_TRUE(render::renderer::draws_in_view(shadow_only, kind));
}

TEST(StaticModelLod, SwitchDistancesAndCulling) {
  auto model = std::make_shared<assets::zone::XModel>();
  model->num_lods = 2;
  model->lod_info[0].dist = 500;
  model->lod_info[1].dist = 1000;
  auto single = std::make_shared<assets::zone::XModel>();
  single->num_lods = 0;  // counts as one
  struct Case {
    const char* name;
    std::shared_ptr<const assets::zone::XModel> model;
    float distance, cull_distance;
    std::optional<std::size_t> lod;
  };
  // Columns are name, model, distance, cull distance and expected level. Switch distances are
  // exclusive: 499 is level 0, 500 already level 1, and 1000 is past both and draws nothing. The
  // values rely on default factors that leave the distance unchanged.
  const Case cases[] = {
      {"near", model, 499, 0, 0},      {"at the first switch", model, 500, 0, 1}, {"below the second", model, 999, 0, 1},
      {"at the second", model, 1000, 0, std::nullopt}, {"a switch of 0 always draws", single, 1e6f, 0, 0},
      {"culled at its distance", single, 300, 300, std::nullopt}, {"inside its cull distance", single, 299, 300, 0},
      {"a negative cull distance never culls", single, 1e6f, -1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    assets::zone::StaticModelDraw draw;
    draw.model = c.model;
    draw.scale = 1;
    draw.cull_distance = c.cull_distance;
    // With the view at the origin, an offset along one axis makes the distance equal to the case's
    // number.
    draw.origin = {c.distance, 0, 0};
    EXPECT_EQ(render::renderer::static_model_lod(draw, {0, 0, 0}, {}), c.lod);
  }
  // The scale divides the distance; the rigid factors scale it.
  assets::zone::StaticModelDraw big;
  big.model = model;
  big.scale = 2;
  big.origin = {900, 0, 0};
  // 900 divided by scale 2 is 450, below the first switch at 500. Doubling the distance through
  // rigid_scale gives 1800 / 2 = 900, which falls to the second level.
  EXPECT_EQ(render::renderer::static_model_lod(big, {0, 0, 0}, {}), 0u);
  EXPECT_EQ(render::renderer::static_model_lod(big, {0, 0, 0}, {.rigid_scale = 2}), 1u);
  EXPECT_EQ(render::renderer::static_model_lighting(0, 64), (std::array<float, 2>{2 / 256.0f, 2 / 64.0f}));
  // Entry 64 is the first of the second row: the column is back at 2 and the row centre has moved
  // from 2 to 6.
  EXPECT_EQ(render::renderer::static_model_lighting(64, 64), (std::array<float, 2>{2 / 256.0f, 6 / 64.0f}));
}

// Entry 18 is not among the indices that force a fresh bank, so a stage reading it can still be
// shared between draws.
render::material::FrameConstants frame_with_time(float time) {
  render::material::FrameConstants frame;
  frame.code[18] = {time, time, time, time};
  return frame;
}

TEST(DrawConstants, BanksAreSharedUnlessObjectDependent) {
  std::vector<std::array<float, 4>> staging;
  render::renderer::BankCache banks;
  const auto frame = frame_with_time(3);
  const render::material::ObjectConstants object;

  // Each material in this test has a serial of its own, since equal serials with the same light
  // would share a cache entry.
  auto empty = prepared_with(1);
  const auto [vs0, ps0] = render::renderer::draw_constants(staging, *empty, frame, object, banks, 0);
  EXPECT_EQ(vs0, 0u);
  EXPECT_EQ(ps0, 256u);
  EXPECT_EQ(staging.size(), 32u);  // a bank of 16 vectors each, even with no constants

  auto viewy = prepared_with(2);
  // Register 20 needs 21 vectors, so the vertex bank grows to 32, while the pixel stage's register
  // 1 fits in the minimum of 16.
  viewy->vs_code_constants = {{.reg = 20, .index = 18, .row = 0}};
  viewy->ps_constants = {{.reg = 1, .value = {1, 2, 3, 4}}};
  const auto first = render::renderer::draw_constants(staging, *viewy, frame, object, banks, 0);
  const auto again = render::renderer::draw_constants(staging, *viewy, frame, object, banks, 0);
  EXPECT_EQ(first, again);
  // The first material left 32 vectors behind, so this vertex bank starts at byte 512 and its
  // pixel bank at vector 64. The repeated call added nothing, which is why the size is 80 and not
  // 128.
  EXPECT_EQ(first.first, 32u * 16);
  EXPECT_EQ(staging.size(), 32u + 32 + 16);  // 21 registers round up to 32
  EXPECT_EQ(staging[32 + 20], (std::array<float, 4>{3, 3, 3, 3}));
  EXPECT_EQ(staging[64 + 1], (std::array<float, 4>{1, 2, 3, 4}));
  // Another light is another key.
  const auto other_light = render::renderer::draw_constants(staging, *viewy, frame, object, banks, 1);
  // The new key appends both banks again from vector 80 on, so its vertex offset is 1280 against
  // 512 before.
  EXPECT_NE(other_light.first, first.first);

  auto per_object = prepared_with(3);
  // Index 53 is one of those that rule out sharing, so the second call below has to write a new
  // vertex bank although the key is cached.
  per_object->vs_code_constants = {{.reg = 0, .index = 53, .row = 0}};
  const auto a = render::renderer::draw_constants(staging, *per_object, frame, object, banks, 0);
  const auto b = render::renderer::draw_constants(staging, *per_object, frame, object, banks, 0);
  EXPECT_NE(a.first, b.first);
  EXPECT_EQ(a.second, b.second);  // its pixel stage reads nothing per object
  // Banks are whole groups of 16 vectors of 16 bytes, so offsets stay multiples of 256 even after
  // a bank of 32.
  for (const auto offset : {vs0, ps0, first.first, first.second, a.first, b.first}) EXPECT_EQ(offset % 256, 0u);
}

// Builds one plane that splits space into a front cell with probes and a back cell with none.
// Probe 9 in the front cell is past the four probes and must be ignored.
assets::zone::GfxWorld probe_world() {
  assets::zone::GfxWorld world;
  world.cells.resize(2);
  world.cells[0].bytes = {1, 2, 9};
  world.cells[1].bytes = {};
  // Plane 0: x ≥ 0 → cell 1 (word 1), else cell 2 (word 2). Words: [plane, skip, cell-if-front, cell-if-back].
  world.planes = std::make_shared<const std::vector<assets::zone::Plane>>(
      std::vector<assets::zone::Plane>{{.normal = {1, 0, 0}, .dist = 0}});
  // Word 3 is above the cell count of two, so it names plane 0. A point in front moves on 2 words
  // to word 1, the first cell; a point behind moves by the skip of 3 to word 2, the second cell.
  world.nodes = {3, 3, 1, 2};
  for (const float x : {0.0f, 100.0f, 10.0f, -50.0f}) {
    assets::zone::ReflectionProbe probe;
    probe.origin = {x, 0, 0};
    world.reflection_probes.push_back(probe);
  }
  return world;
}

TEST(ReflectionProbe, WalksTheNodesToACellsProbes) {
  auto world = probe_world();
  struct Case {
    const char* name;
    render::renderer::Vec3 point;
    std::uint8_t probe;
  };
  // At x = 90 probe 1 is 10 away and probe 2 is 80 away; at x = 20 it is the other way round. At x
  // = -40 probe 3 is only 10 away, but the empty cell does not list it, so the answer is 0.
  const Case cases[] = {
      {"the front cell's nearest probe", {90, 0, 0}, 1},
      {"the front cell, nearer the second", {20, 0, 0}, 2},
      {"a cell without probes", {-40, 0, 0}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(render::renderer::reflection_probe_at(world, c.point), c.probe);
  }
  // Without nodes every probe but the first is a candidate.
  world.nodes.clear();
  // The same point that got 0 through its empty cell now gets probe 3, which tells the search over
  // the world apart from a cell without probes.
  EXPECT_EQ(render::renderer::reflection_probe_at(world, {-40, 0, 0}), 3);
  // A walk that steps out of the list, or a plane past the plane list, finds no cell.
  world.nodes = {3, 40};
  // The skip of 40 leaves a list of two words, so the loop ends with no cell chosen.
  EXPECT_EQ(render::renderer::reflection_probe_at(world, {-40, 0, 0}), 3);
  world.nodes = {4, 3, 1, 2};
  // Word 4 names plane 1, but the world has a single plane. The world search then picks probe 1,
  // which is 10 away.
  EXPECT_EQ(render::renderer::reflection_probe_at(world, {90, 0, 0}), 1);
  // A skip of 0 ends the walk instead of looping.
  world.nodes = {3, 0, 1, 2};
  EXPECT_EQ(render::renderer::reflection_probe_at(world, {-40, 0, 0}), 3);
  world.reflection_probes.clear();
  // With no probes there is no candidate at all, and the result falls back to 0.
  EXPECT_EQ(render::renderer::reflection_probe_at(world, {-40, 0, 0}), 0);
}

}  // namespace
