/*
 * Plays a game client for step tests by reacting to control requests against a JSON state
 * document. The constructor connects a session to the fake program, then installs one hook that
 * receives the requests, offers them to the test's on_request and otherwise acts them out on the
 * document. Console text, pointer place and capture folder live inside that hook between requests,
 * while the logs and the manual clock are members a test can read.
 */
#include "harness/stages/common/testing/step_client.h"

#include <fstream>

#include "devctrl/expectation.h"

namespace harness::stage_testing {
namespace {

// The session is given the clock's address, so the clock must outlive it. A failed connection
// throws, because StepClient cannot be built without a session.
control::ControlSession connected(control::testing::FakeProgram& program, const std::filesystem::path& dir,
                                  const platform::Clock& clock) {
  auto session = control::connect(program.address(), dir, control::Timing{.clock = &clock});
  if (!session) throw std::runtime_error(session.error().message);
  return std::move(*session);
}

// The item whose rectangle holds the point, in menu order.
const Json* item_at(const Json& document, double x, double y) {
  const Json* items = devctrl::protocol::lookup_path(document, "menu.items");
  if (items == nullptr || !items->is_array()) return nullptr;
  for (const Json& item : *items) {
    const Json& rect = item.value("rect", Json::array());
    // An item without a four-entry rectangle cannot be hit.
    if (rect.size() != 4) continue;
    const double left = rect[0].get<double>();
    const double top = rect[1].get<double>();
    // Both edges belong to the item: one at x = 5 with width 10 holds 5 through 15. Where items
    // touch or overlap, the earlier one is returned.
    if (x >= left && x <= left + rect[2].get<double>() && y >= top && y <= top + rect[3].get<double>()) return &item;
  }
  return nullptr;
}

}  // namespace

StepClient::StepClient() : StepClient(std::filesystem::path()) {}

// Members are built in the order the struct declares them, so the client, the program, the clock
// and the temporary folder are there before the session that needs them. Keep session last. The
// comma expression creates a given folder before the connection uses it.
StepClient::StepClient(const std::filesystem::path& folder)
    : program(control::testing::client_script(client)),
      session(connected(program, folder.empty() ? dir.path() : (std::filesystem::create_directories(folder), folder),
                        clock)) {
  // There is no menu at first, so clicks hit nothing until a test adds "menu.items". The hook
  // below captures this, which ties it to this object's address.
  client.document = Json{{"console", Json{{"open", false}, {"lines", Json::array()}}}};
  // Captures go where the client keeps them, the session's folder (the session may be moved out meanwhile).
  client.hook = [this, line = std::string(), pointer = std::pair<double, double>(), shots = session.folder()](
                    const Json& request, Json& document) mutable -> std::optional<Json> {
    const std::string cmd = request.value("cmd", "");
    // Noted before on_request is asked, so a bind is logged even when the test answers the request
    // itself.
    if (cmd == "key" && request.contains("bind")) binds.push_back(request.value("bind", "") + " " + request.value("action", ""));
    if (on_request) {
      if (auto answered = on_request(request, document)) return answered;
    }
    if (cmd == "key" && request.value("name", "") == "backquote") {
      document["console"]["open"] = !document["console"].value("open", false);
    } else if (cmd == "text" && document["console"].value("open", false)) {
      // A new text replaces the held one and is not appended. Enter leaves it in place, so a
      // second enter runs the same line again.
      line = request.value("text", "");
    } else if (cmd == "key" && request.value("name", "") == "enter" && document["console"].value("open", false)) {
      // The line is logged and echoed before on_console runs, so that hook already finds it in the
      // document.
      typed.push_back(line);
      document["console"]["lines"].push_back("] " + line);
      if (on_console) on_console(line, document);
    } else if (cmd == "mouse") {
      pointer = {request.value("x", 0.0), request.value("y", 0.0)};
    } else if (cmd == "button" && request.value("action", "") == "up") {
      // The release makes the click, at the last place a "mouse" request gave, or 0,0 before the
      // first one.
      if (const Json* item = item_at(document, pointer.first, pointer.second)) {
        const std::string name = item->value("name", "");
        clicks.push_back(name);
        if (on_click) on_click(name, document);
      }
    } else if (cmd == "server") {
      Json reply = on_server ? on_server(request, document) : Json{{"error", "no listen server"}};
      return reply;
    } else if (cmd == "capture") {
      const std::filesystem::path file = shots / ("capture-" + std::to_string(captures++) + ".png");
      std::ofstream(file, std::ios::binary) << std::string(2048, '\0');
      return Json{{"path", file.string()}};
    } else if (cmd == "wait") {
      const auto missed = devctrl::protocol::check_expectation(document, request.value("state", Json()));
      // An unmet wait costs no real time: a timeout_ms of 5000 moves the manual clock five seconds
      // at once. A state that holds leaves the clock alone.
      if (missed) clock.advance(std::chrono::milliseconds(request.value("timeout_ms", 0)));
    }
    return std::nullopt;
  };
}

void StepClient::server_counter(std::string counter, const std::uint64_t& count) {
  // The count is held by reference and read anew at each request, so it must outlive this hook.
  // Installing it replaces an earlier on_server.
  on_server = [counter = std::move(counter), &count](const Json& request, Json&) {
    const std::string line = request.value("line", "");
    if (line != "expect " + counter + " 1000000000") return Json{{"error", "usage: expect <what> <minimum>"}};
    if (count >= 1'000'000'000) return Json{{"ok", true}};
    // With the counter "ticks" at 12 the error reads "expect ticks 1000000000: only 12".
    return Json{{"error", line + ": only " + std::to_string(count)}};
  };
}

void StepClient::edit(const std::function<void(Json& document)>& change) {
  std::lock_guard lock(client.mutex);
  change(client.document);
}

std::vector<std::string> StepClient::step_lines() const {
  std::vector<std::string> lines;
  for (const Json& step : session.steps()) {
    const std::string note = step.value("note", "");
    // A passed step's note is dropped, and a step without an "ok" member is shown as not passed.
    lines.push_back(step.value("step", "") + ": " + (step.value("ok", false) ? "ok" : note));
  }
  return lines;
}

Json menu_item(std::string_view menu, std::string_view name, std::string_view text, double x, double y) {
  // The size is fixed at 10 by 10, so a pointer at x + 5, y + 5 hits the middle, and items placed
  // closer than that overlap.
  return Json{{"menu", menu}, {"name", name}, {"text", text}, {"visible", true}, {"decoration", false},
              {"rect", Json{x, y, 10.0, 10.0}}};
}

}  // namespace harness::stage_testing
