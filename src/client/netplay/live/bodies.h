// The bodies the netplay draws for players and corpses, built from the client's model library: a body
// description becomes a player model that animates with the player animation state and poses into model
// parts, and a corpse's ragdoll takes over from its last animated pose. Each drawn part's model handle holds
// a `models::ModelPart` (its bones in model space, hidden bones, placement), which is what the renderer
// draws.
//
//   netplay::live::LibraryBodies bodies(library);
//   auto parts = netplay::apply_snapshot(netplay, bodies, snapshot_services, dt, server_time, client, false);
//   const models::ModelPart& first = netplay::live::model_part(parts[0]);
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/models/library.h"
#include "client/models/player_model.h"
#include "client/netplay/corpses/bodies.h"

namespace netplay::live {

// The part's model record; a part these bodies did not make is a broken invariant.
const models::ModelPart& model_part(const PartInstance& part);
// The part as the netplay's draw list takes it: the record shared, its placement copied beside it.
PartInstance part_instance(models::ModelPart part);
// The world placement of a tag among the posed parts (ASCII case ignored), first part first.
std::optional<TagPlacement> tag_among(std::span<const PartInstance> parts, const models::ModelLibrary& library,
                                      std::string_view tag);

class LibraryBodies final : public BodyModels {
 public:
  explicit LibraryBodies(models::ModelLibrary& library) : library_(library) {}

  bool scripted_body(std::string_view body, std::span<const ModelAttachment> attached, ModelDesc& out) override;
  bool client_model_names(std::size_t side, ModelDesc& out) override;
  std::expected<std::unique_ptr<BodyInstance>, std::string> composite_skeleton(const ModelDesc& desc) override;
  std::expected<std::unique_ptr<Ragdoll>, std::string> start_ragdoll(const BodyInstance& pose, const Vec3& origin,
                                                                     const Vec3& death,
                                                                     const ragdoll::RagdollTuning& tuning) override;

  models::ModelLibrary& library() { return library_; }

 private:
  models::ModelLibrary& library_;
};

}  // namespace netplay::live
