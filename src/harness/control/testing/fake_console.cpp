/*
 * Builds a hook that keeps the visible console inside the fake client's JSON document, where a
 * test reads it like other state. Requests arrive on the program's thread, update "console" there,
 * and then pass to the script's next hook or the client's ordinary answers. Text typed but not yet
 * entered stays outside the document.
 */
#include "harness/control/testing/fake_console.h"

#include <memory>
#include <stdexcept>

namespace harness::control::testing {

std::string error_of(const util::Result<void>& result) { return result ? std::string("ok") : result.error().message; }

void print_line(devctrl::Json& document, std::string line) {
  devctrl::Json& lines = document["console"]["lines"];
  if (!lines.is_array()) lines = devctrl::Json::array();
  lines.push_back(std::move(line));
}

namespace {

ControlSession connected(const FakeProgram& program, const testkit::TempDir& dir, const platform::Clock& clock) {
  auto session = connect(program.address(), dir.path(), Timing{.clock = &clock});
  if (!session) throw std::runtime_error(session.error().message);
  return std::move(*session);
}

}  // namespace

ConsoleFixture::ConsoleFixture(ConsoleScript script, devctrl::Json document)
    : session(connected(program, dir, clock)) {
  // The program's thread is already serving here, so document and hook are put in under the
  // client's mutex; the session connected against an empty document with no hook.
  std::lock_guard lock(client.mutex);
  client.document = std::move(document);
  client.hook = console_hook(std::move(script));
}

FakeClient::Hook console_hook(ConsoleScript script) {
  // A std::function can be copied and calls its lambda as const; the shared pointer lets the
  // copies append to one buffer.
  auto typed = std::make_shared<std::string>();
  return [script = std::move(script), typed](const devctrl::Json& request, devctrl::Json& document) -> std::optional<devctrl::Json> {
    devctrl::Json& console = document["console"];
    if (!console.contains("open")) console["open"] = false;
    if (!console.contains("lines")) console["lines"] = devctrl::Json::array();
    const auto enter = [&](const std::string& line) {
      print_line(document, "] " + line);
      if (const auto found = script.replies.find(line); found != script.replies.end()) {
        for (const std::string& printed : found->second) print_line(document, printed);
      }
      if (script.on_line) script.on_line(line, document);
    };
    const std::string cmd = request.value("cmd", "");
    const std::string name = request.value("name", "");
    const std::string action = request.value("action", "");
    if (cmd == "key" && name == "backquote") {
      console["open"] = !console["open"].get<bool>();
    } else if (cmd == "text" && console["open"] == true) {
      *typed += request.value("text", "");
    } else if (cmd == "key" && name == "enter" && console["open"] == true) {
      const std::string line = std::move(*typed);
      // A moved-from string has no guaranteed content, so this clear is what starts the next line
      // empty.
      typed->clear();
      enter(line);
    } else if (cmd == "exec" && request.contains("line")) {
      enter(request.value("line", ""));
    } else if (cmd == "key" && (action == "tap" || action == "down") && script.key_prints.contains(name)) {
      for (const std::string& printed : script.key_prints.at(name)) print_line(document, printed);
    }
    // None of the branches above replies, so next sees each request, after the console has changed
    // the document.
    if (script.next) return script.next(request, document);
    return std::nullopt;
  };
}

}  // namespace harness::control::testing
