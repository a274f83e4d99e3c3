// Effects bolted to an entity's tag. Two kinds: effects that follow a weapon tag ("tag_flash", "tag_brass",
// a knife hit), moved each update from the tag records the snapshots refresh; and effects a script bolts to
// a named tag of an entity's model (a chimney's smoke, a wreck's fire), which wait until the client has
// drawn that model, start at the tag, follow it every serviced frame, and end when the entity leaves,
// restarts, loses its tag or the effect finishes. The second kind is measured (how far tags and their
// first elements drift, how well elements follow) for the run report. Only the client uses it.
//
//   effects::update_bolted(state, entity, model_index, tags);   // while the client draws the entity
//   effects::flush_pending(state, snapshot.entities, now);      // once a frame after a snapshot
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "client/effects/state.h"
#include "logging/capture.h"
#include "net/entity_state.h"

namespace effects {

// A request waits this long for its entity to be drawn with its model.
inline constexpr std::int32_t kBoltWaitMs = 1001;
// A tag's drift is measured against where it was once this much time has passed.
inline constexpr std::int32_t kBoltDriftAfterMs = 500;
// An entity whose flags flip this bit has restarted: its bolted effects end.
inline constexpr std::uint32_t kRestartFlag = 0x100;
inline constexpr std::string_view kNeverDrawn = "effect attachment entity was never drawn";
inline constexpr std::string_view kTagNotFound = "effect attachment tag not found";

// Drops the entries whose effect the pool no longer holds and moves the others to their tags; the kept
// entries keep their order. The update runs it on the list it takes out of `effects`.
void follow_bolted(std::vector<BoltedEffect>& bolted, ClientEffects& effects);

// A drawn model instance's tag in the world (ASCII case ignored, across its parts), or none: the caller
// answers with models::tag_transform over the parts it drew.
using TagLookup = std::function<std::optional<fx::FxPlacement>(std::string_view tag)>;

// A client frame's start: every request reads as undrawn, without a tag placement, until its entity is drawn
// again, so a request whose entity is not drawn this frame waits (or keeps its running effect where it is)
// instead of reading as drawn without its tag.
void clear_bolt_marks(ClientEffects& state);
// Records, for every request of the entity, whether the drawn model is the one it asked for and where its
// tag is; requests that neither match nor run are left alone.
void update_bolted(ClientEffects& state, std::uint16_t entity, std::uint16_t model_index, const TagLookup& tags);
// Services every request once, in order, and drops those that end.
void flush_pending(ClientEffects& state, std::span<const net::EntityState> entities, std::int32_t now);
// One request's service; false when it ends.
bool service_bolt(ClientEffects& state, std::span<const net::EntityState> entities, std::int32_t now,
                  BoltRequest& request);

// Whether a captured log event is the warning of a request whose entity was never drawn.
bool bolt_entity_never_drawn(const logging::CapturedEvent& event);

}  // namespace effects
