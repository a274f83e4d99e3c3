/*
 * Reads a server counter by probing for a huge minimum and taking the count out of the refusal.
 * server_exec sends the probe and passes a failure's text to count_in_refusal; server_exec_until
 * repeats that read with the client running in between. Request and expected refusal are built
 * from the same probe line, so they cannot drift apart.
 */
#include "harness/stages/client_hardpoint.h"

#include <charconv>
#include <string>

#include <fmt/format.h>

#include "harness/control/waits.h"
#include "util/ascii.h"

namespace harness::client_hardpoint {
namespace {

using namespace std::chrono_literals;

std::string probe_line(std::string_view counter) { return fmt::format("expect {} {}", counter, kProbeMinimum); }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && util::is_ascii_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && util::is_ascii_space(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

std::optional<std::uint64_t> count_in_refusal(std::string_view counter, std::string_view failure) {
  const std::string prefix = probe_line(counter) + ": only ";
  if (!failure.starts_with(prefix)) return std::nullopt;
  std::string_view rest = trimmed(failure.substr(prefix.size()));
  if (rest.starts_with('+')) rest.remove_prefix(1);
  // The empty check guards front(); after one optional plus a digit must follow, so "+" and "-1"
  // give no count.
  if (rest.empty() || rest.front() < '0' || rest.front() > '9') return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
  // All of the rest must be digits: "2 more" stops short of the end, and a value beyond 64 bits
  // sets the error.
  if (error != std::errc() || end != rest.data() + rest.size()) return std::nullopt;
  return value;
}

util::Result<std::uint64_t> server_exec(control::ControlSession& session, std::string_view counter) {
  auto reply = control::request(session, control::Json{{"cmd", "server"}, {"op", "exec"}, {"line", probe_line(counter)}});
  // A passed probe does not tell the count, only that it is at least this much.
  if (reply) return kProbeMinimum;
  if (auto value = count_in_refusal(counter, reply.error().message)) return *value;
  return std::unexpected(std::move(reply.error()));
}

util::Result<std::uint64_t> server_exec_until(control::ControlSession& session, std::string_view counter,
                                              std::uint64_t minimum, std::chrono::nanoseconds limit) {
  const platform::Clock& clock = *session.timing().clock;
  const auto deadline = clock.now() + limit;
  for (;;) {
    auto value = server_exec(session, counter);
    if (!value) return value;
    if (*value >= minimum) return value;
    // Tested after the read, so even a limit of zero gets one reading.
    if (clock.now() > deadline) {
      return util::fail(fmt::format("the server's {} stayed at {} for {} s (want {})", counter, *value,
                                    std::chrono::duration_cast<std::chrono::seconds>(limit).count(), minimum));
    }
    if (auto ran = control::wait_frames(session, 250ms); !ran) return std::unexpected(std::move(ran.error()));
  }
}

}  // namespace harness::client_hardpoint
