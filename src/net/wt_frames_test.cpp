/*
 * Checks the wire forms by writing them, reading them back and cutting them short, then checks the
 * made certificate by parsing it with GnuTLS. A round trip alone would miss a mistake made alike
 * in both directions, so fixed sizes, known bytes and the nghttp3 decoder give a second opinion.
 * The tests share no state and can run in any order.
 */
#include "net/wt_frames.h"

#include <gnutls/gnutls.h>
#include <gnutls/x509.h>
#include <gtest/gtest.h>

#include <chrono>

#include "net/wt_identity.h"

namespace net::wt {
namespace {

// The values stand on both sides of each change of size, such as 63 and 64, and end at the largest
// that can be written.
TEST(WtFrames, VarintsTakeTheirShortestFormAndReadBack) {
  struct Case {
    std::uint64_t value;
    std::size_t size;
  };
  const Case cases[] = {
      {0, 1}, {63, 1}, {64, 2}, {16'383, 2}, {16'384, 4}, {1'073'741'823, 4}, {1'073'741'824, 8}, {kVarintMax, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    std::vector<std::uint8_t> out;
    append_varint(out, c.value);
    ASSERT_EQ(out.size(), c.size);
    EXPECT_EQ(varint_size(c.value), c.size);
    const auto read = read_varint(out);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->value, c.value);
    EXPECT_EQ(read->size, c.size);
    // Cut anywhere inside, it is not there yet.
    for (std::size_t cut = 0; cut < c.size; ++cut) EXPECT_FALSE(read_varint(std::span(out).first(cut)));
  }
  // The example bytes of RFC 9000, appendix A.1.
  const std::vector<std::uint8_t> four = {0x9d, 0x7f, 0x3e, 0x7d};
  // The top bits of 0x9d are 10, so four bytes are read; its low six bits are 0x1d, which gives
  // 0x1d7f3e7d.
  EXPECT_EQ(read_varint(four)->value, 494'878'333u);
}

TEST(WtFrames, FramesWaitForTheirWholePayloadAndRefuseOversizedOnes) {
  std::vector<std::uint8_t> stream;
  append_frame(stream, 0x04, std::vector<std::uint8_t>{1, 2, 3});
  Frame frame;
  std::size_t used = 0;
  // The stream is 04 03 01 02 03: cuts 0 and 1 end before the length, cuts 2 to 4 inside the
  // payload.
  for (std::size_t cut = 0; cut < stream.size(); ++cut) {
    EXPECT_EQ(next_frame(std::span(stream).first(cut), 100, frame, used), FrameRead::NeedMore) << cut;
  }
  ASSERT_EQ(next_frame(stream, 100, frame, used), FrameRead::Frame);
  EXPECT_EQ(frame.type, 0x04u);
  EXPECT_EQ(std::vector<std::uint8_t>(frame.payload.begin(), frame.payload.end()),
            (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(used, stream.size());
  // The length alone decides: a frame announced too long is refused before its bytes arrive.
  EXPECT_EQ(next_frame(std::span(stream).first(2), 2, frame, used), FrameRead::TooLarge);
}

TEST(WtFrames, ServerControlStreamCarriesItsSettingsInOneFrame) {
  const std::vector<std::uint8_t> preamble = control_stream_preamble(kServerSettings);
  ASSERT_FALSE(preamble.empty());
  EXPECT_EQ(preamble[0], 0x00);  // the control stream's type
  Frame frame;
  std::size_t used = 0;
  // The stream type is no part of the frame, so reading starts one byte in. The used count below
  // then shows that nothing follows the SETTINGS frame.
  ASSERT_EQ(next_frame(std::span(preamble).subspan(1), 1024, frame, used), FrameRead::Frame);
  EXPECT_EQ(used, preamble.size() - 1);
  const auto settings = parse_settings(frame.payload);
  ASSERT_TRUE(settings);
  ASSERT_EQ(settings->size(), kServerSettings.size());
  for (std::size_t i = 0; i < kServerSettings.size(); ++i) {
    EXPECT_EQ((*settings)[i], std::make_pair(kServerSettings[i].id, kServerSettings[i].value))
        << kServerSettings[i].name;
  }
  // An id without its value must fail the whole payload, not end the list early.
  const std::vector<std::uint8_t> cut_pair = {0x01};
  EXPECT_FALSE(parse_settings(cut_pair));
}

TEST(WtFrames, HeaderBlocksDecodeWithTheLibraryDecoder) {
  // The lengths reach the edges of the prefixed integers: ":method" has 7 characters, just the
  // limit of the 3-bit name length, and 300 overflows the 7-bit value length.
  const HeaderList request = {
      {":method", "CONNECT"}, {":protocol", "webtransport"}, {":path", "/"}, {"origin", std::string(300, 'o')}};
  EXPECT_EQ(decode_headers(encode_headers(request)), request);
  // 200 and 404 take one index byte, 400, 403 and 500 need a second one, and 429 has no row in the
  // table and is written as text.
  for (const int status : {200, 404, 400, 403, 429, 500}) {
    const auto decoded = decode_headers(encode_status(status));
    ASSERT_TRUE(decoded) << status;
    EXPECT_EQ(*decoded, (HeaderList{{":status", std::to_string(status)}}));
  }
  const std::vector<std::uint8_t> damaged[] = {
      {},                       // no prefix at all
      {0x00, 0x00, 0xFF},       // an indexed field cut in its integer
      {0x00, 0x00, 0xC0 | 63},  // a static index past the table (more bytes expected)
      {0x00, 0x00, 0x80},       // a dynamic-table reference, which no block may make here
      {0x01, 0x00, 0xD9},       // a required insert count with no dynamic table
  };
  // The last block differs from the answer for status 200 only in its first byte, so the prefix
  // alone must get it refused.
  for (const auto& block : damaged) EXPECT_FALSE(decode_headers(block)) << block.size();
}

// ---- Certificates

TEST(WtIdentity, MadeCertificateNamesTheLoopbackAndTheBoundAddress) {
  struct Case {
    std::string_view bound;
    std::vector<std::string> names;
  };
  // A wildcard bind adds no name, since it is no address that a client could connect to. The order
  // of the names counts in the comparison.
  const Case cases[] = {
      {"192.0.2.7:4433", {"localhost", "127.0.0.1", "::1", "192.0.2.7"}},
      {"[2001:db8::5]:4433", {"localhost", "127.0.0.1", "::1", "2001:db8::5"}},
      {"0.0.0.0:4433", {"localhost", "127.0.0.1", "::1"}},
      {"[::]:4433", {"localhost", "127.0.0.1", "::1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bound);
    EXPECT_EQ(self_signed_names(*parse_address(c.bound)), c.names);
  }
}

// Browsers take a certificate by its hash only if it is valid for at most two weeks and its key is
// of an accepted kind, which ECDSA P-256 is. A longer life or an RSA key would stop pages that pin
// the hash from connecting.
TEST(WtIdentity, MadeCertificateIsEcdsaP256ForThirteenDaysAndItsHashIsOfTheDer) {
  const auto now = std::chrono::system_clock::now();
  const auto identity = make_self_signed(*parse_address("192.0.2.7:4433"), now);
  ASSERT_TRUE(identity) << identity.error();
  ASSERT_TRUE(identity->cert_hash());
  EXPECT_EQ(*identity->cert_hash(), sha256(identity->der()));

  gnutls_x509_crt_t crt = nullptr;
  ASSERT_EQ(gnutls_x509_crt_init(&crt), 0);
  // The datum only points at the identity's bytes. The cast is there because the GnuTLS struct has
  // no const pointer; the import reads through it.
  const gnutls_datum_t der{const_cast<unsigned char*>(identity->der().data()),
                           static_cast<unsigned>(identity->der().size())};
  ASSERT_EQ(gnutls_x509_crt_import(crt, &der, GNUTLS_X509_FMT_DER), 0);
  unsigned bits = 0;
  EXPECT_EQ(gnutls_x509_crt_get_pk_algorithm(crt, &bits), GNUTLS_PK_ECDSA);
  EXPECT_EQ(bits, 256u);
  const auto start = gnutls_x509_crt_get_activation_time(crt);
  const auto end = gnutls_x509_crt_get_expiration_time(crt);
  // Certificate times are whole seconds, so the start is compared as a time_t.
  EXPECT_EQ(start, std::chrono::system_clock::to_time_t(now));
  EXPECT_EQ(end - start, 13 * 24 * 3600);

  std::vector<std::string> names;
  for (unsigned i = 0;; ++i) {
    char buffer[64];
    // The size is the buffer's room going in and the name's length coming out, so it is set anew
    // for each name.
    std::size_t size = sizeof buffer;
    const int type = gnutls_x509_crt_get_subject_alt_name(crt, i, buffer, &size, nullptr);
    if (type < 0) break;
    if (type == GNUTLS_SAN_DNSNAME) names.emplace_back(buffer, size);
    // Addresses come as raw bytes, 4 for IPv4 and 16 for IPv6, so only their family is noted here.
    if (type == GNUTLS_SAN_IPADDRESS) names.push_back(size == 4 ? "v4" : "v6");
  }
  EXPECT_EQ(names, (std::vector<std::string>{"localhost", "v4", "v6", "v4"}));
  gnutls_x509_crt_deinit(crt);
}

}  // namespace
}  // namespace net::wt
