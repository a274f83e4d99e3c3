// fake-orvik: the one stand-in for the client program in the driver's tests. A test tells it what to do
// through the folder named by FAKE_ORVIK_DIR (see testkit/fake_orvik.h), never through its command line,
// which is the one the driver gives the real client.
//
// --input-selftest: prints input-selftest.out to standard output and input-selftest.err to standard
// error, byte for byte, and exits with the number in input-selftest.exit (0 without the file).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_all(std::FILE* stream, const std::string& bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stream);
  std::fflush(stream);
}

int input_selftest(const std::filesystem::path& dir) {
  write_all(stdout, read_file(dir / "input-selftest.out"));
  write_all(stderr, read_file(dir / "input-selftest.err"));
  const std::string exit = read_file(dir / "input-selftest.exit");
  return exit.empty() ? 0 : std::atoi(exit.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const char* dir = std::getenv("FAKE_ORVIK_DIR");
  if (argc == 2 && std::string_view(argv[1]) == "--input-selftest" && dir != nullptr) return input_selftest(dir);
  std::fputs("fake-orvik: unknown mode\n", stderr);
  return 2;
}
