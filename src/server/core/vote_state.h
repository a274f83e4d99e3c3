// What the level keeps of votes: the running vote, the commands of the last passed vote waiting out their
// delay, and the commands due at the next check.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace server {

struct RunningVote {
  std::vector<std::string> commands;  // run when the vote passes
  std::vector<std::uint16_t> voters;  // client numbers, the caller first
  std::int32_t end_time = 0;          // level time (ms) of the decision by count
  std::int32_t yes = 1;
  std::int32_t no = 0;
};

struct VoteState {
  std::optional<RunningVote> current;
  std::optional<std::vector<std::string>> delayed_batch;
  std::int32_t delayed_batch_due = 0;  // level time (ms) after which the batch runs
  std::vector<std::string> due_now;    // handed to the run loop at the next check
};

}  // namespace server
