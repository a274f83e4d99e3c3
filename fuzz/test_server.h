// A running server for the fuzz targets that need one: the server test fixture with its fakes (no install,
// no network, a manual clock) and the real console vocabulary, on a started map. What its commands write
// (configuration files, the ban file, the game log) goes to a folder of this process's own, removed after
// every input, so no input leaves anything behind.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "server/core/server.h"
#include "server/core/testing/console_script.h"
#include "server/core/testing/server_fixture.h"

namespace fuzz {

class TestServer {
 public:
  explicit TestServer(server::testing::ServerFixtureOptions options = {})
      : fixture_(std::move(options)), script_(fixture_) {
    std::filesystem::create_directories(folder_);
    fixture_.server->data_folder = folder_;
  }
  ~TestServer() {
    std::error_code error;
    std::filesystem::remove_all(folder_, error);
  }
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  server::Server& server() { return *fixture_.server; }
  server::testing::ServerFixture& fixture() { return fixture_; }

 private:
  std::filesystem::path folder_ = std::filesystem::temp_directory_path() / ("orvik-fuzz-" + std::to_string(getpid()));
  server::testing::ServerFixture fixture_;
  server::testing::ConsoleScript script_;
};

}  // namespace fuzz
