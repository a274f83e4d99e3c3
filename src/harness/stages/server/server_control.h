// The server-control stage: the real orvik-server started headless with its control listener on, reached
// from the outside like any automation client. Its map and a cvar are read, three bots are added through
// its console, the authoritative client list is waited for and asserted on, its script errors are read,
// and a quit over the channel must end the process cleanly.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "harness/control/session.h"
#include "harness/stage/stage.h"
#include "platform/clock.h"

namespace harness::server_control {

inline constexpr std::string_view kName = "server-control";
inline constexpr std::chrono::seconds kAddressLimit{30};
inline constexpr std::chrono::milliseconds kAddressPoll{250};
inline constexpr std::chrono::seconds kBotsLimit{120};

// The address in the control address file's text: its first line without the line end, once it holds a
// colon; nothing while the server is still writing it.
std::optional<std::string> address_of(std::string_view file_text);

// Reads the file every kAddressPoll until it names an address, for up to kAddressLimit on `clock`:
// the address, or "the server never wrote {file}".
util::Result<std::string> wait_for_address(const std::filesystem::path& file, const platform::Clock& clock);

// The checks over the channel, from the ping to the quit, each ending the sequence when it fails: nothing
// when all held, else the failure text. Fills the report's metrics.
std::optional<std::string> check_channel(control::ControlSession& session, StageReport& report);

// The stage function.
// True when some player object's `bot` member is not the JSON value true (a missing one included).
bool has_human_player(std::span<const control::Json> players);

util::Result<StageReport> run(const StageCtx& ctx);

}  // namespace harness::server_control
