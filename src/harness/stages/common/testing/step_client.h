// A fake controlled client for the tests of the catalogue's step bodies: a state document whose console
// opens on its key and runs the typed line on enter, whose menu items are clicked by the pointer's place,
// whose waits let a manual clock run on by their window when the state does not hold, and whose listen
// server is a function of the test's. Each reaction is a test's hook; every request is kept in order.
//
//   StepClient c;
//   c.on_console = [&](std::string_view line, Json& doc) { if (line == "map mp_ruins") doc["menu"] = ...; };
//   auto spawned = client_load::spawn(c.session, c.clock.now(), "mp_ruins");
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "harness/control/session.h"
#include "harness/control/testing/fake_program.h"
#include "platform/clock.h"
#include "testkit/temp_dir.h"

namespace harness::stage_testing {

using control::Json;

struct StepClient {
  using OnConsole = std::function<void(std::string_view line, Json& document)>;
  using OnClick = std::function<void(std::string_view item, Json& document)>;
  // The reply to a "server" request (a reply object with "ok" or "error"), given the request.
  using OnServer = std::function<Json(const Json& request, Json& document)>;
  // Any other request first; an answer replaces the fake's own.
  using OnRequest = std::function<std::optional<Json>(const Json& request, Json& document)>;

  StepClient();
  // The session's folder (where captures are copied and run records written) is `folder`, made when missing.
  explicit StepClient(const std::filesystem::path& folder);
  StepClient(const StepClient&) = delete;
  StepClient& operator=(const StepClient&) = delete;

  OnConsole on_console;
  OnClick on_click;
  OnServer on_server;
  OnRequest on_request;
  std::vector<std::string> typed;  // console lines run, in order
  std::vector<std::string> binds;  // "{bind} {action}" of key requests by bind
  std::vector<std::string> clicks;  // item names clicked

  int captures = 0;  // capture requests answered, each with a file of 2 KiB in the session's folder

  platform::ManualClock clock;
  control::testing::FakeClient client;
  control::testing::FakeProgram program;
  testkit::TempDir dir;
  control::ControlSession session;

  // A listen server that answers the probe line "expect {counter} 1000000000" from `count` (refusing it with
  // the count while it is short) and refuses every other line with its usage text.
  void server_counter(std::string counter, const std::uint64_t& count);
  // The document under the fake's lock.
  void edit(const std::function<void(Json& document)>& change);
  // The recorded steps' names and notes as "{step}: ok" or "{step}: {note}".
  std::vector<std::string> step_lines() const;
};

// A check's failure text, or nothing when it passed: for tables that list the passing cases as nothing.
inline std::optional<std::string> failure_of(util::Result<void> (*check)(const Json&), const Json& value) {
  const auto judged = check(value);
  if (judged) return std::nullopt;
  return judged.error().message;
}

// A menu item of `menu` at the given rectangle, visible and live.
Json menu_item(std::string_view menu, std::string_view name, std::string_view text, double x, double y);

}  // namespace harness::stage_testing
