// A console for the fake client: it opens and closes on the backquote key, takes typed text while open,
// and on enter prints the typed line's echo ("] line") and what the script answers that line; keys
// pressed by name and lines run through the "exec" request print what the script gives them too.
//
//   FakeClient client;
//   client.hook = console_hook({.replies = {{"r_savesun", {"USAGE: r_savesun <sunname>"}}}});
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "harness/control/session.h"
#include "harness/control/testing/fake_program.h"
#include "platform/clock.h"
#include "testkit/temp_dir.h"

namespace harness::control::testing {

struct ConsoleScript {
  // The lines printed after a typed or exec'd line (looked up by the whole line).
  std::map<std::string, std::vector<std::string>> replies = {};
  // The lines printed when a key is tapped or pressed down by name ("pause", "f6").
  std::map<std::string, std::vector<std::string>> key_prints = {};
  // Runs for each entered line after its prints: the place for a test to change the document.
  std::function<void(const std::string& line, devctrl::Json& document)> on_line = {};
  // Runs for every request the console does not answer itself; its answer, when it gives one, is the reply.
  FakeClient::Hook next = {};
};

FakeClient::Hook console_hook(ConsoleScript script);

// A session with a fake client whose console follows the script, on a clock that moves a second at every
// look, so that every wait of the driver runs out without sleeping.
struct ConsoleFixture {
  explicit ConsoleFixture(ConsoleScript script, devctrl::Json document = devctrl::Json::object());
  platform::SteppingClock clock{std::chrono::seconds(1)};
  FakeClient client;
  FakeProgram program{client_script(client)};
  testkit::TempDir dir;
  ControlSession session;
};

// "ok", or the failure's text: what a table of cases compares.
std::string error_of(const util::Result<void>& result);

// Appends a line to the document's console.
void print_line(devctrl::Json& document, std::string line);

}  // namespace harness::control::testing
