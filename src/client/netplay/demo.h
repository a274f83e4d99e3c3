// Demo playback in place of a live connection: the demo file is opened and checked, its first record read
// ahead, a demo being recorded is finished, and the connection becomes the playback the netplay frame feeds
// from the file. Nothing changes on an error; the frame driver then drops the netplay it just made.
//
//   if (auto started = netplay::start_demo_playback(netplay, path); !started) drop the netplay, log started.error()
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "client/netplay/netplay.h"
#include "net/demo.h"

namespace netplay {

std::expected<void, std::string> start_demo_playback(Netplay& netplay, const std::filesystem::path& path);
// The same from a reader already opened (a demo in memory).
std::expected<void, std::string> start_demo_playback(Netplay& netplay, net::DemoReader reader);

}  // namespace netplay
