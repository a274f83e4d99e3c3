// What other parts of the client ask of a netplay: the HUD's per-frame handover (with the connection
// interrupted indication and the periodic score requests), a remote-console line for the server, and the
// two channel-volume commands a server may send.
//
//   netplay::update_hud(netplay, hud);                      // once a frame
//   netplay::send_rcon(netplay, rconpassword, "status");    // the app's rcon command, when connected
//   if (netplay::channel_volume_command(text, *netplay.sound_state, shocks)) drop the text
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/netplay/netplay.h"

namespace netplay {

inline constexpr std::uint64_t kInterruptedAfterMs = 2'000;
inline constexpr std::uint64_t kScoreboardRequestMs = 2'000;
inline constexpr std::uint64_t kServerRequestMs = 10'000;

// The HUD state as far as the handover writes and reads it; the HUD module implements `refresh`.
class Hud {
 public:
  virtual ~Hud() = default;
  virtual void refresh(const Netplay& netplay, std::uint64_t now_ms, const std::optional<View>& view) = 0;

  bool scoreboard_shown = false;
  bool wants_scores = false;
  bool connection_interrupted = false;
  std::string server_text;
  std::vector<std::uint32_t> items;
  // A shock that is running at the server time, and its screen type (0 without one).
  bool shock_running = false;
  std::uint8_t shock_screen = 0;
};

void update_hud(Netplay& netplay, Hud& hud);

// Sends nothing for a password that cannot travel in a connectionless message (warned).
void send_rcon(Netplay& netplay, std::string_view password, std::string_view command);

// The developer hook that strikes the movable prop nearest to the last view.
std::expected<void, std::string> strike_prop(Netplay& netplay, MapServices& services);

// Reads a shock file's channel volume list (channel name, volume), or nothing when the file cannot be read.
class ShockFiles {
 public:
  virtual ~ShockFiles() = default;
  virtual std::optional<std::vector<std::pair<std::string, float>>> channel_volumes(std::string_view path) = 0;
};

inline constexpr float kDefaultChannelVolume = 0.5f;
inline constexpr std::size_t kMaxShockNameBytes = 63;

// True when the text is a well-formed "chanvol" or "chanvoloff": the caller then drops it.
bool channel_volume_command(std::string_view text, SoundState& sound, ShockFiles& shocks);

// The shock file a server-named shock reads: only a plain name forms a path.
std::string shock_path(std::string_view name);

}  // namespace netplay
