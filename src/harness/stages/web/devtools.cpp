#include "harness/stages/web/devtools.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "harness/control/json_member.h"
#include "harness/stages/web/web_match.h"

namespace harness::devtools {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

// The longest single wait on the pipe, so that a deadline on a clock that is not the system's is still seen.
constexpr std::chrono::milliseconds kPollSlice{100};
// How long the browser's helper processes are given to be gone after their group was killed.
constexpr std::chrono::seconds kGroupEndLimit{5};

std::string system_text(int error) { return std::generic_category().message(error); }

struct PipePair {
  platform::Fd read;
  platform::Fd write;
};

util::Result<PipePair> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return util::fail(fmt::format("pipe: {}", system_text(errno)));
  return PipePair{platform::Fd(fds[0]), platform::Fd(fds[1])};
}

}  // namespace

std::optional<std::string> MessageReader::next() {
  const std::size_t end = pending_.find('\0', start_);
  if (end == std::string::npos) {
    pending_.erase(0, start_);
    start_ = 0;
    return std::nullopt;
  }
  std::string message = pending_.substr(start_, end - start_);
  start_ = end + 1;
  return message;
}

util::Result<Session> Session::start(const std::filesystem::path& browser, std::span<const std::string> args, int err_fd,
                                     const platform::Clock& clock, std::string_view profile_prefix) {
  auto profile = stages::ScratchFolder::create(profile_prefix);
  if (!profile) return std::unexpected(std::move(profile.error()));
  auto commands = make_pipe();
  if (!commands) return std::unexpected(std::move(commands.error()));
  auto replies = make_pipe();
  if (!replies) return std::unexpected(std::move(replies.error()));
  std::vector<std::string> all = {std::string(kPipeSwitch), fmt::format("--user-data-dir={}", profile->path().string())};
  all.insert(all.end(), args.begin(), args.end());
  const int pipes[] = {commands->read.get(), replies->write.get()};
  auto child = web_match::start_browser(browser, all, err_fd, pipes);
  if (!child) return std::unexpected(std::move(child.error()));
  // Only the browser holds its ends now, so that its exit closes the pipe on our side.
  return Session(std::move(*child), std::move(*profile), std::move(commands->write), std::move(replies->read), clock);
}

Session::~Session() { (void)close(); }

util::Result<void> Session::watch(std::chrono::milliseconds time) {
  auto read = read_until(std::nullopt, clock_->now() + time);
  if (!read) return std::unexpected(std::move(read.error()));
  return {};
}

Session::Closed Session::close() {
  Closed closed;
  if (!child_ || child_->pid() <= 0) return closed;
  closed_ = true;
  const pid_t group = child_->pid();
  (void)child_->kill_group();
  if (auto ended = child_->wait_exit()) {
    closed.exit = *ended;
  } else {
    closed.reap_error = ended.error().message();
  }
  // The browser's helpers die with the group but are reaped by others; the profile goes once none is left
  // to write into it.
  const auto deadline = clock_->now() + kGroupEndLimit;
  while (::kill(-group, 0) == 0 && clock_->now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  child_.reset();
  if (profile_) {
    // remove_all takes a link away itself and never follows it out of the folder.
    std::error_code error;
    std::filesystem::remove_all(profile_->path(), error);
    if (error) closed.remove_error = error.message();
    profile_.reset();
  }
  return closed;
}

util::Result<std::optional<Json>> Session::read_until(std::optional<std::uint64_t> id, std::chrono::nanoseconds deadline) {
  char buffer[65536];
  for (;;) {
    while (auto message = reader_.next()) {
      Json parsed = Json::parse(*message, nullptr, false);
      const Json* number = control::member(parsed, "id");
      // Events carry no id, and none of them is waited for; commands go one at a time, so only the reply to
      // the last one sent can be, and a late reply to one that timed out is dropped.
      if (number == nullptr || !number->is_number_unsigned() || number->get<std::uint64_t>() + 1 != next_id_) continue;
      replies_by_id_[number->get<std::uint64_t>()] = std::move(parsed);
    }
    if (id) {
      if (const auto found = replies_by_id_.find(*id); found != replies_by_id_.end()) {
        Json reply = std::move(found->second);
        replies_by_id_.erase(found);
        return reply;
      }
    }
    if (closed_) return util::fail(std::string(kPipeClosed));
    const auto left = deadline - clock_->now();
    if (left <= 0ns) return std::nullopt;
    pollfd ready{.fd = replies_.get(), .events = POLLIN, .revents = 0};
    const auto slice = std::min<std::chrono::nanoseconds>(left, kPollSlice);
    const int polled = ::poll(&ready, 1, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(slice).count()));
    if (polled < 0 && errno != EINTR) return util::fail(fmt::format("poll: {}", system_text(errno)));
    if (polled <= 0) continue;
    const ssize_t got = ::read(replies_.get(), buffer, sizeof buffer);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) {
      closed_ = true;
      continue;
    }
    reader_.append(std::string_view(buffer, static_cast<std::size_t>(got)));
    if (reader_.pending() > kMessageMaxBytes) {
      closed_ = true;
      return util::fail(fmt::format("the browser wrote a DevTools message of over {} bytes", kMessageMaxBytes));
    }
  }
}

