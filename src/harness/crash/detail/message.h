// The one message a crashing child sends the dump server, over a SOCK_SEQPACKET connection (so it arrives
// whole or not at all), and the byte the server answers once the dump is written or refused.
#pragma once

#include <sys/ucontext.h>

#include <cstdint>

namespace harness::crash::detail {

inline constexpr std::uint32_t kMagic = 0x434b564f;  // "OVKC"

struct CrashMessage {
  std::uint32_t magic;
  std::uint32_t pid;
  std::uint32_t tid;
  std::int32_t signal;
  std::int32_t code;  // si_code
  std::uint32_t reserved;
  std::uint64_t address;  // si_addr
  std::int64_t registers[NGREG];
};
static_assert(sizeof(CrashMessage) == 32 + 8 * NGREG);

inline constexpr char kAck = 'A';

}  // namespace harness::crash::detail
