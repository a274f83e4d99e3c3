/*
 * Starts a client process or joins a running one, and talks to it over TCP in lines of JSON.
 * launch_client and connect both end in a ControlSession, which holds the stream, the reader's
 * leftover bytes and the last request number. Requests go through exchange_together, which numbers
 * and writes them before read_reply matches each answer by that number. quit and wait_exit consume
 * the session and end its process, if it has one. A launched client's process group is also
 * recorded in a file, so that end_recorded_clients can kill it when the session did not.
 */
#include "harness/control/session.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "harness/control/waits.h"
#include "harness/report/json_writer.h"
#include "logging/log.h"
#include "platform/whole_file.h"
#include "util/check.h"
#include "util/utf8.h"

namespace harness::control {
namespace {

using namespace std::chrono_literals;

// An address file is one short line; anything larger is not the client's.
constexpr std::size_t kAddressFileMaxBytes = 4096;
// The session runs in a stage child; its events go with the child's.
constexpr std::string_view kTarget = "harness::child";
// The records of a stage's clients are ended by the watchdog, in the parent.
constexpr std::string_view kWatchdogTarget = "harness::watchdog";
// How much of a dropped reply the log keeps.
constexpr std::size_t kLoggedReplyBytes = 200;

std::string system_text(int code) { return std::system_category().message(code); }

// "host:port" split at its last colon.
std::optional<std::pair<std::string, std::string>> split_address(std::string_view address) {
  // Searching from the end keeps the colons of an IPv6 host in the host: "::1:80" gives "::1" and
  // "80". An empty host or port is refused.
  const auto colon = address.rfind(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == address.size()) return std::nullopt;
  return std::pair{std::string(address.substr(0, colon)), std::string(address.substr(colon + 1))};
}

// A connected TCP stream to the address, or the system's text for why not.
std::expected<platform::Fd, std::string> connect_stream(std::string_view address) {
  const auto parts = split_address(address);
  if (!parts) return std::unexpected(std::string("invalid socket address"));
  addrinfo hints{};
  // Either address family will do, since the loop below tries each address the name resolves to
  // until one connects.
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (const int resolved = ::getaddrinfo(parts->first.c_str(), parts->second.c_str(), &hints, &found); resolved != 0) {
    return std::unexpected(std::string(::gai_strerror(resolved)));
  }
  // Each failed address overwrites this, so the caller is told why the last one tried failed.
  std::string last_error = "no address to connect to";
  for (const addrinfo* at = found; at != nullptr; at = at->ai_next) {
    platform::Fd fd(::socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC, at->ai_protocol));
    if (!fd) {
      last_error = system_text(errno);
      continue;
    }
    int connected = 0;
    do {
      connected = ::connect(fd.get(), at->ai_addr, at->ai_addrlen);
    } while (connected != 0 && errno == EINTR);
    if (connected == 0) {
      ::freeaddrinfo(found);
      return fd;
    }
    last_error = system_text(errno);
  }
  ::freeaddrinfo(found);
  return std::unexpected(last_error);
}

// Kills a launched client that will not be used and reaps it.
void kill_and_reap(platform::ChildProcess& child) {
  (void)child.kill_group();
  (void)child.wait_exit();
}

}  // namespace

// A word with its top bit set is shown in hex, as such codes are usually written: 0xc0000005 stays
// readable, while 3 prints as "exit code: 3".
std::string exit_status_text(const platform::ExitStatus& status) {
  const std::uint32_t word = status.code_word();
  if (static_cast<std::int32_t>(word) < 0) return fmt::format("exit code: {:#x}", word);
  return fmt::format("exit code: {}", word);
}

