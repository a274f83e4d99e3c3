// Run bundles from outside: read from memory with the logs kept and with them told line by line. Both
// reads must agree, every kept log must be the lines it was told, and nothing may pass the reader's limits.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive_bytes.h"
#include "assets/vfs/zqd.h"
#include "harness/bundle/bundle.h"

namespace {

class Concatenated final : public harness::bundle::LogLines {
 public:
  void begin(std::string_view entry) override { logs.emplace_back(std::string(entry), std::string()); }
  void line(std::string_view text) override {
    if (text.empty() || (text.find('\n') != std::string_view::npos && text.find('\n') + 1 != text.size())) __builtin_trap();
    logs.back().second += text;
  }
  void end(bool readable) override {
    if (!readable) logs.back().second.clear();
  }
  std::vector<std::pair<std::string, std::string>> logs;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace bundle = harness::bundle;
  auto archive = assets::vfs::zqd::open(std::make_unique<fuzz::ArchiveBytes>(data, size));
  if (!archive) return 0;
  const auto kept = bundle::read_archive("b.zip", *archive, nullptr);
  Concatenated told;
  const auto streamed = bundle::read_archive("b.zip", *archive, &told);
  if (kept.has_value() != streamed.has_value()) __builtin_trap();
  if (!kept) {
    if (kept.error() != streamed.error() || !kept.error().detail.starts_with("b.zip: ")) __builtin_trap();
    return 0;
  }
  if (!streamed->logs.empty() || told.logs != kept->logs || kept->cut_logs != streamed->cut_logs) __builtin_trap();
  std::uint64_t total = 0;
  for (const auto& [name, text] : kept->logs) {
    if (text.size() > bundle::kMemberLimit) __builtin_trap();
    total += text.size();
  }
  if (total > bundle::kReadLimit) __builtin_trap();
  return 0;
}
