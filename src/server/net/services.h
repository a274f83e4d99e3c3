// The services beside the server core that the network pass reaches through `NetServices`: master
// heartbeats and flatlines, the download list with its file and manifest answers, and snapshot sending.
// The dedicated program's network state is made with these; tests give the poll their own.
//
//   auto state = std::make_unique<NetState>(std::move(net), std::make_unique<ServerNetServices>());
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "server/net/network.h"
#include "server/net/snapshots.h"

namespace server {

class ServerNetServices final : public NetServices {
 public:
  explicit ServerNetServices(heartbeat::Resolver resolver = net::resolve_master)
      : resolver_(std::move(resolver)) {}

  std::vector<heartbeat::Outgoing> heartbeat(Server& server, bool is_public,
                                             std::span<const std::string> masters) override;
  void request_heartbeat() override;
  void send_flatlines(NetServer& net) override;
  const fastdl::DownloadList* offered_files(Server& server, bool refresh) override;
  void send_file_chunk(NetServer& net, const net::Address& to, const std::filesystem::path& path,
                       std::uint64_t offset) override;
  void answer_manifest(NetServer& net, const net::Address& to, std::span<const net::File> files,
                       std::optional<std::string> www) override;
  void send_snapshots(Server& server, NetServer& net, std::int32_t level_time) override;

  // What snapshots describe entity records with when the game rules give none; they cull with the game's
  // collision world.
  const SnapshotRecords* snapshot_records = &no_snapshot_records();
  heartbeat::HeartbeatState heartbeats;

 private:
  heartbeat::Resolver resolver_;
};

}  // namespace server
