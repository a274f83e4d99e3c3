/*
 * Checks the text of zone record views and how a sink failure travels back. Small views are
 * compared with strings in a table, two large ones with golden files, and the last test renders
 * into a sink that fails on purpose. The records are built by hand, mostly from defaults, so the
 * expected texts also pin how unset members look.
 */
#include "assets/zone/text_view.h"

#include <gtest/gtest.h>

#include "testkit/golden.h"

namespace assets::zone {
namespace {

// The material is filled while it can still be changed and then moved behind a pointer to const,
// the form in which records hold it.
std::shared_ptr<const Material> material_named(std::string name) {
  Material m;
  m.name = std::make_shared<const std::string>(std::move(name));
  return std::make_shared<const Material>(std::move(m));
}

TEST(TextViews, ChoicesOptionalsAndRecords) {
  struct Case {
    const char* what;
    std::string view;
    std::string_view expected;
  };
  // One side with a plane is enough to take the view through geometry, brush, side and plane; the
  // members left alone show as zeros and empty lists.
  PhysGeom geom;
  Brush brush;
  brush.contents = 1;
  brush.sides = std::make_shared<const std::vector<BrushSide>>(
      std::vector<BrushSide>{{.plane = std::make_shared<const Plane>(Plane{{0, 0, 1}, 8, 2, 0})}});
  geom.brush = std::make_shared<const Brush>(brush);
  // The views are rendered while this table is being built, so the loop below only compares
  // finished strings.
  const Case cases[] = {
      {"a side without a plane", view_text(BrushSide{.plane = nullptr, .material_num = 3, .first_adjacent_side_offset = -2}),
       "BrushSide { plane: None, material_num: 3, first_adjacent_side_offset: -2, edge_count: 0 }"},
      {"a code constant", view_text(ShaderArgValue{ShaderArgCodeConst{.index = 7, .first_row = 1, .row_count = 4}}),
       "CodeConst { index: 7, first_row: 1, row_count: 4 }"},
      {"a name hash", view_text(ShaderArgValue{ShaderArgNameHash{0xABCD}}), "NameHash(43981)"},
      {"a literal", view_text(ShaderArgValue{ShaderArgLiteral{std::make_shared<const ShaderLiteral>(ShaderLiteral{1, 0.5f, -2, 0})}}),
       "Literal(Some([1.0, 0.5, -2.0, 0.0]))"},
      {"no visuals", view_text(FxVisuals{}), "None"},
      {"decal pairs",
       view_text(FxVisuals{FxDecals{std::make_shared<const std::vector<DecalMaterials>>(
           std::vector<DecalMaterials>{{{material_named("a\"b"), nullptr}}})}}),
       R"(Decals([[Some(Material { name: Some("a\"b") }), None]]))"},
      {"a range of integers", view_text(Range<std::int32_t>{-1, 2}), "Range { base: -1, amplitude: 2 }"},
      {"a visual state", view_text(VisState{{255, 0, 1, 2}, 0.25f, 1e-7f, {3, 4}, 100}),
       "VisState { color: [255, 0, 1, 2], rotation_delta: 0.25, rotation_total: 1e-07, size: [3.0, 4.0], "
       "scale: 100.0 }"},
      {"a base matrix", view_text(BaseMat{{0, 0, 0, 1}, {1, 2, 3}, 0.5f}),
       "BaseMat { quat: [0.0, 0.0, 0.0, 1.0], trans: [1.0, 2.0, 3.0], trans_weight: 0.5 }"},
      {"a geometry with its brush", view_text(geom),
       "PhysGeom { brush: Some(Brush { mins: [0.0, 0.0, 0.0], contents: 1, maxs: [0.0, 0.0, 0.0], sides: "
       "[BrushSide { plane: Some(Plane { normal: [0.0, 0.0, 1.0], dist: 8.0, kind: 2, sign_bits: 0 }), "
       "material_num: 0, first_adjacent_side_offset: 0, edge_count: 0 }], axial_material_num: [[0, 0, 0], [0, 0, "
       "0]], base_adjacent_side: [], first_adjacent_side_offsets: [[0, 0, 0], [0, 0, 0]], edge_count: [[0, 0, 0], "
       "[0, 0, 0]], planes: [] }), kind: 0, orientation: [[0.0, 0.0, 0.0], [0.0, 0.0, 0.0], [0.0, 0.0, 0.0]], "
       "offset: [0.0, 0.0, 0.0], half_lengths: [0.0, 0.0, 0.0] }"},
  };
  // EXPECT_EQ lets the remaining cases run after a mismatch, and the trace names the case that
  // failed.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.view, c.expected);
  }
}

