// Entity links: a child tied to a parent, or to a tag of the parent's model, moves with it. The link keeps
// the child's pose in the parent's (or the tag's) frame; each frame the child is placed from the parent's
// pose of that frame. Chains are walked without recursion: a child's step first brings every ancestor up
// to the frame, top down, each once. Also here: attachments with their part numbering and network words
// (attach.h), the spawn point drop, player corpses (corpse.h) and the whole mover step of an entity.
//
//   if (auto error = link::link_to(ctx.server, rider, lift, std::nullopt, std::nullopt)) return link_error_text(*error);
//
// Belongs to the game rules (src/server/game/): above the movers and the entity side, below the script host.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "server/game/context.h"
#include "server/game/entity_run.h"
#include "server/game/mover/tags.h"
#include "sim/orient/orient.h"

namespace server::link {

// The parent's model diagnosis is the tag check's.
using NoModel = mover::NoModel;
using ModelNotLoaded = mover::ModelNotLoaded;
using TagMissing = mover::TagMissing;
struct Failed {};
using LinkError = std::variant<NoModel, ModelNotLoaded, TagMissing, Failed>;

std::string link_error_text(const LinkError& error);
inline std::string link_error_to_script(LinkError&& error) { return link_error_text(error); }

// How far the loop walk of link_to follows a parent chain.
inline constexpr std::size_t kMaxChainWalk = 1024;

struct LinkOffset {
  Vec3 origin{};
  Vec3 angles{};
};

sim::orient::Orientation offset_of(const EntityLink& link);

// Unlinks the child first, whatever follows; a refused link leaves it unlinked.
std::optional<LinkError> link_to(Server& server, std::uint16_t child, std::uint16_t parent,
                                 std::optional<std::string_view> tag, std::optional<LinkOffset> offset);
// A player keeps looking where he looked: his delta angles are rebased.
void unlink(Server& server, std::uint16_t entity);
// The entity and its direct children; grandchildren stay linked to their parents.
void unlink_with_children(Server& server, std::uint16_t entity);
// Places the entity, its trajectories stationary there, and relinks it.
void set_entity_pose(Server& server, std::uint16_t entity, const Vec3& origin, const std::optional<Vec3>& angles);

// Drops a spawn point onto the floor below it (after a lift of 128 units); one that ends in solid is
// placed all the same, with a console warning.
void place_spawn_point(Server& server, std::uint16_t entity);

// Carries a linked entity by its parent for this frame, after the parent chain has had its step.
void follow_parent(game::GameContext& ctx, game::EntityRunHooks& hooks, std::uint16_t entity);
// The whole mover step of an entity: carried when linked, else its own.
void step(game::GameContext& ctx, game::EntityRunHooks& hooks, std::uint16_t entity);

}  // namespace server::link
