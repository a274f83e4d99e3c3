/*
 * Turns the live level state into the frames sent to clients. A pass gathers quantised candidates
 * into a shared list, marks silent players, gives the states versions and, when archiving is on,
 * stores a copy. That order matters: a flag added after the versions would go out under the
 * version of a different state. Then, for a client whose snapshot is due, it fills a frame with
 * that client's parts or those of the player it follows, filters the shared or an archived list
 * from the right eye position, sends it and sets the next due time. Candidates stay sorted by
 * entity number because later steps search them by it.
 */
#include "server/net/snapshots.h"

#include <algorithm>
#include <cmath>

#include "logging/dedup.h"
#include "logging/log.h"
#include "net/entity_kinds.h"
#include "net/field_tables.h"
#include "server/core/cvar.h"
#include "server/core/helpers.h"
#include "server/core/server.h"
#include "server/net/netsv.h"
#include "sim/cm/map.h"
#include "sim/cm/query.h"
#include "sim/weapon/inventory.h"
#include "util/saturate.h"
#include "util/xorshift.h"

namespace server {
namespace {

constexpr std::string_view kTarget = "server::netsv";

// Leaves one box may touch. A box that fills the list gets no cluster list in `add_clusters`, so
// it passes the visibility test for every viewer instead of being judged on what may be a partial
// list.
constexpr std::size_t kClusterLeaves = 128;
constexpr std::uint16_t kClusterTopBit = 0x8000;
constexpr std::uint32_t kLaserOn = 0x200;

// The states the filter keeps before they go into a frame. Sized for the most a frame can hold, so the
// per-client lists never grow after the first frames.
using net::EntityState;
using sim::state::PlayerState;

// 1-based position of the first name equal ignoring case; 0 when absent.
std::uint16_t precache_position(const precache::NameList& names, std::string_view name) {
  // 0 is the wire value for no name, so an entity without a model or icon skips the search.
  if (name.empty()) return 0;
  return names.find(name).value_or(0);
}

// The enumerator's value is the index, so the order of `PrecacheKind` and of the server's lists
// must agree.
const precache::NameList& precache_list(const Server& server, PrecacheKind kind) {
  return server.ui.precache[static_cast<std::size_t>(kind)];
}

// Matches exactly, case included, unlike the precache lookup: "Axis" gives 0, as does an empty or
// unknown team.
std::uint8_t head_icon_team(std::string_view team) {
  if (team == "axis") return 1;
  if (team == "allies") return 2;
  if (team == "spectator") return 3;
  return 0;
}

// Clamps before the narrowing cast, which would wrap: -5 becomes 0 rather than 65531, and 70000
// becomes 65535.
std::uint16_t clamp_u16(std::int32_t value) { return static_cast<std::uint16_t>(std::clamp(value, 0, 65535)); }

void copy3(float (&to)[3], const float (&from)[3]) { std::copy(std::begin(from), std::end(from), std::begin(to)); }
void copy3(float (&to)[3], const Vec3& from) { std::copy(from.begin(), from.end(), std::begin(to)); }

// Reads the client's player state and takes just the model and health from the entity. `number`
// indexes the client list unchecked; `build_state` has tested it against the list's size before
// calling.
EntityState player_entity_state(const Server& server, const SnapshotSources& sources, const GameEntity& entity,
                                std::uint16_t number) {
  const GameClient& client = server.level.clients[number];
  const PlayerState& ps = client.ps;
  EntityState s = net::snapshot::new_entity_state(number);
  s.type = entity_type::kPlayer;
  copy3(s.origin, ps.origin);
  s.angles[0] = ps.view_angles[0];
  s.angles[1] = ps.view_angles[1];
  // Lean becomes roll in degrees: a lean of 0.5 gives 22.5, one of -0.5 gives -22.5.
  s.angles[2] = 45.0f * ps.lean;
  copy3(s.velocity, ps.velocity);
  // Keeps the low 21 bits, the same limit `brush_mover_state` puts on the time it stores in this
  // field.
  s.move_word = ps.move_flags & 0x1FFFFF;
  s.extra_angles[0] = ps.prone_check_cache[0];
  s.extra_angles[1] = ps.prone_check_cache[1];
  s.bits20 = ps.perks & 0xFFFFF;
  s.model = precache_position(precache_list(server, PrecacheKind::Models), entity.model);
  s.weapon = static_cast<std::uint16_t>(ps.weapon & 0x1FF);
  // The bound guards the table read: weapon 300 is still sent as the weapon, but with model 0.
  s.weapon_model = ps.weapon <= 255 ? client.weapon_models[ps.weapon] : 0;
  // `filter_visible` reads this back as the client slot when it decides who appears on the
  // compass.
  s.other_num = number;
  s.value_a = clamp_u16(entity.health);
  s.value_b = clamp_u16(client.max_health);
  s.name_index = precache_position(precache_list(server, PrecacheKind::Materials), client.head_icon);
  s.team = head_icon_team(client.head_icon_team);
  s.move_type = ps.move_type;
  s.aux_byte = ps.weapon_state;
  s.signed_byte = ps.move_dir;
  // NaN needs its own test: `std::clamp` would return it unchanged, and converting NaN to an
  // integer is undefined. In range, 0.5 becomes 127, as the fraction of 127.5 is cut off.
  const float ads = std::isnan(ps.ads_fraction) ? 0.0f : std::clamp(ps.ads_fraction, 0.0f, 1.0f);
  s.aim_fraction = static_cast<std::uint8_t>(ads * 255.0f);
  const std::uint8_t seq = ps.event_sequence;
  // The events are a ring of four, and the sequence less one names the newest slot. With a
  // sequence of 6 the slots are read as 1, 0, 3, 2, newest to oldest. The mask also copes with a
  // sequence of 0 (slot 3 is newest) and with the byte wrapping, since 256 is a multiple of 4.
  const auto slot = [&](int offset) { return static_cast<std::size_t>((seq + offset) & 3); };
  s.event = ps.events[slot(-1)];
  s.event_parm = ps.event_parms[slot(-1)];
  s.older_events[0] = ps.events[slot(2)];
  s.older_event_parms[0] = ps.event_parms[slot(2)];
  s.older_events[1] = ps.events[slot(1)];
  s.older_event_parms[1] = ps.event_parms[slot(1)];
  s.older_events[2] = ps.events[slot(0)];
  s.older_event_parms[2] = ps.event_parms[slot(0)];
  s.event_sequence = seq;
  sources.records->player_anims(server, number, s);
  s.interp_mode = cvar::get_int(server.cvars, "g_smoothClients") != 0 ? 3 : 1;
  // Collected apart and assigned whole below, so a flag set on `s` earlier in this function would
  // be lost. The teleport and silent bits are or-ed in by later steps of the pass.
  std::uint32_t word = team_bits(client.team);
  // Compares by order, so a move type numbered above `Dead` counts as dead too; inserting a new
  // type there changes this flag.
  if (ps.move_type >= static_cast<std::uint8_t>(PlayerType::Dead)) word |= net::entity_flags::kDead;
  if ((ps.player_flags & 0x300) != 0) word |= 0x40;
  if (client.compass_ping_expiry != 0) word |= 0x80;
  // Strict comparison: the bit is already gone in the frame whose time equals the end time.
  if (server.level.level_time < client.shellshock_end) word |= 0x10;
  s.flags = word;
  return s;
}

// What a builder yields for one entity. An empty optional in its place means no state of its own,
// though the entity may still be sent for its loop sound.
struct Built {
  EntityState state;
  std::optional<float> radius;  // none: no cluster list
  bool owner_only = false;
};

bool is_script_model(const GameEntity& entity) { return entity.classname == "script_model" || entity.is_turret; }

// `s` arrives by value with number, origin and angles filled in, and the builder adds the rest. An
// entity with no model, or one missing from the precache list, yields nothing.
std::optional<Built> script_model_state(const Server& server, const SnapshotSources& sources, const GameEntity& entity,
                                        EntityState s) {
  if (entity.model.empty()) return std::nullopt;
  const std::uint16_t model = precache_position(precache_list(server, PrecacheKind::Models), entity.model);
  if (model == 0) {
    // Static because the same entity comes through here frame after frame; the site has to outlive
    // the call to recognise a repeated warning.
    static logging::dedup::DedupSite site;
    logging::warn(site, entity.model, kTarget, "script_model not drawn: model was never precached",
                  {{"model", entity.model}, {"entity", s.number}});
    return std::nullopt;
  }
  s.type = entity_type::kScriptModel;
  s.model = model;
  sources.records->script_model(server, s.number, s);
  if (entity.physics_launch) {
    copy3(s.origin2, entity.physics_launch->point);
    copy3(s.velocity, entity.physics_launch->force);
    // Assigned, not or-ed, so a launched model drops the flags set so far. The laser and team bits
    // must therefore be added after this block.
    s.flags = net::entity_flags::kPhysicsLaunched;
  }
  if (entity.laser != 0) s.flags |= kLaserOn;
  // A model bound to a player (a plane) is drawn wherever the viewer stands: it has no cluster list.
  if (entity.spawn_owner) {
    const std::uint16_t client = *entity.spawn_owner;
    const auto& clients = server.level.clients;
    s.type = entity_type::kClientModel;
    s.other_num = client;
    // An owner number past the client list still sends the model, just without team bits.
    if (client < clients.size()) s.flags |= team_bits(clients[client].team);
    return Built{s, std::nullopt, entity.hidden};
  }
  // The radius sets how many clusters the model is tested in. A model with no known radius gets
  // 128, and a known one of 4 is raised to 16.
  const float radius = sources.records->model_radius(server, entity.model).value_or(128.0f);
  return Built{s, std::max(radius, 16.0f), entity.hidden};
}

std::optional<Built> brush_mover_state(const Server& server, const SnapshotSources& sources, const GameEntity& entity,
                                       EntityState s) {
  // The shape's model index is used below as the inline model to draw and measure, so a shape with
  // another tag yields no state.
  if (entity.shape.tag != 1) return std::nullopt;
  s.type = entity_type::kBrushMover;
  s.model = entity.shape.model_index;
  // For a mover this field carries the low 24 bits of the contents instead of flag bits. The later
  // steps add flags to models, vehicles and players but not to movers, so the value stays whole.
  s.flags = entity.contents & 0xFFFFFF;
  // A moving platform carries its velocity and the time left of its move: the client draws it, and
  // predicts the player standing on it, between snapshots.
  const sim::world::Trajectory& motion = entity.pos_motion.trajectory;
  if (motion.kind == sim::world::TrajectoryKind::Linear || motion.kind == sim::world::TrajectoryKind::LinearStop) {
    copy3(s.velocity, motion.delta);
    constexpr std::int64_t kMostMs = 0x1FFFFF;  // what the field holds
    // A stopping move that began at 5000 and lasts 2000 has 500 ms left at level time 6500; once
    // past its end the clamp below gives 0. A plain linear move has no end, so it gets the largest
    // value. The sum is done in 64 bits so that large times cannot overflow.
    const std::int64_t left = motion.kind == sim::world::TrajectoryKind::LinearStop
                                  ? std::int64_t{motion.time} + motion.duration - server.level.level_time
                                  : kMostMs;
    s.move_word = static_cast<std::uint32_t>(std::clamp<std::int64_t>(left, 0, kMostMs));
  }
  Built built{s, std::nullopt, entity.hidden};
  // Without a world or a known inline model the radius stays empty, and the mover goes to viewers
  // untested.
  if (sources.world != nullptr) {
    if (const auto model = server.game->inline_model(entity.shape.model_index)) {
      float squared = 0.0f;
      for (int axis = 0; axis < 3; ++axis) {
        // Takes the farther face on each axis, so the sphere around the origin holds the box
        // however it is turned. Mins (-10, -20, 0) and maxs (30, 20, 40) give 30, 20, 40 and a
        // radius of about 53.9.
        const float larger = std::max(std::fabs(model->mins[axis]), std::fabs(model->maxs[axis]));
        squared += larger * larger;
      }
      built.radius = std::sqrt(squared);
    }
  }
  return built;
}

// Picks the builder by entity kind and seeds it with the entity's own placement; a player's
// builder starts afresh from the player state. `number` must be a valid entity index.
std::optional<Built> build_state(const Server& server, const SnapshotSources& sources, std::uint16_t number) {
  const GameEntity& entity = server.level.entities[number];
  EntityState s = net::snapshot::new_entity_state(number);
  copy3(s.origin, entity.origin);
  copy3(s.angles, entity.angles);
  switch (entity.kind) {
    case EntityKind::Player: {
      const auto& clients = server.level.clients;
      // The size test comes first because the other two index the client list. Clients still
      // connecting and those at or above the spectator state have no body to send.
      if (number >= clients.size() || clients[number].connection_state != GameClient::kInGame ||
          clients[number].session_state >= GameClient::kSpectator) {
        return std::nullopt;
      }
      return Built{player_entity_state(server, sources, entity, number), 48.0f, false};
    }
    case EntityKind::ScriptBrushModel:
      return brush_mover_state(server, sources, entity, s);
    case EntityKind::General:
      // A body is a body whatever its classname; a script model's own state outranks every other record.
      if (entity.corpse == nullptr && is_script_model(entity)) return script_model_state(server, sources, entity, s);
      if (auto record = sources.records->record_state(server, number, s)) {
        return Built{record->state, record->radius, record->owner_only};
      }
      return std::nullopt;
    // The remaining kinds are known through their record alone; with none, there is no state to
    // send.
    default:
      if (auto record = sources.records->record_state(server, number, s)) {
        return Built{record->state, record->radius, record->owner_only};
      }
      return std::nullopt;
  }
}

// The entity's own four events, newest first, over whatever its record put in the event fields.
void entity_events(const GameEntity& entity, EntityState& s) {
  // An event left in the array counts even when the sequence is 0. With neither, the fields keep
  // what the builder wrote, such as a player's own ring. This array is already newest first, so it
  // needs no slot arithmetic.
  const bool any = entity.event_sequence != 0 || std::ranges::any_of(entity.events, [](std::uint8_t e) { return e != 0; });
  if (!any) return;
  s.event = entity.events[0];
  s.event_parm = entity.event_parms[0];
  for (std::size_t k = 0; k < 3; ++k) {
    s.older_events[k] = entity.events[k + 1];
    s.older_event_parms[k] = entity.event_parms[k + 1];
  }
  s.event_sequence = entity.event_sequence;
}

// Appends the box's clusters, ascending and unique, to the shared buffer.
void add_clusters(const sim::cm::CollisionWorld& world, const Vec3& origin, float r, SnapshotCandidates& out,
                  SnapshotCandidate& candidate, std::vector<std::uint32_t>& leaves) {
  // `LeafList` writes into this buffer, so it must have its full size before the query; reusing it
  // avoids an allocation per entity.
  leaves.resize(kClusterLeaves);
  sim::cm::LeafList list{leaves};
  const Vec3 mins{origin[0] - r, origin[1] - r, origin[2] - r};
  const Vec3 maxs{origin[0] + r, origin[1] + r, origin[2] + r};
  sim::cm::collect_leafs(world, mins, maxs, list);
  // Returns with `has_clusters` still false, which `filter_visible` treats as visible.
  if (list.full()) return;
  const auto& leafs = *world.clip_map->leafs;
  // Clusters from here on belong to this candidate. It is kept as an index, not an iterator,
  // because the buffer may move as it grows, and because the whole structure is copied into the
  // archive, where an index still holds.
  const std::size_t first = out.clusters.size();
  for (std::size_t k = 0; k < list.count; ++k) {
    // A leaf with a negative row belongs to no cluster and adds nothing to the test.
    if (leaves[k] >= leafs.size() || leafs[leaves[k]].vis_row < 0) continue;
    out.clusters.push_back(static_cast<std::uint16_t>(leafs[leaves[k]].vis_row));
  }
  // Sorts the new tail alone, since earlier candidates refer to fixed ranges before it. Rows 7, 3,
  // 7 appended at index 10 end as 3, 7 with first 10 and count 2.
  const auto begin = out.clusters.begin() + static_cast<std::ptrdiff_t>(first);
  std::sort(begin, out.clusters.end());
  out.clusters.erase(std::unique(begin, out.clusters.end()), out.clusters.end());
  // A box with no usable cluster stays untested and so visible; an empty list marked as present
  // would hide it from each viewer that has visibility data.
  if (out.clusters.size() == first) return;
  candidate.has_clusters = true;
  candidate.cluster_first = static_cast<std::uint32_t>(first);
  candidate.cluster_count = static_cast<std::uint32_t>(out.clusters.size() - first);
}

bool by_number(const SnapshotCandidate& a, const SnapshotCandidate& b) { return a.state.number < b.state.number; }

// One visible cluster is enough. A missing row lets through anything with a cluster whose top bit
// is clear, while an entity whose clusters all have that bit set is hidden.
bool cluster_visible(std::span<const std::uint16_t> clusters, const std::optional<std::span<const std::uint8_t>>& row) {
  for (const std::uint16_t c : clusters) {
    if ((c & kClusterTopBit) != 0) continue;
    if (!row) return true;
    // One bit per cluster, lowest bit first: cluster 19 is bit 3 of byte 2. A cluster beyond the
    // end of the row counts as not visible.
    const std::size_t byte = c / 8;
    if (byte < row->size() && ((*row)[byte] & (1u << (c & 7))) != 0) return true;
  }
  return false;
}

std::array<float, 3> eye_of(const Server& server, const PlayerState& ps) { return server.game->view_origin(ps); }

// Own parts of a frame: the client's, or the followed client's.
void own_parts(const Server& server, std::uint16_t client, net::SnapshotFrame& frame) {
  const GameClient& record = server.level.clients[client];
  frame.player_state = record.ps;
  frame.inventory = sim::weapon::inventory::pack(record.inventory);
  frame.objectives = netsv::objectives_for_team(server.level.objectives, record.team, server);
}

std::optional<FollowView> follow_view_of(const GameClient& client, std::uint16_t number) {
  if (client.session_state != GameClient::kSpectator) return std::nullopt;
  const std::int32_t target = client.followed_client;
  // The range is tested before the narrowing cast below. A negative target means nobody is
  // followed, and a client following itself is handled as an ordinary view. Whether the target
  // exists is left to `build_frame`.
  if (target < 0 || target >= 65536 || target == number) return std::nullopt;
  FollowView view;
  view.follows = true;
  view.followed = static_cast<std::uint16_t>(target);
  view.has_second = client.second_followed >= 0 && client.second_followed < 65536;
  view.second = view.has_second ? static_cast<std::uint16_t>(client.second_followed) : 0;
  return view;
}

net::FollowView follow_block(const GameClient& viewer, std::uint16_t viewer_number, const FollowView& view,
                             std::uint32_t age) {
  net::FollowView block;
  block.client_num = viewer_number;
  block.spectatorclient = view.followed;
  block.archive_ms = age;
  block.psoffsettime = viewer.psoffsettime;
  // Without a second entity the field keeps the block's default, so a stored 0 is not mistaken for
  // entity 0.
  if (view.has_second) block.killcamentity = view.second;
  return block;
}

// The archived elements first, then the viewer's own, by slot number; the first of a slot wins.
void merge_hud_elems(std::vector<net::HudElemState>& elems) {
  // The sort has to be stable: `std::unique` keeps the first of equal neighbours, and stability
  // keeps the archived one in front. Archived slots 2, 5 and own slots 2, 7 give the archived 2,
  // then 5 and 7.
  std::stable_sort(elems.begin(), elems.end(), [](const auto& a, const auto& b) { return a.number < b.number; });
  const auto last = std::unique(elems.begin(), elems.end(), [](const auto& a, const auto& b) { return a.number == b.number; });
  elems.erase(last, elems.end());
}

// Null only for an empty archive. Otherwise it takes the frame before the position the search
// returns, or the oldest when that is 0. The pointer is good until the archive next changes, which
// within a pass happens before the frames are built.
const ArchiveFrame* archived_frame(const SnapshotArchive& archive, std::int32_t time) {
  if (archive.empty()) return nullptr;
  const std::size_t count = ring_index_at_time(archive, time, [](const ArchiveFrame& f) { return f.time; });
  return &archive[count == 0 ? 0 : count - 1];
}

// The frame the session's ring is about to drop, emptied, so that its lists' storage carries on from frame
// to frame; a fresh one when that slot is empty or holds the acknowledged base the next frame is coded
// against.
net::SnapshotFrame reusable_frame(net::ServerSession& session) {
  net::SnapshotFrame frame = net::snapshot::new_frame();
  auto& slot = session.frames[session.next_snapshot % net::kSnapshotRingSize];
  // The client may still decode against the frame it last acknowledged, so that one must stay
  // whole in its slot.
  if (!slot || slot->number == session.acked_snapshot) return frame;
  // Only the four lists are carried over; the other fields come from `new_frame`. The lists must
  // be moved out before the slot is reset, and clearing them afterwards drops the old contents
  // while keeping the capacity.
  frame.entities = std::move(slot->entities);
  frame.entity_keys = std::move(slot->entity_keys);
  frame.compass_entities = std::move(slot->compass_entities);
  frame.hud_elems = std::move(slot->hud_elems);
  slot.reset();
  frame.entities.clear();
  frame.entity_keys.clear();
  frame.compass_entities.clear();
  frame.hud_elems.clear();
  return frame;
}

// The frame for a due client: entities filtered from the current candidates or an archived frame.
void build_frame(NetServer& net, const Server& server, const SnapshotSources& sources, std::uint16_t n,
                 std::int32_t level_time, net::SnapshotFrame& frame) {
  const SnapshotCandidates& current = net.snapshot_scratch.candidates;
  const GameClient& viewer = server.level.clients[n];
  frame.server_time = level_time;
  // The viewer's own parts go in first, so a frame is complete even when the followed player turns
  // out to be unavailable.
  own_parts(server, n, frame);
  netsv::hud_elems_for_client(server, n, frame.hud_elems);
  std::array<float, 3> origin = eye_of(server, viewer.ps);
  auto& entities = frame.entities;
  auto& compass = frame.compass_entities;
  auto* keys = &frame.entity_keys;

  const std::optional<FollowView> follow = follow_view_of(viewer, n);
  if (!follow) {
    netsv::filter_visible(server, sources, current, n, origin, std::nullopt, 0, true, entities, compass, keys);
    return;
  }
  // The delay is held in seconds: 2.5 becomes 2500 ms, so at level time 20000 the time wanted is
  // 17500. Below 1 ms the view is live.
  const std::int32_t delay = util::saturating_int(static_cast<double>(viewer.view_delay) * 1000.0);
  const auto wanted = static_cast<std::int32_t>(std::max<std::int64_t>(std::int64_t{level_time} - delay, INT32_MIN));
  const ArchiveFrame* archived = delay >= 1 ? archived_frame(net.snapshot_archive, wanted) : nullptr;
  const auto& clients = server.level.clients;
  if (archived != nullptr) {
    // The slot is empty when that client was not in play at the time. The archived entities are
    // then still shown, but from the viewer's current eye, with its own parts and no follow block.
    const bool has_followed = follow->followed < archived->clients.size() && archived->clients[follow->followed];
    if (has_followed) {
      const ClientArchive& part = *archived->clients[follow->followed];
      origin = eye_of(server, part.player_state);
      frame.player_state = part.player_state;
      frame.inventory = part.inventory;
      frame.objectives = part.objectives;
      // Placed in front because `merge_hud_elems` keeps the first element of a slot.
      frame.hud_elems.insert(frame.hud_elems.begin(), part.hud_elems.begin(), part.hud_elems.end());
      merge_hud_elems(frame.hud_elems);
      // At least 1, which sets a replay apart from the live view's age of 0. A frame from 17480
      // seen at 20000 has age 2520.
      const auto age = static_cast<std::uint32_t>(std::max<std::int64_t>(1, std::int64_t{level_time} - archived->time));
      frame.follow = follow_block(viewer, n, *follow, age);
    }
    // Replayed through the followed client's eyes (a kill cam), the viewer's own body of then is one of the
    // players in view.
    netsv::filter_visible(server, sources, archived->candidates, n, origin, follow, 2, false, entities, compass, keys,
                          has_followed);
  } else if (follow->followed < clients.size() && clients[follow->followed].connection_state == GameClient::kInGame) {
    origin = eye_of(server, clients[follow->followed].ps);
    // Replaces the viewer's player state, inventory and objectives with the followed client's; the
    // HUD elements remain the viewer's.
    own_parts(server, follow->followed, frame);
    frame.follow = follow_block(viewer, n, *follow, 0);
    netsv::filter_visible(server, sources, current, n, origin, follow, 2, true, entities, compass, keys);
  } else {
    // The followed client is not in game, so the viewer keeps its own eye and parts. The follow
    // view is still passed, which leaves the followed numbers out of the list.
    netsv::filter_visible(server, sources, current, n, origin, follow, 2, true, entities, compass, keys);
  }
}

bool has_unsent_data(const net::ServerSession& session) { return !session.voice_out.empty(); }

}  // namespace

namespace netsv {

// Works in three steps: entities with a state of their own, then loop sounds, then temporary
// events. The list is cleared but its storage kept, so the same buffers should be passed in each
// frame.
void gather_snapshot_entities(const Server& server, const SnapshotSources& sources, SnapshotCandidates& out,
                              std::vector<std::uint32_t>& leaves) {
  out.clear();
  const LevelState& level = server.level;
  for (std::size_t n = 0; n < level.entities.size(); ++n) {
    const GameEntity& entity = level.entities[n];
    if (!entity.in_use()) continue;
    const auto number = static_cast<std::uint16_t>(n);
    std::optional<Built> built = build_state(server, sources, number);
    if (!built) continue;
    EntityState& s = built->state;
    entity_events(entity, s);
    using namespace entity_type;
    // Bodies get attached models but no teleport bit, and vehicles the reverse, hence the separate
    // tests below.
    const bool has_model = s.type == kPlayer || s.type == kScriptModel || s.type == kClientModel;
    if (has_model || s.type == kBody) sources.records->attach_models(server, number, s);
    if ((has_model || s.type == kVehicle) && entity.teleport_toggle) s.flags |= 0x100;
    SnapshotCandidate candidate;
    candidate.owner_only = built->owner_only;
    candidate.show_mask = built->owner_only ? entity.show_to_mask : 0;
    // Quantising must follow the last change to `s` and come before the cluster test. Later edits
    // to the candidate go straight into the quantised state.
    candidate.state = net::field::quantize_entity_state(s);
    // Culled where the snapshot says the entity is (a player's is its movement origin, as sent), so that a
    // client judging what it was sent finds the same clusters.
    if (built->radius && sources.world != nullptr) {
      const Vec3 sent{candidate.state.origin[0], candidate.state.origin[1], candidate.state.origin[2]};
      add_clusters(*sources.world, sent, *built->radius, out, candidate, leaves);
    }
    out.list.push_back(candidate);
  }

  // Only the built candidates are searched: they are in number order, the sound-only ones appended
  // below are not, and a search among those would miss a built one and send its entity twice.
  const auto built = static_cast<std::ptrdiff_t>(out.list.size());
  bool appended = false;
  for (std::size_t n = 0; n < level.entities.size(); ++n) {
    const GameEntity& entity = level.entities[n];
    // A player's loop sound is not taken from the entity, so players pass through this loop
    // untouched.
    if (!entity.in_use() || entity.kind == EntityKind::Player || entity.loop_sound == 0) continue;
    const auto number = static_cast<std::uint16_t>(n);
    // Computed anew each turn because an append below can move the list's storage.
    const auto end = out.list.begin() + built;
    const auto found = std::lower_bound(out.list.begin(), end, number,
                                        [](const SnapshotCandidate& c, std::uint16_t k) { return c.state.number < k; });
    if (found != end && found->state.number == number) {
      // This state is already quantised, so the mask keeps the value within 10 bits by hand.
      found->state.index10 = entity.loop_sound & 0x3FF;
      continue;
    }
    // A sound-only candidate carries no show mask and would reach every viewer, so a hidden entity
    // without a state is left out. A hidden one found above keeps its mask.
    if (entity.hidden) continue;
    EntityState s = net::snapshot::new_entity_state(number);
    s.type = entity_type::kGeneral;
    copy3(s.origin, entity.origin);
    copy3(s.angles, entity.angles);
    s.index10 = entity.loop_sound;
    // Has no cluster list on purpose of its default: a loop sound reaches viewers who cannot see
    // its source.
    SnapshotCandidate candidate;
    candidate.state = net::field::quantize_entity_state(s);
    out.list.push_back(candidate);
    appended = true;
  }
  if (appended) std::ranges::sort(out.list, by_number);

  const TempEventRing& ring = level.temp_events;
  for (const TempEvent& event : ring.slots) {
    // An event whose expiry equals the level time is already over. Those kept are copied as stored
    // and have no cluster list, so position does not limit who gets them.
    if (event.in_use == 0 || event.expires_at <= level.level_time) continue;
    SnapshotCandidate candidate;
    candidate.state = event.state;
    out.list.push_back(candidate);
  }
  // Frames list entities in ascending order: an entity numbered past the events (the world with a loop
  // sound) must not end up before them.
  if (!std::ranges::is_sorted(out.list, by_number)) std::ranges::sort(out.list, by_number);
}

// Runs the exclusions by number first, then the show mask, then visibility; a player failing just
// the last may still go on the compass. The two outputs are thus disjoint, and an excluded entity
// appears in neither.
void filter_visible(const Server& server, const SnapshotSources& sources, const SnapshotCandidates& candidates,
                    std::uint16_t viewer, const std::array<float, 3>& view_origin, const std::optional<FollowView>& follow,
                    int mode, bool compass, std::vector<EntityState>& entities, std::vector<EntityState>& compass_states,
                    std::vector<std::uint64_t>* keys, bool keep_viewer) {
  std::optional<sim::cm::ClusterPvs> pvs;
  if (sources.world != nullptr) pvs = sim::cm::cluster_pvs_at(*sources.world, {view_origin[0], view_origin[1], view_origin[2]});
  const auto& clients = server.level.clients;
  const std::size_t client_count = clients.size();
  const bool show_enemies = compass && cvar::get_int(server.cvars, "g_compassShowEnemies") != 0;
  for (const SnapshotCandidate& candidate : candidates.list) {
    const EntityState& s = candidate.state;
    if (s.number == viewer && !keep_viewer) continue;
    if (follow && follow->follows && mode >= 1 && s.number == follow->followed) continue;
    if (follow && follow->has_second && mode == 2 && s.number == follow->second) continue;
    // The mask has 64 bits, and shifting by 64 or more is undefined, so viewers from 64 up are
    // refused. Viewer 3 needs the bit of value 8.
    if (candidate.owner_only && (viewer >= 64 || (candidate.show_mask & (std::uint64_t{1} << viewer)) == 0)) continue;
    const bool visible = !pvs || !candidate.has_clusters || cluster_visible(candidates.clusters_of(candidate), pvs->row);
    if (visible) {
      entities.push_back(s);
      if (keys != nullptr) keys->push_back(net::snapshot::entity_key(s.number, candidate.version));
      continue;
    }
    if (!compass || s.type != entity_type::kPlayer) continue;
    const std::uint16_t p = s.other_num;
    // If either number lies outside the client list the team test is skipped and the player is
    // listed.
    if (viewer < client_count && p < client_count) {
      const GameClient& me = clients[viewer];
      if (me.team == GameClient::kTeamSpectator) continue;
      // Players on no team are not each other's teammates, so they need radar or the cvar just as
      // for an enemy.
      if ((me.team == GameClient::kTeamNone || me.team != clients[p].team) && !radar_on(server.level, me) &&
          !show_enemies) {
        continue;
      }
    }
    // Built afresh rather than copied, so the client learns the position, heading and a few
    // display fields of a player it cannot see, but not the health, weapon or events.
    EntityState c = net::snapshot::new_entity_state(s.number);
    c.type = entity_type::kPlayer;
    c.other_num = p;
    copy3(c.origin, s.origin);
    c.angles[1] = s.angles[1];
    c.flags = s.flags;
    c.bits20 = s.bits20;
    c.name_index = s.name_index;
    c.team = s.team;
    compass_states.push_back(net::field::quantize_entity_state(c));
  }
}

void assign_versions(SnapshotScratch& scratch) {
  // Runs on the first call only. The zeros it fills in mean that no state has been recorded for a
  // number yet.
  if (scratch.versions.empty()) {
    scratch.versioned_states.resize(net::snapshot::kEntityLimit);
    scratch.versions.resize(net::snapshot::kEntityLimit);
  }
  for (SnapshotCandidate& candidate : scratch.candidates.list) {
    const std::uint16_t number = candidate.state.number;
    // Numbers beyond the table get 0, which names no state.
    if (number >= scratch.versions.size()) {
      candidate.version = 0;
      continue;
    }
    EntityState& last = scratch.versioned_states[number];
    // Row by row: padding bytes of a state built afresh need not match those of an equal one.
    if (scratch.versions[number] == 0 ||
        net::field::changed_count_quantized(net::field::entity_state_fields(), last, candidate.state) != 0) {
      last = candidate.state;
      // A single counter serves all numbers, and the increment comes first, so 0 is not handed
      // out. An unchanged state keeps its version; one that changes and later changes back gets a
      // new one each time.
      scratch.versions[number] = ++scratch.last_version;
    }
    candidate.version = scratch.versions[number];
  }
}

std::optional<ClientArchive> archive_client(const Server& server, std::uint16_t client) {
  const auto& clients = server.level.clients;
  if (client >= clients.size()) return std::nullopt;
  const GameClient& record = clients[client];
  // The same test `build_state` applies to players, so parts are archived for clients that qualify
  // for a body.
  if (record.connection_state != GameClient::kInGame || record.session_state >= GameClient::kSpectator) return std::nullopt;
  ClientArchive part;
  part.player_state = record.ps;
  part.inventory = sim::weapon::inventory::pack(record.inventory);
  part.objectives = objectives_for_team(server.level.objectives, record.team, server);
  hud_elems_for_client(server, client, part.hud_elems);
  // Keeps the elements with bit 0x8 set. In a replay the viewer's own current elements fill the
  // slots these leave open.
  std::erase_if(part.hud_elems, [](const net::HudElemState& e) { return (e.flags & 0x8) == 0; });
  return part;
}

// Gathers into local buffers, leaving the network pass's candidates and versions alone. The states
// therefore lack the silent bit, which `send_snapshots` adds.
std::vector<EntityState> visible_entities(const Server& server, const SnapshotSources& sources) {
  SnapshotCandidates candidates;
  std::vector<std::uint32_t> leaves;
  gather_snapshot_entities(server, sources, candidates, leaves);
  std::vector<EntityState> out;
  for (const SnapshotCandidate& c : candidates.list) {
    if (!c.owner_only) out.push_back(c.state);
  }
  return out;
}

void push_snapshot_history(SnapshotArchive& archive, ArchiveFrame frame) {
  // Lookups by time need ascending order, and a level clock that went back would break it. A frame
  // with the same time is simply added.
  if (!archive.empty() && frame.time < archive.back().time) archive.clear();
  // A frame exactly 15000 ms old stays: with a new frame at 20000, one from 5000 is kept and one
  // from 4999 goes.
  const std::int64_t oldest_kept = std::int64_t{frame.time} - kArchiveKeepMs;
  while (!archive.empty() && archive.front().time < oldest_kept) archive.pop_front();
  archive.push_back(std::move(frame));
}

std::uint32_t next_snapshot_delay(NetServer& net, NetClient& client, std::uint64_t bytes, std::int32_t max_rate_cvar) {
  // Drawn on each call, even when the back-off does not need it, so the sequence advances once per
  // snapshot sent.
  const std::uint32_t x = net.snapshot_rng = util::xorshift32(net.snapshot_rng);

  const net::ServerSession& session = client.session;
  // Frames sent since the last acknowledged one: next 40 and acknowledged 10 give 29. Before the
  // first acknowledgement it is 0, so a new client is not backed off.
  const std::uint64_t in_flight =
      session.acked_snapshot != 0 ? std::uint64_t{session.next_snapshot} - session.acked_snapshot - 1 : 0;
  const std::uint64_t step = client.snapshot_interval_ms > 0 ? client.snapshot_interval_ms : 33;
  // Needs both a count and a time span. At 50 ms per snapshot 29 frames are enough (1450 ms); at
  // 33 ms it takes 44 (1452 ms).
  if (in_flight >= 29 && in_flight * step > 1449) {
    const std::uint32_t level = client.snapshot_backoff;
    client.snapshot_backoff = std::min<std::uint32_t>(level + 1, 8);
    // Uses the level from before the increase: the first late snapshot waits 0 steps, level 3
    // waits a random 0 to 7 and level 8 a random 0 to 255. The level falls back to 0 as soon as
    // the test above fails.
    return static_cast<std::uint32_t>((x & ((1u << level) - 1u)) * step);
  }
  client.snapshot_backoff = 0;
  // Positive settings up to 1000 are raised to 1000. A setting of 0 or below puts no server limit
  // on the rate, as the test on the cvar below skips this value.
  const std::int64_t max_rate = static_cast<std::uint32_t>(max_rate_cvar) >= 1001u ? max_rate_cvar : 1000;
  const std::int64_t rate = client.rate >= 25000 ? 90000 : client.rate;
  std::int64_t limit = rate;
  if (max_rate_cvar > 0) limit = rate > 0 ? std::min(max_rate, rate) : max_rate;
  std::uint64_t delay = client.snapshot_interval_ms;
  if (limit > 0) {
    // The time in ms the packet takes at the limit, with 48 bytes added to its size: 1200 bytes at
    // 25000 per second give 49. Sizes above 1500 count as 1500, and the client's interval remains
    // the minimum delay.
    const std::uint64_t cost = (std::min<std::uint64_t>(bytes, 1500) * 1000 + 48000) / static_cast<std::uint64_t>(limit);
    delay = std::max(delay, cost);
  }
  return static_cast<std::uint32_t>(delay);
}

void send_snapshots(NetServer& net, Server& server, std::int32_t level_time, const SnapshotSources& sources) {
  SnapshotScratch& scratch = net.snapshot_scratch;
  net.snapshot_time_ms = static_cast<std::uint32_t>(level_time);
  gather_snapshot_entities(server, sources, scratch.candidates, scratch.leaves);

  // Done on the shared candidates, before versions and archive, so a player falling silent counts
  // as a changed state and replays show it as well.
  for (std::size_t n = 0; n < net.clients.size(); ++n) {
    if (!net.clients[n] || net.clients[n]->silent_ms <= kSilentAfterMs) continue;
    auto& list = scratch.candidates.list;
    // The binary search relies on the sorted list. The loop walks all candidates with this number,
    // since one of another type may come before the player's.
    for (auto it = std::ranges::lower_bound(list, n, {}, [](const auto& c) { return std::size_t{c.state.number}; });
         it != list.end() && it->state.number == n; ++it) {
      if (it->state.type != entity_type::kPlayer) continue;
      it->state.flags |= kSilentBit;
      break;
    }
  }

  assign_versions(scratch);

  if (server.level.archive_flag != 0) {
    ArchiveFrame frame;
    frame.time = level_time;
    frame.candidates = scratch.candidates;
    const std::size_t client_count = server.level.clients.size();
    frame.clients.reserve(client_count);
    // Absent clients get an empty entry, because `build_frame` looks a client up by its position
    // in this list.
    for (std::size_t n = 0; n < client_count; ++n) frame.clients.push_back(archive_client(server, static_cast<std::uint16_t>(n)));
    push_snapshot_history(net.snapshot_archive, std::move(frame));
  } else {
    // Dropping the old frames makes delayed viewers fall back to the live view while archiving is
    // off.
    net.snapshot_archive.clear();
  }

  const std::int32_t max_rate_cvar = cvar::get_int(server.cvars, "sv_maxRate");
  for (std::size_t n = 0; n < net.clients.size(); ++n) {
    if (!net.clients[n] || !net.transport) continue;
    NetClient& client = *net.clients[n];
    const auto number = static_cast<std::uint16_t>(n);
    client.session.now = level_time;
    if (static_cast<std::uint32_t>(level_time) < client.next_snapshot_ms) {
      // Between snapshots waiting voice data still goes out, in a packet without a frame. The due
      // time and the counters below stay as they are.
      if (has_unsent_data(client.session)) net::session::send_snapshot(client.session, *net.transport, std::nullopt);
      continue;
    }
    if (n >= server.level.clients.size()) {
      logging::debug(kTarget, "no snapshot: client slot is empty", {{"client", number}});
      // The due time is not moved, so the client is tried again on the next pass.
      continue;
    }
    net::SnapshotFrame frame = reusable_frame(client.session);
    build_frame(net, server, sources, number, level_time, frame);
    // Voice bytes counted since the last snapshot are charged to this one, so voice traffic also
    // delays the next. They are zeroed right after so that they are charged once.
    const std::uint64_t bytes =
        net::session::send_snapshot(client.session, *net.transport, std::move(frame)) + client.voice_bytes_pending;
    client.voice_bytes_pending = 0;
    const std::uint32_t delay = next_snapshot_delay(net, client, bytes, max_rate_cvar);
    // A delay of 0 makes the client due again on the next pass.
    client.next_snapshot_ms = static_cast<std::uint32_t>(level_time) + delay;
    net.packets_sent += 1;
    net.snapshots_sent += 1;
    net.bytes_sent += bytes;
  }
}

}  // namespace netsv
}  // namespace server
