#include "client/mpdata_crypt/seal.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "testkit/mpdata/mpdata.h"

namespace mpdata_crypt {
namespace {

std::string hex(const Digest& d) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const auto b : d) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(Md4, MatchesThePublishedVectors) {
  struct Case { std::string_view in; std::string_view digest; };
  const Case cases[] = {
      {"", "31d6cfe0d16ae931b73c59d7e0c089c0"},
      {"a", "bde52cb31de33e46245e05fbdbd6fb24"},
      {"abc", "a448017aaf21d8525fc10ae87aa6729d"},
      {"message digest", "d9130a8164549fe818874806e1c7014b"},
      {"abcdefghijklmnopqrstuvwxyz", "d79e1c308aa5bbcdeea8ed63df412da9"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "043f8582f241db351ce627e153e7f0e4"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "e33b4ddc9c38f2199c3e7b164fcc0536"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(hex(md4(bytes_of(c.in))), c.digest);
  }
}

TEST(Md4, SeedIsPrefixedLittleEndian) {
  EXPECT_EQ(seeded_md4(0x64636261u, bytes_of("")), md4(bytes_of("abcd")));
  EXPECT_EQ(seeded_md4(0x64636261u, bytes_of("xyz")), md4(bytes_of("abcdxyz")));
}

TEST(Xxtea, DecryptUndoesEncryptForShortAndLongBlocks) {
  const std::array<std::uint32_t, 4> key{1, 0xdeadbeefu, 3, 0x80000000u};
  for (const std::size_t n : {std::size_t{2}, std::size_t{5}, kWordCount}) {
    SCOPED_TRACE(n);
    std::vector<std::uint32_t> words(n);
    for (std::size_t i = 0; i < n; ++i) words[i] = static_cast<std::uint32_t>(i * 2654435761u);
    const auto original = words;
    testkit::xxtea_encrypt(words, key);
    EXPECT_NE(words, original);
    xxtea_decrypt(words, key);
    EXPECT_EQ(words, original);
  }
}

TEST(Xxtea, MatchesAKnownAnswer) {
  // Two zero words under the zero key: the reference implementation's answer.
  std::vector<std::uint32_t> words{0, 0};
  testkit::xxtea_encrypt(words, {0, 0, 0, 0});
  EXPECT_EQ(words[0], 0x053704abu);
  EXPECT_EQ(words[1], 0x575d8c80u);
}

TEST(Seal, KeyMaterialLayout) {
  const auto m = testkit::test_key_material(testkit::kTestKeyValue);
  EXPECT_EQ(std::string(m.begin(), m.begin() + 16), "AbCd1234EfGh5678");
  EXPECT_EQ(m[16], 0);
  for (std::size_t i = 17; i < 32; ++i) EXPECT_EQ(m[i], 0x20) << i;
  EXPECT_EQ(m[32], 0);
  EXPECT_EQ(m[33], 0);
}

TEST(Seal, OpensASealedFileToItsPlainLayout) {
  const auto plain = testkit::plain_mpdata({{5, 44}, {2500, -1}});
  const auto sealed = testkit::seal_mpdata(plain, testkit::kTestKeyValue, 0xa1b2c3d4u, testkit::kTestSealConstants);
  ASSERT_EQ(std::string(sealed.begin(), sealed.begin() + 4), "zqm0");
  const auto opened = open_seal(sealed, testkit::test_key_material(testkit::kTestKeyValue), testkit::kTestSealConstants);
  ASSERT_TRUE(opened);
  EXPECT_EQ(std::string(opened->begin(), opened->begin() + 4), "ice0");
  EXPECT_EQ((*opened)[4], 0xd4);
  EXPECT_EQ((*opened)[7], 0xa1);
  EXPECT_TRUE(std::equal(opened->begin() + 24, opened->end(), plain.begin() + 24));
}

TEST(Seal, KeyCharactersAfterTheSixteenthDoNotMatter) {
  const auto sealed = testkit::seal_mpdata(testkit::plain_mpdata({}), testkit::kTestKeyValue, 7, testkit::kTestSealConstants);
  EXPECT_TRUE(open_seal(sealed, testkit::test_key_material("AbCd1234EfGh5678QQQQ"), testkit::kTestSealConstants));
  EXPECT_FALSE(open_seal(sealed, testkit::test_key_material("AbCd1234EfGh5679WxYz"), testkit::kTestSealConstants));
  EXPECT_FALSE(open_seal(sealed, testkit::test_key_material("abCd1234EfGh5678WxYz"), testkit::kTestSealConstants));
}

TEST(Seal, RefusesChangedFilesWrongConstantsAndWrongShapes) {
  const auto material = testkit::test_key_material(testkit::kTestKeyValue);
  const auto sealed = testkit::seal_mpdata(testkit::plain_mpdata({{1, 1}}), testkit::kTestKeyValue, 99,
                                           testkit::kTestSealConstants);
  for (const std::size_t offset : {std::size_t{4}, std::size_t{8}, std::size_t{23}, std::size_t{24}, std::size_t{4000},
                                   kFileSize - 1}) {
    SCOPED_TRACE(offset);
    auto changed = sealed;
    changed[offset] ^= 0x01;
    EXPECT_FALSE(open_seal(changed, material, testkit::kTestSealConstants));
  }
  EXPECT_FALSE(open_seal(sealed, material, {testkit::kTestSealConstants.key_hash_seed + 1,
                                            testkit::kTestSealConstants.digest_seed_addend}));
  EXPECT_FALSE(open_seal(sealed, material, {testkit::kTestSealConstants.key_hash_seed,
                                            testkit::kTestSealConstants.digest_seed_addend + 1}));
  auto wrong_magic = sealed;
  wrong_magic[3] = '1';
  EXPECT_FALSE(open_seal(wrong_magic, material, testkit::kTestSealConstants));
  EXPECT_FALSE(open_seal(std::span(sealed).first(kFileSize - 4), material, testkit::kTestSealConstants));
  EXPECT_FALSE(open_seal(std::span(sealed).first(4), material, testkit::kTestSealConstants));
}

}  // namespace
}  // namespace mpdata_crypt
