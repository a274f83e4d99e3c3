// orvik-make-test-install DIR: writes the synthetic install into DIR. DIR must be missing, empty, or an
// install this program wrote (it then holds kStampFile and is written afresh); any other folder is refused
// with exit 2 and left as it is, so nobody's files are overwritten. The stamp file holds the install's
// version stamp, which --stamp prints: a caller rewrites the install when the two differ.
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "testkit/install/main_job.h"
#include "testkit/temp_dir.h"

namespace {

constexpr std::string_view kUsage = "usage: orvik-make-test-install DIR | --stamp\n";
constexpr std::string_view kStampFile = ".orvik-test-install";

int refuse(std::string_view why) {
  fmt::print(stderr, "{}", why);
  return 2;
}

std::string stamp_text() { return fmt::format("{:016x}\n", testkit::synthetic_install_stamp()); }

void write_text(const std::filesystem::path& file, std::string_view text) {
  testkit::write_file(file, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return refuse(kUsage);
  const std::string_view arg = argv[1];
  if (arg == "--stamp") {
    fmt::print("{}", stamp_text());
    return 0;
  }
  if (arg.empty() || arg.starts_with("-")) return refuse(kUsage);
  const std::filesystem::path dir(arg);
  std::error_code ec;
  const auto status = std::filesystem::symlink_status(dir, ec);
  if (std::filesystem::exists(status)) {
    if (!std::filesystem::is_directory(status)) return refuse(fmt::format("{}: not a folder\n", arg));
    const bool ours = std::filesystem::is_regular_file(dir / kStampFile, ec);
    if (!ours && (!std::filesystem::is_empty(dir, ec) || ec)) {
      return refuse(fmt::format("{}: a folder that is not empty and holds no test install; give a new or empty one\n", arg));
    }
    for (const auto& entry : std::filesystem::directory_iterator(dir)) std::filesystem::remove_all(entry.path());
  }
  // Written first and completed last: an install cut short never carries a valid stamp.
  write_text(dir / kStampFile, "incomplete\n");
  testkit::synthetic_install(dir);
  write_text(dir / kStampFile, stamp_text());
  fmt::print("synthetic install written to {}\n", arg);
  return 0;
}
