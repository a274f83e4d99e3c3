// orvik-make-test-install DIR: writes the synthetic install into DIR, which must be missing or empty, so
// that nobody's files are overwritten. --stamp prints the install's version stamp instead.
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "testkit/install/main_job.h"

namespace {

constexpr std::string_view kUsage = "usage: orvik-make-test-install DIR | --stamp\n";

int refuse(std::string_view why) {
  fmt::print(stderr, "{}", why);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return refuse(kUsage);
  const std::string_view arg = argv[1];
  if (arg == "--stamp") {
    fmt::print("{:016x}\n", testkit::synthetic_install_stamp());
    return 0;
  }
  if (arg.empty() || arg.starts_with("-")) return refuse(kUsage);
  const std::filesystem::path dir(arg);
  std::error_code ec;
  if (std::filesystem::exists(dir, ec)) {
    if (!std::filesystem::is_directory(dir, ec)) return refuse(fmt::format("{}: not a folder\n", arg));
    if (!std::filesystem::is_empty(dir, ec) || ec) {
      return refuse(fmt::format("{}: the folder is not empty; give a new or empty folder\n", arg));
    }
  }
  testkit::synthetic_install(dir);
  fmt::print("synthetic install written to {}\n", arg);
  return 0;
}
