/*
 * Describes a player as bone tables and turns them into models. The tables go to a registry filler
 * as they are, or player_models_with_surfaces fills a temporary registry, looks the two models up
 * again and gives copies of them drawable boxes. Along the way it adds up bone offsets to find
 * where the hit boxes rest, and derives from them one set of bounds shared by body and head.
 * Parents are named by index into the same table, so the order of the entries matters throughout.
 */
#include "testkit/content/player_models.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "assets/zone/material.h"
#include "content/registry.h"
#include "testkit/gfxworld/model_surfaces.h"

namespace testkit {

// Each entry gives name, parent index, offset from the parent, hit class and the box's two corners
// relative to the bone. A parent must come before its children. Heights add up along the chain:
// pelvis 36, then 6, 6, 6 and 8 put the neck at 62. Inserting a bone shifts the later indices,
// including the 5 for back_up that armed_body_bones uses.
std::vector<ModelBone> player_body_bones() {
  return {
      {"tag_origin", 0, {0, 0, 0}, 0, {}, {}},
      {std::string(kPlayerBodyRoot), 0, {0, 0, 0}, 0, {}, {}},
      {"pelvis", 1, {0, 0, 36}, 5, {-6, -9, -6}, {6, 9, 6}},
      {"back_low", 2, {0, 0, 6}, 0, {}, {}},
      {"back_mid", 3, {0, 0, 6}, 0, {}, {}},
      {"back_up", 4, {0, 0, 6}, 4, {-6, -10, -6}, {6, 10, 6}},
      {"neck", 5, {0, 0, 8}, 3, {-3, -3, -2}, {3, 3, 2}},
      {"j_hip_le", 2, {0, 5, -4}, 13, {-4, -4, -32}, {4, 4, 0}},
      {"j_hip_ri", 2, {0, -5, -4}, 12, {-4, -4, -32}, {4, 4, 0}},
  };
}

std::vector<ModelBone> armed_body_bones() {
  // The tags are appended, so the indices of the existing bones stay valid. With back_up at z =
  // 54, both tags rest at (12, -8, 54).
  std::vector<ModelBone> bones = player_body_bones();
  // Parented to back_up (bone 5), a hand's reach forward and to the right.
  bones.push_back({std::string(kWeaponTagRight), 5, {12, -8, 0}, 0, {}, {}});
  bones.push_back({std::string(kInhandTag), 5, {12, -8, 0}, 0, {}, {}});
  return bones;
}

// Offsets start from the model's own root at zero, so the head's height comes only from where that
// root is placed: at the body's neck, z = 62, "head" rests at 64 and its box ends at 70.
std::vector<ModelBone> player_head_bones() {
  return {
      {"neck", 0, {0, 0, 0}, 0, {}, {}},
      {"head", 0, {0, 0, 2}, 2, {-4, -4, 0}, {4, 4, 6}},
  };
}

std::vector<std::string> player_bone_names() {
  std::vector<std::string> names;
  for (const auto& bones : {player_body_bones(), player_head_bones()}) {
    for (const ModelBone& bone : bones) {
      // "neck" is in both tables and is kept once, so 9 body bones and 2 head bones give 10 names.
      if (std::find(names.begin(), names.end(), bone.name) == names.end()) names.push_back(bone.name);
    }
  }
  return names;
}

float player_anim_drop(std::string_view anim) {
  // Prone is tested first, so a name holding both words gets the prone drop. The match is
  // case-sensitive, and a name with neither word counts as standing.
  if (anim.find("prone") != std::string_view::npos) return kPlayerProneDrop;
  if (anim.find("crouch") != std::string_view::npos) return kPlayerCrouchDrop;
  return 0;
}

RegistryFiller& player_models(RegistryFiller& filler, std::string_view body, std::string_view head) {
  return filler.model(body, player_body_bones()).model(head, player_head_bones());
}

namespace {

using Point = std::array<float, 3>;

// Where each bone of a model stands at rest, from `root` on: its parent's place plus its offset.
std::vector<Point> rest_places(const std::vector<ModelBone>& bones, const Point& root) {
  // Every place starts at the root, and bone 0 keeps it with its own offset unused. One forward
  // pass is enough because a parent's place is final before its children read it.
  std::vector<Point> places(bones.size(), root);
  for (std::size_t i = 1; i < bones.size(); ++i) {
    const Point& parent = places[bones[i].parent];
    for (int a = 0; a < 3; ++a) places[i][a] = parent[a] + bones[i].offset[a];
  }
  return places;
}

// A bone whose two corners are both zero counts as having no box; it then gets no surface and adds
// nothing to the bounds.
bool has_box(const ModelBone& bone) { return bone.box_min != Point{} || bone.box_max != Point{}; }

std::shared_ptr<const assets::zone::XModel> with_boxes(const std::shared_ptr<const assets::zone::XModel>& bare,
                                                       const std::vector<ModelBone>& bones, const Point& mins,
                                                       const Point& maxs, float radius,
                                                       std::shared_ptr<const assets::zone::Material> material) {
  if (!bare) return nullptr;
  // Works on a copy, so the model held by the registry keeps its state.
  auto model = std::make_shared<assets::zone::XModel>(*bare);
  if (!material) {
    auto named = std::make_shared<assets::zone::Material>();
    named->name = std::make_shared<const std::string>("mtl_" + *bare->name);
    material = std::move(named);
  }
  std::vector<assets::zone::Surface> surfaces;
  std::vector<std::shared_ptr<const assets::zone::Material>> materials;
  for (std::size_t i = 0; i < bones.size(); ++i) {
    if (!has_box(bones[i])) continue;
    // Vertices are placed in the model's base pose, where the bone stands at its base translation.
    const Point at = i < bare->base_mat->size() ? (*bare->base_mat)[i].trans : Point{};
    const Point lo{at[0] + bones[i].box_min[0], at[1] + bones[i].box_min[1], at[2] + bones[i].box_min[2]};
    const Point hi{at[0] + bones[i].box_max[0], at[1] + bones[i].box_max[1], at[2] + bones[i].box_max[2]};
    const std::vector<ModelVertex> vertices = box_vertices(lo, hi);
    // The matrix offset is the bone's index times 64, so the neck, bone 6, gives 384. The index
    // must be the one in the full bone table, not a count of boxes, and must stay below 1024 to
    // fit 16 bits.
    surfaces.push_back(surface_of(rigid_surface(
        vertices, box_triangles(),
        {{.bone_offset = static_cast<std::uint16_t>(i * kBoneMatrixBytes),
          .vert_count = static_cast<std::uint16_t>(vertices.size())}})));
    // One material is pushed for each surface, which keeps the two lists the same length even
    // though the entries share one object.
    materials.push_back(material);
  }
  model->num_lods = 1;
  model->lod_info = {};
  // The count is read before the vector is moved away below. The body gives 5 surfaces, the head
  // 1.
  model->lod_info[0].surf_count = static_cast<std::uint16_t>(surfaces.size());
  model->surfs = std::make_shared<const std::vector<assets::zone::Surface>>(std::move(surfaces));
  model->materials =
      std::make_shared<const std::vector<std::shared_ptr<const assets::zone::Material>>>(std::move(materials));
  model->mins = mins;
  model->maxs = maxs;
  model->radius = radius;
  return model;
}

}  // namespace

SurfacedPlayer player_models_with_surfaces(std::string_view body, std::string_view head,
                                           std::shared_ptr<const assets::zone::Material> material) {
  content::ContentRegistry registry = content::new_registry();
  {
    RegistryFiller common(registry, content::zone_tag::kCommon);
    player_models(common, body, head);
  }
  const std::vector<ModelBone> body_bones = player_body_bones();
  const std::vector<ModelBone> head_bones = player_head_bones();
  // The head's root repeats the body's neck, so it stands where the neck does.
  const std::vector<Point> body_places = rest_places(body_bones, {0, 0, 0});
  // The body table must keep a bone named "neck": its index, 6, selects the place (0, 0, 62) that
  // becomes the head's root.
  const auto neck = std::ranges::find(body_bones, std::string_view("neck"), &ModelBone::name);
  const std::vector<Point> head_places = rest_places(head_bones, body_places[static_cast<std::size_t>(neck - body_bones.begin())]);
  // Both models get the standing player's bounds: the renderer tests them around the posed model.
  Point mins{1e9f, 1e9f, 1e9f}, maxs{-1e9f, -1e9f, -1e9f};
  // Starting from inverted limits, each box can only widen the bounds. After both calls they run
  // from (-6, -10, 0) to (6, 10, 70); bones without a box are skipped so that they cannot stretch
  // them.
  const auto take = [&](const std::vector<ModelBone>& bones, const std::vector<Point>& places) {
    for (std::size_t i = 0; i < bones.size(); ++i) {
      if (!has_box(bones[i])) continue;
      for (int a = 0; a < 3; ++a) {
        mins[a] = std::min(mins[a], places[i][a] + bones[i].box_min[a]);
        maxs[a] = std::max(maxs[a], places[i][a] + bones[i].box_max[a]);
      }
    }
  };
  take(body_bones, body_places);
  take(head_bones, head_places);
  float far_squared = 0;  // the bounds' farthest corner from the origin
  // The larger square on each axis picks the farthest corner: 36 + 100 + 4900 = 5036, a radius of
  // about 71.
  for (int a = 0; a < 3; ++a) far_squared += std::max(mins[a] * mins[a], maxs[a] * maxs[a]);
  const float radius = std::sqrt(far_squared);
  // A null material is passed on as null, so body and head then each get a bare one under their
  // own name.
  return {with_boxes(content::find_xmodel(registry, body), body_bones, mins, maxs, radius, material),
          with_boxes(content::find_xmodel(registry, head), head_bones, mins, maxs, radius, material)};
}

}  // namespace testkit
