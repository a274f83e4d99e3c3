// What the browser stages' tests share: a game server in the test's process on a synthetic install.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "server/core/server.h"
#include "testkit/temp_dir.h"

namespace harness::web_testing {

// The synthetic install written to "{dir}/install" and a server on it, its game log in `dir` and its UDP on
// a port of the system's choosing; the server's own error text when it cannot be made.
std::expected<std::unique_ptr<server::Server>, std::string> installed_server(const testkit::TempDir& dir);

}  // namespace harness::web_testing
