// The look of one map as the netplay holds it: the look module's state (vision sets, night vision, the
// running shell shock), seeded with the map's own vision values, answering the control channel's "look"
// query and the look's members of the statistics.
//
//   std::unique_ptr<netplay::LookState> look = netplay::live::new_map_look(loaded_world.art);
//   netplay::live::GameParts parts{.look = netplay::live::look_of(netplay)};
#pragma once

#include <memory>

#include "client/look/look.h"
#include "client/look/vision.h"
#include "client/netplay/netplay.h"
#include "devctrl/protocol.h"
#include "render/world/art.h"

namespace netplay::live {

class MapLook final : public LookState {
 public:
  explicit MapLook(const look::VisionValues& map_values) : state(look::new_look_state(map_values)) {}
  // A restarted level starts without the shock of the last one; the vision sets stay.
  void reset_for_level() override { look::stop_shock(state); }
  void player_respawned() override { look::stop_shock(state); }
  devctrl::Json report() const override { return look::state_json(state); }
  devctrl::Json report_fx() const override;
  bool blocks_names(std::int32_t server_time) const override { return look::blocks_names(state, server_time); }
  std::optional<std::uint8_t> running_shock(std::int32_t server_time) const override;

  look::LookState state;
};

// The look of a map with these art settings.
std::unique_ptr<MapLook> new_map_look(const art::ArtSettings& art);

// The netplay's look state when it is a map look, else none.
look::LookState* look_of(Netplay& netplay);

}  // namespace netplay::live
