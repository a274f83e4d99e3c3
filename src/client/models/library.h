// The model library: the client's own store of what it draws characters and weapons from, built once per
// map on the model preload thread and then owned by the client game state. It holds a content registry of
// its own (the two common zones, the mod's zone and the map's zone), the install's ragdoll configuration,
// the shared caches of player rigs and posed models (player_model.h), the default player model of each team
// and one checksum over the install's archives. Only the client uses it.
//
//   auto library = models::library_load(install, "mods/mymod", "mp_bravo");
//   if (!library) return std::unexpected(library.error());
//   const std::optional<models::ModelRequest> body = models::client_model_names(*library, 0);
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "client/ragdoll/config.h"
#include "content/registry.h"
#include "sim/playeranim/anim_set.h"

namespace models {

// A model joined to another: with an empty tag its bones join the bones of the same names; with a tag its
// root bones hang under that bone.
struct ModelAttachment {
  std::string model;
  std::string tag;
  bool operator==(const ModelAttachment&) const = default;
};

// One character or object built from several models.
struct ModelRequest {
  std::string model;                          // the main model (a player's body)
  std::vector<ModelAttachment> attachments;   // joined into the main model's skeleton (a head, gear)
  std::vector<ModelAttachment> held;          // placed at a tag bone of the skeleton (a weapon in the hand)
  bool operator==(const ModelRequest&) const = default;
};

inline constexpr std::string_view kInhandTag = "tag_inhand";

// The request with its held list replaced by the attachment (when given), then the in-hand model at
// "tag_inhand" (when given).
ModelRequest attach_inhand(ModelRequest request, const std::optional<ModelAttachment>& attachment,
                           const std::optional<std::string>& inhand);

// A player's skeleton with its animation set, shared by every player of the same models.
using PlayerRig = sim::playeranim::PlayerAnimSet;
struct PosedModel;

// The text a cache key is made of: the model name, then every attachment's model and tag.
std::string cache_key(std::string_view model, std::span<const ModelAttachment> attachments);

struct ModelLibrary {
  content::ContentRegistry registry;
  ragdoll::RagdollConfig ragdoll;
  std::unordered_map<std::string, std::shared_ptr<const PlayerRig>> rigs;
  std::unordered_map<std::string, std::shared_ptr<const PosedModel>> posed;
  // The default player model of team slots 0 and 1, each worked out once on first use. Behind a pointer so
  // that the library can move to the thread that joins the preload thread.
  struct TeamSlots {
    std::array<std::once_flag, 2> once;
    std::array<std::optional<ModelRequest>, 2> request;
  };
  std::unique_ptr<TeamSlots> team_slots = std::make_unique<TeamSlots>();
  std::uint32_t archive_checksum = 0;
};

// Opens the install for the mod, loads "code_post_gfx_mp", "common_mp", the mod's zone and the map's zone,
// reads ragdoll.cfg (a missing or unreadable one leaves the configuration empty) and takes the combined
// checksum of the map's search path. The first failure is the result, as its loader wrote it; opening the
// install fails as "cannot open the install: {}".
std::expected<ModelLibrary, std::string> library_load(const std::filesystem::path& install, std::string_view mod_name,
                                                      std::string_view map_name);

// What the map loader asks the preload thread for.
struct PreloadRequest {
  std::filesystem::path install;
  std::string mod_name;
  std::string map_name;
};
// The preload thread's body: the library of the request's map.
std::expected<ModelLibrary, std::string> preload_main(const PreloadRequest& request);

// The default player model of team slot 0 ("usmc", then "sas") or 1 ("arab", then "russian"); none when the
// zones have no body of the slot's factions. Worked out once per slot, then copied.
std::optional<ModelRequest> client_model_names(const ModelLibrary& library, std::size_t slot);

// The team slot of a player's team number: its lowest set bit of the two low bits (team 1 slot 1, team 2
// slot 0); none when neither is set, and such a player gets no default model.
std::optional<std::size_t> team_slot(std::uint32_t team);

// The body the server's scripts named, with the attachments whose models are loaded (missing ones are left
// out and logged once per name); none when the body itself is not loaded.
std::optional<ModelRequest> scripted_body(const ModelLibrary& library, std::string_view body,
                                          std::span<const ModelAttachment> attachments);

// The model's bone names in skeleton order, or "model {} has no bone names".
std::expected<content::SharedNames, std::string> bone_names(const ModelLibrary& library, std::string_view model);

}  // namespace models
