#include "server/net/file_service.h"

#include <string>
#include <vector>

#include "logging/log.h"
#include "net/download.h"
#include "net/manifest.h"
#include "net/oob.h"

namespace server::netsv {
namespace {

void send_counted(NetServer& net, const net::Address& to, const net::OobMessage& message) {
  const std::vector<std::uint8_t> bytes = net::oob::encode(message);
  net.bytes_sent += bytes.size();
  net.transport->send(to, bytes);
}

}  // namespace

void send_file_chunk(NetServer& net, const net::Address& to, const std::filesystem::path& path, std::uint64_t offset) {
  auto chunks = net::download::open_served_file(path, offset);
  if (!chunks) {
    const std::string error = chunks.error().message();
    if (logging::enabled(logging::Level::Warn, "server::netsv")) {
      static logging::dedup::DedupSite site;
      const std::string peer = net::format_address(to);
      logging::warn(site, "send_file", "server::netsv", "download file unreadable", {{"to", peer}, {"error", error}});
    }
    send_oob_text(net, to, "Cannot read the file: " + error);
    return;
  }
  for (net::oob::FileChunk& chunk : *chunks) send_counted(net, to, std::move(chunk));
}

void answer_manifest(NetServer& net, const net::Address& to, std::span<const net::File> entries, std::string_view www) {
  for (net::oob::Manifest& message : net::manifest::answer_page(entries, www)) send_counted(net, to, std::move(message));
}

}  // namespace server::netsv
