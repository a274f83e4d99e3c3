// The listen server's counters as the world stages read them through the controlled client: the server's
// console command "expect {counter} {minimum}" fails with "expect {counter} {minimum}: only {value}" while
// the counter is short, so asking for an unreachable minimum reads the counter's value.
//
//   auto helicopters = client_hardpoint::server_exec_until(session, "helicopters", 1, 120s);
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "harness/control/session.h"
#include "util/error.h"

namespace harness::client_hardpoint {

// A minimum no counter reaches in a match: the read's failure text carries the current value.
inline constexpr std::uint64_t kProbeMinimum = 1'000'000'000;

// The value in the failure text of "expect {counter} {kProbeMinimum}" when the text is that refusal.
std::optional<std::uint64_t> count_in_refusal(std::string_view counter, std::string_view failure);

// The counter's value; kProbeMinimum when the server already holds that many. Any other failure text is
// handed back unchanged.
util::Result<std::uint64_t> server_exec(control::ControlSession& session, std::string_view counter);

// Reads the counter every 0.25 s of client running until it holds `minimum`: the value it reached, or
// "the server's {counter} stayed at {value} for {secs} s (want {minimum})".
util::Result<std::uint64_t> server_exec_until(control::ControlSession& session, std::string_view counter,
                                              std::uint64_t minimum, std::chrono::nanoseconds limit);

}  // namespace harness::client_hardpoint
