// Attachments: models hung on tags of an entity's model (at most 19, in the order attached), and the parts
// of an entity: the bones of its own model followed by those of each attached model, one numbering for
// the hidden-parts mask and the attachment words the snapshot carries.
//
//   link::attach_model(server, soldier, "helmet_a", "j_head", false);
//   link::model_and_attachments(server, soldier, state);  // the mask and the 19 attachment words
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "net/entity_state.h"
#include "content/registry.h"
#include "server/core/server.h"

namespace server::link {

// False, with a warning, for an unknown model, a missing entity or a full list.
bool attach_model(Server& server, std::uint16_t entity, std::string_view model, std::string_view tag,
                  bool ignore_collision);
// Removes the first attachment of that model and tag (ignoring case).
bool detach_model(Server& server, std::uint16_t entity, std::string_view model, std::string_view tag);
bool has_attachment(const Server& server, std::uint16_t entity, std::string_view model, std::string_view tag);

struct ModelPart {
  std::string_view model;
  const content::ModelTags* tags = nullptr;
};
// The entity's own model, then each attached model the registry knows; empty when its own model is not.
std::vector<ModelPart> model_parts(const Server& server, std::uint16_t entity);

// Part m's word and bit in the mask; indices from 128 share the bits of the last word.
inline std::size_t part_word(std::size_t m) { return std::min<std::size_t>(m >> 5, 3); }
inline std::uint32_t part_bit(std::size_t m) { return 0x80000000u >> (m % 32); }

// The 1-based position of the tag among the bones of the models in order (the last of equal names),
// at most 255; 0 when it is not there. content::nth_entry_by_name reads it back over the same models.
std::uint8_t tag_index(const content::ContentRegistry& registry, std::span<const std::string_view> models,
                       std::string_view tag);

void model_and_attachments(const Server& server, std::uint16_t entity, net::EntityState& state);

}  // namespace server::link
