#include "testkit/install/showcase_content.h"

#include <memory>
#include <string>
#include <utility>

#include "sim/playeranim/names.h"
#include "testkit/content/player_models.h"
#include "testkit/content/registry_filler.h"

namespace testkit {
namespace {

using assets::zone::weapon_roles::StateTime;

// The view model's slots for the idle, the shots and the reload (the weapon states 0, 5 and 7).
constexpr std::size_t kIdleSlot = 1, kShotSlot = 28, kReloadSlot = 30;
// The header words of the first view model and of the hand model.
constexpr std::uint32_t kViewModelWord = 0x00C, kHandModelWord = 0x04C;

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
      .anim(kShotSlot, kShowcaseViewAnims[1])
      .anim(kReloadSlot, kShowcaseViewAnims[2]);
  m16.record().refs.view_models[0] = named_model(kShowcaseGun);
  m16.record().refs.hand_model = named_model(kShowcaseHands);
  return m16;
}

std::vector<NamedBones> showcase_weapon_models() {
  return {{kShowcaseWorldModel, {"tag_origin", "tag_flash"}},
          {kShowcaseGun, {"tag_origin", "tag_flash", "tag_brass"}},
          {kShowcaseHands, {"tag_view", "tag_weapon", "tag_camera"}}};
}

void add_showcase_content(ZoneBuilder& common) {
  common.model_with_boxes(std::string(kAlliedBody), armed_body_bones())
      .model_with_boxes(std::string(kAlliedHead), player_head_bones())
      .model_with_boxes(std::string(kAxisBody), armed_body_bones())
      .model_with_boxes(std::string(kAxisHead), player_head_bones());

  // The weapon holds its gun and hands inline, as full models, so that the view model's skeleton has their
  // bones; the same models stand alone too, for lookups by name.
  WeaponZoneRefs refs;
  for (const NamedBones& model : showcase_weapon_models()) {
    ZoneWriter::XModel record = common.model_record(std::string(model.model), model.bones);
    if (model.model == kShowcaseGun) refs.models[kViewModelWord] = ZoneWriter::Ref<ZoneWriter::XModel>::of(record);
    if (model.model == kShowcaseHands) refs.models[kHandModelWord] = ZoneWriter::Ref<ZoneWriter::XModel>::of(record);
    common.model(std::move(record));
  }
  for (const std::string_view anim : kShowcaseViewAnims) {
    common.anim(common.moving_anim(std::string(anim), 10, {0, 0, 0}, {0, 0, 0}, 10));
  }

  common.weapon(showcase_weapon().record(), std::move(refs));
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
