// A client side for control-request tests: a state document held as JSON, a dvar table of texts, the
// requests it was asked to act on, and a manual clock.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "client/control/host.h"
#include "client/control/testing/posted_requests.h"
#include "client/input/events.h"
#include "platform/clock.h"

namespace host::testing {

// The state is held in public fields. A test sets them before a request and reads them afterwards,
// and several overrides hand out references to them, so what the handler changes is visible at
// once.
class FakeHost final : public Host, public PostedRequests {
 public:
  // A name in front of :: is looked up without regard to data members, so input:: still means the
  // namespace although a member is called input.
  FakeHost() : input(input::new_state()) {}

  const platform::Clock& clock() const override { return manual_clock; }
  std::vector<input::InputEvent>& pending_events() override { return events; }
  const input::InputState& input_state() const override { return input; }
  std::uint64_t frames_recorded() const override { return frames; }
  void request_quit() override { quit = true; }
  Json state_document(std::span<const std::string_view> sections) override {
    ++documents_built;
    Json out = Json::object();
    for (const std::string_view word : sections) {
      const std::string key(word);
      sections_built.push_back(key);
      // A section that was asked for but is not in the document appears as null rather than being
      // left out. With only client set, asking for client and hud gives client's value and
      // "hud":null.
      out[key] = document.contains(key) ? document[key] : Json(nullptr);
    }
    return out;
  }
  void exec(std::string_view line) override { executed.emplace_back(line); }
  std::expected<void, std::string> cvar(std::string_view name, std::string_view value) override {
    const auto found = dvars.find(std::string(name));
    // An unknown name and a read-only one are refused with the same message, and the table stays
    // unchanged.
    if (found == dvars.end() || read_only.contains(found->first)) {
      return std::unexpected(std::string(name) + " did not take the value");
    }
    found->second = value;
    return {};
  }
  std::optional<std::string> cvar_text(std::string_view name) const override {
    const auto found = dvars.find(std::string(name));
    if (found == dvars.end()) return std::nullopt;
    return found->second;
  }
  std::expected<Json, std::string> dev(std::string_view op, std::string_view arg) override {
    // Echoes its arguments, so the reply itself shows what the handler passed on.
    return Json::object({{"op", op}, {"arg", arg}});
  }
  std::optional<std::expected<Json, std::string>> watch(const Json& args) override {
    // No value stands for "no game in progress", which is different from an error inside the
    // expected.
    if (!in_game) return std::nullopt;
    return Json::object({{"args", args}});
  }
  Json viewpos(const std::optional<std::array<float, 3>>& origin,
               const std::optional<std::array<float, 3>>& angles) override {
    // Both are overwritten on each call, so an argument that was not given clears the one kept
    // from an earlier call.
    placed_origin = origin;
    placed_angles = angles;
    return Json::object({{"set", true}});
  }
  bool has_listen_server() const override { return listen_server; }
  listen::RequestAnswer post_request(const devctrl::ControlRequest& request) override { return answer_posted(request); }
  CaptureSlot& capture_slot() override { return capture; }
  RequestTable& requests() override { return table; }
  // Returned by mutable reference so that the handler can remember the pointer position from one
  // request to the next.
  std::optional<std::array<float, 2>>& control_pointer() override { return pointer; }

  // Time stands still until a test advances it, which makes timeouts exact to the millisecond.
  platform::ManualClock manual_clock;
  std::vector<input::InputEvent> events;
  input::InputState input;
  std::uint64_t frames = 0;
  bool quit = false;
  Json document = Json::object();
  std::size_t documents_built = 0;
  std::vector<std::string> sections_built;  // every section of every document, in the order built
  std::vector<std::string> executed;
  std::map<std::string, std::string, std::less<>> dvars;
  // Only the presence of a name matters; an entry set to false still blocks writes.
  std::map<std::string, bool, std::less<>> read_only;
  bool in_game = false;
  std::optional<std::array<float, 3>> placed_origin, placed_angles;
  bool listen_server = false;
  CaptureSlot capture;
  RequestTable table;
  std::optional<std::array<float, 2>> pointer;
};

}  // namespace host::testing
