// The threads of this process as the system lists them, for tests of what a piece of work starts:
//
//   const auto before = platform::testing::process_threads();
//   ... start the work ...
//   for (const auto& t : platform::testing::threads_since(before)) EXPECT_EQ(t.policy, SCHED_OTHER) << t.name;
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace platform::testing {

struct ProcessThread {
  long id = 0;
  std::string name;
  int policy = 0;  // SCHED_OTHER, SCHED_FIFO ...
};

// Every thread of the process with its name and scheduling policy; empty where the system has no /proc.
inline std::vector<ProcessThread> process_threads() {
  std::vector<ProcessThread> threads;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", error)) {
    ProcessThread t;
    t.id = std::strtol(entry.path().filename().c_str(), nullptr, 10);
    std::getline(std::ifstream(entry.path() / "comm"), t.name);
    std::ifstream stat_file(entry.path() / "stat");
    const std::string stat((std::istreambuf_iterator<char>(stat_file)), std::istreambuf_iterator<char>());
    // The name in brackets may hold spaces; the fields after it are counted from the state, field 3: the
    // scheduling policy is field 41.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;  // ended while it was listed
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    for (int i = 3; i <= 41 && fields >> field; ++i) {
      if (i == 41) t.policy = std::atoi(field.c_str());
    }
    threads.push_back(std::move(t));
  }
  return threads;
}

// The threads now running that were not in `before`.
inline std::vector<ProcessThread> threads_since(const std::vector<ProcessThread>& before) {
  std::vector<ProcessThread> added;
  for (ProcessThread& t : process_threads()) {
    const bool known = std::ranges::any_of(before, [&](const ProcessThread& b) { return b.id == t.id; });
    if (!known) added.push_back(std::move(t));
  }
  return added;
}

}  // namespace platform::testing
