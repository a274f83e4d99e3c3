#include "testkit/install_tree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>
#include <system_error>


namespace testkit {

std::filesystem::path InstallTree::file(std::string_view rel, std::string_view contents) const {
  return dir_.write(rel, contents);
}

std::filesystem::path InstallTree::file(std::string_view rel, std::span<const std::uint8_t> contents) const {
  return dir_.write(rel, contents);
}

std::filesystem::path InstallTree::folder(std::string_view rel) const { return dir_.mkdir(rel); }

std::filesystem::path InstallTree::archive(std::string_view rel, const std::vector<ArchiveFile>& files) const {
  ZipWriter zip;
  for (const auto& [name, contents] : files) zip.add(name, contents);
  return archive(rel, zip);
}

std::filesystem::path InstallTree::archive(std::string_view rel, const ZipWriter& zip) const {
  return zip.write(dir_ / rel);
}

std::filesystem::path InstallTree::localization(std::string_view text) const {
  return dir_.write("localization.txt", text);
}

std::filesystem::path InstallTree::zone_fastfile(std::string_view language, std::string_view name,
                                                 std::string_view contents) const {
  return dir_.write("zone/" + std::string(language) + "/" + std::string(name) + ".ff", contents);
}

std::filesystem::path InstallTree::mod(std::string_view name, std::optional<std::string_view> description) const {
  const std::string folder = "mods/" + std::string(name);
  dir_.write(folder + "/mod.ff", "ff");
  if (description) dir_.write(folder + "/description.txt", *description);
  return dir_ / folder;
}

std::filesystem::path InstallTree::usermap(std::string_view map, const std::vector<ArchiveFile>& files) const {
  const std::string folder = "usermaps/" + std::string(map);
  dir_.write(folder + "/" + std::string(map) + ".ff", "ff");
  if (!files.empty()) archive(folder + "/" + std::string(map) + ".zqd", files);
  return dir_ / folder;
}

std::filesystem::path InstallTree::sparse_file(std::string_view rel, std::uint64_t size) const {
  const std::filesystem::path path = dir_.write(rel, std::string_view());
  if (::truncate(path.c_str(), static_cast<off_t>(size)) != 0) {
    throw std::system_error(errno, std::system_category(), "truncate " + path.string());
  }
  return path;
}

void InstallTree::set_modified(std::string_view rel, std::chrono::nanoseconds since_epoch) const {
  const std::filesystem::path path = dir_ / rel;
  const auto seconds = std::chrono::floor<std::chrono::seconds>(since_epoch);
  const timespec times[2] = {{0, UTIME_OMIT},
                             {static_cast<time_t>(seconds.count()), static_cast<long>((since_epoch - seconds).count())}};
  if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) {
    throw std::system_error(errno, std::system_category(), "utimensat " + path.string());
  }
}

void InstallTree::minimal(const std::vector<ArchiveFile>& files) const { archive("main/zq_00.zqd", files); }

}  // namespace testkit
