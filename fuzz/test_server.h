// A running server for the fuzz targets that need one: the server test fixture with its fakes (no install,
// no network, a manual clock) and the real console vocabulary, on a started map. What its commands write
// (configuration files, the ban file, the game log) goes to a folder of this process's own, emptied after
// every input, so no input leaves anything behind.
#pragma once

#include <unistd.h>

#include <cstdlib>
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
    fixture_.server->data_folder = folder();
  }
  ~TestServer() {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder(), error)) {
      std::filesystem::remove_all(entry.path(), error);
    }
  }
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  server::Server& server() { return *fixture_.server; }
  server::testing::ServerFixture& fixture() { return fixture_; }

 private:
  static const std::filesystem::path& folder() {
    static const std::filesystem::path made = [] {
      std::filesystem::path path = std::filesystem::temp_directory_path() / ("orvik-fuzz-" + std::to_string(getpid()));
      std::filesystem::create_directories(path);
      std::atexit([] {
        std::error_code error;
        std::filesystem::remove_all(folder(), error);
      });
      return path;
    }();
    return made;
  }

  server::testing::ServerFixture fixture_;
  server::testing::ConsoleScript script_;
};

}  // namespace fuzz
