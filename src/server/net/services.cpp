/*
 * Connects the network pass to the modules that do the work, and holds the heartbeat state and the
 * resolver they need between calls. Polling, an early heartbeat request and the flatlines all work
 * on that one heartbeat state.
 */
#include "server/net/services.h"

#include <utility>

#include "net/oob.h"
#include "server/core/server.h"
#include "server/net/file_service.h"

namespace server {

std::vector<heartbeat::Outgoing> ServerNetServices::heartbeat(Server& server, bool is_public,
                                                              std::span<const std::string> masters) {
  return heartbeat::poll(heartbeats, server.clock->now(), is_public, masters, resolver_);
}

void ServerNetServices::request_heartbeat() { heartbeat::request_now(heartbeats); }

void ServerNetServices::send_flatlines(NetServer& net) {
  // Clears the schedule as well as the targets. The exchange empties the list as it is read, so a
  // second call sends nothing until a new heartbeat fills it.
  heartbeats.next_heartbeat_at.reset();
  for (const net::Address& master : std::exchange(heartbeats.last_targets, {})) {
    net.transport->send(master, net::oob::encode(net::oob::Flatline{}));
  }
}

const fastdl::DownloadList* ServerNetServices::offered_files(Server& server, bool refresh) {
  // Without an install root there are no files to list, and callers treat null as "not ready".
  if (!server.install_root) return nullptr;
  // The list is built on another thread, so the first call usually returns null and a later one
  // the result. Notes are printed here, on the caller's thread.
  fastdl::start_list_thread(server.downloads, *server.install_root, server.mod_name, server.map_name, refresh);
  for (std::string& note : std::exchange(server.downloads.notes, {})) print(server, note);
  return fastdl::finished_list(server.downloads);
}

void ServerNetServices::send_file_chunk(NetServer& net, const net::Address& to, const std::filesystem::path& path,
                                        std::uint64_t offset) {
  netsv::send_file_chunk(net, to, path, offset);
}

void ServerNetServices::answer_manifest(NetServer& net, const net::Address& to, std::span<const net::File> files,
                                        std::optional<std::string> www) {
  // An absent redirect address is passed on as an empty string.
  netsv::answer_manifest(net, to, files, www.value_or(std::string()));
}

void ServerNetServices::send_snapshots(Server& server, NetServer& net, std::int32_t level_time) {
  // The game's own records win; snapshot_records fills in when there is no game or it gives none.
  const SnapshotRecords* game_records = server.game ? server.game->snapshot_records() : nullptr;
  const SnapshotSources sources{.world = server.game ? server.game->collision_world() : nullptr,
                                .records = game_records != nullptr ? game_records : snapshot_records};
  netsv::send_snapshots(net, server, level_time, sources);
}

}  // namespace server
