// The driver's end of a program's control channel: one loopback TCP connection over which a stage sends
// one JSON request per line and reads one JSON reply per line back, one request outstanding at a time (or the
// few that exchange_together writes in one go).
// A session either starts `orvik` itself with the options that open its channel (control::launch_client)
// or connects to a program that already listens (control::connect, for orvik-server). It numbers the
// requests, judges the replies, keeps the check steps a stage records and writes them to the stage's
// control-run.json, and ends a client it started with a quit request.
//
//   auto session = control::launch_client(client, install, stage_dir / "control", {"--listen"});
//   if (!session) return fail(session.error().message);
//   auto pong = control::request(*session, control::Json{{"cmd", "ping"}});
//   const control::ExitOutcome exit = control::quit(std::move(*session), std::chrono::seconds(30));
//
// A session belongs to the thread that uses it. Every operation that fails answers a text; none ends the
// driver. A session dropped without control::quit closes its stream and kills the client it launched (and
// what that started), so that no client outlives the stage that made it. The request words built on top
// of this are in waits.h, input.h and look.h.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "devctrl/protocol.h"
#include "platform/clock.h"
#include "platform/descriptor.h"
#include "platform/process.h"
#include "util/error.h"

namespace harness::control {

// How a program ended as the driver words it: "exit code: {code}", or for a word with its top bit set (a
// crash's exception code) the code in lower-case hexadecimal with "0x". The one exit-code wording every
// stage text and record uses.
std::string exit_status_text(const platform::ExitStatus& status);

using Json = devctrl::Json;
// A request as the driver writes it ("cmd", the command's members; "id" is added by the exchange) and a reply
// as it reads it: plain JSON values, objects with their members in byte order of their names.
using ControlRequest = Json;
using ControlReply = Json;

inline constexpr std::size_t kReadBufferBytes = 8192;
inline constexpr std::string_view kAddressFile = "control.addr";
inline constexpr std::string_view kClientLog = "client.log";
inline constexpr std::string_view kRunFile = "control-run.json";
// The process group of a launched client, its number and a line feed, while the session has the client:
// every process the driver starts leads a group of its own, so the kill of a hung stage child's group does
// not reach the client that child launched, and the watchdog kills this group after the child's.
inline constexpr std::string_view kClientGroupFile = "client.group";

// The waits of a session. Tests shorten them and hand in a clock they move; the defaults are the channel's.
struct Timing {
  const platform::Clock* clock = &platform::system_clock();
  std::chrono::nanoseconds read_timeout = std::chrono::seconds(240);  // one reply, however long
  std::chrono::nanoseconds address_wait = std::chrono::seconds(90);   // a launched client's address file
  std::chrono::nanoseconds address_poll = std::chrono::milliseconds(250);
  std::chrono::nanoseconds exit_poll = std::chrono::milliseconds(100);
};

// How much longer than its window a wait reads for its reply: the client answers a wait that ran out on the
// frame after, and a frame may be slow.
inline constexpr std::chrono::seconds kWaitReadMargin{10};

// Reply lines of a stream, read through a buffer of kReadBufferBytes; a line longer than that is read in
// several fills and has no limit here. What is read past a line stays for the next.
class LineReader {
 public:
  // One line with its LF, read before platform::system_clock() reaches `deadline` (a socket waits in real
  // time, whatever clock a session's own waits run on): the system's text for a time-out or a read error; at
  // the end of the stream "the channel closed" (the stream is closed then, so that every later read fails the
  // same way), or the bytes before the end when there were some.
  util::Result<std::string> read_line(platform::Fd& stream, std::chrono::nanoseconds deadline);

 private:
  std::string buffered_;
};

// How a controlled client ended: whether it exited by itself within the limit, and then its exit code (for
// a signal, the exception word a crash of that kind carries).
struct ExitOutcome {
  bool exited = false;
  std::int32_t code = 0;
  bool operator==(const ExitOutcome&) const = default;
};

// A file that is removed when the object goes: the record of a client's group, gone with the client.
class GroupRecord {
 public:
  GroupRecord() = default;
  explicit GroupRecord(std::filesystem::path path) : path_(std::move(path)) {}
  GroupRecord(GroupRecord&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  GroupRecord& operator=(GroupRecord&&) = delete;
  ~GroupRecord();

 private:
  std::filesystem::path path_;
};

// A request and how long its reply may take to come once the reply before it was read.
struct TimedRequest {
  Json request;
  std::chrono::nanoseconds read_for;
};

class ControlSession {
 public:
  ControlSession(std::optional<platform::ChildProcess> process, std::string address, std::filesystem::path folder,
                 platform::Fd stream, Timing timing, GroupRecord group = {});
  ControlSession(ControlSession&&) noexcept = default;
  ControlSession& operator=(ControlSession&&) = delete;
  // control::connect under the name the stages of the server use.
  static util::Result<ControlSession> connect(std::string_view address, const std::filesystem::path& folder,
                                              const Timing& timing = {});

  // The address connected to, "127.0.0.1:<port>" for a launched client.
  const std::string& address() const { return address_; }
  // Where client.log, control.addr, config/, captures and control-run.json go.
  const std::filesystem::path& folder() const { return folder_; }
  const Timing& timing() const { return timing_; }
  std::uint64_t last_id() const { return last_id_; }
  bool has_process() const { return process_.has_value(); }
  // Seconds since the connection was made, on the session's clock.
  double seconds_since_start() const;

