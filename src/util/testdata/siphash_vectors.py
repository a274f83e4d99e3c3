#!/usr/bin/env python3
"""Reference values for util::siphash, written from the algorithm's definition (Aumasson and Bernstein,
"SipHash: a fast short-input PRF", 2012) and independent of the C++ code.

The test set is the paper's: key 00 01 .. 0f and the messages 00, 00 01, .., 00 01 .. 3e (lengths 0 to 63).
The paper publishes values for SipHash-2-4 only; this script checks itself against two of them (the
paper's worked example of Appendix A and the empty message) and then prints the SipHash-1-3 values of the
same set as a C++ table.

Usage: siphash_vectors.py   (prints the table on standard output)
"""

MASK = (1 << 64) - 1


def rotl(x, b):
    return ((x << b) | (x >> (64 - b))) & MASK


def sipround(v0, v1, v2, v3):
    v0 = (v0 + v1) & MASK
    v1 = rotl(v1, 13)
    v1 ^= v0
    v0 = rotl(v0, 32)
    v2 = (v2 + v3) & MASK
    v3 = rotl(v3, 16)
    v3 ^= v2
    v0 = (v0 + v3) & MASK
    v3 = rotl(v3, 21)
    v3 ^= v0
    v2 = (v2 + v1) & MASK
    v1 = rotl(v1, 17)
    v1 ^= v2
    v2 = rotl(v2, 32)
    return v0, v1, v2, v3


def siphash(c, d, key, message):
    k0 = int.from_bytes(key[0:8], 'little')
    k1 = int.from_bytes(key[8:16], 'little')
    v0 = k0 ^ 0x736f6d6570736575
    v1 = k1 ^ 0x646f72616e646f6d
    v2 = k0 ^ 0x6c7967656e657261
    v3 = k1 ^ 0x7465646279746573
    # The last word holds the remaining bytes and, in its top byte, the message length mod 256.
    padded = bytes(message) + bytes((8 - (len(message) + 1) % 8) % 8) + bytes([len(message) & 0xFF])
    for at in range(0, len(padded), 8):
        m = int.from_bytes(padded[at:at + 8], 'little')
        v3 ^= m
        for _ in range(c):
            v0, v1, v2, v3 = sipround(v0, v1, v2, v3)
        v0 ^= m
    v2 ^= 0xFF
    for _ in range(d):
        v0, v1, v2, v3 = sipround(v0, v1, v2, v3)
    return v0 ^ v1 ^ v2 ^ v3


KEY = bytes(range(16))

assert siphash(2, 4, KEY, bytes(range(15))) == 0xa129ca6149be45e5, 'paper, Appendix A'
assert siphash(2, 4, KEY, b'') == 0x726fdb47dd0e0e31, 'paper test set, empty message'

if __name__ == '__main__':
    print('// SipHash-1-3 of the paper\'s test set, by src/util/testdata/siphash_vectors.py.')
    print('constexpr std::uint64_t kSipHash13Vectors[64] = {')
    for n in range(0, 64, 3):
        row = ', '.join('0x%016xull' % siphash(1, 3, KEY, bytes(range(m))) for m in range(n, min(n + 3, 64)))
        print('    ' + row + ',')
    print('};')
