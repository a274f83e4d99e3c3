#include "client/netplay/live/map_look.h"

namespace netplay::live {

devctrl::Json MapLook::report_fx() const {
  auto name = [](const std::optional<std::string>& text) { return text ? devctrl::Json(*text) : devctrl::Json(nullptr); };
  return devctrl::Json::object({{"vision", name(state.naked_name)},
                                {"vision_night", name(state.night_name)},
                                {"look_missing", state.missing},
                                {"shocks", state.shocks_applied}});
}

std::unique_ptr<MapLook> new_map_look(const art::ArtSettings& art) {
  return std::make_unique<MapLook>(look::vision_values(art));
}

look::LookState* look_of(Netplay& netplay) {
  auto* map = dynamic_cast<MapLook*>(netplay.look_state.get());
  return map != nullptr ? &map->state : nullptr;
}

}  // namespace netplay::live
