/*
 * Answers from the held look state whether a shock still runs and what the statistics show, and
 * finds that state behind the netplay's general look pointer.
 */
#include "client/netplay/live/map_look.h"

namespace netplay::live {

std::optional<std::uint8_t> MapLook::running_shock(std::int32_t server_time) const {
  if (!state.shock || !state.shock->started) return std::nullopt;
  const look::RunningShock& shock = *state.shock;
  // Summed in 64 bits, since start plus duration may pass the 32-bit range. With start 1000 and
  // duration 500, the shock runs at 1499 and is over at 1500.
  if (std::int64_t{shock.start} + shock.duration - server_time < 1) return std::nullopt;
  return static_cast<std::uint8_t>(shock.params.screen.type);
}

devctrl::Json MapLook::report_fx() const {
  auto name = [](const std::optional<std::string>& text) { return text ? devctrl::Json(*text) : devctrl::Json(nullptr); };
  return devctrl::Json::object({{"vision", name(state.naked_name)},
                                {"vision_night", name(state.night_name)},
                                {"look_missing", state.missing},
                                {"shocks", state.shocks_applied}});
}

std::unique_ptr<MapLook> new_map_look(const art::ArtSettings& art) {
  return std::make_unique<MapLook>(art.vision);
}

look::LookState* look_of(Netplay& netplay) {
  // An empty pointer or another kind of look gives null here. The netplay keeps ownership of the
  // state returned.
  auto* map = dynamic_cast<MapLook*>(netplay.look_state.get());
  return map != nullptr ? &map->state : nullptr;
}

}  // namespace netplay::live
