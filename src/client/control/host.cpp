/*
 * Answers control requests by looking the command up in two tables: handle_request tries the held
 * operations first and passes what is left to dispatch. Input commands do not touch the game
 * themselves but put events on the host's pending list, while state commands build their replies
 * from the host's state document. A held handler that returns nothing is called again with the
 * same request, so whatever it must remember between calls lives in the host, either in the
 * request table under the request's sequence number or in the capture slot. Waits and steps erase
 * their table entry when they answer.
 */
#include "client/control/host.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "client/control/press.h"
#include "client/input/control_words.h"
#include "devctrl/expectation.h"
#include "util/ascii.h"
#include "util/utf8.h"

namespace host {
namespace {

using devctrl::ControlReply;
using devctrl::ControlRequest;
namespace protocol = devctrl::protocol;
using Result = std::expected<Json, std::string>;

Result fail(std::string text) { return std::unexpected(std::move(text)); }

std::optional<std::string> text_of(const ControlRequest& request, std::string_view name) {
  return protocol::request_str(request, name);
}

// The first of the three arguments that holds a string wins: with "part" set to "menu" and "of"
// set to "hud" the word is "menu".
std::optional<std::string> section_word(const ControlRequest& request) {
  for (const std::string_view name : {"what", "part", "of"}) {
    if (auto word = text_of(request, name)) return word;
  }
  return std::nullopt;
}

// Asks the host for a document with just this section and unwraps it, so the caller gets the
// section's value without its name around it. A section the host does not deliver becomes null.
Json section(Host& host, std::string_view word) {
  const std::string_view words[] = {word};
  Json document = host.state_document(words);
  if (!document.is_object() || !document.contains(word)) return nullptr;
  return std::move(document[word]);
}

// Counts code points, not bytes: "né" is three bytes in UTF-8 and counts as 2.
std::size_t scalar_count(std::string_view text) {
  std::size_t count = 0;
  while (!text.empty()) {
    // At least one byte is consumed per turn, so the loop ends even if a decoded length is 0, and
    // the min below keeps remove_prefix inside the text.
    const std::size_t length = std::max<std::size_t>(1, util::decode_one(text).length);
    text.remove_prefix(std::min(length, text.size()));
    ++count;
  }
  return count;
}

// An array of exactly three numbers, taken as 32-bit floats.
std::optional<std::array<float, 3>> three_floats(const std::optional<Json>& value) {
  // A value of another shape gives none, just as an absent one does, so place_view cannot tell the
  // two apart.
  if (!value || !value->is_array() || value->size() != 3) return std::nullopt;
  std::array<float, 3> out{};
  for (std::size_t i = 0; i < 3; ++i) {
    if (!(*value)[i].is_number()) return std::nullopt;
    out[i] = static_cast<float>((*value)[i].get<double>());
  }
  return out;
}

// The window reports the pointer as well, and a grab it gives up puts the pointer back where the grab left
// it, often after the channel has moved it: a button the channel presses goes down where the channel last
// put the pointer, so that a click on a menu opened a moment before lands on the item aimed at.
void place_pointer_for_press(Host& host, std::string_view name, bool down) {
  // Releases and names that are not mouse buttons leave the pointer alone. So does a press before
  // the first "mouse" request with a position, since there is no remembered place yet.
  if (!down || !mouse_button_number(name)) return;
  if (const auto& at = host.control_pointer()) {
    inject_event(host.pending_events(), input::CursorPositionEvent{(*at)[0], (*at)[1]});
  }
}

// The pointer position must be queued before the press, because the press is meant to land there.
// An action that key_action rejects queues no position, and press_named's result is what the
// caller sees.
std::expected<void, std::string> press_with_pointer(Host& host, std::string_view name, std::string_view action) {
  const auto phases = key_action(action);
  if (phases) place_pointer_for_press(host, name, phases->down);
  return press_named(host.pending_events(), name, action);
}

Result press_key(Host& host, const ControlRequest& request) {
  const std::optional<std::string> action = text_of(request, "action");
  // The action is checked before anything is looked up or queued, so a bad one fails the same way
  // for a bind and for a name. When both are given, the bind is used and the name is ignored.
  if (const auto checked = key_action(action); !checked) return fail(checked.error());
  const std::string action_word = action.value_or("tap");
  if (const auto bind = text_of(request, "bind")) {
    std::vector<std::string> keys = bound_keys(host.input_state(), *bind);
    if (keys.empty()) return fail("nothing is bound to " + *bind);
    // The request stands in for a player at the keyboard, who does not press the pad at the same time: with
    // the built-in binds togglemenu is on escape and pad_start, and pressing both toggles the menu twice.
    const auto pad = [](const std::string& key) { return key.starts_with("pad_"); };
    // Pad keys are dropped only when some other key is bound as well: escape and pad_start leave
    // escape, while pad_start alone stays and is pressed.
    if (!std::ranges::all_of(keys, pad)) std::erase_if(keys, pad);
    for (const std::string& key : keys) {
      if (auto pressed = press_with_pointer(host, key, action_word); !pressed) return fail(pressed.error());
    }
    return Json::object({{"bind", *bind}, {"keys", keys}});
  }
  const auto name = text_of(request, "name");
  if (!name) return fail("key needs a name or a bind");
  if (auto pressed = press_with_pointer(host, *name, action_word); !pressed) return fail(pressed.error());
  return Json::object({{"action", action_word}, {"name", *name}});
}

Result press_pad(Host& host, const ControlRequest& request) {
  const auto stick = text_of(request, "stick");
  const auto x = protocol::request_f64(request, "x");
  const auto y = protocol::request_f64(request, "y");
  // A stick needs all three values. If one is missing the request is read as a button press
  // instead, and fails below unless it also names a button.
  if (stick && x && y) {
    inject_event(host.pending_events(), input::PadStickEvent{*stick, *x, *y});
    return Json::object({{"stick", *stick}});
  }
  auto name = text_of(request, "name");
  if (!name) name = text_of(request, "button");
  if (!name) return fail("pad needs a button's name or a stick with x and y");
  const auto phases = key_action(text_of(request, "action"));
  if (!phases) return fail(phases.error());
  // Down is queued before up, so an action with both phases reads as a complete press.
  if (phases->down) inject_event(host.pending_events(), input::PadButtonEvent{*name, true});
  if (phases->up) inject_event(host.pending_events(), input::PadButtonEvent{*name, false});
  return Json::object({{"pad", *name}});
}

Result press_button(Host& host, const ControlRequest& request) {
  const auto name = text_of(request, "name");
  if (!name) return fail("button needs a name");
  const auto button = mouse_button_number(*name);
  if (!button) return fail("no mouse button is named " + *name);
  const auto phases = key_action(text_of(request, "action"));
  if (!phases) return fail(phases.error());
  // Has to come before the down event, so that the pointer is in place when the button goes down.
  place_pointer_for_press(host, *name, phases->down);
  if (phases->down) inject_event(host.pending_events(), input::MouseButtonEvent{*button, true});
  if (phases->up) inject_event(host.pending_events(), input::MouseButtonEvent{*button, false});
  return Json::object({{"name", *name}});
}

Result move_mouse(Host& host, const ControlRequest& request) {
  const auto x = protocol::request_f64(request, "x");
  const auto y = protocol::request_f64(request, "y");
  if (x && y) {
    const input::CursorPositionEvent at{*x, *y};
    // Remembers the position for later button presses, which repeat it through
    // place_pointer_for_press. The relative motion below leaves the remembered position as it is.
    host.control_pointer() = std::array{at.x, at.y};
    inject_event(host.pending_events(), at);
    return Json::object({{"cursor", {devctrl::json_number(*x), devctrl::json_number(*y)}}});
  }
  const auto dx = protocol::request_number(request, "dx");
  const auto dy = protocol::request_number(request, "dy");
  if (dx && dy) {
    inject_event(host.pending_events(), input::MouseMotionEvent{*dx, *dy});
    return Json::object({{"motion", {devctrl::json_number(*dx), devctrl::json_number(*dy)}}});
  }
  return fail("mouse needs x and y (a position) or dx and dy (a turn)");
}

Result set_cvar(Host& host, const ControlRequest& request) {
  const auto name = text_of(request, "name");
  if (!name) return fail("cvar needs a name");
  if (const auto value = text_of(request, "value")) {
    if (auto set = host.cvar(*name, *value); !set) return fail(set.error());
  }
  // Read back after any set, so the reply carries the text the dvar holds now. Without a value the
  // request is a plain read, and an unknown name then gives null.
  const auto text = host.cvar_text(*name);
  return Json::object({{"name", *name}, {"value", text ? Json(*text) : Json(nullptr)}});
}

Result list_cvars(Host& host, const ControlRequest& request) {
  Json cvars = section(host, "cvars");
  const auto filter = text_of(request, "filter");
  // Without a filter the section is returned as it came, which may be null; with one the reply is
  // an object in either case, empty when nothing matches.
  if (!filter) return cvars;
  Json kept = Json::object();
  if (!cvars.is_object()) return kept;
  // Both sides are lowered and the filter may match anywhere in the name: "FOV" keeps "cg_fov".
  const std::string wanted = util::to_lower(*filter);
  for (auto& [name, value] : cvars.items()) {
    if (util::to_lower(name).find(wanted) != std::string::npos) kept[name] = value;
  }
  return kept;
}

Result place_view(Host& host, const ControlRequest& request) {
  const auto origin = three_floats(protocol::request_value(request, "origin"));
  const auto angles = three_floats(protocol::request_value(request, "angles"));
  // One of the two is enough, and the other is passed on as none. With neither, the request moves
  // nothing and reports the player's origin with "set" false.
  if (origin || angles) return host.viewpos(origin, angles);
  // section strips the section's name, so it is put back here for the path "player.origin" to
  // resolve from the root.
  const Json player = Json::object({{"player", section(host, "player")}});
  const Json* current = protocol::lookup_path(player, "player.origin");
  return Json::object({{"origin", current ? *current : Json(nullptr)}, {"set", false}});
}

Result run_dev(Host& host, const ControlRequest& request) {
  const auto op = text_of(request, "op");
  if (!op) return fail("dev needs an op");
  return host.dev(*op, text_of(request, "arg").value_or(""));
}

Result run_watch(Host& host, const ControlRequest& request) {
  auto result = host.watch(request.args);
  // None from the host means there is no game; an error inside the result is a different failure
  // and is passed on with its own text.
  if (!result) return fail("watch needs a game in progress");
  return std::move(*result);
}

ControlReply reply(const ControlRequest& request, const Result& result) {
  return protocol::make_reply(request.id, result);
}

// A pending wait checks its expectation every frame, and a driver keeps one pending most of the time: the
// whole document costs a match frame more than its drawing does.
Json expectation_document(Host& host, const Json& expectation) {
  return host.state_document(protocol::expectation_sections(expectation, kStateSections));
}

// Runs once per offering until the state matches or time runs out. The expectation is tested
// before the timeout, so a state that arrives on the last offering still succeeds.
std::optional<ControlReply> handle_wait(Host& host, const ControlRequest& request) {
  const auto expectation = protocol::request_expectation(request);
  if (!expectation) return reply(request, fail("wait needs the state to wait for"));
  double timeout_ms = kDefaultWaitMs;
  // NaN is turned away in favour of the default: it compares false with everything, so the check
  // further down would time out on the first mismatch.
  if (const auto given = protocol::request_number(request, "timeout_ms"); given && !std::isnan(*given)) {
    timeout_ms = *given;
  }
  const Json document = expectation_document(host, *expectation);
  const auto mismatches = protocol::check_expectation(document, *expectation);
  RequestTable& table = host.requests();
  // The first handling creates the entry and measures 0 ms, so a wait that is already satisfied
  // reports no waiting time. The call comes after the missing-expectation return, which therefore
  // leaves no entry behind.
  const double waited_ms = request_seconds(table, host.clock(), request.seq) * 1000.0;
  if (!mismatches) {
    table.erase(request.seq);
    // The reply gives whole milliseconds: 12.6 becomes 13, and a value of zero or below stays 0.
    std::uint64_t rounded = 0;
    if (waited_ms >= static_cast<double>(std::numeric_limits<std::uint64_t>::max())) {
      rounded = std::numeric_limits<std::uint64_t>::max();
    } else if (waited_ms > 0) {
      rounded = static_cast<std::uint64_t>(std::llround(waited_ms));
    }
    return reply(request, Json::object({{"observed", protocol::observed_values(document, *expectation)},
                                        {"waited_ms", rounded}}));
  }
  // A timeout of 0 makes the wait a single check, since 0 > 0 is false on the first handling and
  // the mismatch is answered at once.
  if (timeout_ms > waited_ms) return std::nullopt;
  table.erase(request.seq);
  const std::string text = protocol::joined_mismatches(*mismatches);
  return reply(request, fail(fmt::format("timed out after {} ms: {}", timeout_ms, text)))
      .with_flag("timeout", true)
      .with_value("observed", protocol::observed_values(document, *expectation));
}

std::optional<ControlReply> handle_step(Host& host, const ControlRequest& request) {
  // A missing count and a count of 0 both mean one frame, which is answered on the first handling.
  // With 3, the first two handlings leave 2 and 1 to go and stay pending, and the third leaves 0
  // and replies.
  const std::uint64_t frames = std::max<std::uint64_t>(1, protocol::request_u64(request, "frames").value_or(1));
  RequestTable& table = host.requests();
  if (step_count(table, host.clock(), request.seq, frames) > 0) return std::nullopt;
  table.erase(request.seq);
  return reply(request, Json::object({{"steps", frames}}));
}

// Judges the state once, as it is now, and does not stay pending as a wait does. The observed
// values go into the reply whether or not the expectation holds, so a failure shows what was
// there.
ControlReply handle_assert(Host& host, const ControlRequest& request) {
  const auto expectation = protocol::request_expectation(request);
  if (!expectation) return reply(request, fail("assert needs the expected state"));
  const Json document = expectation_document(host, *expectation);
  const auto mismatches = protocol::check_expectation(document, *expectation);
  const Json observed = protocol::observed_values(document, *expectation);
  if (!mismatches) return reply(request, Json::object({{"observed", observed}}));
  return reply(request, fail(protocol::joined_mismatches(*mismatches)))
      .with_value("observed", observed)
      .with_texts("mismatches", *mismatches);
}

// The listen server's answer as a reply, or none while it is pending.
std::optional<Result> server_answer(Host& host, const ControlRequest& request) {
  // There are three outcomes: an error in posting becomes a failed result, Pending becomes none,
  // and a finished answer is handed on, which may itself be a success or a failure.
  listen::RequestAnswer answer = host.post_request(request);
  if (!answer) return fail(std::move(answer.error()));
  if (std::holds_alternative<listen::Pending>(*answer)) return std::nullopt;
  return std::get<Result>(std::move(*answer));
}

std::optional<ControlReply> handle_server(Host& host, const ControlRequest& request) {
  if (!host.has_listen_server()) return reply(request, fail("this client runs no listen server"));
  auto answer = server_answer(host, request);
  if (!answer) return std::nullopt;
  return reply(request, *answer);
}

std::optional<ControlReply> handle_server_state(Host& host, const ControlRequest& request) {
  // Asking for the state of a server that does not exist is answered with null, whereas
  // handle_server treats the same situation as a failure.
  if (!host.has_listen_server()) return reply(request, Json::object({{"server", nullptr}}));
  // The copy keeps the request's id and sequence number and replaces just the arguments, so each
  // new offering posts the same question under the same number.
  ControlRequest posted = request;
  posted.args = Json::object({{"op", "state"}});
  auto answer = server_answer(host, posted);
  if (!answer) return std::nullopt;
  // A failure is returned as it is; only a success is wrapped under "server", the way a section
  // sits under its name in the state document.
  if (!*answer) return reply(request, *answer);
  return reply(request, Json::object({{"server", std::move(**answer)}}));
}

std::optional<ControlReply> handle_capture(Host& host, const ControlRequest& request) {
  const auto after = text_of(request, "after");
  if (after && *after != "distortion") {
    return reply(request, fail("capture after " + *after + ": only \"distortion\" is known"));
  }
  CaptureSlot& slot = host.capture_slot();
  // The first offering finds no result, files the request below and stays pending; a later one
  // finds the picture the frame driver left. The result is looked for before the time limit, so a
  // finished capture is delivered even if it came late.
  if (slot.result) {
    Result result = std::move(*slot.result);
    // Moving out of an optional leaves it engaged, so without the reset the next capture would be
    // answered with this leftover.
    slot.result.reset();
    return reply(request, result);
  }
  if (after) {
    const auto now = host.clock().now();
    // Set on the first offering and kept on later ones, so the limit covers the whole wait. At
    // exactly ten seconds the capture is still pending; it fails once more than that has passed.
    if (!slot.after_since) slot.after_since = now;
    if (now - *slot.after_since > kDistortionWait) {
      // Withdraws the request along with its timer, so that the frame driver does not find a
      // capture in the slot that has already been answered.
      slot.request.reset();
      slot.after_since.reset();
      return reply(request,
                   fail(fmt::format("no frame drew a distortion material within {} s", kDistortionWait.count())));
    }
  }
  // Written again on each pending offering, with the same values, because they come from the same
  // request.
  slot.request = CaptureRequest{text_of(request, "dir"), protocol::request_bool(request, "base64").value_or(false)};
  return std::nullopt;
}

}  // namespace

std::vector<std::string> bound_keys(const input::InputState& state, std::string_view command) {
  std::vector<std::string> keys;
  for (const auto& [key, bound] : state.binds) {
    if (util::iequals(bound, command)) keys.push_back(key);
  }
  return keys;
}

double request_seconds(RequestTable& table, const platform::Clock& clock, std::uint64_t seq) {
  const auto now = clock.now();
  // try_emplace inserts on the first call and afterwards returns the stored entry untouched. The
  // clock is read once for both uses, so the first call gives exactly 0.
  const RequestEntry& entry = table.try_emplace(seq, RequestEntry{0, now}).first->second;
  return std::chrono::duration<double>(now - entry.first).count();
}

std::uint64_t step_count(RequestTable& table, const platform::Clock& clock, std::uint64_t seq, std::uint64_t frames) {
  RequestEntry& entry = table.try_emplace(seq, RequestEntry{0, clock.now()}).first->second;
  ++entry.handlings;
  // The comparison guards the unsigned subtraction, which would wrap to a huge count if handlings
  // went past frames.
  return entry.handlings >= frames ? 0 : frames - entry.handlings;
}

namespace {

Result wheel(Host& host, const ControlRequest& request) {
  const auto y = protocol::request_f64(request, "y");
  if (!y) return fail("wheel needs y");
  inject_event(host.pending_events(), input::WheelEvent{*y});
  return Json::object({{"wheel", devctrl::json_number(*y)}});
}

Result type_text(Host& host, const ControlRequest& request) {
  const auto text = text_of(request, "text");
  if (!text) return fail("text needs the text");
  const std::size_t typed = scalar_count(*text);
  inject_event(host.pending_events(), input::TextEvent{*text});
  return Json::object({{"typed", typed}});
}

Result run_exec(Host& host, const ControlRequest& request) {
  const auto line = text_of(request, "line");
  if (!line) return fail("exec needs the line");
  // The host reports no outcome for a line, so the reply just echoes it and does not tell whether
  // the command worked.
  host.exec(*line);
  return Json::object({{"line", *line}});
}

// One named section or the whole document. The word "server" is taken out by handle_request before
// it gets here, since it is not one of kStateSections.
Result state(Host& host, const ControlRequest& request) {
  if (const auto word = section_word(request)) {
    const std::string_view words[] = {*word};
    return host.state_document(words);
  }
  return host.state_document(kStateSections);
}

// The operations answered at once, and those that may take frames (they build their own replies). Every
// command the host knows is in one of the two tables; the channel's documentation is checked against them.
struct Immediate {
  std::string_view cmd;
  // A plain function pointer, so the lambdas in the table must not capture; everything they need
  // comes through the two parameters.
  Result (*run)(Host&, const ControlRequest&);
};
constexpr Immediate kImmediate[] = {
    {"ping", [](Host& host, const ControlRequest&) -> Result {
       return Json::object({{"client", "orvik"}, {"frame", host.frames_recorded()}});
     }},
    {"key", press_key},
    {"pad", press_pad},
    {"button", press_button},
    {"mouse", move_mouse},
    {"wheel", wheel},
    {"text", type_text},
    {"exec", run_exec},
    {"cvar", set_cvar},
    {"cvars", list_cvars},
    {"binds", [](Host& host, const ControlRequest&) -> Result { return Json::object({{"binds", section(host, "binds")}}); }},
    {"state", state},
    {"dev", run_dev},
    {"watch", run_watch},
    {"viewpos", place_view},
    {"quit", [](Host& host, const ControlRequest&) -> Result {
       host.request_quit();
       return Json::object({{"quitting", true}});
     }},
};

struct Held {
  std::string_view cmd;
  // None means the request is still pending and will be offered again.
  std::optional<ControlReply> (*handle)(Host&, const ControlRequest&);
};
constexpr Held kHeld[] = {
    {"wait", handle_wait},
    {"step", handle_step},
    {"assert", [](Host& host, const ControlRequest& request) -> std::optional<ControlReply> {
       // handle_assert returns a bare reply, and its pointer does not convert to the table's type,
       // so the lambda wraps it in the optional.
       return handle_assert(host, request);
     }},
    {"server", handle_server},
    {"capture", handle_capture},
};

}  // namespace

// Knows just the immediate table: a "wait" passed straight in fails with "no such command: wait".
// Requests from the channel therefore go through handle_request.
std::expected<Json, std::string> dispatch(Host& host, const ControlRequest& request) {
  for (const Immediate& operation : kImmediate) {
    if (request.cmd == operation.cmd) return operation.run(host, request);
  }
  return fail("no such command: " + request.cmd);
}

std::optional<ControlReply> handle_request(Host& host, const ControlRequest& request) {
  for (const Held& operation : kHeld) {
    if (request.cmd == operation.cmd) return operation.handle(host, request);
  }
  // The server's state may take several frames to arrive, which dispatch cannot express, so this
  // one form of "state" is caught before it.
  if (request.cmd == "state" && section_word(request) == "server") return handle_server_state(host, request);
  return reply(request, dispatch(host, request));
}

// Immediate commands come first, then held ones, each in table order. The views point at string
// literals and stay valid after the call.
std::vector<std::string_view> operation_names() {
  std::vector<std::string_view> names;
  for (const Immediate& operation : kImmediate) names.push_back(operation.cmd);
  for (const Held& operation : kHeld) names.push_back(operation.cmd);
  return names;
}

// A step offered twice in a frame would be counted twice by step_count and finish early.
bool offered_after_the_step(const ControlRequest& request) { return request.cmd == "wait"; }

// The handler keeps a pointer to the Host it was built with, so that Host must outlive it.
std::optional<ControlReply> ClientControl::handle(const ControlRequest& request) {
  return handle_request(*host_, request);
}

}  // namespace host
