#include "testkit/mpdata/mpdata.h"

#include <cstring>
#include <stdexcept>

#include "assets/crc/crc.h"
#include "util/bytes.h"

namespace testkit {
namespace {

void store_le(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

std::vector<std::uint8_t> plain_mpdata(std::span<const std::pair<int, std::int32_t>> stats, bool good_checksum) {
  std::vector<std::uint8_t> file(mpdata_crypt::kFileSize, 0);
  std::memcpy(file.data(), "ice0", 4);
  for (const auto& [index, value] : stats) {
    if (index < 0 || index >= 3498) throw std::invalid_argument("plain_mpdata: index not stored by the file");
    if (index < 2000) {
      file[288 + static_cast<std::size_t>(index)] = static_cast<std::uint8_t>(value);
    } else {
      store_le(file.data() + 2288 + 4 * static_cast<std::size_t>(index - 2000), static_cast<std::uint32_t>(value));
    }
  }
  const std::uint32_t crc = assets::crc::crc32(std::span(file).subspan(288));
  store_le(file.data() + 284, good_checksum ? crc : ~crc);
  return file;
}

std::vector<std::uint8_t> plain_mpdata(std::initializer_list<std::pair<int, std::int32_t>> stats, bool good_checksum) {
  return plain_mpdata(std::span(stats.begin(), stats.size()), good_checksum);
}

void xxtea_encrypt(std::span<std::uint32_t> v, const std::array<std::uint32_t, 4>& key) {
  const std::size_t n = v.size();
  if (n < 2) return;
  constexpr std::uint32_t kDelta = 0x9e3779b9u;
  std::uint32_t rounds = 6 + 52 / static_cast<std::uint32_t>(n);
  std::uint32_t sum = 0;
  std::uint32_t z = v[n - 1];
  std::uint32_t y = 0;
  auto mx = [&](std::size_t p, std::uint32_t e) {
    return (((z >> 5) ^ (y << 2)) + ((y >> 3) ^ (z << 4))) ^ ((sum ^ y) + (key[(p & 3) ^ e] ^ z));
  };
  do {
    sum += kDelta;
    const std::uint32_t e = (sum >> 2) & 3;
    for (std::size_t p = 0; p < n - 1; ++p) {
      y = v[p + 1];
      z = v[p] += mx(p, e);
    }
    y = v[0];
    z = v[n - 1] += mx(n - 1, e);
  } while (--rounds != 0);
}

mpdata_crypt::KeyMaterial test_key_material(std::string_view key_value) {
  if (key_value.size() < 16) throw std::invalid_argument("test_key_material: fewer than 16 characters");
  return mpdata_crypt::key_material(std::span<const char, 16>(key_value.data(), 16));
}

std::vector<std::uint8_t> seal_mpdata(std::span<const std::uint8_t> plain, std::string_view key_value,
                                      std::uint32_t nonce, const mpdata_crypt::SealConstants& constants) {
  if (plain.size() != mpdata_crypt::kFileSize) throw std::invalid_argument("seal_mpdata: not 8476 bytes");
  std::vector<std::uint8_t> file(plain.begin(), plain.end());
  const auto key = mpdata_crypt::cipher_key(test_key_material(key_value), nonce, constants);
  const auto digest = mpdata_crypt::seeded_md4(nonce ^ (key[2] + constants.digest_seed_addend), std::span(file).subspan(24));
  std::memcpy(file.data() + 8, digest.data(), digest.size());
  std::vector<std::uint32_t> words(mpdata_crypt::kWordCount);
  for (std::size_t i = 0; i < words.size(); ++i) words[i] = util::load_le<std::uint32_t>(file.data() + 8 + 4 * i);
  xxtea_encrypt(words, key);
  for (std::size_t i = 0; i < words.size(); ++i) store_le(file.data() + 8 + 4 * i, words[i]);
  std::memcpy(file.data(), "zqm0", 4);
  store_le(file.data() + 4, nonce);
  return file;
}

std::string reg_query_output(std::string_view token, std::string_view value_name) {
  std::string out = "\r\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\Game\r\n";
  out += "    InstallPath    REG_SZ    C:\\Games\\Game\r\n";
  out += "    " + std::string(value_name) + "    REG_SZ    " + std::string(token) + "\r\n\r\n";
  return out;
}

std::string wine_system_reg(std::string_view key_path, std::string_view token) {
  std::string section;
  for (const char c : key_path) section += c == '\\' ? std::string("\\\\") : std::string(1, c);
  std::string out = "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n";
  out += "[Software\\\\Other] 1700000000\n\"vexakey\"=\"ZZZZZZZZZZZZZZZZZZZZ\"\n\n";
  out += "[" + section + "] 1700000000\n#time=1d9\n\"InstallPath\"=\"C:\\\\Games\"\n";
  out += "\"vexakey\"=\"" + std::string(token) + "\"\n";
  return out;
}

}  // namespace testkit
