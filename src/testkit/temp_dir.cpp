/*
 * Makes a uniquely named folder for a test, writes files below it and deletes it on destruction.
 * Both write overloads end in write_file, which creates missing parent folders first; the read
 * functions take any path.
 */
#include "testkit/temp_dir.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#include "util/check.h"

namespace testkit {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "orvik-test-XXXXXX").string();
  // mkdtemp replaces the X's in place and returns a pointer into pattern, so the buffer must be
  // writable and the path copied before pattern goes.
  char* made = mkdtemp(pattern.data());
  ORVIK_CHECK(made != nullptr, "cannot create a temporary folder");
  path_ = made;
}

TempDir::~TempDir() {
  // With an error code, remove_all reports a failed removal without throwing, which would end the
  // process in a destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::write(std::string_view rel, std::string_view text) const {
  return write(rel, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::filesystem::path TempDir::write(std::string_view rel, std::span<const std::uint8_t> bytes) const {
  return write_file(path_ / rel, bytes);
}

std::filesystem::path TempDir::mkdir(std::string_view rel) const {
  const auto dir = path_ / rel;
  std::filesystem::create_directories(dir);
  return dir;
}

std::filesystem::path write_file(const std::filesystem::path& file, std::span<const std::uint8_t> bytes) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  ORVIK_CHECK(out.good(), "cannot write a test file");
  return file;
}

std::vector<std::uint8_t> read_file(const std::filesystem::path& file) {
  // A file that cannot be opened reads as empty, the same as an empty file.
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string read_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace testkit
