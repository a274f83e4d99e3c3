// A controlled program for the control client's tests: a loopback listener on a port the system picks,
// whose one connection is answered by a script on a thread of its own. The script sees each request line
// as it arrived and answers it with reply bytes (a line feed is added), with silence, or by closing the
// connection; every line is kept for the test to read back.
//
//   FakeProgram program([](const std::string& line) { return FakeAnswer::reply(R"({"ok":true})"); });
//   auto session = control::connect(program.address(), dir.path());
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "devctrl/protocol.h"
#include "platform/descriptor.h"

namespace harness::control::testing {

struct FakeAnswer {
  enum class Kind { Reply, Silence, Close } kind = Kind::Reply;
  std::string bytes;  // Reply: written as they are, then one LF

  static FakeAnswer reply(std::string bytes) { return {Kind::Reply, std::move(bytes)}; }
  static FakeAnswer silence() { return {Kind::Silence, {}}; }
  static FakeAnswer close() { return {Kind::Close, {}}; }
};

using FakeScript = std::function<FakeAnswer(const std::string& line)>;

class FakeProgram {
 public:
  explicit FakeProgram(FakeScript script);
  ~FakeProgram();
  FakeProgram(const FakeProgram&) = delete;
  FakeProgram& operator=(const FakeProgram&) = delete;

  // "127.0.0.1:<port>".
  const std::string& address() const { return address_; }
  // The request lines received so far, without their LF.
  std::vector<std::string> lines() const;
  // The received lines parsed, in order.
  std::vector<devctrl::Json> requests() const;
  // Runs before the lines of each read of the connection are answered: the program's poll, which takes in
  // one frame every request line that has reached it.
  void on_read(std::function<void()> hook);

 private:
  void serve(std::stop_token stop);

  FakeScript script_;
  platform::Fd listener_;
  std::string address_;
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  std::function<void()> on_read_;
  std::jthread thread_;
};

// A script that answers every request with {"ok":true} and the members a handler gives for its request
// (a JSON object), or with the handler's whole reply when that carries "ok" or "error" itself.
FakeScript answer_with(std::function<devctrl::Json(const devctrl::Json& request)> handler);

// A controlled client reduced to its state document: "state" answers the named section (absent when the
// document lacks it) or, without "what", the whole document, "wait" judges its expectation against the
// document at once (a time-out when it does not hold), "cvar" answers the document's "cvars" member of that
// name as "value", anything else is ok.
// "server" answers from the document's "listen_server" member as the client's listen server would (its
// "state", "cvars", which a cvar request with a value writes, and "counters"; exec lines are kept under
// "lines"), with the listen server's refusals, and refused when there is none.
// The hook sees every request first and may change the document or answer in its place.
struct FakeClient {
  using Hook = std::function<std::optional<devctrl::Json>(const devctrl::Json& request, devctrl::Json& document)>;
  devctrl::Json document = devctrl::Json::object();
  Hook hook;
  std::mutex mutex;  // the script runs on the program's thread; a test changes the document under it
};
FakeScript client_script(FakeClient& client);

// The words of requests as the fake saw them: "cmd", the first of "name", "bind", "what" and "text" when
// there, and "action" when there ("key backquote tap", "wait", "state menu").
std::vector<std::string> request_words(const std::vector<devctrl::Json>& requests);

}  // namespace harness::control::testing
