// A headless Chromium for end-to-end tests of the browser endpoint, and the one-page web server that hands
// it its test page. The browser is found through ORVIK_CHROMIUM, then on the usual Debian paths; it runs in
// a fresh profile with every background service off and host names resolved nowhere, so it sends nothing
// out of the machine, and it is ended by its process id when dropped.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/descriptor.h"
#include "platform/thread.h"
#include "testkit/temp_dir.h"

namespace testkit {

// The browser program, or nothing when none is installed.
std::optional<std::filesystem::path> find_chromium();

class HeadlessBrowser {
 public:
  // Starts the browser on `url` with the fixed switches and `extra` ones; its standard error (page console
  // lines included) goes to a file.
  static std::optional<HeadlessBrowser> open(const std::filesystem::path& program, const std::string& url,
                                             const std::vector<std::string>& extra = {});
  HeadlessBrowser(HeadlessBrowser&& other) noexcept;
  HeadlessBrowser& operator=(HeadlessBrowser&&) = delete;
  ~HeadlessBrowser();

  pid_t pid() const { return pid_; }
  // What the browser wrote to standard error so far.
  std::string log() const;

 private:
  HeadlessBrowser() = default;
  pid_t pid_ = -1;
  std::unique_ptr<TempDir> dir_;
};

// Serves one HTML text for every GET on 127.0.0.1 until dropped.
class PageServer {
 public:
  explicit PageServer(std::string html);
  PageServer(const PageServer&) = delete;
  PageServer& operator=(const PageServer&) = delete;
  std::uint16_t port() const { return port_; }

 private:
  void answer(const platform::Fd& client, const std::string& request) const;

  std::string html_;
  platform::Fd listener_;
  std::uint16_t port_ = 0;
  platform::Thread thread_;
};

}  // namespace testkit
