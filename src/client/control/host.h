// How the client answers the control channel. `host::handle_request` takes the requests that wait, step,
// check the state, go to the listen server or capture a screenshot; every other request goes to
// `host::dispatch`, which acts on the client at once. A request that needs more frames answers nothing
// (pending): the channel offers it again next frame and holds the requests behind it; a wait is offered once
// more right after the frame's game step (`offered_after_the_step`).
//
//   struct AppHost final : host::Host { ... };   // the client's side of every request
//   host::ClientControl control(app_host);
//   devctrl::channel::poll_requests(channel, control);
//
// Client only.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/input/events.h"
#include "client/listen/listen.h"
#include "devctrl/channel.h"
#include "devctrl/protocol.h"
#include "platform/clock.h"

namespace host {

using devctrl::Json;

// The sections of the state document, in document order.
inline constexpr std::array<std::string_view, 19> kStateSections = {
    "client", "menu", "player", "entities", "scoreboard", "hud", "draw", "render", "sound", "voice",
    "fx", "events", "net", "console", "cvars", "binds", "view", "look", "watch"};

inline constexpr double kDefaultWaitMs = 5000;
inline constexpr std::chrono::seconds kDistortionWait{10};

// Requests handled more than once, by sequence number; an entry goes once its request is answered.
struct RequestEntry {
  std::uint64_t handlings = 0;
  std::chrono::nanoseconds first{};
};
using RequestTable = std::map<std::uint64_t, RequestEntry>;

struct CaptureRequest {
  std::optional<std::string> dir;
  bool base64 = false;
};
// The App-wide capture slot: the frame driver takes `request`, writes the picture and fills `result`.
struct CaptureSlot {
  std::optional<std::expected<Json, std::string>> result;
  std::optional<CaptureRequest> request;
  std::optional<std::chrono::nanoseconds> after_since;  // a wait for a frame that drew a distortion material
};

// The client's side of the requests: what the App owns and its own operations.
class Host {
 public:
  virtual ~Host() = default;
  virtual const platform::Clock& clock() const = 0;
  virtual std::vector<input::InputEvent>& pending_events() = 0;
  virtual const input::InputState& input_state() const = 0;
  virtual std::uint64_t frames_recorded() const = 0;
  virtual void request_quit() = 0;
  // One member per section word, in the order given.
  virtual Json state_document(std::span<const std::string_view> sections) = 0;
  virtual void exec(std::string_view line) = 0;
  // Runs a "set" line; "{name} did not take the value" when the dvar's text did not change to it.
  virtual std::expected<void, std::string> cvar(std::string_view name, std::string_view value) = 0;
  // The dvar's text, "*" for a password dvar; none when there is no such dvar.
  virtual std::optional<std::string> cvar_text(std::string_view name) const = 0;
  virtual std::expected<Json, std::string> dev(std::string_view op, std::string_view arg) = 0;
  // None without a game in progress.
  virtual std::optional<std::expected<Json, std::string>> watch(const Json& args) = 0;
  virtual Json viewpos(const std::optional<std::array<float, 3>>& origin,
                       const std::optional<std::array<float, 3>>& angles) = 0;
  virtual bool has_listen_server() const = 0;
  virtual listen::RequestAnswer post_request(const devctrl::ControlRequest& request) = 0;
  virtual CaptureSlot& capture_slot() = 0;
  virtual RequestTable& requests() = 0;
  // Where the last "mouse" request with a position put the pointer; none before the first.
  virtual std::optional<std::array<float, 2>>& control_pointer() = 0;
};

// The key names bound to exactly this command, ASCII case ignored, in bind-table order.
std::vector<std::string> bound_keys(const input::InputState& state, std::string_view command);

// Seconds since the request was first handled (the first call starts the count).
double request_seconds(RequestTable& table, const platform::Clock& clock, std::uint64_t seq);
// Counts one handling; the frames still to go, 0 once `frames` handlings were counted.
std::uint64_t step_count(RequestTable& table, const platform::Clock& clock, std::uint64_t seq, std::uint64_t frames);

// Every request but the multi-frame ones.
std::expected<Json, std::string> dispatch(Host& host, const devctrl::ControlRequest& request);
// A reply, or none while the request is pending.
std::optional<devctrl::ControlReply> handle_request(Host& host, const devctrl::ControlRequest& request);
// Every command the two answer, from their tables.
std::vector<std::string_view> operation_names();
// Whether a request held at the head of the channel is offered again after the frame's game step: a wait,
// which only reads the state. A step counts the frames it was offered in, and the other held requests are
// answered by what the rest of the frame does.
bool offered_after_the_step(const devctrl::ControlRequest& request);

// The channel's handler.
class ClientControl final : public devctrl::ControlHandler {
 public:
  explicit ClientControl(Host& host) : host_(&host) {}
  std::optional<devctrl::ControlReply> handle(const devctrl::ControlRequest& request) override;

 private:
  Host* host_;
};

}  // namespace host
