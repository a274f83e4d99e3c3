#include "client/mpdata_crypt/seal.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "util/bytes.h"

namespace mpdata_crypt {
namespace {

void store_le(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}

class Md4 {
 public:
  void update(std::span<const std::uint8_t> bytes) {
    for (const std::uint8_t b : bytes) {
      block_[fill_++] = b;
      if (fill_ == 64) {
        compress();
        fill_ = 0;
      }
    }
    length_ += bytes.size();
  }

  Digest finish() {
    const std::uint64_t bits = length_ * 8;
    const std::uint8_t pad = 0x80;
    update({&pad, 1});
    const std::uint8_t zero = 0;
    while (fill_ != 56) update({&zero, 1});
    std::uint8_t count[8];
    for (int i = 0; i < 8; ++i) count[i] = static_cast<std::uint8_t>(bits >> (8 * i));
    update(count);
    Digest out{};
    for (int i = 0; i < 4; ++i) store_le(out.data() + 4 * i, state_[i]);
    return out;
  }

 private:
  void compress() {
    std::uint32_t x[16];
    for (int i = 0; i < 16; ++i) x[i] = util::load_le<std::uint32_t>(block_.data() + 4 * i);
    std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
    auto f = [](std::uint32_t x1, std::uint32_t y, std::uint32_t z) { return (x1 & y) | (~x1 & z); };
    auto g = [](std::uint32_t x1, std::uint32_t y, std::uint32_t z) { return (x1 & y) | (x1 & z) | (y & z); };
    auto h = [](std::uint32_t x1, std::uint32_t y, std::uint32_t z) { return x1 ^ y ^ z; };
    static constexpr int kS1[4] = {3, 7, 11, 19};
    static constexpr int kS2[4] = {3, 5, 9, 13};
    static constexpr int kS3[4] = {3, 9, 11, 15};
    static constexpr int kOrder3[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
    std::uint32_t* regs[4] = {&a, &d, &c, &b};  // each step writes a, d, c, b in turn
    for (int i = 0; i < 16; ++i) {
      std::uint32_t& r = *regs[i % 4];
      const std::uint32_t p = *regs[(i + 1) % 4], q = *regs[(i + 2) % 4], s = *regs[(i + 3) % 4];
      r = std::rotl(r + f(s, q, p) + x[i], kS1[i % 4]);
    }
    for (int i = 0; i < 16; ++i) {
      std::uint32_t& r = *regs[i % 4];
      const std::uint32_t p = *regs[(i + 1) % 4], q = *regs[(i + 2) % 4], s = *regs[(i + 3) % 4];
      r = std::rotl(r + g(s, q, p) + x[(i % 4) * 4 + i / 4] + 0x5A827999u, kS2[i % 4]);
    }
    for (int i = 0; i < 16; ++i) {
      std::uint32_t& r = *regs[i % 4];
      const std::uint32_t p = *regs[(i + 1) % 4], q = *regs[(i + 2) % 4], s = *regs[(i + 3) % 4];
      r = std::rotl(r + h(s, q, p) + x[kOrder3[i]] + 0x6ED9EBA1u, kS3[i % 4]);
    }
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
  }

  std::array<std::uint32_t, 4> state_{0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u};
  std::array<std::uint8_t, 64> block_{};
  std::size_t fill_ = 0;
  std::uint64_t length_ = 0;
};

constexpr std::uint32_t kDelta = 0x9e3779b9u;

}  // namespace

Digest md4(std::span<const std::uint8_t> bytes) {
  Md4 m;
  m.update(bytes);
  return m.finish();
}

Digest seeded_md4(std::uint32_t seed, std::span<const std::uint8_t> bytes) {
  std::uint8_t prefix[4];
  store_le(prefix, seed);
  Md4 m;
  m.update(prefix);
  m.update(bytes);
  return m.finish();
}

Digest short_hmac_md4(const Digest& key, std::span<const std::uint8_t> message) {
  std::vector<std::uint8_t> inner(key.begin(), key.end());
  for (auto& b : inner) b ^= 0x36;
  inner.insert(inner.end(), message.begin(), message.end());
  const Digest inner_digest = md4(inner);
  std::array<std::uint8_t, 32> outer{};
  for (std::size_t i = 0; i < 16; ++i) outer[i] = key[i] ^ 0x5C;
  std::copy(inner_digest.begin(), inner_digest.end(), outer.begin() + 16);
  const Digest result = md4(outer);
  std::fill(inner.begin(), inner.end(), std::uint8_t{0});
  return result;
}

KeyMaterial key_material(std::span<const char, 16> first_characters) {
  KeyMaterial m{};
  for (std::size_t i = 0; i < 16; ++i) m[i] = static_cast<std::uint8_t>(first_characters[i]);
  for (std::size_t i = 17; i < 32; ++i) m[i] = 0x20;
  return m;
}

std::array<std::uint32_t, 4> cipher_key(const KeyMaterial& material, std::uint32_t nonce, const SealConstants& constants) {
  Digest k = seeded_md4(constants.key_hash_seed, material);
  std::uint8_t nonce_bytes[4];
  store_le(nonce_bytes, nonce);
  const Digest key = short_hmac_md4(k, nonce_bytes);
  k.fill(0);
  std::array<std::uint32_t, 4> words{};
  for (int i = 0; i < 4; ++i) words[i] = util::load_le<std::uint32_t>(key.data() + 4 * i);
  return words;
}

void xxtea_decrypt(std::span<std::uint32_t> v, const std::array<std::uint32_t, 4>& key) {
  const std::size_t n = v.size();
  if (n < 2) return;
  std::uint32_t rounds = 6 + 52 / static_cast<std::uint32_t>(n);
  std::uint32_t sum = rounds * kDelta;
  std::uint32_t y = v[0];
  std::uint32_t z = 0;
  auto mx = [&](std::size_t p, std::uint32_t e) {
    return (((z >> 5) ^ (y << 2)) + ((y >> 3) ^ (z << 4))) ^ ((sum ^ y) + (key[(p & 3) ^ e] ^ z));
  };
  do {
    const std::uint32_t e = (sum >> 2) & 3;
    for (std::size_t p = n - 1; p > 0; --p) {
      z = v[p - 1];
      y = v[p] -= mx(p, e);
    }
    z = v[n - 1];
    y = v[0] -= mx(0, e);
    sum -= kDelta;
  } while (--rounds != 0);
}

std::optional<std::vector<std::uint8_t>> open_seal(std::span<const std::uint8_t> file, const KeyMaterial& material,
                                                   const SealConstants& constants) {
  if (file.size() != kFileSize || std::memcmp(file.data(), "zqm0", 4) != 0) return std::nullopt;
  const std::uint32_t nonce = util::load_le<std::uint32_t>(file.data() + 4);
  auto key = cipher_key(material, nonce, constants);
  std::vector<std::uint32_t> words(kWordCount);
  for (std::size_t i = 0; i < kWordCount; ++i) words[i] = util::load_le<std::uint32_t>(file.data() + 8 + 4 * i);
  xxtea_decrypt(words, key);
  const std::uint32_t digest_seed = nonce ^ (key[2] + constants.digest_seed_addend);
  key.fill(0);
  std::vector<std::uint8_t> plain(kFileSize);
  std::memcpy(plain.data(), "ice0", 4);
  store_le(plain.data() + 4, nonce);
  for (std::size_t i = 0; i < kWordCount; ++i) store_le(plain.data() + 8 + 4 * i, words[i]);
  const Digest digest = seeded_md4(digest_seed, std::span(plain).subspan(24));
  if (!std::equal(digest.begin(), digest.end(), plain.begin() + 8)) return std::nullopt;
  return plain;
}

}  // namespace mpdata_crypt
