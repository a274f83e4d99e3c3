#include "platform/thread_priority.h"

#if defined(__linux__)
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#endif

namespace platform {

#if defined(__linux__)
// Without the right to change priorities (CAP_SYS_NICE), a request for a real-time policy fails with EPERM;
// libraries that try ignore the failure and keep the ordinary policy their threads were started with.
bool forgo_real_time() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  std::array<__user_cap_data_struct, _LINUX_CAPABILITY_U32S_3> rights{};
  if (syscall(SYS_capget, &header, rights.data()) != 0) return false;
  std::uint32_t& effective = rights[CAP_TO_INDEX(CAP_SYS_NICE)].effective;
  if ((effective & CAP_TO_MASK(CAP_SYS_NICE)) == 0) return true;
  effective &= ~CAP_TO_MASK(CAP_SYS_NICE);
  return syscall(SYS_capset, &header, rights.data()) == 0;
}
#else
bool forgo_real_time() { return true; }
#endif

}  // namespace platform
