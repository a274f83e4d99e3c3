// Whether this file is compiled under AddressSanitizer: GCC says so with __SANITIZE_ADDRESS__, clang 16 only
// through __has_feature.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define ORVIK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORVIK_ASAN 1
#endif
#endif
#ifndef ORVIK_ASAN
#define ORVIK_ASAN 0
#endif