// An element with every kind of field filled, and a surface with its rigid run and tree.
TEST(TextViews, EffectElementsAndSurfacesMatchTheirGoldenViews) {
  FxElemDef e;
  e.flags = 0x100;
  e.spawn = {1, 2};
  e.spawn_range = {0.5f, 0.25f};
  e.life_span_msec = {1000, 250};
  // Sets the last of the origin's ranges alone, so the golden text would show a swapped or dropped
  // element.
  e.spawn_origin[2] = {-4, 8};
  e.atlas = {1, 2, 3, 4, 5, 6};
  e.atlas_entry_count = -1;
  e.elem_type = 8;
  VelSample vel;
  vel.local.velocity = {{1, 2, 3}, {0, 0, 0.5f}};
  e.vel_samples = std::make_shared<const std::vector<VelSample>>(std::vector<VelSample>{vel});
  e.vis_samples = std::make_shared<const std::vector<VisSample>>(std::vector<VisSample>{VisSample{}});
  // The null second sound has to keep its place: Sounds([Some("explode"), None]).
  e.visuals = FxSounds{std::make_shared<const std::vector<SharedText>>(
      std::vector<SharedText>{std::make_shared<const std::string>("explode"), nullptr})};
  e.effect_on_death = std::make_shared<const std::string>("fx/smoke");
  FxTrailDef trail{.scroll_time_msec = 100, .repeat_dist = 2, .split_dist = 3};
  trail.verts = std::make_shared<const std::vector<TrailVertex>>(std::vector<TrailVertex>{{1, 2, 3, 4, 5}});
  e.trail = std::make_shared<const FxTrailDef>(trail);
  e.use_item_clip = true;

  Surface s;
  s.vert_count = 1;
  // The -1 checks that these counts are printed as signed numbers.
  s.blend_counts = {1, 0, 0, -1};
  CollisionTree tree;
  tree.nodes = std::make_shared<const std::vector<CollisionNode>>(std::vector<CollisionNode>{{{0, 1, 2}, {3, 4, 5}, 0, 0}});
  s.vert_list = std::make_shared<const std::vector<RigidVertList>>(
      std::vector<RigidVertList>{{.vert_count = 1, .collision_tree = std::make_shared<const CollisionTree>(tree)}});
  // Three raw bytes, expected as the numbers [1, 2, 3] and not as characters.
  s.verts = std::make_shared<const SurfaceData>(SurfaceData{{1, 2, 3}});

  // A view ends without a line break; the one added here belongs to the golden file's text.
  EXPECT_TRUE(testkit::matches_golden(ORVIK_TESTDATA("text_views/fx_elem.txt"), view_text(e) + "\n"));
  EXPECT_TRUE(testkit::matches_golden(ORVIK_TESTDATA("text_views/surface.txt"), view_text(s) + "\n"));
}

TEST(TextViews, ASinkFailureEndsTheViewAndIsGivenBackUnchanged) {
  class FailingSink final : public TextSink {
   public:
    std::expected<void, std::string> write(std::string_view text) override {
      // The name is the first write and the opening brace the second, so the third, the label
      // dist, is refused. Nothing of it is appended to out.
      if (++writes == 3) return std::unexpected("disk full");
      out.append(text);
      return {};
    }
    int writes = 0;
    std::string out;
  };
  FailingSink sink;
  const auto result = render(sink, LodInfo{.dist = 1});
  // An assertion and not an expectation, because error() must not be called on a result that holds
  // success.
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "disk full");
  // Exactly three shows that the rest of the walk, which still runs, never reached the sink after
  // the failure.
  EXPECT_EQ(sink.writes, 3);
  EXPECT_EQ(sink.out, "LodInfo { ");
}

}  // namespace
}  // namespace assets::zone
