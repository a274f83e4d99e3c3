/*
 * Serves a line-based JSON protocol on a loopback socket from one background thread. The thread
 * cuts received bytes into lines, records each one and passes it to the script, whose answer
 * decides whether to write, stay silent or hang up. The script for a fake client parses the line,
 * lets the hook go first, then answers from the client's document. Two locks are involved: the
 * program's mutex guards the recorded lines and the read hook, the client's mutex guards its
 * document and hook.
 */
#include "harness/control/testing/fake_program.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <latch>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "devctrl/expectation.h"

namespace harness::control::testing {
namespace {

// Waits a short while for the descriptor to become readable, so that the thread sees its stop request.
bool readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  // A hangup or error also counts as ready, and the following recv reports it. A time-out after 20
  // ms or a failed poll gives false, and the callers loop round to check for a stop.
  return ::poll(&p, 1, 20) > 0;
}

}  // namespace

FakeProgram::FakeProgram(FakeScript script) : script_(std::move(script)) {
  listener_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in addr{};
  // The port stays zero from the initialiser, which makes bind pick a free one.
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof addr;
  // The steps run in order and stop at the first failure; getsockname then overwrites addr with
  // the port that was picked.
  const bool listening = listener_ && ::bind(listener_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                         ::listen(listener_.get(), 4) == 0 &&
                         ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&addr), &size) == 0;
  EXPECT_TRUE(listening) << "the fake program could not listen";
  address_ = fmt::format("127.0.0.1:{}", ntohs(addr.sin_port));
  // Stage tests fork right after making the fake, and the sanitizers' allocator of that toolchain takes no
  // part in fork: a thread still starting up may hold one of its locks then, and the child, whose first
  // allocation waits for it, would hang. Once serving, the thread only waits in poll until a connection.
  std::latch serving(1);
  // The latch is a local captured by reference, which holds because the constructor waits for the
  // count and the thread does not use it afterwards. The other members are already set when serve
  // starts reading them.
  thread_ = std::jthread([this, &serving](std::stop_token stop) {
    serving.count_down();
    serve(stop);
  });
  serving.wait();
}

FakeProgram::~FakeProgram() {
  // The stop must be requested before the join, or serve would loop on. A script or read hook
  // still running delays the join until it returns.
  thread_.request_stop();
  thread_.join();
}

std::vector<std::string> FakeProgram::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

std::vector<devctrl::Json> FakeProgram::requests() const {
  std::vector<devctrl::Json> parsed;
  // Parsing without exceptions turns a malformed line into a discarded value, so the results keep
  // the same indexes as lines().
  for (const std::string& line : lines()) parsed.push_back(devctrl::Json::parse(line, nullptr, false));
  return parsed;
}

void FakeProgram::on_read(std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  on_read_ = std::move(hook);
}

void FakeProgram::serve(std::stop_token stop) {
  while (!stop.stop_requested()) {
    if (!readable(listener_.get())) continue;
    // Connections are served one at a time: the descriptor lives for this pass of the loop, and a
    // second client waits in the listen backlog until the first is done.
    platform::Fd connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!connection) continue;
    std::string pending;
    bool open = true;
    while (open && !stop.stop_requested()) {
      if (!readable(connection.get())) continue;
      char chunk[4096];
      const ssize_t got = ::recv(connection.get(), chunk, sizeof chunk, 0);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      pending.append(chunk, static_cast<std::size_t>(got));
      std::function<void()> hook;
      {
        std::lock_guard lock(mutex_);
        // The hook is copied out so that it runs without the mutex and may itself call lines() or
        // on_read().
        hook = on_read_;
      }
      // Runs once per read that leaves a complete line, not once per line, and before those lines
      // are recorded.
      if (hook && pending.find('\n') != std::string::npos) hook();
      // If "a\nb\nc" is pending, "a" and "b" are handled and "c" waits for its line feed. After a
      // Close answer, the lines still pending are neither recorded nor answered.
      for (auto lf = pending.find('\n'); open && lf != std::string::npos; lf = pending.find('\n')) {
        const std::string line = pending.substr(0, lf);
        pending.erase(0, lf + 1);
        {
          std::lock_guard lock(mutex_);
          // Recording comes before the script runs, so a test that has received a reply finds its
          // request in lines().
          lines_.push_back(line);
        }
        const FakeAnswer answer = script_(line);
        if (answer.kind == FakeAnswer::Kind::Close) {
          open = false;
        } else if (answer.kind == FakeAnswer::Kind::Reply) {
          (void)platform::write_all(connection.get(), answer.bytes + "\n", platform::Sink::Socket);
        }
      }
    }
  }
}

FakeScript answer_with(std::function<devctrl::Json(const devctrl::Json& request)> handler) {
  return [handler = std::move(handler)](const std::string& line) {
    const devctrl::Json request = devctrl::Json::parse(line, nullptr, false);
    devctrl::Json reply = handler(request);
    // A handler returning 5 is sent as {"value":5} with "ok" true and the id added. A reply that
    // already has "ok", "error" or "timeout" gets no "ok" from here.
    if (!reply.is_object()) reply = devctrl::Json{{"value", reply}};
    if (!reply.contains("ok") && !reply.contains("error") && !reply.contains("timeout")) reply["ok"] = true;
    // The request's id is echoed, overwriting one set by the handler; it is null when the request
    // has none or is not an object.
    reply["id"] = request.is_object() && request.contains("id") ? request["id"] : devctrl::Json(nullptr);
    return FakeAnswer::reply(reply.dump());
  };
}

