// Recording the running connection as a demo, and the userinfo the connection sends once the server accepts
// it. A demo starts with the commands that rebuild the current game state, so that it plays back on its own;
// from then on the connection pump appends what arrives, stamped from the start time, until the demo is
// finished ("stoprecord", or leaving the server).
//
//   if (auto started = netplay::record_demo(netplay, "demos/demo_1767000000.dm_28"); !started) print started.error()
//   netplay::userinfo_text(netplay, name, rate, snaps);
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "client/netplay/netplay.h"

namespace netplay {

inline constexpr std::string_view kAlreadyRecording = "already recording a demo";
inline constexpr std::string_view kNotConnected = "not connected to a server";
inline constexpr std::string_view kNoLevelYet = "the server has not announced a level yet";

// Refused while a demo is recorded, when no server is connected (demo playback included) or no level was
// announced, or with the file's own error. A failure leaves no writer; a file already created keeps what
// was written.
std::expected<void, std::string> record_demo(Netplay& netplay, std::string_view path);

// The userinfo command to send first once the server accepts the connection; a later call replaces it.
void userinfo_text(Netplay& netplay, std::string_view player_name, std::int32_t rate, std::int32_t snaps);

}  // namespace netplay
