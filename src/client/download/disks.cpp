/*
 * Lists the mounted file systems with their free bytes and finds the one that holds a folder.
 * disk_of only compares paths, so it works on whatever list it is given.
 */
#include "client/download/disks.h"

#include <mntent.h>
#include <sys/statvfs.h>

#include <cstdio>
#include <memory>
#include <string>

namespace client::download {

std::vector<Disk> list_disks() {
  std::vector<Disk> disks;
  // Closes the table on every return; a null handle is not passed to the deleter.
  const std::unique_ptr<FILE, decltype(&::endmntent)> table(::setmntent("/proc/self/mounts", "r"), &::endmntent);
  if (!table) return disks;
  mntent entry{};
  std::string buffer(4096, '\0');
  while (::getmntent_r(table.get(), &entry, buffer.data(), static_cast<int>(buffer.size())) != nullptr) {
    struct statvfs info {};
    // Mounts that cannot be queried are left out.
    if (::statvfs(entry.mnt_dir, &info) != 0) continue;
    disks.push_back(Disk{entry.mnt_dir, static_cast<std::uint64_t>(info.f_bfree) * info.f_frsize});
  }
  return disks;
}

std::optional<Disk> disk_of(const std::filesystem::path& folder, std::span<const Disk> disks) {
  std::optional<Disk> best;
  std::size_t best_length = 0;
  for (const Disk& disk : disks) {
    // Compared by components, so /home is not a prefix of /homework.
    auto at = folder.begin();
    bool is_prefix = true;
    for (const auto& part : disk.mount_point) {
      if (part.empty()) continue;  // a trailing separator
      if (at == folder.end() || *at != part) {
        is_prefix = false;
        break;
      }
      ++at;
    }
    const std::size_t length = disk.mount_point.native().size();
    // The longest matching mount point wins: /home beats / for /home/user. On equal length the
    // later entry wins, as a later mount covers an earlier one.
    if (is_prefix && (!best || length >= best_length)) {
      best = disk;
      best_length = length;
    }
  }
  return best;
}

}  // namespace client::download
