// Snapshot building and sending. Once per frame `send_snapshots` gathers every entity any client may see
// into one candidate list (states quantised, cluster lists sorted, all in buffers kept between frames),
// then gives each client whose turn has come its own view of it: what its visibility row and the show
// masks let through, its player state, inventory, objectives and HUD, or those of the player it follows,
// live or from the archive of earlier frames when it watches with a delay. Rate control then says when the
// client's next snapshot is due.
//
//   netsv::send_snapshots(net, server, level_time, {.world = collision_world});
//
// The records other parts keep about entities (bodies, vehicles, effects, missiles, weapon items,
// attachments) are read through SnapshotRecords; without it those entities are not sent.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "net/entity_state.h"
#include "net/hud_elem.h"
#include "net/snapshot.h"
#include "server/core/snapshot_records.h"
#include "sim/state/inventory_words.h"
#include "sim/state/player_state.h"

namespace sim::cm {
struct CollisionWorld;
}  // namespace sim::cm

namespace server {

struct Server;
struct NetServer;
struct NetClient;

inline constexpr std::int32_t kArchiveKeepMs = 15'000;
inline constexpr std::uint32_t kSilentBit = 0x20;
inline constexpr std::uint64_t kSilentAfterMs = 1'000;

// One gathered entity, shared by every client of the frame. Its cluster list lives in the candidates'
// shared buffer.
struct SnapshotCandidate {
  bool owner_only = false;
  std::uint64_t show_mask = 0;
  bool has_clusters = false;  // false: not tested against the viewer's visibility row
  std::uint32_t cluster_first = 0;
  std::uint32_t cluster_count = 0;
  // Names this state of this entity number for the frames' delta writer (net::SnapshotFrame); 0 none.
  std::uint64_t version = 0;
  net::EntityState state;
};

struct SnapshotCandidates {
  std::vector<SnapshotCandidate> list;
  std::vector<std::uint16_t> clusters;  // every candidate's list, one after another

  std::span<const std::uint16_t> clusters_of(const SnapshotCandidate& candidate) const {
    return std::span(clusters).subspan(candidate.cluster_first, candidate.cluster_count);
  }
  void clear() {
    list.clear();
    clusters.clear();
  }
};

// Whom a viewing client follows.
struct FollowView {
  bool follows = false;
  std::uint16_t followed = 0;
  bool has_second = false;
  std::uint16_t second = 0;
};

struct ClientArchive {
  std::vector<net::HudElemState> hud_elems;  // only the archived ones
  sim::state::InventoryWords inventory{};
  net::Objectives objectives{};
  sim::state::PlayerState player_state;
};

struct ArchiveFrame {
  std::int32_t time = 0;
  SnapshotCandidates candidates;
  std::vector<std::optional<ClientArchive>> clients;  // by client number below the client count
};

using SnapshotArchive = std::deque<ArchiveFrame>;

// Buffers the pass reuses from frame to frame.
struct SnapshotScratch {
  SnapshotCandidates candidates;
  std::vector<std::uint32_t> leaves;
  // Each entity number's latest state and its version: a state that differs from the one before gets the
  // next version, so versions never repeat for different states of one number.
  std::vector<net::EntityState> versioned_states;
  std::vector<std::uint64_t> versions;
  std::uint64_t last_version = 0;
};

struct SnapshotSources {
  const sim::cm::CollisionWorld* world = nullptr;  // none: no cluster lists, every viewer sees all
  const SnapshotRecords* records = &no_snapshot_records();
};

namespace netsv {

// The buffers and the archive are the network state's own.
void send_snapshots(NetServer& net, Server& server, std::int32_t level_time, const SnapshotSources& sources);

// Sorted by entity number, the temporary events last.
void gather_snapshot_entities(const Server& server, const SnapshotSources& sources, SnapshotCandidates& out,
                              std::vector<std::uint32_t>& leaves);

// Appends the viewer's entities and compass players, in candidate order. Mode 1 also leaves out the
// followed client's entity, mode 2 the second entity too.
// `keys`, when given, receives each kept entity's key (`net::snapshot::entity_key`), in step with
// `entities`. `keep_viewer` keeps the viewer's own entity, which is otherwise left out: a replay seen
// through another's eyes shows the viewer's body as it was.
void filter_visible(const Server& server, const SnapshotSources& sources, const SnapshotCandidates& candidates,
                    std::uint16_t viewer, const std::array<float, 3>& view_origin, const std::optional<FollowView>& follow,
                    int mode, bool compass, std::vector<net::EntityState>& entities,
                    std::vector<net::EntityState>& compass_states, std::vector<std::uint64_t>* keys = nullptr,
                    bool keep_viewer = false);
// Gives every gathered candidate the version of its state (after the last change to the states).
void assign_versions(SnapshotScratch& scratch);

// Present for a client in game that is not spectating.
std::optional<ClientArchive> archive_client(const Server& server, std::uint16_t client);
// The non-hidden candidates' states.
std::vector<net::EntityState> visible_entities(const Server& server, const SnapshotSources& sources);

// Appends the frame; a frame older than the newest empties the archive first, and frames more than 15 s
// older than the new one go.
void push_snapshot_history(SnapshotArchive& archive, ArchiveFrame frame);

// The delay to the client's next snapshot after one of `bytes`, with sv_maxRate `max_rate_cvar`; advances
// the server's snapshot random source and the client's back-off.
std::uint32_t next_snapshot_delay(NetServer& net, NetClient& client, std::uint64_t bytes, std::int32_t max_rate_cvar);

}  // namespace netsv
}  // namespace server
