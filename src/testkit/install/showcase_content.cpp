#include "testkit/install/showcase_content.h"

#include <memory>
#include <string>
#include <utility>

#include "sim/playeranim/names.h"
#include "testkit/content/player_models.h"
#include "testkit/content/registry_filler.h"
#include "testkit/gfxworld/model_surfaces.h"
#include "testkit/install/weapons_content.h"

namespace testkit {
namespace {

using assets::zone::weapon_roles::StateTime;

// The view model's slots for the idle, the shots and the reload (the weapon states 0, 5 and 7).
constexpr std::size_t kIdleSlot = 1, kRaiseSlot = 3, kDropSlot = 6, kShotSlot = 28, kReloadSlot = 30;
// The header words of the first view model and of the hand model.
constexpr std::uint32_t kViewModelWord = 0x00C, kHandModelWord = 0x04C;

// The boxes the gun and the hands draw as, in the view's frame (x ahead, y to the left, z up): low and to the
// right of the eye, near enough to cover a good part of a first-person picture.
struct Box {
  ZoneWriter::Vec3 mins;
  ZoneWriter::Vec3 maxs;
};
constexpr Box kGunBox{{8, -9, -9}, {30, -3, -4}};
constexpr Box kHandsBox{{6, -12, -13}, {14, -5, -7}};
// The world model: a rifle's length ahead of the hand that holds it.
constexpr Box kWorldBox{{-4, -1.5f, -3}, {30, 1.5f, 3}};

void give_box(ZoneWriter::XModel& model, const Box& box) { give_box_surface(model, box.mins, box.maxs); }

// The showcase's gun and hands as the zone writes them: their bones and their boxes.
ZoneWriter::XModel view_model_record(ZoneBuilder& zone, const NamedBones& model) {
  ZoneWriter::XModel record = zone.model_record(std::string(model.model), model.bones);
  if (model.model == kShowcaseGun) give_box(record, kGunBox);
  if (model.model == kShowcaseHands) give_box(record, kHandsBox);
  if (model.model == kShowcaseWorldModel) give_box(record, kWorldBox);
  return record;
}

}  // namespace

void give_box_surface(ZoneWriter::XModel& model, const ZoneWriter::Vec3& mins, const ZoneWriter::Vec3& maxs) {
  const std::vector<ModelVertex> vertices = box_vertices(mins, maxs);
  model.surfaces = {rigid_surface(vertices, box_triangles(),
                                  {{.bone_offset = 0, .vert_count = static_cast<std::uint16_t>(vertices.size())}})};
  model.materials = {ZoneWriter::Ref<ZoneWriter::Material>::of(world_material(model.name + "_box"))};
  model.lods[0] = {.surf_count = 1, .surf_index = 0};
}

WeaponZoneRefs view_model_refs(ZoneBuilder& zone) {
  WeaponZoneRefs refs;
  for (const NamedBones& model : showcase_weapon_models()) {
    if (model.model == kShowcaseGun) {
      refs.models[kViewModelWord] = ZoneWriter::Ref<ZoneWriter::XModel>::of(view_model_record(zone, model));
    }
    if (model.model == kShowcaseHands) {
      refs.models[kHandModelWord] = ZoneWriter::Ref<ZoneWriter::XModel>::of(view_model_record(zone, model));
    }
  }
  return refs;
}

std::vector<std::string> anim_names_of(WeaponRecord& weapon) {
  std::vector<std::string> names;
  for (const auto& name : weapon.record().refs.anim_names) {
    if (name && !name->empty()) names.emplace_back(*name);
  }
  return names;
}

namespace {

std::shared_ptr<assets::zone::XModel> named_model(std::string_view name) {
  auto model = std::make_shared<assets::zone::XModel>();
  model->name = std::make_shared<const std::string>(name);
  return model;
}

}  // namespace

WeaponRecord showcase_weapon() {
  WeaponRecord m16 = rifle(kShowcaseWeapon);
  m16.world_model(kShowcaseWorldModel)
      .time(StateTime::Fire, static_cast<std::int32_t>(kShowcaseShotMs))
      .time(StateTime::Reload, static_cast<std::int32_t>(kShowcaseReloadMs))
      .anim(kIdleSlot, kShowcaseViewAnims[0])
      .anim(kRaiseSlot, kShowcaseViewAnims[1])
      .anim(kDropSlot, kShowcaseViewAnims[2])
      .anim(kShotSlot, kShowcaseViewAnims[3])
      .anim(kReloadSlot, kShowcaseViewAnims[4])
      // Each shot kicks the view up and to a side, less when aimed.
      .view_kick({0.2f, 0.4f, -0.2f, 0.2f, 0.3f, 0.6f, -0.3f, 0.3f, 0.2f, 0.4f, -0.2f, 0.2f, 0.5f, 1.0f, -0.5f, 0.5f}, 60, 100);
  m16.record().refs.view_models[0] = named_model(kShowcaseGun);
  m16.record().refs.hand_model = named_model(kShowcaseHands);
  return m16;
}

std::vector<NamedBones> showcase_weapon_models() {
  return {{kShowcaseWorldModel, {"tag_origin", "tag_flash"}},
          {kShowcaseGun, {"tag_origin", "tag_flash", "tag_brass"}},
          {kShowcaseHands, {"tag_view", "tag_weapon", "tag_camera"}}};
}

void add_showcase_content(ZoneBuilder& common, const WeaponEntryWords& weapon_words) {
  // The team bodies draw in their uniforms' cloth and the heads in skin.
  common.model_with_boxes(std::string(kAlliedBody), armed_body_bones(), kBodyColourMap)
      .model_with_boxes(std::string(kAlliedHead), player_head_bones(), kHeadColourMap)
      .model_with_boxes(std::string(kAxisBody), armed_body_bones(), kBodyColourMap)
      .model_with_boxes(std::string(kAxisHead), player_head_bones(), kHeadColourMap);
  for (const std::string_view head : kClassHeads) common.model_with_boxes(std::string(head), player_head_bones(), kHeadColourMap);

  // The weapon holds its gun and hands inline, as full models, so that the view model's skeleton has their
  // bones; the same models stand alone too, for lookups by name.
  for (const NamedBones& model : showcase_weapon_models()) common.model(view_model_record(common, model));
  add_holdable_weapon(common, showcase_weapon(), weapon_words);
}

WeaponRecord tour_rifle() {
  WeaponRecord ak47 = rifle(kTourRifle);
  ak47.fire_type(weapon_raw::kFullAuto).ammo("ak47_ammo", 90, 180).clip("ak47_clip", 30);
  for (const ViewAnimSlot& anim : kTourRifleAnims) ak47.anim(anim.slot, anim.anim);
  return ak47;
}

WeaponRecord tour_grenade() {
  WeaponRecord frag = grenade(kTourGrenade);
  for (const ViewAnimSlot& anim : kTourGrenadeAnims) frag.anim(anim.slot, anim.anim);
  return frag;
}

void add_view_model_weapon(ZoneBuilder& zone, WeaponRecord weapon) {
  for (const std::string& anim : anim_names_of(weapon)) zone.anim(zone.moving_anim(anim, 10, {0, 0, 0}, {0, 0, 0}, 10));
  zone.weapon(weapon.record(), view_model_refs(zone));
}

void fill_view_model_weapon(content::ContentRegistry& registry, WeaponRecord weapon) {
  RegistryFiller common(registry, content::zone_tag::kCommon);
  for (const std::string& anim : anim_names_of(weapon)) {
    common.anim(AnimSpec{.name = anim, .bones = {"tag_origin", "tag_flash", "tag_brass"}});
  }
  weapon.record().refs.view_models[0] = content::find_xmodel(registry, kShowcaseGun);
  weapon.record().refs.hand_model = content::find_xmodel(registry, kShowcaseHands);
  common.weapon(weapon.record());
}

void fill_showcase_content(content::ContentRegistry& registry, ShowcaseTeams teams) {
  RegistryFiller common(registry, content::zone_tag::kCommon);
  if (teams.allied) common.model(kAlliedBody, armed_body_bones()).model(kAlliedHead, player_head_bones());
  if (teams.axis) common.model(kAxisBody, armed_body_bones()).model(kAxisHead, player_head_bones());
  for (const NamedBones& model : showcase_weapon_models()) common.model(model.model, model.bones);
  for (const std::string_view anim : kShowcaseViewAnims) {
    common.anim(AnimSpec{.name = std::string(anim), .bones = {"tag_origin", "tag_flash", "tag_brass"}});
  }
  for (const std::string_view name : sim::playeranim::kAnimNames) {
    if (name.starts_with("pb_")) common.anim(AnimSpec{.name = std::string(name), .bones = player_bone_names()});
  }
  WeaponRecord weapon = showcase_weapon();
  weapon.record().refs.view_models[0] = content::find_xmodel(registry, kShowcaseGun);
  weapon.record().refs.hand_model = content::find_xmodel(registry, kShowcaseHands);
  common.weapon(weapon.record());
}

}  // namespace testkit
