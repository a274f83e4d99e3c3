/*
 * Drives the listen server into synchronous client mode and tests, from the command frames it
 * reports, which input it simulated for the player. The step reads the present settings and frame
 * rate, changes them, holds movement keys and calls sync_frame for a forward move, a right move
 * with a button and then the retained input. sync_frame polls server state until a frame fits,
 * then compares the selected input with its source. Settings and keys are put back before a
 * failure of the checks is returned, and wait_frame_rate then confirms that the client draws at a
 * usable rate again.
 */
#include "harness/stages/client_hud/client_hud_sync.h"

#include <chrono>
#include <optional>

#include <fmt/format.h>

#include "devctrl/protocol.h"
#include "harness/control/input.h"
#include "harness/control/waits.h"
#include "harness/stages/common/client_hud_helpers.h"
#include "harness/stages/common/json_lists.h"

namespace harness::client_hud {
namespace {

using namespace std::chrono_literals;
using control::Action;
using control::Json;

// The unsigned test comes first because nlohmann's is_number_integer is true for unsigned numbers
// as well. Floats, strings and null give nullopt, so a missing field stays distinct from a zero.
std::optional<std::int64_t> integer_of(const Json& value) {
  if (value.is_number_unsigned()) return static_cast<std::int64_t>(value.get<std::uint64_t>());
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

// Comparing an optional with 0 is false when it is empty, so a frame that lacks an axis never
// counts as wanted. For example, forwardmove 127 with rightmove 0 passes as forward; the right
// case needs forwardmove 0, rightmove of 1 or more and a nonzero buttons value.
bool wanted_input(const Json& selected, bool right) {
  const auto forward = integer_of(member_or_null(selected, "forwardmove"));
  const auto side = integer_of(member_or_null(selected, "rightmove"));
  if (right) {
    const auto buttons = integer_of(member_or_null(selected, "buttons"));
    return side && *side >= 1 && forward == 0 && buttons && *buttons != 0;
  }
  return forward && *forward >= 1 && side == 0;
}

// The caller supplies the whole request, so the same reader serves the client's cvars and those
// behind the server command. The value stays Json and can be written back later just as it was
// read.
util::Result<Json> cvar_of(control::ControlSession& session, Json request) {
  auto reply = control::request(session, std::move(request));
  if (!reply) return reply;
  return member_or_null(*reply, "value");
}

util::Result<void> set_client_cvar(control::ControlSession& session, std::string_view name, const Json& value) {
  auto reply = control::request(session, Json{{"cmd", "cvar"}, {"name", name}, {"value", value}});
  if (!reply) return std::unexpected(std::move(reply.error()));
  return {};
}

// g_synchronousClients goes through the server command, unlike the client cvars above.
util::Result<void> set_synchronous(control::ControlSession& session, const Json& value) {
  auto reply = control::request(
      session, Json{{"cmd", "server"}, {"op", "cvar"}, {"name", "g_synchronousClients"}, {"value", value}});
  if (!reply) return std::unexpected(std::move(reply.error()));
  return {};
}

}  // namespace

util::Result<std::uint64_t> ping_frames(control::ControlSession& session) {
  auto reply = control::request(session, Json{{"cmd", "ping"}});
  if (!reply) return std::unexpected(std::move(reply.error()));
  return stages::ping_frame_count(*reply);
}

// Frames that do not fit yet are polled past, while a frame that fits but holds wrong data fails
// at once. A slot missing from the state also fails without another try.
util::Result<Json> sync_frame(control::ControlSession& session, std::uint64_t slot, bool empty, bool right) {
  const platform::Clock& clock = *session.timing().clock;
  const auto began = clock.now();
  auto first = ping_frames(session);
  if (!first) return std::unexpected(std::move(first.error()));
  Json last = nullptr;
  for (;;) {
    // The second ping serves only the message: it tells a client that stopped drawing from one
    // that drew on without a match. The comparison keeps the unsigned subtraction from wrapping,
    // so 500 then 620 reports 120, and 500 then 20 reports 0.
    if (clock.now() - began >= 30s) {
      auto second = ping_frames(session);
      if (!second) return std::unexpected(std::move(second.error()));
      return util::fail(fmt::format("no matching sync {} frame (right={}; the client drew {} frames in the wait): {}",
                                    empty ? "empty" : "backlog", right, *second > *first ? *second - *first : 0,
                                    devctrl::protocol::to_text(last)));
    }
    // The backlog case needs more than one received input and so asks for 150 ms of collecting;
    // the empty case needs none and asks for 0.
    auto reply = control::request(session, Json{{"cmd", "server"}, {"op", "command_frame"}, {"collect_ms", empty ? 0 : 150}});
    if (!reply) return reply;
    const Json* entry = nullptr;
    const Json& clients = member_or_null(*reply, "clients");
    if (clients.is_array()) {
      for (const Json& candidate : clients) {
        if (whole_count(&member_or_null(candidate, "slot")) == slot) {
          entry = &candidate;
          break;
        }
      }
    }
    if (entry == nullptr) {
      return util::fail(fmt::format("player {} missing from server state: {}", slot, devctrl::protocol::to_text(*reply)));
    }
    // A copy, because the reply dies with this pass and the timeout message still prints the last
    // frame seen. The references taken below point into this copy and hold until the next pass
    // overwrites it.
    last = member_or_null(*entry, "command_frame");
    const std::uint64_t received = count_or_zero(&member_or_null(last, "received"));
    const Json& selected = member_or_null(last, "selected");
    // Key changes need not show in the first frame read, so a frame with another input or without
    // the synchronous flag is no failure here.
    if (member_or_null(last, "synchronous") == Json(true) && wanted_input(selected, right)) {
      const Json* source = nullptr;
      // A frame that received exactly one input sets no source in either case, and the loop polls
      // again.
      if (empty && received == 0) source = &member_or_null(last, "retained");
      if (!empty && received > 1) source = &member_or_null(last, "latest_received");
      if (source != nullptr) {
        Json expected = *source;
        const Json& frame_time = member_or_null(last, "frame_time");
        // The selected input must equal its source in everything but the time stamp. A source
        // stamped 4980 in a frame at 5000 must have been selected with server_time 5000.
        if (expected.is_object()) expected["server_time"] = frame_time;
        if (!devctrl::protocol::json_equal(selected, expected)) {
          return util::fail(fmt::format("sync frame selected the wrong input: {}", devctrl::protocol::to_text(last)));
        }
        const std::int64_t at = integer_of(frame_time).value_or(0);
        // With frame_time 5000, a simulated_time of 5000 and a previous_time of 4950 pass, while a
        // previous_time of 5000 fails as no advance. If all three are missing they count as 0, and
        // 0 >= 0 fails too.
        if (integer_of(member_or_null(last, "simulated_time")).value_or(0) != at ||
            integer_of(member_or_null(last, "previous_time")).value_or(0) >= at) {
          return util::fail(fmt::format("sync frame did not advance simulation at level time: {}",
                                        devctrl::protocol::to_text(last)));
        }
        return last;
      }
    }
    if (auto paused = control::wait_frames(session, 50ms); !paused) return std::unexpected(std::move(paused.error()));
  }
}

util::Result<std::pair<bool, double>> wait_frame_rate(control::ControlSession& session, double target) {
  const platform::Clock& clock = *session.timing().clock;
  const auto began = clock.now();
  double best = 0;
  for (;;) {
    auto rate = measure_frame_rate(session, 1s);
    if (!rate) return std::unexpected(std::move(rate.error()));
    if (*rate >= target) return std::pair{true, *rate};
    best = std::max(best, *rate);
    // The limit is tested after a measurement, so at least one rate is always taken, and the last
    // one may end past the 15 s.
    if (clock.now() - began >= 15s) return std::pair{false, best};
  }
}

util::Result<void> synchronous_client_simulation(control::ControlSession& session, std::vector<std::string>& notes) {
  // Everything to be restored is read before anything is changed, so an error up to the frame rate
  // measurement can return directly with nothing to undo.
  auto max_fps = cvar_of(session, Json{{"cmd", "cvar"}, {"name", "com_maxfps"}});
  if (!max_fps) return std::unexpected(std::move(max_fps.error()));
  auto vsync = cvar_of(session, Json{{"cmd", "cvar"}, {"name", "r_vsync"}});
  if (!vsync) return std::unexpected(std::move(vsync.error()));
  auto before = measure_frame_rate(session, 1s);
  if (!before) return std::unexpected(std::move(before.error()));
  auto synchronous = cvar_of(session, Json{{"cmd", "server"}, {"op", "cvar"}, {"name", "g_synchronousClients"}});
  if (!synchronous) return std::unexpected(std::move(synchronous.error()));

  // The checks run inside a lambda so that an early return leaves only the lambda, and the
  // restoring steps after it still run.
  const util::Result<void> checked = [&]() -> util::Result<void> {
    auto client = control::state_value(session, "player.client");
    if (!client) return std::unexpected(std::move(client.error()));
    const auto slot = whole_count(&*client);
    if (!slot) return util::fail("no player slot");
    // r_vsync is written before vid_restart, here and when restoring, so that the restart brings
    // the new value into use.
    if (auto set = set_client_cvar(session, "r_vsync", "0"); !set) return set;
    if (auto typed = control::console_command(session, "vid_restart"); !typed) return typed;
    if (auto set = set_client_cvar(session, "com_maxfps", "125"); !set) return set;
    if (auto set = set_synchronous(session, "1"); !set) return set;
    if (auto pressed = control::key_bind(session, "+forward", Action::Down); !pressed) return pressed;
    auto forward = sync_frame(session, *slot, false, false);
    if (!forward) return std::unexpected(std::move(forward.error()));
    notes.push_back(fmt::format("synchronous latest queued input: {}", devctrl::protocol::to_text(*forward)));
    // The forward key has to be up before the next frame is sought, since the right case accepts
    // only forwardmove 0. The second bind below supplies the nonzero buttons that case also needs.
    if (auto released = control::key_bind(session, "+forward", Action::Up); !released) return released;
    for (const std::string_view bind : {"+moveright", "+gostand"}) {
      if (auto pressed = control::key_bind(session, bind, Action::Down); !pressed) return pressed;
    }
    auto sideways = sync_frame(session, *slot, false, true);
    if (!sideways) return std::unexpected(std::move(sideways.error()));
    // The right frame is already known to have nonzero buttons; this also demands that they differ
    // from those of the forward frame, so a button held all along does not pass.
    if (devctrl::protocol::json_equal(member_or_null(member_or_null(*forward, "selected"), "buttons"),
                                      member_or_null(member_or_null(*sideways, "selected"), "buttons"))) {
      return util::fail(fmt::format("changed movement never changed the selected buttons: {}",
                                    devctrl::protocol::to_text(*sideways)));
    }
    // The right move and its button stay held from here on, so the retained input in both frames
    // below must still be that one.
    if (auto set = set_synchronous(session, "2"); !set) return set;
    for (const std::string_view label :
         {"synchronous retained input at next frame time: ", "synchronous retained input repeated again: "}) {
      auto retained = sync_frame(session, *slot, true, true);
      if (!retained) return std::unexpected(std::move(retained.error()));
      notes.push_back(fmt::format("{}{}", label, devctrl::protocol::to_text(*retained)));
    }
    return {};
  }();

  // All three keys are released because the checks may have stopped at any point; on a full run
  // +forward is already up by now.
  for (const std::string_view bind : {"+forward", "+moveright", "+gostand"}) {
    if (auto released = control::key_bind(session, bind, Action::Up); !released) return released;
  }
  if (auto set = set_client_cvar(session, "com_maxfps", *max_fps); !set) return set;
  if (auto set = set_client_cvar(session, "r_vsync", *vsync); !set) return set;
  if (auto typed = control::console_command(session, "vid_restart"); !typed) return typed;
  if (auto set = set_synchronous(session, *synchronous); !set) return set;
  // A failure of the checks is returned only after the restoring steps, and before the wait for
  // the frame rate.
  if (!checked) return checked;

  // Half the earlier rate is enough: from 120 frames a second before, 60 passes, and staying at 50
  // until the limit fails.
  auto regained = wait_frame_rate(session, *before * 0.5);
  if (!regained) return std::unexpected(std::move(regained.error()));
  // Used in the texts only; the restore above wrote the value itself, whatever its type.
  const std::string vsync_text = vsync->is_string() ? vsync->get<std::string>() : std::string("?");
  if (!regained->first) {
    return util::fail(fmt::format(
        "after vid_restart put r_vsync {} back the client drew at most {:.1f} frames a second in 15 s, against {:.1f} "
        "before the step",
        vsync_text, regained->second, *before));
  }
  notes.push_back(fmt::format("frame rate around the synchronous step: {:.0f} a second before, {:.0f} after vid_restart "
                              "put r_vsync {} back",
                              *before, regained->second, vsync_text));
  return {};
}

}  // namespace harness::client_hud
