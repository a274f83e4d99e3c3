// What the menus and the HUD frame draw from: owned copies of the newest snapshot and the config strings,
// refreshed once per client frame by hud::fill::fill_view. Names, teams and material names change only when
// their source changes, so a steady game copies nothing and the painters notice renames and new score rows
// by comparing what they saw last.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client/hud/damage_dirs.h"
#include "client/hud/kill_icons.h"
#include "client/hud/message_feeds.h"
#include "client/hud/reticle.h"
#include "client/hud/stats.h"
#include "client/ui/prompts.h"
#include "net/hud_elem.h"
#include "util/string_hash.h"

namespace hud {

// One HUD element of the frame, its texts resolved.
struct HudElemView {
  net::HudElemState state;  // as received
  std::string text;         // by type: a localized string, a client name, the map or the game type
  std::string label;
  std::string material;
  std::string offscreen_material;
  // Waypoints: where the element points. State 1 placed, 0 its entity is not in the snapshot, 2 no waypoint.
  std::array<float, 3> waypoint{};
  std::uint8_t waypoint_state = 2;
};

struct ObjectiveView {
  std::string icon;  // material name
  std::array<float, 2> position{};
  std::int32_t value = 0;  // the objective's entity number, its only other number
  bool is_current = false;
  bool operator==(const ObjectiveView&) const = default;
};

struct ScoreboardRow {
  std::string name;
  std::string status_icon;  // material name
  std::int32_t score = 0;
  std::int32_t kills = 0;
  std::int32_t deaths = 0;
  std::int32_t assists = 0;
  std::int32_t ping = 0;
  std::uint16_t client = 0;
  std::uint8_t team = 0;  // 0 none, 1 axis, 2 allies, 3 spectators
  std::uint8_t rank = 0;
  std::uint8_t prestige = 0;
  bool operator==(const ScoreboardRow&) const = default;
};

// The weapon's scope picture while the player aims down the sights: its size in virtual units.
struct ScopeOverlay {
  std::string material;
  float width = 0;
  float height = 0;
  float alpha = 0;
};

// The hit-direction icons' settings, as the HUD layout reads them.
struct DamageIconSettings {
  float width = 128;
  float height = 64;
  float offset = 128;
  std::int32_t time_ms = 2000;  // 0: no icon ever shows
};

inline constexpr std::size_t kViewClientCount = 64;
inline constexpr std::size_t kViewMaterialCount = 256;

struct HudView {
  bool snapshot_valid = false;
  std::int32_t clock_ms = 0;
  std::int32_t element_clock_ms = 0;  // clock_ms less the kill-cam replay's age
  bool killcam = false;
  bool dead = false;
  bool intermission = false;
  std::uint16_t own_client = 0;
  std::uint8_t own_team = 0;
  std::uint8_t follow_hint_flags = 0;
  std::array<float, 3> eye_position{};
  std::vector<std::string> client_names;
  std::vector<std::uint8_t> client_teams;
  std::vector<std::array<std::uint8_t, 2>> client_rank_bytes;  // rank, prestige
  std::vector<std::string> material_names;                      // entry 0 always empty
  std::vector<std::pair<std::string, std::string>> renames;      // old, new; the consumer empties it
  std::vector<HudElemView> elements;                             // by sort value, then number
  std::optional<std::string> followed_name;
  std::optional<std::uint16_t> followed_client;  // set exactly when followed_name is
  std::vector<ObjectiveView> objectives;
  std::vector<ScoreboardRow> score_rows;
  std::optional<std::int32_t> match_value;
  // The team scores of config strings 4 and 5; text that is no number reads 0.
  std::int32_t allies_score = 0;
  std::int32_t axis_score = 0;

  // Kept current by the client game state and the frame driver.
  bool connection_interrupted = false;
  float damage_alpha = 0;
  std::vector<DamageDirection> hit_directions;
  bool replay_running = false;
  std::optional<ScopeOverlay> scope_overlay;
  bool damage_icon_in_scope = false;
  bool descriptive_text = true;
  bool show_scores = false;
  bool view_valid = false;
  std::array<std::array<float, 4>, 4> view_projection{};  // four columns
  util::StringMap<std::string> bind_names;                // command: the key bound to it
  DamageIconSettings damage_icon;
  std::string scoreboard_footer;  // the server's address and port
  bool night_vision = false;
  ReticleState reticle;
  ui::VoteState vote;  // from config strings 13 to 16; a vote runs while it has a text
  // The UI's input mode: 3 lets the game view through an open menu.
  std::uint8_t menu_input_mode = 0;
  // What lies under the crosshair (flag 8 a teammate, 16 an enemy), the crosshair's kind (2: none) and the
  // grenade being cooked (ms, 0 none).
  std::uint8_t crosshair_target_flags = 0;
  std::uint8_t crosshair_kind = 0;
  std::int32_t grenade_cook_time_ms = 0;

  // The shell's for the life of the client: the message windows, chat and centre message, the kill icons
  // by weapon name, and what the HUD counted.
  feed::MessageFeeds feeds;
  fill::KillIconTable kill_icons;
  HudStats stats;

  // The fill's own memory: each client's client-info text as last read, so that an unchanged one is not
  // read again, and the element order of the last frame.
  std::vector<std::string> client_info_seen;
  std::vector<std::uint32_t> element_order;
};

}  // namespace hud
