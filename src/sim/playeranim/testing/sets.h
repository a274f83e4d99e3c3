// Registries and animation sets over the test kit's player for the player animation tests: every name of
// the vocabulary but the skipped ones, one second long and holding the player's bones, then the extra
// animations (which may replace skipped names).
#pragma once

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "content/registry.h"
#include "sim/playeranim/anim_set.h"
#include "sim/playeranim/names.h"
#include "testkit/content/player_models.h"
#include "testkit/content/registry_filler.h"

namespace sim::playeranim::test {

inline content::ContentRegistry player_registry(std::initializer_list<std::string_view> skipped = {},
                                                        std::initializer_list<testkit::AnimSpec> extra = {}) {
  content::ContentRegistry registry = content::new_registry();
  testkit::RegistryFiller common(registry, content::zone_tag::kCommon);
  testkit::player_models(common);
  for (const std::string_view name : kAnimNames) {
    if (std::find(skipped.begin(), skipped.end(), name) != skipped.end()) continue;
    common.anim(testkit::AnimSpec{.name = std::string(name), .bones = testkit::player_bone_names()});
  }
  for (const testkit::AnimSpec& spec : extra) common.anim(spec);
  return registry;
}

// The server's set: the body with the head attached without a tag.
inline std::shared_ptr<const PlayerAnimSet> player_set(const content::ContentRegistry& registry) {
  const AttachedModel head[] = {{std::string(testkit::kPlayerHead), ""}};
  auto set = build_anim_set(registry, testkit::kPlayerBody, head);
  return set ? *set : nullptr;
}

inline std::shared_ptr<const PlayerAnimSet> player_set(std::initializer_list<std::string_view> skipped = {},
                                                       std::initializer_list<testkit::AnimSpec> extra = {}) {
  return player_set(player_registry(skipped, extra));
}

}  // namespace sim::playeranim::test
