// Stats files built in code: a plain "ice0" file from a list of stats (checksum right or deliberately
// wrong), and the sealed "zqm0" form of any plain file, made with the test-only encryption below so that the
// reader is tested against files whose constants and key value are the test's own.
//
//   auto plain = testkit::plain_mpdata({{5, 44}, {2500, -1}});
//   auto sealed = testkit::seal_mpdata(plain, testkit::kTestKeyValue, 0x1234, testkit::kTestSealConstants);
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/mpdata_crypt/seal.h"

namespace testkit {

// Synthetic: not the installed game's numbers, and not a real key value.
inline constexpr mpdata_crypt::SealConstants kTestSealConstants{0x0badf00du, 0x13579bdfu};
inline constexpr std::string_view kTestKeyValue = "AbCd1234EfGh5678WxYz";

// 8476 bytes in the plain layout with the given stats set (index, value; the rest zero), stored as the
// file stores them. `good_checksum` false stores the complement of the right CRC.
std::vector<std::uint8_t> plain_mpdata(std::span<const std::pair<int, std::int32_t>> stats, bool good_checksum = true);
std::vector<std::uint8_t> plain_mpdata(std::initializer_list<std::pair<int, std::int32_t>> stats,
                                       bool good_checksum = true);

// Standard XXTEA encryption, the inverse of mpdata_crypt::xxtea_decrypt.
void xxtea_encrypt(std::span<std::uint32_t> words, const std::array<std::uint32_t, 4>& key);

// The sealed form of a plain 8476-byte file under the key value's first 16 characters.
std::vector<std::uint8_t> seal_mpdata(std::span<const std::uint8_t> plain, std::string_view key_value,
                                      std::uint32_t nonce, const mpdata_crypt::SealConstants& constants);

// The key material of a key value of at least 16 characters.
mpdata_crypt::KeyMaterial test_key_material(std::string_view key_value);

// What the registry tool prints for a key holding the key value `token` (a "reg query" listing).
std::string reg_query_output(std::string_view token, std::string_view value_name = "vexakey");

// A Wine-style registry text (system.reg) with the key value under `key_path` (single backslashes).
std::string wine_system_reg(std::string_view key_path, std::string_view token);

}  // namespace testkit
