// The settings a game frame reads from dvars every frame: sound, tracers, the third-person camera, the HUD
// switches, the connection's time-out, whether the server runs with cheats, the projection values handed to
// the game state, the view model's field-of-view scale and the test light. Every reader is a plain function
// of the dvar table; none fails: a missing, unparsable or non-finite dvar gives the reader's fixed default.
// `TableDvars` shows the input state's own table through the readers' interface.
#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "client/app/support.h"
#include "client/display/dvars.h"
#include "client/input/cvar.h"

namespace app {

struct TracerSettings {
  float chance = 0.2f;
  float first_person_chance = 0.5f;
  float scale = 1;
  float scale_min_dist = 5000;
  float scale_dist_range = 25000;
  bool operator==(const TracerSettings&) const = default;
};

// What one game frame takes from the dvars, in the order the frame reads them.
struct GameSettings {
  float volume = 0.8f;
  bool client_side_effects = true;
  bool voice = true;
  bool freeze_demo = false;
  float third_person_range = 120;
  float third_person_angle = 0;
  bool footsteps = true;
  TracerSettings tracers;
  bool damage_icon_in_scope = false;
  bool descriptive_text = true;
  bool subtitles = true;
  float radar_update_time = 4;  // seconds
  // The control channel's pending hit-flesh request, taken from the App for this one frame.
  bool flesh_hit = false;
  // The control channel's laser switch: the game's world step casts a beam from the eye while it is on.
  bool dev_beam = false;
  // The `dlight` dvar's, or the control channel's switch for it.
  bool test_light = false;
  bool fullbright = false;
  bool draw_shellshock = true;
  bool operator==(const GameSettings&) const = default;
};

void read_game_settings(const display::Dvars& dvars, GameSettings& settings);
// `snd_volume` as a number; 0.8 when missing or unparsable.
float read_master_volume(const display::Dvars& dvars);

inline constexpr std::chrono::seconds kMinTimeout{1};
inline constexpr std::chrono::seconds kMaxTimeout{3600};
// The connection's time-out from `cl_timeout` (its text as it stands, not trimmed): held to 1..3600 s;
// none, keeping the time-out as it is, when the text is missing or not a finite number.
std::optional<std::chrono::milliseconds> connection_timeout(const display::Dvars& dvars);

// Cheats are on when the server info holds "sv_cheats" with a value other than "0".
bool server_cheats(std::string_view server_info);

// The server info's cheat flag, read again only when the server info changed.
struct CheatWatch {
  std::string server_info;
  bool cheats = false;
  bool read = false;
  // The flag for this server info; true in `changed` for the first info read and whenever the flag differs
  // from the one stored before.
  bool update(std::string_view info, bool& changed);
};

struct ProjectionValues {
  bool view_valid = false;
  float fov = 0;
  float aspect = 0;
  float tan_half = 0;
  float tan_half_over_aspect = 0;
};
ProjectionValues projection_values(float fov_x, std::optional<float> aspect_override, std::uint32_t width,
                                   std::uint32_t height);

// What the game view tells of the weapon's field of view.
struct ViewFov {
  std::optional<float> zoom_fov;  // degrees, while zoomed
  bool ads = false;
  float ads_fov = 0;  // degrees
  float ads_fraction = 0;
  float fov_factor = 1;
};
float view_model_fov_scale(const display::Dvars& dvars, const ViewFov& view);

// The light placed 120 units in front of the camera while `dlight` is on (angles in radians).
SceneLight test_light(const std::array<float, 3>& origin, float yaw, float pitch);

// The input state's dvar table as the readers see it. Writes go through `input::cvar::set`.
class TableDvars final : public display::Dvars {
 public:
  explicit TableDvars(input::DvarTable& table) : table_(&table) {}
  std::optional<std::string> text(std::string_view name) const override;
  float number(std::string_view name, float fallback) const override;
  void set(std::string_view name, std::string_view value) override;

 private:
  input::DvarTable* table_;
};

}  // namespace app
