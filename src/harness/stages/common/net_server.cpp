/*
 * Makes servers bound to this machine, reads their port and client count from the network's
 * traffic record, and prints optional values and info lists for reason texts. It also draws random
 * secrets and owns temporary folders. The server queries accept a server without a network and
 * answer with nothing or zero.
 */
#include "harness/stages/common/net_server.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "harness/text/text.h"
#include "logging/log.h"
#include "platform/random.h"
#include "server/core/server.h"
#include "server/main/program_seams.h"

namespace harness::stages {
namespace fs = std::filesystem;

std::expected<std::unique_ptr<server::Server>, std::string> new_server(const fs::path& install,
                                                                      std::span<const std::string> words,
                                                                      const fs::path& data_folder) {
  // The data folder and host are set after the words have become a config, so they replace
  // whatever that step put there.
  server::ServerConfig config = server::main::server_config(install, words);
  config.data_folder = data_folder;
  // Nobody outside this machine can reach a server the driver tests.
  config.udp_host = {127, 0, 0, 1};
  return server::construct(std::move(config));
}

std::optional<net::Address> local_address(const server::Server& server) {
  if (!server.network) return std::nullopt;
  const auto traffic = server.network->traffic();
  // Port 0 is no port a client could send to, so it counts as having no address.
  if (!traffic || traffic->address.port == 0) return std::nullopt;
  return net::Address::v4({127, 0, 0, 1}, traffic->address.port);
}

std::size_t client_count(const server::Server& server) {
  if (!server.network) return 0;
  const auto traffic = server.network->traffic();
  // Zero also stands for a missing traffic record, so it does not prove that a running network is
  // idle.
  return traffic ? traffic->clients : 0;
}

std::string quoted(std::string_view text) {
  std::string out;
  append_quoted(out, text);
  return out;
}

std::string optional_quoted(const std::optional<std::string>& text) {
  return text ? fmt::format("Some({})", stages::quoted(*text)) : std::string("None");
}

std::string optional_number(const std::optional<std::uint64_t>& number) {
  return number ? fmt::format("Some({})", *number) : std::string("None");
}

std::string join_info_keys(const net::InfoList& info) {
  std::string out;
  for (const net::InfoPair& pair : info) {
    if (!out.empty()) out += ' ';
    out += pair.key;
  }
  return out;
}

// Returns a copy and tells a missing key from an empty value, which info_value cannot.
std::optional<std::string> find_info(const net::InfoList& info, std::string_view key) {
  for (const net::InfoPair& pair : info) {
    if (pair.key == key) return pair.value;
  }
  return std::nullopt;
}

// The view points into the list, so it must not outlive it; do not pass a temporary list and keep
// the result.
std::string_view info_value(const net::InfoList& info, std::string_view key) {
  for (const net::InfoPair& pair : info) {
    if (pair.key == key) return pair.value;
  }
  return {};
}

util::Result<std::string> random_secret(std::string_view prefix, std::string_view suffix) {
  std::array<std::uint8_t, 16> bits{};
  if (!platform::random_bytes(bits)) return util::fail("the system has no random source for the secret");
  std::string out(prefix);
  // Two digits per byte, zero-padded: 10 gives "0a", so 16 bytes make exactly 32 digits.
  for (const std::uint8_t byte : bits) fmt::format_to(std::back_inserter(out), "{:02x}", byte);
  out += suffix;
  return out;
}

util::Result<ScratchFolder> ScratchFolder::create(std::string_view prefix) {
  std::error_code error;
  fs::path temp = fs::temp_directory_path(error);
  if (error) temp = "/tmp";
  // mkdtemp makes the folder 0700 and fails on any path that already exists, so nobody can plant it first.
  std::string pattern = (temp / fmt::format("{}XXXXXX", prefix)).string();
  // mkdtemp writes the chosen letters over the six X in place, so the pattern must be writable and
  // afterwards holds the real path.
  if (::mkdtemp(pattern.data()) == nullptr) return util::fail(fmt::format("{}: {}", pattern, std::strerror(errno)));
  return ScratchFolder(fs::path(pattern));
}

// The source is left with an empty path, which its destructor takes as nothing to remove;
// otherwise the folder would be deleted while the new owner still uses it.
ScratchFolder::ScratchFolder(ScratchFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}

ScratchFolder::~ScratchFolder() {
  if (path_.empty()) return;
  // remove_all takes a link away itself and never follows it out of the folder.
  std::error_code error;
  // The error code form keeps a failed removal from throwing out of the destructor; it is only
  // logged.
  fs::remove_all(path_, error);
  if (error) logging::warn("harness::stages", "cannot remove scratch folder", {{"path", path_.string()}, {"error", error.message()}});
}

}  // namespace harness::stages
