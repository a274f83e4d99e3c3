#include "testkit/heap.h"

#include "util/sanitizers.h"

#if ORVIK_ASAN
// From the address sanitizer's run-time library (its header does not ship with every compiler). Under the
// sanitizer malloc's own statistics see nothing: the sanitizer serves every allocation.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace testkit {

std::size_t heap_in_use() {
#if ORVIK_ASAN
  return __sanitizer_get_current_allocated_bytes();
#else
  const auto info = mallinfo2();
  return info.uordblks + info.hblkhd;
#endif
}

}  // namespace testkit