util::Result<Json> Session::command(std::string_view method, Json params, std::chrono::milliseconds limit, bool in_page) {
  if (in_page && !page_session_) return util::fail(fmt::format("{}: no page is attached", method));
  if (closed_) return util::fail(std::string(kPipeClosed));
  const std::uint64_t id = next_id_++;
  Json message = {{"id", id}, {"method", method}, {"params", std::move(params)}};
  if (in_page) message["sessionId"] = *page_session_;
  std::string text = message.dump();
  text.push_back('\0');
  const auto deadline = clock_->now() + limit;
  if (!platform::write_all(commands_.get(), text, platform::Sink::Pipe)) {
    closed_ = true;
    return util::fail(std::string(kPipeClosed));
  }
  auto reply = read_until(id, deadline);
  if (!reply) return std::unexpected(std::move(reply.error()));
  if (!*reply) return util::fail(fmt::format("no answer to {} within {} ms", method, limit.count()));
  const Json& answer = **reply;
  if (const Json* error = control::member(answer, "error"); error != nullptr) {
    const Json* text_member = control::member(*error, "message");
    return util::fail(fmt::format("{}: {}", method,
                                  text_member != nullptr && text_member->is_string() ? text_member->get<std::string>()
                                                                                     : error->dump()));
  }
  return control::member_or_null(answer, "result");
}

util::Result<void> Session::attach_page(std::chrono::milliseconds limit) {
  const auto deadline = clock_->now() + limit;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_->now());
    if (left <= 0ms) return util::fail(fmt::format("the browser showed no page within {} ms", limit.count()));
    auto targets = command("Target.getTargets", Json::object(), left);
    if (!targets) return std::unexpected(std::move(targets.error()));
    const Json& infos = control::member_or_null(*targets, "targetInfos");
    if (infos.is_array()) {
      for (const Json& info : infos) {
        const Json& type = control::member_or_null(info, "type");
        const Json& target = control::member_or_null(info, "targetId");
        if (type != "page" || !target.is_string()) continue;
        auto attached = command("Target.attachToTarget", {{"targetId", target}, {"flatten", true}},
                                std::max(left, std::chrono::milliseconds(1)));
        if (!attached) return std::unexpected(std::move(attached.error()));
        const Json& session = control::member_or_null(*attached, "sessionId");
        if (!session.is_string()) return util::fail("Target.attachToTarget: no session in " + attached->dump());
        page_session_ = session.get<std::string>();
        return {};
      }
    }
    auto waited = read_until(std::nullopt, std::min(deadline, clock_->now() + std::chrono::nanoseconds(kPollSlice)));
    if (!waited) return std::unexpected(std::move(waited.error()));
  }
}

util::Result<Json> Session::evaluate(std::string_view expression, std::chrono::milliseconds limit) {
  auto result = command("Runtime.evaluate",
                        {{"expression", expression}, {"returnByValue", true}, {"awaitPromise", true}}, limit, true);
  if (!result) return std::unexpected(std::move(result.error()));
  if (const Json* thrown = control::member(*result, "exceptionDetails"); thrown != nullptr) {
    const Json& description = control::member_or_null(control::member_or_null(*thrown, "exception"), "description");
    const Json& text = control::member_or_null(*thrown, "text");
    return util::fail(fmt::format("{} threw: {}", expression,
                                  description.is_string() ? description.get<std::string>()
                                  : text.is_string()      ? text.get<std::string>()
                                                          : thrown->dump()));
  }
  return control::member_or_null(control::member_or_null(*result, "result"), "value");
}

util::Result<void> Session::wait_true(std::string_view expression, std::string_view label, std::chrono::milliseconds limit,
                                      std::chrono::milliseconds interval) {
  const auto deadline = clock_->now() + limit;
  std::string last = "nothing was evaluated";
  bool answered = false;
  for (;;) {
    // Rounded up, so that an evaluation given the time left runs to the deadline, not short of it.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - clock_->now());
    if (left <= 0ms) return util::fail(fmt::format("{} within {} ms: {}", label, limit.count(), last));
    auto value = evaluate(expression, left);
    if (value && *value == true) return {};
    if (!value && (value.error().message == kPipeClosed || closed_)) return util::fail(std::string(kPipeClosed));
    // An evaluation the limit cut short says nothing of the page: on a slow machine the last one often is,
    // and the page's last answer is what tells why it was not ready.
    const bool cut_short = !value && answered && clock_->now() >= deadline;
    if (!cut_short) last = value ? value->dump() : value.error().message;
    answered = answered || value.has_value();
    // The pause between two evaluations reads the pipe, so that a browser that goes meanwhile is seen.
    auto waited = read_until(std::nullopt, std::min(deadline, clock_->now() + std::chrono::nanoseconds(interval)));
    if (!waited) return std::unexpected(std::move(waited.error()));
  }
}

}  // namespace harness::devtools
