/*
 * Refreshes the HudView from the newest snapshot and the config strings. fill_view sets clocks and
 * player state first, then the material and client tables, and only then the elements, objectives
 * and scores, which look names up in those tables. The view is also the cache: strings, rows and
 * the sort order stay in it between calls, and most strings are written only when they differ.
 * Keep the tables ahead of their readers when changing the order.
 */
#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numeric>

#include "client/hud/fill.h"
#include "client/hud/prompt/vote.h"
#include "net/ui_text.h"
#include "util/check.h"
#include "util/decimal.h"

namespace hud::fill {
namespace {

// A waypoint with this target stands at the element's own coordinates instead of following an
// entity.
constexpr std::uint16_t kNoEntity = 1023;
constexpr float kPlayerWaypointRise = 74;
constexpr std::uint16_t kMapNameString = 17;
constexpr std::uint16_t kGameTypeString = 18;
constexpr std::uint8_t kMoveTypeIntermission = 5;
// Move types above this one count as dead, so 7 is dead while 5 (intermission) and 6 are not.
constexpr std::uint8_t kMoveTypeLastAlive = 6;
constexpr std::uint8_t kObjectiveActive = 1;
constexpr std::uint8_t kObjectiveCurrent = 3;

// IEEE total order as an unsigned key: negative zero before zero, NaNs at the ends by their sign.
std::uint32_t total_order_key(float value) {
  const auto bits = std::bit_cast<std::uint32_t>(value);
  // Flipping a negative's bits reverses its order and puts it below the positives: -1 becomes
  // 0x407FFFFF, 1 becomes 0xBF800000. Negative zero gives 0x7FFFFFFF, just under zero's
  // 0x80000000.
  return (bits & 0x8000'0000u) != 0 ? ~bits : bits | 0x8000'0000u;
}

// An index past the end reads as empty. The result points into the list, so it holds only until
// that string or the list changes.
std::string_view stored(const std::vector<std::string>& names, std::size_t index) {
  return index < names.size() ? std::string_view(names[index]) : std::string_view();
}

// An unchanged string costs a comparison and no write; a changed one can reuse the capacity it
// already has.
void assign_if_changed(std::string& to, std::string_view from) {
  if (to != from) to.assign(from);
}

// The text may point into the view's client names, so fill_clients must have run before, and the
// caller copies the result.
std::string_view element_text(const net::ui::GameState& state, const HudView& view, const net::HudElemState& element) {
  switch (element.type) {
    case net::hud_elem_type::kText:
      return net::ui::localized_name(state, element.text);
    case net::hud_elem_type::kPlayerName: {
      // clamp lets a NaN through and lround has no defined result for one, so NaN becomes client 0
      // first. Other values round to the nearest index: 3.6 looks up client 4.
      const float value = std::isnan(element.value) ? 0.0f : std::clamp(element.value, 0.0f, 65535.0f);
      return stored(view.client_names, static_cast<std::size_t>(std::lround(value)));
    }
    case net::hud_elem_type::kMapName:
      return net::ui::config_string(state, kMapNameString);
    case net::hud_elem_type::kGameType:
      return net::ui::config_string(state, kGameTypeString);
    default:
      return {};
  }
}

// Sets waypoint_state to 2 for an element that is no waypoint, 1 for a placed one and 0 when the
// target entity is not in this snapshot. Only state 1 writes the position; with the others it
// keeps what the reused slot held before.
void place_waypoint(const net::SnapshotFrame& frame, HudElemView& out) {
  const net::HudElemState& element = out.state;
  if (element.type != net::hud_elem_type::kWaypoint) {
    out.waypoint_state = 2;
    return;
  }
  if (element.target_entity == kNoEntity) {
    out.waypoint = {element.x, element.y, element.z};
    out.waypoint_state = 1;
    return;
  }
  const net::EntityState* target = net::snapshot::find_entity(frame, element.target_entity);
  if (target == nullptr) {
    out.waypoint_state = 0;
    return;
  }
  // A player's origin is at his feet; the marker floats over his head.
  const float rise = target->type == net::entity_type::kPlayer ? kPlayerWaypointRise : 0.0f;
  out.waypoint = {target->origin[0], target->origin[1], target->origin[2] + rise};
  out.waypoint_state = 1;
}

void fill_clients(const net::ui::GameState& state, HudView& view) {
  for (std::size_t client = 0; client < kViewClientCount; ++client) {
    const std::string_view text =
        net::ui::config_string(state, static_cast<std::uint16_t>(net::ui::kClientInfoBase + client));
    std::string& seen = view.client_info_seen[client];
    if (text == seen) continue;
    // Remembered before parsing, so a text that fails to parse is not tried again each frame.
    seen.assign(text);
    const std::optional<net::ui::ClientInfo> info = net::ui::parse_client_info(text);
    std::string& name = view.client_names[client];
    if (!info) {
      name.clear();
      view.client_teams[client] = 0;
      view.client_rank_bytes[client] = {};
      continue;
    }
    if (name != info->name) {
      // Only a change between two non-empty names is a rename; a slot being filled or emptied is
      // not reported.
      if (!name.empty() && !info->name.empty()) view.renames.emplace_back(name, info->name);
      name = info->name;
    }
    view.client_teams[client] = info->team;
    view.client_rank_bytes[client] = {info->rank, info->prestige};
  }
}

void fill_elements(const net::ui::GameState& state, const net::SnapshotFrame& frame, HudView& view) {
  const std::vector<net::HudElemState>& source = frame.hud_elems;
  // Indices are sorted rather than the elements, so the snapshot stays untouched and each element
  // is copied once, into its final place.
  std::vector<std::uint32_t>& order = view.element_order;
  order.resize(source.size());
  std::iota(order.begin(), order.end(), 0u);
  // Element numbers are unique, so this order is total and no stable sort (and its buffer) is needed.
  std::ranges::sort(order, [&](std::uint32_t a, std::uint32_t b) {
    const std::uint32_t key_a = total_order_key(source[a].sort);
    const std::uint32_t key_b = total_order_key(source[b].sort);
    // Comparing keys instead of floats keeps the order consistent even with NaNs, which a plain <
    // would not. Equal sort values fall back to the number: (2.0, no. 7), (2.0, no. 3), (-1.0, no.
    // 9) come out as 9, 3, 7.
    if (key_a != key_b) return key_a < key_b;
    return source[a].number < source[b].number;
  });
  view.elements.resize(source.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    HudElemView& out = view.elements[i];
    // The state goes first because the lookups below read their indices from it, not from the
    // source.
    out.state = source[order[i]];
    assign_if_changed(out.text, element_text(state, view, out.state));
    assign_if_changed(out.label, net::ui::localized_name(state, out.state.label));
    assign_if_changed(out.material, stored(view.material_names, out.state.material));
    assign_if_changed(out.offscreen_material, stored(view.material_names, out.state.material2));
    place_waypoint(frame, out);
  }
}

void fill_objectives(const net::ui::GameState& state, HudView& view) {
  std::size_t count = 0;
  for (const net::Objective& objective : state.objectives) {
    count += objective.state == kObjectiveActive || objective.state == kObjectiveCurrent ? 1 : 0;
  }
  // Counting first allows one resize to the final size, which keeps the surviving slots and their
  // icon strings.
  view.objectives.resize(count);
  std::size_t at = 0;
  for (const net::Objective& objective : state.objectives) {
    // Must accept the same states as the count above, or the index would run past the resized list
    // or leave old entries at its end.
    if (objective.state != kObjectiveActive && objective.state != kObjectiveCurrent) continue;
    ObjectiveView& out = view.objectives[at++];
    assign_if_changed(out.icon, stored(view.material_names, objective.icon));
    out.position = {objective.origin[0], objective.origin[1]};
    out.value = objective.entity;
    out.is_current = objective.state == kObjectiveCurrent;
  }
}

// Tests the raw text, not whether it parsed: a client whose info could not be parsed still gets a
// row, with an empty name. The range check has to come first, as it guards the index.
bool has_client_info(const HudView& view, std::uint16_t client) {
  return client < kViewClientCount && !view.client_info_seen[client].empty();
}

// Indexes the client tables unchecked, so has_client_info must have accepted score.client. Name
// and rank are compared too, since they can change while the score stays the same.
bool row_matches(const HudView& view, const ScoreboardRow& row, const net::ui::ScoreRow& score) {
  return row.client == score.client && row.score == score.score && row.kills == score.kills &&
         row.deaths == score.deaths && row.assists == score.assists && row.ping == score.ping &&
         row.team == score.team && row.rank == view.client_rank_bytes[score.client][0] &&
         row.prestige == view.client_rank_bytes[score.client][1] && row.name == view.client_names[score.client] &&
         row.status_icon == stored(view.material_names, score.status_icon);
}

// The prompt counts the seconds left against the newest snapshot's server time.
void fill_vote(const net::ui::GameState& state, const net::SnapshotFrame& frame, HudView& view) {
  using net::ui::config_string;
  prompt::read_vote(view.vote, config_string(state, net::ui::kVoteTime), config_string(state, net::ui::kVoteString),
                    config_string(state, net::ui::kVoteYes), config_string(state, net::ui::kVoteNo));
  view.vote.server_time_ms = frame.server_time;
}

// Walks the scores against the rows already in the view and rebuilds them all at the first
// difference. Clients without info are skipped in both passes, so the comparison sees the rows
// that a rebuild would produce.
void fill_scores(const net::ui::GameState& state, HudView& view) {
  std::size_t matched = 0;
  bool is_same = true;
  for (const net::ui::ScoreRow& score : state.scores) {
    if (!has_client_info(view, score.client)) continue;
    if (matched >= view.score_rows.size() || !row_matches(view, view.score_rows[matched], score)) {
      is_same = false;
      break;
    }
    ++matched;
  }
  // The count catches rows that have gone: two scores matching the first two of three old rows
  // leave matched at 2, not 3.
  if (is_same && matched == view.score_rows.size()) return;
  view.score_rows.clear();
  for (const net::ui::ScoreRow& score : state.scores) {
    if (!has_client_info(view, score.client)) continue;
    const auto [rank, prestige] = view.client_rank_bytes[score.client];
    view.score_rows.push_back({.name = view.client_names[score.client],
                               .status_icon = std::string(stored(view.material_names, score.status_icon)),
                               .score = score.score,
                               .kills = score.kills,
                               .deaths = score.deaths,
                               .assists = score.assists,
                               .ping = score.ping,
                               .client = score.client,
                               .team = score.team,
                               .rank = rank,
                               .prestige = prestige});
  }
}

}  // namespace

void fill_view(const FillSource& source, HudView& view, std::int32_t clock_ms, const ViewRecord& record) {
  ORVIK_CHECK(source.game_state != nullptr, "the HUD fill needs a game state");
  // Without a live snapshot only the flag changes; everything else in the view stays as the last
  // fill left it.
  if (source.newest == nullptr || !source.is_connected) {
    view.snapshot_valid = false;
    return;
  }
  const net::ui::GameState& state = *source.game_state;
  const net::SnapshotFrame& frame = *source.newest;
  const bool has_view_mode = frame.follow.has_value();
  // archive_ms is unsigned and is capped before the cast, so a huge value cannot turn negative and
  // read as no kill-cam.
  const std::int32_t killcam_offset =
      has_view_mode ? static_cast<std::int32_t>(std::min<std::uint32_t>(frame.follow->archive_ms,
                                                                        std::numeric_limits<std::int32_t>::max()))
                    : 0;

  view.snapshot_valid = true;
  // A clock below 1 falls back to the snapshot's server time.
  view.clock_ms = clock_ms >= 1 ? clock_ms : frame.server_time;
  view.killcam = killcam_offset > 0;
  // Elements run on the clock of the replayed moment: 9000 with a 4000 ms offset gives 5000. The
  // subtraction is done in 64 bits and held at the 32-bit minimum, so it cannot overflow.
  view.element_clock_ms = static_cast<std::int32_t>(
      std::max<std::int64_t>(std::int64_t{view.clock_ms} - killcam_offset, std::numeric_limits<std::int32_t>::min()));
  view.dead = frame.player_state.move_type > kMoveTypeLastAlive;
  view.intermission = frame.player_state.move_type == kMoveTypeIntermission;
  view.own_client = net::snapshot::client_num(frame);
  view.follow_hint_flags = frame.player_state.follow_hint_flags;
  // Without bit 0 the eye position of an earlier fill stays.
  if ((record.flags & 1u) != 0) view.eye_position = record.eye;

  // The tables get their fixed size here, which the first fill pays for; fill_clients and
  // row_matches index them without a check of their own.
  view.client_names.resize(kViewClientCount);
  view.client_teams.resize(kViewClientCount);
  view.client_rank_bytes.resize(kViewClientCount);
  view.client_info_seen.resize(kViewClientCount);
  view.material_names.resize(kViewMaterialCount);
  // Slot 0 is kept empty, so material index 0 looks up as no material.
  view.material_names[0].clear();
  for (std::uint32_t n = 1; n < kViewMaterialCount; ++n) {
    assign_if_changed(view.material_names[n], net::ui::material_name(state, n));
  }
  fill_clients(state, view);
  view.own_team = view.own_client < view.client_teams.size() ? view.client_teams[view.own_client] : 0;

  const std::uint16_t viewed = frame.player_state.client_num;
  // Someone is followed only with a follow record, outside a kill-cam, and when the viewed client
  // is not the player's own.
  if (has_view_mode && killcam_offset == 0 && viewed != view.own_client) {
    const std::string_view name = stored(view.client_names, viewed);
    // Assigning into the existing string keeps its storage, which a new emplace would throw away.
    if (view.followed_name) {
      assign_if_changed(*view.followed_name, name);
    } else {
      view.followed_name.emplace(name);
    }
    view.followed_client = viewed;
  } else {
    view.followed_name.reset();
    view.followed_client.reset();
  }

  fill_elements(state, frame, view);
  fill_objectives(state, view);
  fill_scores(state, view);
  // match_value stays empty when the string is not a number, while allies_score turns that into 0;
  // the two differ only there.
  view.match_value = util::parse_decimal<std::int32_t>(net::ui::config_string(state, net::ui::kAlliesScore));
  view.allies_score = view.match_value.value_or(0);
  view.axis_score =
      util::parse_decimal<std::int32_t>(net::ui::config_string(state, net::ui::kAxisScore)).value_or(0);
  fill_vote(state, frame, view);
}

}  // namespace hud::fill
