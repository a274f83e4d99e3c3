// Tags (bones) of an entity's model and of the models attached to it, as the links, turrets, vehicle
// weapons and effect builtins find them. Names compare ignoring ASCII case; models are looked up in the
// map's zones first, then the common zones.
//
//   if (auto tag = mover::tag_world_transform(server, heli, "tag_flash")) muzzle = tag->origin;
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "content/registry.h"
#include "sim/orient/orient.h"
#include "server/core/server.h"

namespace server::mover {

// The loaded zones' assets; none when nothing was loaded.
const content::ContentRegistry* registry_of(const Server& server);
// The model's tags by name, map zones first; none for an unknown model.
const content::ModelTags* model_tags(const Server& server, std::string_view model);

sim::orient::Orientation pose_orientation(const content::BasePose& pose);

// The tag's pose in the space of the entity's own model, searching the attached models after it.
std::optional<sim::orient::Orientation> find_tag(const Server& server, std::uint16_t entity, std::string_view tag);
std::optional<sim::orient::Orientation> tag_world_transform(const Server& server, std::uint16_t entity, std::string_view tag);

struct NoModel {};
struct ModelNotLoaded {
  std::string model;
};
struct TagMissing {
  std::string tag;
  std::string model;
};
struct TagOk {};
using TagCheck = std::variant<NoModel, ModelNotLoaded, TagMissing, TagOk>;

TagCheck check_tag(const Server& server, std::uint16_t entity, std::optional<std::string_view> tag);

}  // namespace server::mover
