// The disks of the machine with their free space, for the map download's check that the server's files
// fit. Free space is the disk's own (what root could still write), not a user's quota. Client program only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace client::download {

struct Disk {
  std::filesystem::path mount_point;
  std::uint64_t free_bytes = 0;
  bool operator==(const Disk&) const = default;
};

using DiskLister = std::function<std::vector<Disk>()>;

// The mounted file systems (getmntent) that statvfs can measure, in the mount table's order.
std::vector<Disk> list_disks();

// The disk holding `folder` (already canonical): the one whose mount point is the longest whole-component
// prefix of it, the later one on a tie; none when no mount point is.
std::optional<Disk> disk_of(const std::filesystem::path& folder, std::span<const Disk> disks);

}  // namespace client::download
