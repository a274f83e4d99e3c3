// The game in progress as the control operations act on it: `NetplayControl` answers the state document's
// game sections, the watch, the developer hooks and the probes from one `Netplay`, striking props through
// the map services the netplay was made with. It holds references only: the frame driver makes one for
// each request while a netplay exists.
//
//   app::NetplayControl game(netplay, map_services);
//   parts.game = &game;                     // the control operations now reach the game
//
// The kill-cam probe texts are made here rather than by the game state: the cameras belong to the HUD,
// which sits above it. Client only.
#pragma once

#include <optional>
#include <string>

#include "client/app/control_ops.h"
#include "client/hud/killcam.h"
#include "client/netplay/netplay.h"
#include "client/netplay/settings.h"
#include "client/props/props.h"

namespace app {

class NetplayControl final : public host::GameControl {
 public:
  NetplayControl(netplay::Netplay& netplay, netplay::MapServices& services, const props::Props* props = nullptr)
      : netplay_(&netplay), services_(&services), props_(props) {}

  devctrl::Json query(std::string_view section) override;
  std::expected<devctrl::Json, std::string> watch(const devctrl::Json& args) override;
  void set_fx_demo(std::optional<std::string> name) override;
  void shellshock(std::int32_t ms) override;
  void show_subtitle(std::string_view text, std::int32_t ms) override;
  void reset_bob_max() override;
  std::expected<void, std::string> strike_prop() override;
  host::GameProbes probes() const override;

 private:
  netplay::Netplay* netplay_;
  netplay::MapServices* services_;
  const props::Props* props_;
};

// What the probes read of a netplay and its map's props (none: the struck prop reads "-").
host::GameProbes game_probes(const netplay::Netplay& netplay, const props::Props* props = nullptr);

// The kill-cam settings in the game state's record order, and back (the aerial camera's distance, field of
// view and close height are not in the record: they keep their defaults).
netplay::KillcamRecord killcam_record(const killcam::KillcamSettings& settings);
killcam::KillcamSettings killcam_settings(const netplay::KillcamRecord& record);

// The "heli_camera" (true) or "air_camera" (false) probe: label, printed value, the first blur value, the
// reach less the second, plus the third, plus the third and fourth, then the fifth and sixth, each a whole
// number, separated by blanks.
std::string camera_probe_text(const netplay::KillcamRecord& record, bool helicopter);
// The same from the whole settings, the aerial camera's distance, field of view and close height among them.
std::string camera_probe_text(const killcam::KillcamSettings& settings, bool helicopter);

}  // namespace app
