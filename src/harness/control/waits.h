// The reading half of the control vocabulary: one section of the controlled program's state document or
// one value in it by a dotted path ("player.angles.1"), waits until the state matches an expectation,
// letting the client run for a while or a number of frames, a console variable read as a number, and a
// screenshot copied into the session's folder. The controlled program keeps its state document and judges
// expectations itself; these only send the requests and read the answers.
//
//   if (auto held = control::expect_within(session, {{"console.open", true}}, 5s, "the console did not open");
//       !held) return held.error();
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

#include "harness/control/session.h"

namespace harness::control {

// A wait's outcome: the reply when the state matched, TimedOut when the time ran out first, or an error.
struct Matched {
  Json reply;
};
struct TimedOut {};
using WaitOutcome = std::variant<Matched, TimedOut, util::Error>;

// What a screenshot copy must hold at least; a smaller one is a failed capture.
inline constexpr std::uintmax_t kMinCaptureBytes = 1024;

// "timeout_ms" of a duration: whole milliseconds, rounded down.
std::uint64_t timeout_ms(std::chrono::nanoseconds duration);

// The section of the state document (null when the reply has none).
util::Result<Json> state(ControlSession& session, std::string_view section);
// The value at a dotted path whose first segment is the section (null when the path leads nowhere).
util::Result<Json> state_value(ControlSession& session, std::string_view path);

// How long a wait of `duration` reads for its reply: its window and the margin, and never less than any
// other request (the client answers nothing before its first frame, however short the wait).
std::chrono::nanoseconds wait_read_timeout(const Timing& timing, std::chrono::nanoseconds duration);
WaitOutcome wait(ControlSession& session, const Json& expectation, std::chrono::nanoseconds duration);
// The wait as a request of its own, for exchange_together, and how its reply is judged.
TimedRequest wait_request(const Timing& timing, const Json& expectation, std::chrono::nanoseconds duration);
WaitOutcome wait_outcome(util::Result<Json> reply);
// The matching wait's reply, or "{what}: not within {secs} s; observed {observed}" once the time ran out.
util::Result<Json> expect_within(ControlSession& session, Json expectation, std::chrono::nanoseconds duration,
                                 std::string_view what);
// For every member of the expectation, in byte order, the value at that path now.
util::Result<Json> observe(ControlSession& session, const Json& expectation);
// "{what}: not within {secs} s; observed {observed}" for an expectation that did not hold in time.
util::Result<Json> not_within(ControlSession& session, const Json& expectation, std::chrono::nanoseconds duration,
                              std::string_view what);

// Lets the client run for the duration: a wait on a state that never holds.
util::Result<void> pause(ControlSession& session, std::chrono::nanoseconds duration);
TimedRequest pause_request(const Timing& timing, std::chrono::nanoseconds duration);
// A pause's reply: a match or a time-out both let the time pass; only a failed wait fails.
util::Result<void> pause_outcome(util::Result<Json> reply);
inline util::Result<void> wait_frames(ControlSession& session, std::chrono::nanoseconds duration) {
  return pause(session, duration);
}
util::Result<void> step_frames(ControlSession& session, std::uint64_t frames);

// The cvar's value text read as a 32-bit float; `fallback` when it has none or it is no number.
util::Result<float> cvar_float(ControlSession& session, std::string_view name, float fallback);

// A screenshot, copied to "{name}.png" in the session's folder: the copy's path. Only a file that lies in the
// folder once links are followed is copied; any other is "capture path {} is outside {}".
util::Result<std::filesystem::path> capture(ControlSession& session, std::string_view name);

}  // namespace harness::control
