// What the network stages share about the game server they run inside the driver: making it from the
// install and start-up words, its UDP address and occupied slots, the value forms of their reason texts,
// a run's secret words, and scratch folders nobody else can take.
//
//   auto server = stages::new_server(install, {"+set", "net_port", "0"});
//   const auto address = stages::local_address(**server);   // 127.0.0.1 with the bound port
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "net/address.h"
#include "net/info.h"
#include "util/error.h"

namespace server {
struct Server;
}

namespace harness::stages {

// The dedicated server from the install and start-up words, its UDP on 127.0.0.1 only, its game log and
// ban file in `data_folder`.
std::expected<std::unique_ptr<server::Server>, std::string> new_server(const std::filesystem::path& install,
                                                                      std::span<const std::string> words,
                                                                      const std::filesystem::path& data_folder = ".");

// 127.0.0.1 with the port the server's network bound; nothing without a network.
std::optional<net::Address> local_address(const server::Server& server);
// The network client slots that are not free.
std::size_t client_count(const server::Server& server);

// The text in double quotes with backslash escapes.
std::string quoted(std::string_view text);
// None, or Some with the quoted text in parentheses.
std::string optional_quoted(const std::optional<std::string>& text);
std::string optional_number(const std::optional<std::uint64_t>& number);

// The info answer's keys joined with one blank.
std::string join_info_keys(const net::InfoList& info);
// The value of the first pair of that key, byte for byte; empty when it is missing.
std::string_view info_value(const net::InfoList& info, std::string_view key);
std::optional<std::string> find_info(const net::InfoList& info, std::string_view key);

// 128 random bits in lower-case hex between the prefix and the suffix: a secret of this run only, which
// passes the connectionless password rule. An error when the system has no random source.
util::Result<std::string> random_secret(std::string_view prefix, std::string_view suffix);

// A fresh folder in the system's temporary folder, named by the prefix and a random suffix, mode 0700; it
// never reuses an existing path. Removed with everything in it when the owner goes; links inside are
// removed themselves, never followed.
class ScratchFolder {
 public:
  static util::Result<ScratchFolder> create(std::string_view prefix);
  ScratchFolder(ScratchFolder&& other) noexcept;
  ScratchFolder& operator=(ScratchFolder&&) = delete;
  ~ScratchFolder();
  const std::filesystem::path& path() const { return path_; }

 private:
  explicit ScratchFolder(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

}  // namespace harness::stages
