// The listen server's request queue as the control fakes stand in for it: the words of every request posted
// to it kept in order, and the answers a test queued handed out one a request, then Pending once none is
// left.
#pragma once

#include <utility>
#include <vector>

#include "client/control/host.h"

namespace host::testing {

struct PostedRequests {
  listen::RequestAnswer answer_posted(const devctrl::ControlRequest& request) {
    posted.push_back(request.args);
    if (server_answers.empty()) return listen::Pending{};
    auto answer = std::move(server_answers.front());
    server_answers.erase(server_answers.begin());
    return answer;
  }

  std::vector<Json> posted;
  std::vector<listen::RequestAnswer> server_answers;
};

}  // namespace host::testing