  // The recorded check steps, in the order they ended.
  const std::vector<Json>& steps() const { return steps_; }
  void add_step(Json step) { steps_.push_back(std::move(step)); }

 private:
  friend util::Result<Json> exchange(ControlSession& session, Json request, std::chrono::nanoseconds read_for);
  friend util::Result<std::vector<Json>> exchange_together(ControlSession& session, std::vector<TimedRequest> requests);
  friend ExitOutcome wait_exit(ControlSession&& session, std::chrono::nanoseconds limit);

  // Goes after the process, which is killed and reaped first.
  GroupRecord group_;
  std::optional<platform::ChildProcess> process_;
  std::string address_;
  std::filesystem::path folder_;
  platform::Fd stream_;
  LineReader reader_;
  Timing timing_;
  std::vector<Json> steps_;
  std::chrono::nanoseconds start_{};
  std::uint64_t last_id_ = 0;
};

// The client's config folder of a run folder: where control::launch_client points "--config-dir", and so
// where the client's own exec finds a script named without a folder.
inline std::filesystem::path config_folder(const std::filesystem::path& folder) { return folder / "config"; }

// Starts the client with the options that open its control channel (its output in `folder`/client.log),
// waits for its address file and connects. `extra_args` go between "--no-sound" and "--control".
util::Result<ControlSession> launch_client(const std::filesystem::path& client, const std::filesystem::path& install,
                                           const std::filesystem::path& folder, const std::vector<std::string>& extra_args,
                                           const Timing& timing = {});

// Kills the group of every client whose record is still in the stage folder (or below it) and whose leader,
// where it still runs, names the record's folder on its command line (so that a number the system has given
// again is left alone); the records go. For the watchdog, once a stage child has ended or been killed.
void end_recorded_clients(const std::filesystem::path& stage_folder);

// Connects to a program that listens at `address` ("host:port"); the session has no process.
util::Result<ControlSession> connect(std::string_view address, const std::filesystem::path& folder,
                                     const Timing& timing = {});

// One request and its reply, unjudged: "id" becomes the session's next number, the request goes out as one
// compact line, and reply lines are read within the session's read time-out (or `read_for`) until one
// answers it. A reply whose "id" is another request's is a late answer to an earlier one that ran out of
// time, and is dropped; a reply without an id, or not an object, is this request's (requests go one at a
// time, and a program that cannot read a request cannot tell its id).
util::Result<Json> exchange(ControlSession& session, Json request);
util::Result<Json> exchange(ControlSession& session, Json request, std::chrono::nanoseconds read_for);

// Several requests written in one go and their replies read in order, unjudged. The program takes every
// request line that has reached it when it polls, once a frame, and answers them in that poll until one must
// wait for frames, the ones behind it in the poll that ends the wait: requests that belong to one moment of
// the program's own clock (an act, the pause that follows it and the read that ends the pause) are answered in
// the frames of that clock, not one frame for each turn of the channel. The first failed write or read ends it.
util::Result<std::vector<Json>> exchange_together(ControlSession& session, std::vector<TimedRequest> requests);

// The exchange, judged: the whole reply when its "ok" is true, else its "error" text or "the request failed".
util::Result<Json> request(ControlSession& session, Json request);
// A reply judged as `request` judges it.
util::Result<Json> judged(Json reply);

// A reply line as read (with its line feed) parsed as JSON: "stream did not contain valid UTF-8" or
// "{parse error}: {line}" when it is no JSON.
util::Result<Json> parse_reply_line(std::string_view line);

// The port of an address file's text: between the first and the next colon of its first line; nothing
// while the file is empty, has no colon there, or its first line has no LF yet (the program writes the
// file in place, so a poll may read the port's first digits only).
std::optional<std::string> address_file_port(std::string_view text);

// Sends "quit" (whatever comes of it) and waits for the exit.
ExitOutcome quit(ControlSession&& session, std::chrono::nanoseconds limit);
// Waits up to `limit` for a launched client to end, killing it past the limit; (false, 0) without a process.
// The session is taken apart either way.
ExitOutcome wait_exit(ControlSession&& session, std::chrono::nanoseconds limit);

// {"steps": the recorded steps, and one member per section with what the state request answered for it},
// written with two-space indentation to `file_name` in the session's folder; the object, or the first failing
// state request's text, or "{path}: {error}".
util::Result<Json> write_run(ControlSession& session, std::string_view file_name,
                             const std::vector<std::string>& sections);

// A check step's record: {"note", "ok", "secs", "step"}; "secs" null when it is not finite.
Json make_step(std::string_view name, bool ok, std::string_view note, double secs);

// Runs one check step, records its ControlStep when it ends, and answers its result; a failure reads
// "{step}: {note}".
template <class Body>
auto check_step(ControlSession& session, std::string_view name, Body&& body) -> decltype(body()) {
  const double began = session.seconds_since_start();
  auto outcome = body();
  const double secs = session.seconds_since_start() - began;
  if (outcome) {
    session.add_step(make_step(name, true, "", secs));
    return outcome;
  }
  session.add_step(make_step(name, false, outcome.error().message, secs));
  return util::fail(std::string(name) + ": " + outcome.error().message);
}

// Runs the actions of a step body one after another and answers the first failure, or success when all
// held: the shape of most bodies, which stop at their first failing request.
template <class... Actions>
util::Result<void> in_order(Actions&&... actions) {
  util::Result<void> result;
  (void)((result = actions(), result.has_value()) && ...);
  return result;
}

}  // namespace harness::control
