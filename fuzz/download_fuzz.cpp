// What a server sends a downloading client. The first byte picks the reader: even, the file list (the
// rest cut at 0x01 bytes into manifest datagrams, taken in turn); odd, the chunks of one file (cut the
// same way). Whatever the bytes, a list that completes keeps to its limits and its names find
// destinations only below the download folder, and chunks reach the sink only whole, aligned and inside
// the file.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "input.h"
#include "net/download.h"
#include "net/manifest.h"
#include "platform/clock.h"

namespace {

const net::Address kServer = net::Address::v4({192, 0, 2, 1}, 28960);

class Silent final : public net::Transport {
 public:
  net::Address local_addr() const override { return {}; }
  void send(const net::Address&, std::span<const std::uint8_t>) override {}
  net::RecvResult recv(std::span<std::uint8_t>, net::RecvTimeout) override { return std::nullopt; }
  bool owns(const net::Address&) const override { return false; }
  std::vector<net::Address> take_closed() override { return {}; }
};

class CheckingSink final : public net::download::FileSink {
 public:
  std::expected<void, std::string> begin(std::uint64_t total) override {
    if (total_ || total > net::download::kMaxFileBytes) __builtin_trap();
    total_ = total;
    return {};
  }
  std::expected<void, std::string> write(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
    if (!total_ || offset % net::download::kChunkBytes != 0 || offset + bytes.size() > *total_) __builtin_trap();
    if (bytes.size() != std::min<std::uint64_t>(*total_ - offset, net::download::kChunkBytes)) __builtin_trap();
    return {};
  }
  std::expected<void, std::string> finish() override { return {}; }

 private:
  std::optional<std::uint64_t> total_;
};

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

void take_list(std::string_view input) {
  net::manifest::ManifestFetch fetch;
  for (const std::string_view datagram : fuzz::split(input, '\x01', 80)) {
    const auto step = net::manifest::take_datagram(fetch, bytes_of(datagram));
    if (!step) return;
    if (!*step) continue;
    const auto& files = (*step)->files;
    std::uint64_t total = 0;
    for (const net::File& file : files) {
      if (file.size > net::manifest::kMaxFileBytes) __builtin_trap();
      total += file.size;
      const auto where = net::download::Destination::under("/downloads", "mods/mymod", file.name);
      if (!where) continue;
      const auto relative = where->path().lexically_relative("/downloads");
      if (relative.empty() || *relative.begin() == "..") __builtin_trap();
      for (const auto& piece : relative) {
        if (piece == ".." || piece == ".") __builtin_trap();
      }
    }
    if (files.size() > net::manifest::kMaxFiles || total > net::manifest::kMaxListBytes) __builtin_trap();
    return;
  }
}

void take_chunks(std::string_view input) {
  platform::ManualClock clock;
  Silent wire;
  CheckingSink sink;
  net::download::Progress progress;
  auto state = net::download::start(wire, kServer, "usermaps/mp_x/mp_x.ff", clock);
  state.phase = net::download::WaitChunks{};
  for (const std::string_view datagram : fuzz::split(input, '\x01', 80)) {
    const auto step = net::download::take_datagram(state, wire, sink, progress, kServer, bytes_of(datagram));
    if (!step || *step == net::download::Step::Done) return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view rest = fuzz::as_text(std::span(data + 1, size - 1));
  if (data[0] % 2 == 0) {
    take_list(rest);
  } else {
    take_chunks(rest);
  }
  return 0;
}
