/*
 * Each call here sends one JSON command over the session and turns the reply into a value, a file
 * or an error. A wait is split in two: wait_request pairs the command with its read time-out and
 * wait_outcome judges the reply, and both wait and pause are built from these halves.
 * expect_within runs a wait and, only when its time ran out, goes back to the state through
 * observe to report what was there instead.
 */
#include "harness/control/waits.h"

#include <algorithm>

#include <fmt/format.h>

#include "devctrl/expectation.h"
#include "harness/control/json_member.h"
#include "platform/folders.h"
#include "util/ascii.h"

namespace harness::control {
namespace {

// Only a JSON boolean counts as a flag: the text "yes" is not true. The type is checked before
// get<bool>() reads it.
bool is_true(const Json* value) { return value != nullptr && value->is_boolean() && value->get<bool>(); }

}  // namespace

std::uint64_t timeout_ms(std::chrono::nanoseconds duration) {
  // Without this a negative duration would wrap in the unsigned cast: -3 ms would become a number
  // near 2^64.
  if (duration.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(duration).count());
}

util::Result<Json> state(ControlSession& session, std::string_view section) {
  auto reply = request(session, Json{{"cmd", "state"}, {"what", section}});
  if (!reply) return reply;
  const Json* found = member(*reply, section);
  // A missing section is a success that holds null, so callers must look for null as well as for
  // an error.
  return found == nullptr ? Json(nullptr) : *found;
}

util::Result<Json> state_value(ControlSession& session, std::string_view path) {
  // With no dot, find gives npos and substr keeps the whole path: "client" asks for "client",
  // "player.angles.1" for "player".
  const std::string_view section = path.substr(0, path.find('.'));
  auto reply = request(session, Json{{"cmd", "state"}, {"what", section}});
  if (!reply) return reply;
  // The reply holds the section under its own name, so the lookup starts at the reply's root with
  // the full path.
  const Json* found = devctrl::protocol::lookup_path(*reply, path);
  return found == nullptr ? Json(nullptr) : *found;
}

std::chrono::nanoseconds wait_read_timeout(const Timing& timing, std::chrono::nanoseconds duration) {
  // The duration is raised to zero before the margin is added, so a negative one cannot eat into
  // the margin.
  return std::max(timing.read_timeout, std::max(duration, std::chrono::nanoseconds::zero()) + kWaitReadMargin);
}

TimedRequest wait_request(const Timing& timing, const Json& expectation, std::chrono::nanoseconds duration) {
  return {Json{{"cmd", "wait"}, {"state", expectation}, {"timeout_ms", timeout_ms(duration)}},
          wait_read_timeout(timing, duration)};
}

WaitOutcome wait_outcome(util::Result<Json> reply) {
  if (!reply) return std::move(reply.error());
  if (is_true(member(*reply, "ok"))) return Matched{std::move(*reply)};
  // This must come before the "error" check: a time-out reply can carry an "error" text too and
  // would otherwise be taken for a failure.
  if (is_true(member(*reply, "timeout"))) return TimedOut{};
  if (const Json* error = member(*reply, "error"); error != nullptr && error->is_string()) {
    return util::Error{error->get<std::string>()};
  }
  return util::Error{"the wait failed"};
}

WaitOutcome wait(ControlSession& session, const Json& expectation, std::chrono::nanoseconds duration) {
  TimedRequest timed = wait_request(session.timing(), expectation, duration);
  return wait_outcome(exchange(session, std::move(timed.request), timed.read_for));
}

util::Result<Json> observe(ControlSession& session, const Json& expectation) {
  Json observed = Json::object();
  // An expectation that is no object has no paths, so the result is {} and no request is sent.
  if (!expectation.is_object()) return observed;
  // Each member costs its own request, so the values are not one snapshot. The first failed read
  // ends the loop and its error replaces the values already read.
  for (const auto& [path, expected] : expectation.items()) {
    auto value = state_value(session, path);
    if (!value) return value;
    observed[path] = std::move(*value);
  }
  return observed;
}

util::Result<Json> not_within(ControlSession& session, const Json& expectation, std::chrono::nanoseconds duration,
                              std::string_view what) {
  auto observed = observe(session, expectation);
  if (!observed) return observed;
  // The cast drops the fraction: 500 ms is reported as 0 s.
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(duration).count();
  return util::fail(fmt::format("{}: not within {} s; observed {}", what, secs, devctrl::protocol::to_text(*observed)));
}

util::Result<Json> expect_within(ControlSession& session, Json expectation, std::chrono::nanoseconds duration,
                                 std::string_view what) {
  WaitOutcome outcome = wait(session, expectation, duration);
  if (auto* matched = std::get_if<Matched>(&outcome)) return std::move(matched->reply);
  if (auto* error = std::get_if<util::Error>(&outcome)) return std::unexpected(std::move(*error));
  // Only TimedOut is left here. The state is read after the wait has ended, so the values shown
  // may have changed since.
  return not_within(session, expectation, duration, what);
}

TimedRequest pause_request(const Timing& timing, std::chrono::nanoseconds duration) {
  return wait_request(timing, Json{{"client.frames", Json{{"lt", 0}}}}, duration);
}

util::Result<void> pause_outcome(util::Result<Json> reply) {
  WaitOutcome outcome = wait_outcome(std::move(reply));
  if (auto* error = std::get_if<util::Error>(&outcome)) return std::unexpected(std::move(*error));
  return {};
}

util::Result<void> pause(ControlSession& session, std::chrono::nanoseconds duration) {
  TimedRequest timed = pause_request(session.timing(), duration);
  return pause_outcome(exchange(session, std::move(timed.request), timed.read_for));
}

util::Result<void> step_frames(ControlSession& session, std::uint64_t frames) {
  auto reply = request(session, Json{{"cmd", "step"}, {"frames", frames}});
  if (!reply) return std::unexpected(std::move(reply.error()));
  return {};
}

util::Result<float> cvar_float(ControlSession& session, std::string_view name, float fallback) {
  auto reply = request(session, Json{{"cmd", "cvar"}, {"name", name}});
  if (!reply) return std::unexpected(std::move(reply.error()));
  const Json* value = member(*reply, "value");
  // The value must arrive as text: a JSON number such as 2.5 gives the fallback, as null does.
  // Only a failed request is an error.
  if (value == nullptr || !value->is_string()) return fallback;
  const auto number = devctrl::protocol::read_decimal(util::trim(value->get<std::string>()));
  if (!number) return fallback;
  return static_cast<float>(*number);
}

util::Result<std::filesystem::path> capture(ControlSession& session, std::string_view name) {
  auto reply = request(session, Json{{"cmd", "capture"}});
  if (!reply) return std::unexpected(std::move(reply.error()));
  const Json* path = member(*reply, "path");
  if (path == nullptr || !path->is_string()) {
    return util::fail(fmt::format("no capture path: {}", devctrl::protocol::to_text(*reply)));
  }
  const std::filesystem::path source = path->get<std::string>();
  const std::filesystem::path copy = session.folder() / fmt::format("{}.png", name);
  // The client writes its captures into the folder; whatever else a reply names stays out of the bundle.
  const auto inside = platform::lies_inside(source, session.folder());
  if (!inside) return util::fail(fmt::format("{} -> {}: {}", source.string(), copy.string(), inside.error().message()));
  if (!*inside) return util::fail(fmt::format("capture path {} is outside {}", source.string(), session.folder().string()));
  std::error_code error;
  // A second capture under the same name replaces the first. The error_code overload reports a
  // failure here instead of throwing.
  std::filesystem::copy_file(source, copy, std::filesystem::copy_options::overwrite_existing, error);
  if (error) return util::fail(fmt::format("{} -> {}: {}", source.string(), copy.string(), error.message()));
  const std::uintmax_t size = std::filesystem::file_size(copy, error);
  if (error) return util::fail(error.message());
  // The size is taken from the finished copy, so a copy that is too small is reported but stays in
  // the folder.
  if (size < kMinCaptureBytes) return util::fail(fmt::format("{} is {} bytes", copy.string(), size));
  return copy;
}

}  // namespace harness::control
