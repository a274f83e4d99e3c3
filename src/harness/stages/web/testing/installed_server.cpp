/*
 * Writes a synthetic install, then makes a server on it with net_port 0, so that the system picks
 * a free port and tests do not collide.
 */
#include "harness/stages/web/testing/installed_server.h"

#include <vector>

#include "harness/stages/common/net_server.h"
#include "testkit/install/main_job.h"

namespace harness::web_testing {

std::expected<std::unique_ptr<server::Server>, std::string> installed_server(const testkit::TempDir& dir) {
  testkit::synthetic_install(dir / "install");
  const std::vector<std::string> words = {"+set", "net_port", "0"};
  return stages::new_server(dir / "install", words, dir.path());
}

}  // namespace harness::web_testing