// Removing the file tells end_recorded_clients that nothing is left to kill. An empty path stands
// for no record, and the error code keeps a failed removal from throwing out of the destructor.
GroupRecord::~GroupRecord() {
  if (path_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
}

ControlSession::ControlSession(std::optional<platform::ChildProcess> process, std::string address,
                               std::filesystem::path folder, platform::Fd stream, Timing timing, GroupRecord group)
    : group_(std::move(group)),
      process_(std::move(process)),
      address_(std::move(address)),
      folder_(std::move(folder)),
      stream_(std::move(stream)),
      timing_(timing),
      start_(timing.clock->now()) {}

util::Result<ControlSession> ControlSession::connect(std::string_view address, const std::filesystem::path& folder,
                                                    const Timing& timing) {
  // The qualifier is needed: inside the class a plain connect would find this member instead of
  // the free function.
  return control::connect(address, folder, timing);
}

double ControlSession::seconds_since_start() const {
  return std::chrono::duration<double>(timing_.clock->now() - start_).count();
}

// Returns one line with its line feed, or the unfinished text if the other end closes first. The
// deadline is a reading of platform::system_clock, not of the session's own clock, and covers the
// whole line however many reads it takes.
util::Result<std::string> LineReader::read_line(platform::Fd& stream, std::chrono::nanoseconds deadline) {
  const platform::Clock& clock = platform::system_clock();
  if (!stream) return util::fail("the channel closed");
  std::string line;
  for (;;) {
    // One read may bring several lines. After "a\nb\n" arrives, this call returns "a\n" and the
    // next returns "b\n" from the buffer without touching the socket.
    if (const auto lf = buffered_.find('\n'); lf != std::string::npos) {
      line.append(buffered_, 0, lf + 1);
      buffered_.erase(0, lf + 1);
      return line;
    }
    line += buffered_;
    buffered_.clear();
    pollfd readable{.fd = stream.get(), .events = POLLIN, .revents = 0};
    int ready = 0;
    do {
      // The time left is worked out again after each interrupted poll, so signals cannot stretch
      // the wait. It is held at zero or more because a negative timeout makes poll wait for ever,
      // and rounded up so that a last 0.4 ms does not become a timeout of 0. A deadline already
      // past still picks up bytes that are waiting.
      const auto left = std::max(deadline - clock.now(), std::chrono::nanoseconds::zero());
      const auto timeout_ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
      ready = ::poll(&readable, 1, static_cast<int>(std::min<long long>(timeout_ms, 0x7fffffff)));
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) return util::fail(system_text(errno));
    if (ready == 0) return util::fail(system_text(ETIMEDOUT));
    char chunk[kReadBufferBytes];
    ssize_t got = 0;
    do {
      got = ::read(stream.get(), chunk, sizeof chunk);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return util::fail(system_text(errno));
    if (got == 0) {
      // The other end is gone for good: every later exchange fails the same way, without writing.
      stream.reset();
      // What came before the close without a line feed is still the last reply's text.
      if (line.empty()) return util::fail("the channel closed");
      return line;
    }
    buffered_.append(chunk, static_cast<std::size_t>(got));
  }
}

util::Result<Json> parse_reply_line(std::string_view line) {
  // Checked before parsing because a parse failure quotes the line in its error text, which must
  // itself be valid UTF-8.
  if (!util::is_valid_utf8(line)) return util::fail("stream did not contain valid UTF-8");
  auto parsed = devctrl::protocol::parse_value(line);
  if (!parsed) return util::fail(fmt::format("{}: {}", parsed.error(), line));
  return std::move(*parsed);
}

std::optional<std::string> address_file_port(std::string_view text) {
  const auto lf = text.find('\n');
  // Without a line feed the file may still be half written, and a port cut short would look like a
  // valid one. The launcher takes no value as a reason to look again.
  if (lf == std::string_view::npos) return std::nullopt;
  const std::string_view first_line = text.substr(0, lf);
  const auto colon = first_line.find(':');
  if (first_line.empty() || colon == std::string_view::npos) return std::nullopt;
  std::string_view port = first_line.substr(colon + 1);
  port = port.substr(0, port.find(':'));
  if (!port.empty() && port.back() == '\r') port.remove_suffix(1);
  return std::string(port);
}

util::Result<ControlSession> launch_client(const std::filesystem::path& client, const std::filesystem::path& install,
                                           const std::filesystem::path& folder, const std::vector<std::string>& extra_args,
                                           const Timing& timing) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return util::fail(fmt::format("{}: {}", folder.string(), error.message()));
  const std::filesystem::path address_file = folder / kAddressFile;
  // An address file left by an earlier run would otherwise be read at once, and its old port taken
  // for this client's.
  std::filesystem::remove(address_file, error);
  const std::filesystem::path log_path = folder / kClientLog;
  platform::Fd log(::open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!log) return util::fail(fmt::format("{}: {}", log_path.string(), system_text(errno)));
  // A duplicate shares the file offset of the first descriptor, so the client's output and error
  // text follow each other in the log. Two separate opens would write over one another.
  platform::Fd log_again(::fcntl(log.get(), F_DUPFD_CLOEXEC, 0));
  if (!log_again) return util::fail(fmt::format("{}: {}", log_path.string(), system_text(errno)));

  std::vector<std::string> args = {"--install", install.string(), "--size", "1280x720", "--no-sound"};
  args.insert(args.end(), extra_args.begin(), extra_args.end());
  const std::vector<std::string> tail = {"--control", "0", "--control-file", address_file.string(), "--config-dir",
                                         config_folder(folder).string(), "--harness-profile", "--out", folder.string()};
  args.insert(args.end(), tail.begin(), tail.end());
  auto child = platform::ChildProcess::start({.program = client,
                                              .args = std::move(args),
                                              .folder = {},
                                              .env = {},
                                              .in = platform::ChildInput::Null,
                                              .pipe_output = false,
                                              .out_fd = log_again.get(),
                                              .err_fd = log.get()});
  if (!child) return util::fail(fmt::format("{}: {}", client.string(), child.error().message()));
  const std::filesystem::path group_file = folder / kClientGroupFile;
  // Written before the wait for the address, so that the client can be found and killed even if
  // this process dies during it. The number is read back as a process group, and the line feed
  // marks it as complete. A client that cannot be recorded is ended at once.
  if (auto recorded = platform::replace_file(group_file, fmt::format("{}\n", child->pid())); !recorded) {
    kill_and_reap(*child);
    return util::fail(recorded.error());
  }
  // From here on a return removes the record, unless the session at the end takes it over. The
  // failure paths kill the client first, so the record outlasts the process it names.
  GroupRecord group(group_file);

  const platform::Clock& clock = *timing.clock;
  const auto deadline = clock.now() + timing.address_wait;
  std::string address;
  for (;;) {
    // A failed read only means the file is not there yet, so it is no error. The file is looked at
    // before the exit and the deadline, which gives even a zero wait one try.
    if (auto text = platform::read_whole_file(address_file, kAddressFileMaxBytes)) {
      const std::string content(text->begin(), text->end());
      if (auto port = address_file_port(content)) {
        // Only the port comes from the file; the host is fixed to the loopback address.
        address = "127.0.0.1:" + *port;
        break;
      }
    }
    // A poll that fails is not taken for an exit: the loop goes on until the address appears or
    // the deadline ends it.
    if (auto exited = child->poll_exit(); exited && *exited) {
      return util::fail(fmt::format("the client exited {} before opening its control channel (see {}/{})",
                                    exit_status_text(**exited), folder.string(), kClientLog));
    }
    if (clock.now() >= deadline) {
      kill_and_reap(*child);
      return util::fail("the client did not open its control channel");
    }
    std::this_thread::sleep_for(timing.address_poll);
  }

  auto stream = connect_stream(address);
  if (!stream) {
    kill_and_reap(*child);
    return util::fail(fmt::format("the channel at {} did not answer: {}", address, stream.error()));
  }
  return ControlSession(std::move(*child), std::move(address), folder, std::move(*stream), timing, std::move(group));
}

// Finds the group records still lying under a stage's folder and kills the clients they name. A
// session that ended normally has removed its own, so what is found here was left behind.
void end_recorded_clients(const std::filesystem::path& stage_folder) {
  std::error_code error;
  // The records are gathered first, so that no file is removed from a folder while it is being
  // walked. An error ends the walk but keeps those already found.
  std::vector<std::filesystem::path> records;
  for (auto it = std::filesystem::recursive_directory_iterator(stage_folder, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (it->path().filename() == kClientGroupFile) records.push_back(it->path());
  }
  for (const std::filesystem::path& record : records) {
    const auto bytes = platform::read_whole_file(record, kAddressFileMaxBytes);
    std::error_code ignored;
    // Removed whatever comes next, so a record is acted on once, even when it is unreadable or its
    // group cannot be killed.
    std::filesystem::remove(record, ignored);
    if (!bytes) continue;
    const std::string text(bytes->begin(), bytes->end());
    pid_t group = 0;
    const auto [end, parsed] = std::from_chars(text.data(), text.data() + text.size(), group);
    // Only a positive number followed by a line feed counts: "4321\n" passes, "4321" may have lost
    // digits and name another group. The end is tested before it is dereferenced.
    if (parsed != std::errc() || group <= 0 || end == text.data() + text.size() || *end != '\n') {
      logging::warn(kWatchdogTarget, "unreadable client group record", {{"path", record}});
      continue;
    }
    const std::string folder = record.parent_path().string();
    // The system may have given the number to another process since. launch_client passes the
    // folder in several arguments, so a command line that does not mention it belongs to something
    // else and is spared. If no command line can be had, the group is killed all the same.
    if (const auto words = platform::command_line(group);
        words && std::ranges::none_of(*words, [&](const std::string& word) { return word.contains(folder); })) {
      continue;
    }
    if (auto killed = platform::kill_group(group); !killed) {
      logging::warn(kWatchdogTarget, "cannot kill a stage's client",
                    {{"group", group}, {"error", killed.error().message()}});
    } else {
      logging::info(kWatchdogTarget, "killed a client the stage left", {{"group", group}, {"path", record}});
    }
  }
}

util::Result<ControlSession> connect(std::string_view address, const std::filesystem::path& folder,
                                     const Timing& timing) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return util::fail(fmt::format("{}: {}", folder.string(), error.message()));
  auto stream = connect_stream(address);
  if (!stream) return util::fail(fmt::format("the channel at {} did not answer: {}", address, stream.error()));
  // With no process to own, such a session leaves the client running: wait_exit returns at once
  // without waiting for it or killing it.
  return ControlSession(std::nullopt, std::string(address), folder, std::move(*stream), timing);
}

util::Result<Json> exchange(ControlSession& session, Json request) {
  const std::chrono::nanoseconds read_for = session.timing().read_timeout;
  return exchange(session, std::move(request), read_for);
}

namespace {

// The reply to the request numbered `id`, read before the deadline: a reply to another request is a late
// answer to one that ran out of time and is dropped; one without an id, or no object, is this request's.
util::Result<Json> read_reply(LineReader& reader, platform::Fd& stream, const ControlSession& session, std::uint64_t id,
                              std::chrono::nanoseconds deadline) {
  for (;;) {
    // Every line is read against the same deadline, so dropped replies do not buy more time.
    auto reply_line = reader.read_line(stream, deadline);
    if (!reply_line) return std::unexpected(std::move(reply_line.error()));
    auto reply = parse_reply_line(*reply_line);
    if (!reply || !reply->is_object()) return reply;
    const auto answered = reply->find("id");
    // While 7 is awaited, a reply numbered 6 is dropped and the next line read; one with no id, or
    // a null one, is accepted.
    if (answered == reply->end() || answered->is_null() || *answered == Json(id)) return reply;
    static logging::dedup::DedupSite site;
    logging::warn(site, "stray-reply", kTarget, "a reply to another request dropped",
                  {{"address", session.address()},
                   {"id", id},
                   {"reply", std::string_view(*reply_line).substr(0, kLoggedReplyBytes)}});
  }
}

}  // namespace

util::Result<Json> exchange(ControlSession& session, Json request, std::chrono::nanoseconds read_for) {
  auto replies = exchange_together(session, {TimedRequest{std::move(request), read_for}});
  // One request went in, so on success there is exactly one reply to take.
  if (!replies) return std::unexpected(std::move(replies.error()));
  return std::move(replies->front());
}

// Writes all the requests in one go, then reads the replies in the same order. The client has to
// answer in that order too: a reply to the second request that arrives while the first is awaited
// is dropped as a stray.
util::Result<std::vector<Json>> exchange_together(ControlSession& session, std::vector<TimedRequest> requests) {
  std::string lines;
  std::vector<std::uint64_t> ids;
  for (TimedRequest& timed : requests) {
    ORVIK_CHECK(timed.request.is_object(), "a control request is a JSON object");
    // Numbers go up for the life of the session and are not reused after a failure, which is what
    // lets a late reply be told from the current one.
    session.last_id_ += 1;
    ids.push_back(session.last_id_);
    timed.request["id"] = ids.back();
    lines += devctrl::protocol::to_text(timed.request) + "\n";
  }
  if (!session.stream_) return util::fail("the channel closed");
  if (auto written = platform::write_all(session.stream_.get(), lines, platform::Sink::Socket); !written) {
    return util::fail(written.error().message());
  }
  std::vector<Json> replies;
  for (std::size_t i = 0; i < requests.size(); ++i) {
    // Each request's time starts when its turn to be read comes, not when it was sent: two
    // requests of 2 and 3 seconds may take 5 in all.
    const auto deadline = platform::system_clock().now() + requests[i].read_for;
    auto reply = read_reply(session.reader_, session.stream_, session, ids[i], deadline);
    // One failure gives up the whole batch, including replies already read. Those still to come
    // carry older numbers, so a later exchange drops them.
    if (!reply) return std::unexpected(std::move(reply.error()));
    replies.push_back(std::move(*reply));
  }
  return replies;
}

// Passes a reply through only when its "ok" is the boolean true; a 1 or a "true" in quotes does
// not count. Otherwise the reply's own "error" text becomes the failure, or a general text when it
// has none.
util::Result<Json> judged(Json reply) {
  if (reply.is_object()) {
    if (const auto ok = reply.find("ok"); ok != reply.end() && ok->is_boolean() && ok->get<bool>()) return reply;
    if (const auto error = reply.find("error"); error != reply.end() && error->is_string()) {
      return util::fail(error->get<std::string>());
    }
  }
  return util::fail("the request failed");
}

// A broken channel and a request the client refused both come back as a failure. A caller that
// must tell them apart, or wants the refused reply itself, uses exchange.
util::Result<Json> request(ControlSession& session, Json request) {
  auto reply = exchange(session, std::move(request));
  if (!reply) return reply;
  return judged(std::move(*reply));
}

ExitOutcome quit(ControlSession&& session, std::chrono::nanoseconds limit) {
  // The client may close the connection before it answers: the exit is what counts.
  (void)exchange(session, Json{{"cmd", "quit"}});
  return wait_exit(std::move(session), limit);
}

ExitOutcome wait_exit(ControlSession&& session, std::chrono::nanoseconds limit) {
  // Taken into a local so that the stream and the process handle are gone by the return, whichever
  // way the loop ends.
  ControlSession ending = std::move(session);
  ExitOutcome outcome;
  if (ending.process_) {
    platform::ChildProcess& child = *ending.process_;
    const platform::Clock& clock = *ending.timing_.clock;
    const auto deadline = clock.now() + limit;
    for (;;) {
      const auto exited = child.poll_exit();
      if (exited && *exited) {
        outcome = {.exited = true, .code = static_cast<std::int32_t>((*exited)->code_word())};
        break;
      }
      // A process that cannot be polled is treated like one out of time. It is killed and the
      // outcome keeps its default values, so a kill is not reported as the client's own exit code.
      if (!exited || clock.now() >= deadline) {
        kill_and_reap(child);
        break;
      }
      std::this_thread::sleep_for(ending.timing_.exit_poll);
    }
  }
  // `ending` goes here: its stream and process handles close, its steps are dropped.
  return outcome;
}

Json make_step(std::string_view name, bool ok, std::string_view note, double secs) {
  // A duration that is no number is recorded as none rather than as a float the JSON text cannot hold.
  return Json{{"step", name}, {"ok", ok}, {"note", note}, {"secs", std::isfinite(secs) ? Json(secs) : Json()}};
}

// Gathers the session's steps and the named state sections into one JSON object, writes it to the
// session's folder and returns it. The first section that cannot be fetched ends the run before
// anything is written.
util::Result<Json> write_run(ControlSession& session, std::string_view file_name,
                             const std::vector<std::string>& sections) {
  Json run = Json::object();
  run["steps"] = Json(session.steps());
  for (const std::string& section : sections) {
    auto value = state(session, section);
    if (!value) return value;
    run[section] = std::move(*value);
  }
  const std::filesystem::path path = session.folder() / file_name;
  if (auto written = platform::replace_file(path, json::to_pretty_text(run)); !written) {
    return util::fail(written.error());
  }
  return run;
}

}  // namespace harness::control
