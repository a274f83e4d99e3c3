// One entry of a server's list of offered files: the name a client asks for, and what it should find.
#pragma once

#include <cstdint>
#include <string>

namespace net {

struct File {
  std::string name;
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
  bool operator==(const File&) const = default;
};

}  // namespace net
