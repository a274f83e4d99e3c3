// The server's answers to in-game downloads: the chunks of one offered file from an offset (at most one
// 32 KiB window per request), and the list of offered files as one manifest message per file. Which
// files are offered, and under which names, is the download list's business (server/net/fastdl).
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "net/address.h"
#include "net/file.h"
#include "server/net/netsv.h"

namespace server::netsv {

// Sends the file's chunks from `offset`; an unreadable file gets the warning and an Error answer.
void send_file_chunk(NetServer& net, const net::Address& to, const std::filesystem::path& path, std::uint64_t offset);

// Announces the first 64 entries, or one empty entry with count 0 when none are offered.
void answer_manifest(NetServer& net, const net::Address& to, std::span<const net::File> entries, std::string_view www);

}  // namespace server::netsv
