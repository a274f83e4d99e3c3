/*
 * Produces the GnuTLS credentials that a TLS server presents, either by generating an ECDSA key
 * and a certificate signed by that key, or by parsing a PEM chain and its key. Both routes end in
 * an Identity, which owns the credentials handle and a copy of the first certificate's DER bytes;
 * the generated route also stores their SHA-256. Intermediate handles sit in local guards or are
 * released by hand before the return, because the credentials keep their own copies. GnuTLS
 * reports failure as a negative code, which becomes an error text for the caller.
 */
#include "net/wt_identity.h"

#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>

#include <utility>

#include "platform/random.h"
#include "platform/whole_file.h"

namespace net::wt {
namespace {

// Far more than any certificate chain or key.
constexpr std::size_t kMaxPemBytes = 1 << 20;

std::string tls_error(std::string_view what, int code) { return std::string(what) + ": " + gnutls_strerror(code); }

// Owns a buffer that GnuTLS allocated during an export. It must not be copied, since two
// destructors would then free one buffer.
struct Datum {
  gnutls_datum_t d{nullptr, 0};
  ~Datum() { gnutls_free(d.data); }
};

struct Crt {
  gnutls_x509_crt_t crt = nullptr;
  ~Crt() {
    if (crt) gnutls_x509_crt_deinit(crt);
  }
};

struct PrivKey {
  gnutls_x509_privkey_t key = nullptr;
  ~PrivKey() {
    if (key) gnutls_x509_privkey_deinit(key);
  }
};

bool is_unspecified(const Address& a) {
  const std::size_t size = a.family == Address::Family::V4 ? 4 : 16;
  for (std::size_t i = 0; i < size; ++i) {
    if (a.ip[i] != 0) return false;
  }
  return true;
}

std::string ip_text(const Address& a) {
  // The address form without the port: format "1.2.3.4:0" or "[::1]:0" and cut the port away.
  Address bare = a;
  bare.port = 0;
  bare.flow_info = 0;
  bare.scope_id = 0;
  std::string text = format_address(bare);
  // The last colon is the one before the port, as IPv6 text has others: "[::1]:0" becomes "[::1]",
  // and the next line strips the brackets to leave "::1".
  text.erase(text.rfind(':'));
  if (a.family == Address::Family::V6) text = text.substr(1, text.size() - 2);
  return text;
}

}  // namespace

// Leaves the source with a null handle, so that one destructor alone frees the credentials.
Identity::Identity(Identity&& other) noexcept
    : credentials_(std::exchange(other.credentials_, nullptr)),
      cert_hash_(other.cert_hash_),
      der_(std::move(other.der_)) {}

Identity& Identity::operator=(Identity&& other) noexcept {
  // Without this test a self-assignment would free the credentials and then store the dead handle
  // again.
  if (this != &other) {
    if (credentials_) gnutls_certificate_free_credentials(static_cast<gnutls_certificate_credentials_t>(credentials_));
    credentials_ = std::exchange(other.credentials_, nullptr);
    cert_hash_ = other.cert_hash_;
    der_ = std::move(other.der_);
  }
  return *this;
}

// GnuTLS sessions refer to these credentials without owning them, so an Identity has to outlive
// the sessions that use it.
Identity::~Identity() {
  if (credentials_) gnutls_certificate_free_credentials(static_cast<gnutls_certificate_credentials_t>(credentials_));
}

CertHash sha256(std::span<const std::uint8_t> bytes) {
  CertHash out{};
  gnutls_hash_fast(GNUTLS_DIG_SHA256, bytes.data(), bytes.size(), out.data());
  return out;
}

std::vector<std::string> self_signed_names(const Address& bound) {
  std::vector<std::string> names = {"localhost", "127.0.0.1", "::1"};
  if (!is_unspecified(bound)) names.push_back(ip_text(bound));
  return names;
}

std::expected<Identity, std::string> make_self_signed(const Address& bound, std::chrono::system_clock::time_point now) {
  PrivKey key;
  if (int rc = gnutls_x509_privkey_init(&key.key); rc < 0) return std::unexpected(tls_error("key", rc));
  // The macro packs a curve into the bit-size argument, so this asks for a P-256 key.
  if (int rc =
          gnutls_x509_privkey_generate(key.key, GNUTLS_PK_ECDSA, GNUTLS_CURVE_TO_BITS(GNUTLS_ECC_CURVE_SECP256R1), 0);
      rc < 0) {
    return std::unexpected(tls_error("key generation", rc));
  }
  Crt crt;
  if (int rc = gnutls_x509_crt_init(&crt.crt); rc < 0) return std::unexpected(tls_error("certificate", rc));

  std::array<std::uint8_t, 16> serial{};
  if (!platform::random_bytes(serial)) return std::unexpected(std::string("no random bytes for a serial number"));
  // DER integers are signed; clearing the top bit turns a first byte of 0x9C into 0x1C.
  serial[0] &= 0x7F;  // a positive number
  const auto start = std::chrono::system_clock::to_time_t(now);
  const auto end = std::chrono::system_clock::to_time_t(now + kSelfSignedValidity);
  // The first negative rc skips the remaining setters and is reported after them. Version 3 is
  // needed for the extensions set below.
  int rc = gnutls_x509_crt_set_version(crt.crt, 3);
  if (rc >= 0) rc = gnutls_x509_crt_set_serial(crt.crt, serial.data(), serial.size());
  if (rc >= 0) rc = gnutls_x509_crt_set_activation_time(crt.crt, start);
  if (rc >= 0) rc = gnutls_x509_crt_set_expiration_time(crt.crt, end);
  if (rc >= 0) rc = gnutls_x509_crt_set_dn(crt.crt, "CN=orvik self-signed", nullptr);
  if (rc >= 0) rc = gnutls_x509_crt_set_key(crt.crt, key.key);
  if (rc >= 0) rc = gnutls_x509_crt_set_basic_constraints(crt.crt, 0, -1);
  if (rc >= 0) rc = gnutls_x509_crt_set_key_usage(crt.crt, GNUTLS_KEY_DIGITAL_SIGNATURE);
  if (rc >= 0) rc = gnutls_x509_crt_set_key_purpose_oid(crt.crt, GNUTLS_KP_TLS_WWW_SERVER, 0);
  if (rc < 0) return std::unexpected(tls_error("certificate", rc));

  for (const std::string& name : self_signed_names(bound)) {
    const auto ip = parse_address(name.find(':') != std::string::npos ? "[" + name + "]:0" : name + ":0");
    if (ip) {
      const unsigned size = ip->family == Address::Family::V4 ? 4 : 16;
      // APPEND keeps the names added by earlier turns, which a plain set would replace.
      rc = gnutls_x509_crt_set_subject_alt_name(crt.crt, GNUTLS_SAN_IPADDRESS, ip->ip.data(), size, GNUTLS_FSAN_APPEND);
    } else {
      rc = gnutls_x509_crt_set_subject_alt_name(crt.crt, GNUTLS_SAN_DNSNAME, name.data(),
                                                static_cast<unsigned>(name.size()), GNUTLS_FSAN_APPEND);
    }
    if (rc < 0) return std::unexpected(tls_error("subject alternative name " + name, rc));
  }
  // Issuer and subject are one certificate. The signature covers the fields above, so they have to
  // be complete by now.
  if (rc = gnutls_x509_crt_sign2(crt.crt, crt.crt, key.key, GNUTLS_DIG_SHA256, 0); rc < 0) {
    return std::unexpected(tls_error("signing", rc));
  }

  Datum der;
  if (rc = gnutls_x509_crt_export2(crt.crt, GNUTLS_X509_FMT_DER, &der.d); rc < 0) {
    return std::unexpected(tls_error("certificate export", rc));
  }
  gnutls_certificate_credentials_t credentials = nullptr;
  if (rc = gnutls_certificate_allocate_credentials(&credentials); rc < 0) {
    return std::unexpected(tls_error("credentials", rc));
  }
  Identity identity;
  // Handing over ownership at once lets the Identity destructor free the credentials if the next
  // call fails.
  identity.credentials_ = credentials;
  if (rc = gnutls_certificate_set_x509_key(credentials, &crt.crt, 1, key.key); rc < 0) {
    return std::unexpected(tls_error("credentials", rc));
  }
  identity.der_.assign(der.d.data, der.d.data + der.d.size);
  identity.cert_hash_ = sha256(identity.der_);
  return identity;
}

std::expected<Identity, std::string> load_pem_identity(const std::filesystem::path& cert,
                                                       const std::filesystem::path& key) {
  const auto cert_bytes = platform::read_whole_file(cert, kMaxPemBytes);
  if (!cert_bytes) return std::unexpected(cert.string() + ": " + cert_bytes.error().message());
  const auto key_bytes = platform::read_whole_file(key, kMaxPemBytes);
  if (!key_bytes) return std::unexpected(key.string() + ": " + key_bytes.error().message());

  // Parsed here rather than by the library's file loader, which keeps what it parsed when a later
  // section fails.
  const gnutls_datum_t cert_pem{const_cast<unsigned char*>(cert_bytes->data()),
                                static_cast<unsigned>(cert_bytes->size())};
  gnutls_x509_crt_t* chain = nullptr;
  unsigned chain_size = 0;
  // The flag demands that each certificate be followed by its issuer, which makes chain[0] the
  // server's own.
  int rc = gnutls_x509_crt_list_import2(&chain, &chain_size, &cert_pem, GNUTLS_X509_FMT_PEM,
                                        GNUTLS_X509_CRT_LIST_FAIL_IF_UNSORTED);
  if (rc < 0) return std::unexpected(tls_error(cert.string(), rc));
  // From here each return has to run this once, as the imported chain has no guard object.
  const auto free_chain = [&] {
    for (unsigned i = 0; i < chain_size; ++i) gnutls_x509_crt_deinit(chain[i]);
    gnutls_free(chain);
  };
  if (chain_size == 0) {
    free_chain();
    return std::unexpected(cert.string() + ": no certificate");
  }
  PrivKey private_key;
  const gnutls_datum_t key_pem{const_cast<unsigned char*>(key_bytes->data()), static_cast<unsigned>(key_bytes->size())};
  rc = gnutls_x509_privkey_init(&private_key.key);
  if (rc >= 0) rc = gnutls_x509_privkey_import2(private_key.key, &key_pem, GNUTLS_X509_FMT_PEM, nullptr, 0);
  if (rc < 0) {
    free_chain();
    return std::unexpected(tls_error(key.string(), rc));
  }
  Identity identity;
  Datum der;
  rc = gnutls_x509_crt_export2(chain[0], GNUTLS_X509_FMT_DER, &der.d);
  gnutls_certificate_credentials_t credentials = nullptr;
  if (rc >= 0) rc = gnutls_certificate_allocate_credentials(&credentials);
  if (rc >= 0) {
    identity.credentials_ = credentials;
    // Fails when the key does not belong to chain[0], which is why the error below names both
    // files.
    rc = gnutls_certificate_set_x509_key(credentials, chain, static_cast<int>(chain_size), private_key.key);
  }
  free_chain();
  if (rc < 0) return std::unexpected(tls_error(cert.string() + ", " + key.string(), rc));
  identity.der_.assign(der.d.data, der.d.data + der.d.size);
  return identity;
}

}  // namespace net::wt
