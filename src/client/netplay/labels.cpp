/*
 * Builds a frame's player labels and picks the player under the crosshair. name_labels collects
 * the inputs from the netplay: interpolated entities, head places, teams and the viewer.
 * gather_name_labels then works from those values and the trace world. It makes the labels first,
 * since the crosshair pick looks its hit up among them.
 */
#include "client/netplay/labels.h"

#include <algorithm>

#include "client/netplay/lookups.h"
#include "client/netplay/netplay.h"
#include "client/netplay/snapshot_apply.h"
#include "net/game_state.h"
#include "net/view.h"
#include "sim/skel/math.h"

namespace netplay {
namespace {

constexpr std::uint32_t kSkipFlag = 0x4;
constexpr std::uint32_t kTalkingFlag = 0x10;
constexpr std::uint32_t kLostConnectionFlag = 0x20;
constexpr float kHeadRaise = 72.0f;
constexpr std::uint8_t kSpectator = 3;

float dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 minus(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }

Vec3 view_direction(float pitch, float yaw) { return sim::skel::angle_vectors({pitch, yaw, 0}).forward; }

// The table may be shorter than the entity numbers: null means nothing is known, and the label
// then uses the raised origin and no team.
const PlayerLook* look_of(const LabelInput& in, std::uint16_t number) {
  return number < in.looks.size() ? &in.looks[number] : nullptr;
}

// Reached the point, or stopped on the player itself.
bool sight(const sim::cm::Trace& t, std::uint16_t number) { return t.fraction >= 1.0f || t.entity == number; }

}  // namespace

// The definition is tested for null and not read.
float crosshair_range(const assets::zone::ZoneWeaponDef* weapon) { return weapon != nullptr ? kCrosshairReach : 0.0f; }

void gather_name_labels(NameLabelState& state, const sim::cm::TraceWorld& world, const LabelInput& in) {
  state.labels.clear();
  state.target.reset();
  state.names_blocked = in.names_blocked;
  const bool spectator = in.local_team == kSpectator;
  // Team 0 means no teams, so two players whose team is 0 do not count as teammates.
  const bool teams = in.local_team != 0 && !spectator;
  const Vec3 forward = view_direction(in.pitch, in.yaw);
  const Vec3 zero{};
  for (const net::EntityState& e : in.entities) {
    if (e.type != net::entity_type::kPlayer || e.number == in.local_client) continue;
    const bool followed = in.followed && *in.followed == e.number;
    if ((e.flags & kSkipFlag) != 0 && !followed) continue;
    const PlayerLook* look = look_of(in, e.number);
    NameLabel label;
    label.position = look && look->head ? *look->head : Vec3{e.origin[0], e.origin[1], e.origin[2] + kHeadRaise};
    if (look && look->script_icon) {
      label.has_script_icon = 1;
      label.script_icon = *look->script_icon;
      label.team = look->icon_team;
    }
    label.client = e.number;
    label.talking = (e.flags & kTalkingFlag) != 0 ? 1 : 0;
    label.lost_connection = (e.flags & kLostConnectionFlag) != 0 ? 1 : 0;
    label.in_killcam = followed ? 1 : 0;
    // A head exactly beside the eye gives 0 and still counts as in front.
    const bool in_front = dot(minus(label.position, in.eye), forward) >= 0;
    const bool teammate = teams && look && look->team == in.local_team;
    // An enemy with no icon, flag or kill-cam mark gets no sight trace when the viewer is not a
    // spectator, so its in_sight stays 0 even in plain view.
    const bool traced =
        in_front && (spectator || teammate ||
                     label.has_script_icon != 0 || label.talking != 0 || label.lost_connection != 0 || followed);
    if (traced) {
      label.state = 1;
      label.in_sight = sight(world.trace_box(in.eye, label.position, zero, zero, in.local_client, kLabelMask), e.number);
    } else {
      label.state = in_front ? 1 : 0;
    }
    state.labels.push_back(label);
  }
  // The labels are complete by now; just the crosshair pick is left out.
  if (in.dead || in.names_blocked) return;
  const Vec3 end{in.eye[0] + kCrosshairReach * forward[0], in.eye[1] + kCrosshairReach * forward[1],
                 in.eye[2] + kCrosshairReach * forward[2]};
  const sim::cm::Trace t = world.trace_box(in.eye, end, zero, zero, in.local_client, kLabelMask);
  // A ray that hit nothing and entity numbers above 63 end here, before the lookup among the
  // labels.
  if (t.fraction >= 1.0f || t.entity > 63) return;
  // A player skipped in the loop above has no label and so cannot become the target.
  const auto hit = std::ranges::find(state.labels, t.entity, &NameLabel::client);
  if (hit == state.labels.end()) return;
  const PlayerLook* look = look_of(in, hit->client);
  std::optional<CrosshairPick> pick;
  if (spectator) {
    pick = CrosshairPick{hit->client, 0};
  } else if (teams && look && look->team == in.local_team) {
    pick = CrosshairPick{hit->client, kFriendlyTarget};
  } else {
    // The label was made from an entity in this list, so the search finds one and the result can
    // be dereferenced.
    const net::EntityState& e = *std::ranges::find(in.entities, hit->client, &net::EntityState::number);
    const Vec3 d = minus(Vec3{e.origin[0], e.origin[1], e.origin[2]}, in.eye);
    // Squared lengths spare the root: with range 500 an origin 500 away gives 250000 <= 250000 and
    // is picked. The distance runs to the entity's origin, not to the point hit.
    if (dot(d, d) <= in.crosshair_range * in.crosshair_range) pick = CrosshairPick{hit->client, kEnemyTarget};
  }
  if (pick) {
    state.target = pick;
    state.last_target = pick->client;
  }
}

void name_labels(NameLabelState& state, const Netplay& netplay, const NameLabelView& view) {
  const net::ui::GameState* game_state = game_state_of(netplay.connection);
  const auto& frames = netplay.connection.view.frames;
  // Worked out ahead of the early return, which has to report it too.
  const bool blocked = netplay.look_state && netplay.look_state->blocks_names(view.server_time);
  if (game_state == nullptr || frames.empty()) {
    state.labels.clear();
    state.target.reset();
    state.names_blocked = blocked;
    return;
  }
  const net::SnapshotFrame& newest = frames.back().frame;
  const std::uint16_t viewed = net::snapshot::client_num(newest);
  // Followed, the body seen from inside is the followed player's; the viewer's own, replayed in a kill cam,
  // is one seen from it.
  const std::uint16_t eyes = viewing_client(netplay, view.local_client);
  // A client without info gets 0, the value for no team.
  const auto team_of = [&](std::uint16_t client) -> std::uint8_t {
    const auto info = net::ui::client_info(*game_state, client);
    return info ? info->team : 0;
  };
  const std::vector<net::EntityState> entities =
      net::view::entity_lerped_ext(netplay.connection.view, view.server_time - 100, true, eyes);
  std::vector<PlayerLook> looks;
  for (const net::EntityState& e : entities) {
    if (e.type != net::entity_type::kPlayer || e.number == eyes) continue;
    // Grown to the highest number seen, so that the index is the entity number; numbers in between
    // keep empty entries. The reference is taken after the resize, which may move the elements.
    if (looks.size() <= e.number) looks.resize(e.number + 1u);
    PlayerLook& look = looks[e.number];
    const Vec3 origin{e.origin[0], e.origin[1], e.origin[2]};
    // Without a built body the head stays unset and the label falls back to 72 above the origin.
    if (const auto body = netplay.bodies.remote_players.find(e.number);
        body != netplay.bodies.remote_players.end() && body->second.instance) {
      if (const auto head = body->second.instance->tag_place("j_head", origin)) look.head = head->origin;
    }
    if (e.name_index != 0) {
      look.script_icon = e.name_index;
      look.icon_team = e.team;
    }
    look.team = team_of(e.number);
  }
  // Holds spans over entities and looks, so both must stay unchanged until the gathering is done.
  LabelInput in{.entities = entities,
                .looks = looks,
                .local_team = team_of(viewed),
                .followed = newest.follow ? std::optional<std::uint16_t>(viewed) : std::nullopt,
                .local_client = eyes,
                .eye = view.eye,
                .pitch = view.pitch,
                .yaw = view.yaw,
                .dead = view.dead,
                .names_blocked = blocked,
                .crosshair_range = crosshair_range(
                    weapon_by_table_index(netplay.weapons, netplay.content_registry,
                                          static_cast<std::uint16_t>(newest.player_state.weapon)).get())};
  gather_name_labels(state, netplay.entity_world.world, in);
}

}  // namespace netplay