namespace {

// The "server" request against the document's "listen_server" member, answered as the listen server's
// operations answer: "state" its "state" member of that name (an object's members, any other value under
// "value"), "cvar" its "cvars" member (written first when the request carries a value) with the name,
// and "exec" keeps the line under "lines", judges "expect {counter} {minimum}" against its "counters" and
// answers the line; any other op is no such request.
devctrl::Json listen_server_answer(const devctrl::Json& request, devctrl::Json& document) {
  using devctrl::Json;
  const auto refused = [](std::string text) { return Json{{"error", std::move(text)}, {"ok", false}}; };
  if (!document.contains("listen_server")) return refused("this client runs no listen server");
  Json& server = document["listen_server"];
  const std::string op = request.value("op", "");
  if (op == "state") {
    const Json states = server.value("state", Json::object());
    const std::string what = request.value("what", "");
    const Json result = states.contains(what) ? states[what] : Json(nullptr);
    return result.is_object() ? result : Json{{"value", result}};
  }
  if (op == "cvar") {
    if (!request.contains("name") || !request["name"].is_string()) return refused("cvar needs a name");
    const std::string name = request["name"].get<std::string>();
    // Only a string value is written, and the reply below reads the variable back, so a write
    // answers with the new value.
    if (request.contains("value") && request["value"].is_string()) server["cvars"][name] = request["value"];
    const Json cvars = server.value("cvars", Json::object());
    return Json{{"name", name}, {"value", cvars.contains(name) ? cvars[name] : Json(nullptr)}};
  }
  if (op != "exec") return refused(fmt::format("no such server request: {}", op));
  if (!request.contains("line") || !request["line"].is_string()) return refused("exec needs the line");
  const std::string line = request["line"].get<std::string>();
  // The line is kept before it is judged, so a refused expectation appears under "lines" too.
  server["lines"].push_back(line);
  char counter[64] = {};
  unsigned long long minimum = 0;
  // The width 63 leaves room for the terminator in the buffer. With an unsigned 2 stored for
  // kills, "expect kills 3" is refused as "expect kills 3: only 2"; a line not of this form is
  // simply echoed.
  if (std::sscanf(line.c_str(), "expect %63s %llu", counter, &minimum) == 2) {
    const Json counters = server.value("counters", Json::object());
    const Json value = counters.contains(counter) ? counters[counter] : Json(0);
    if (!value.is_number_unsigned() || value.get<unsigned long long>() < minimum) {
      return refused(fmt::format("{}: only {}", line, value.dump()));
    }
  }
  return Json{{"line", line}};
}

}  // namespace

FakeScript client_script(FakeClient& client) {
  return answer_with([&client](const devctrl::Json& request) -> devctrl::Json {
    // The lock is held through the hook and the whole answer, so a hook must not take client.mutex
    // itself. The client is captured by reference and has to outlive the program.
    std::lock_guard lock(client.mutex);
    if (client.hook) {
      if (auto answered = client.hook(request, client.document)) return std::move(*answered);
    }
    const std::string cmd = request.value("cmd", "");
    if (cmd == "state" && !request.contains("what")) return client.document;
    if (cmd == "state") {
      const std::string what = request.value("what", "");
      if (!client.document.contains(what)) return devctrl::Json::object();
      return devctrl::Json{{what, client.document[what]}};
    }
    if (cmd == "wait") {
      // Judged once, without waiting: the document cannot change while the lock is held, so a
      // change made later by the test does not satisfy this request.
      const auto mismatches = devctrl::protocol::check_expectation(client.document, request.value("state", devctrl::Json()));
      if (!mismatches) return devctrl::Json::object();
      return devctrl::Json{{"error", "timed out: " + devctrl::protocol::joined_mismatches(*mismatches)},
                           {"ok", false},
                           {"timeout", true}};
    }
    if (cmd == "cvar") {
      const devctrl::Json cvars = client.document.value("cvars", devctrl::Json::object());
      const std::string name = request.value("name", "");
      return devctrl::Json{{"name", name}, {"value", cvars.contains(name) ? cvars[name] : devctrl::Json(nullptr)}};
    }
    if (cmd == "server") return listen_server_answer(request, client.document);
    return devctrl::Json::object();
  });
}

std::vector<std::string> request_words(const std::vector<devctrl::Json>& requests) {
  std::vector<std::string> words;
  for (const devctrl::Json& request : requests) {
    std::string word = request.value("cmd", "");
    for (const char* member : {"name", "bind", "what", "text"}) {
      // The order of the list decides and the first string member wins: a request with both "name"
      // and "text" shows only the name. A member that is not a string is passed over for the next.
      if (request.contains(member) && request[member].is_string()) {
        word += " " + request[member].get<std::string>();
        break;
      }
    }
    if (request.contains("action") && request["action"].is_string()) word += " " + request["action"].get<std::string>();
    words.push_back(std::move(word));
  }
  return words;
}

}  // namespace harness::control::testing
