// Chromium's DevTools protocol over its pipe, for the browser stages: the browser, started with
// --remote-debugging-pipe, reads commands on its descriptor 3 and writes replies and events on its
// descriptor 4, each message one JSON text ended by a NUL byte. A session owns the browser, our ends of the
// two pipes and the browser's private profile folder; dropping it ends the browser, reaps it and removes the
// profile. Every wait has a limit on the session's clock, and a browser that closes its pipe ends any wait
// with kPipeClosed.
//
//   auto page = devtools::Session::start(browser, {address}, log_fd.get());
//   if (auto attached = page->attach_page(10s); !attached) return attached.error();
//   auto title = page->evaluate("document.title", 10s);
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "harness/stages/common/net_server.h"
#include "platform/clock.h"
#include "platform/descriptor.h"
#include "platform/process.h"
#include "util/error.h"

namespace harness::devtools {

inline constexpr std::string_view kPipeSwitch = "--remote-debugging-pipe";
inline constexpr std::string_view kPipeClosed = "the browser closed its DevTools pipe";
// No reply of the protocol comes near this; a browser that writes more without a NUL is refused.
inline constexpr std::size_t kMessageMaxBytes = std::size_t{64} << 20;

// The reply stream cut into its messages: bytes in as they arrive, each whole message out without its NUL.
class MessageReader {
 public:
  void append(std::string_view bytes) { pending_.append(bytes); }
  std::optional<std::string> next();
  // Bytes held of a message not yet ended.
  std::size_t pending() const { return pending_.size() - start_; }

 private:
  std::string pending_;
  std::size_t start_ = 0;
};

class Session {
 public:
  // The browser (web_match::start_browser: the fixed switches, then the pipe switch, a fresh private profile
  // named by the prefix and `args`), its errors to `err_fd` (-1 drops them). Errors: the profile folder's,
  // "cannot start {browser}: {reason}".
  static util::Result<Session> start(const std::filesystem::path& browser, std::span<const std::string> args,
                                     int err_fd = -1, const platform::Clock& clock = platform::system_clock(),
                                     std::string_view profile_prefix = "orvik-devtools-");
  Session(Session&& other) noexcept = default;
  Session& operator=(Session&&) = delete;
  ~Session();

  // One command and its reply's "result", sent to the attached page when `in_page` (which needs
  // attach_page). Errors: "{method}: {the protocol's message}", kPipeClosed, "no answer to {method} within
  // {limit} ms".
  util::Result<nlohmann::json> command(std::string_view method, nlohmann::json params, std::chrono::milliseconds limit,
                                       bool in_page = false);
  // Attaches to the browser's first page, asking every 100 ms until it has one: "the browser showed no page
  // within {limit} ms" when it never does.
  util::Result<void> attach_page(std::chrono::milliseconds limit);
  // The expression's value in the page (a promise awaited; undefined as null). Error: "{expression} threw:
  // {description}", or command's.
  util::Result<nlohmann::json> evaluate(std::string_view expression, std::chrono::milliseconds limit);
  // The expression evaluated every `interval` until it gives true: "{label} within {limit} ms: {what the
  // last evaluation gave}" when the limit passes first (the last answer, when the limit cut the final
  // evaluation short); a closed pipe ends the wait with kPipeClosed.
  util::Result<void> wait_true(std::string_view expression, std::string_view label, std::chrono::milliseconds limit,
                               std::chrono::milliseconds interval = std::chrono::milliseconds(100));

  // Reads what the browser writes (events, dropped) for the time given: kPipeClosed when the browser went.
  util::Result<void> watch(std::chrono::milliseconds time);

  platform::ChildProcess& child() { return *child_; }
  const std::filesystem::path& profile() const { return profile_->path(); }

  // What ending the browser came to: its exit once reaped, or the reap's error; the profile's removal error.
  struct Closed {
    std::optional<platform::ExitStatus> exit;
    std::optional<std::string> reap_error;
    std::optional<std::string> remove_error;
  };
  // Ends the browser now (its whole group), reaps it and removes the profile, saying how each went; the
  // session talks to no browser after it. Dropping the session does the same without saying.
  Closed close();

 private:
  Session(platform::ChildProcess child, stages::ScratchFolder profile, platform::Fd commands, platform::Fd replies,
          const platform::Clock& clock)
      : profile_(std::move(profile)),
        child_(std::move(child)),
        commands_(std::move(commands)),
        replies_(std::move(replies)),
        clock_(&clock) {}
  // Reads what the browser wrote until the reply to `id` is in or the deadline passes (nothing then); kPipeClosed
  // when the pipe closed first. With no id, reads until the deadline.
  util::Result<std::optional<nlohmann::json>> read_until(std::optional<std::uint64_t> id, std::chrono::nanoseconds deadline);

  // Declared first, so that it goes last: the profile is removed after the browser has been reaped.
  std::optional<stages::ScratchFolder> profile_;
  std::optional<platform::ChildProcess> child_;
  platform::Fd commands_;
  platform::Fd replies_;
  const platform::Clock* clock_;
  MessageReader reader_;
  std::map<std::uint64_t, nlohmann::json> replies_by_id_;
  std::uint64_t next_id_ = 1;
  std::optional<std::string> page_session_;
  bool closed_ = false;
};

}  // namespace harness::devtools
