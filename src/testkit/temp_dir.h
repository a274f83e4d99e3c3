// A fresh folder under the system's temporary folder, removed with everything in it when dropped.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace testkit {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view rel) const { return path_ / rel; }

  // Writes a file below the folder, creating the folders on the way; returns its full path.
  std::filesystem::path write(std::string_view rel, std::string_view text) const;
  std::filesystem::path write(std::string_view rel, std::span<const std::uint8_t> bytes) const;
  std::filesystem::path mkdir(std::string_view rel) const;

 private:
  std::filesystem::path path_;
};

// Writes the file whole, creating the folders on the way; returns its path.
std::filesystem::path write_file(const std::filesystem::path& file, std::span<const std::uint8_t> bytes);
std::vector<std::uint8_t> read_file(const std::filesystem::path& file);
std::string read_text(const std::filesystem::path& file);

}  // namespace testkit
