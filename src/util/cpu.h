// What the processor running us can do beyond the x86-64 baseline the release build targets: the wide loops
// of the mixer, the effects and the zone walk are chosen by it at run time.
#pragma once

namespace util {

// Whether AVX2 instructions run here; asked of the processor once.
inline bool has_avx2() {
#if defined(__x86_64__)
  static const bool avx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return avx2;
#else
  return false;
#endif
}

}  // namespace util
