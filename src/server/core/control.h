// The server's answers on the automation control channel. The run loop offers each request to
// control::handle once per pass: "state" and "cvars" read the state document, "wait" holds the channel
// (and every request behind it) until the document matches or the time-out passes, "assert" checks once,
// "ping" counts frames, "quit" stops the loop, and "exec" and "cvar" run console text and sets. Password
// cvars read "*" everywhere here, so no reply or mismatch text carries one.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "devctrl/channel.h"
#include "devctrl/protocol.h"
#include "sim/state/user_cmd.h"

namespace server {

struct Server;

// A reply now, or nothing while the request is pending.
using ControlOutcome = std::optional<devctrl::ControlReply>;

inline constexpr double kDefaultWaitMs = 5000.0;

class ServerControl final : public devctrl::ControlHandler {
 public:
  explicit ServerControl(Server& server) : server_(server) {}
  ControlOutcome handle(const devctrl::ControlRequest& request) override;

 private:
  Server& server_;
};

// The whole state document, or the one section named.
devctrl::Json state_document(const Server& server, std::optional<std::string_view> section = std::nullopt);
// The document with only the sections an expectation's paths begin with, which is all a wait or an
// assert reads; a pending wait rebuilds it every pass.
devctrl::Json state_document_for(const Server& server, const devctrl::Json& expectation);
// One section by its exact name; null for a name that is no section.
devctrl::Json state_section(const Server& server, std::string_view name);

inline constexpr std::uint64_t kMaxCollectMs = 190;

namespace control {

// A usercmd as the client sections show it.
devctrl::Json usercmd_json(const sim::state::UserCmd& command);
// The listen server's path: the operation named by "op", "state" without one.
std::expected<devctrl::Json, std::string> handle_request(Server& server, const devctrl::ControlRequest& request);
ControlOutcome handle(Server& server, const devctrl::ControlRequest& request);
// The operations "exec", "cvar", "command_frame" and "state".
std::expected<devctrl::Json, std::string> run_op(Server& server, std::string_view op,
                                                 const devctrl::ControlRequest& request);

}  // namespace control
}  // namespace server
