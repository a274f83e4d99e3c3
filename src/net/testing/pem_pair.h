// A fresh ECDSA certificate and its private key as PEM texts, valid for a day from now: what an operator
// gives the browser endpoint in place of the certificate it makes itself. For tests only (header only).
#pragma once

#include <gnutls/gnutls.h>
#include <gnutls/x509.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace net {

struct TestPemPair {
  std::string cert;
  std::string key;
};

inline TestPemPair make_test_pem_pair() {
  gnutls_x509_privkey_t key = nullptr;
  gnutls_x509_privkey_init(&key);
  gnutls_x509_privkey_generate(key, GNUTLS_PK_ECDSA, GNUTLS_CURVE_TO_BITS(GNUTLS_ECC_CURVE_SECP256R1), 0);
  gnutls_x509_crt_t crt = nullptr;
  gnutls_x509_crt_init(&crt);
  const std::uint8_t serial = 1;
  gnutls_x509_crt_set_version(crt, 3);
  gnutls_x509_crt_set_serial(crt, &serial, 1);
  const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  gnutls_x509_crt_set_activation_time(crt, now);
  gnutls_x509_crt_set_expiration_time(crt, now + 86'400);
  gnutls_x509_crt_set_dn(crt, "CN=test", nullptr);
  gnutls_x509_crt_set_key(crt, key);
  gnutls_x509_crt_sign2(crt, crt, key, GNUTLS_DIG_SHA256, 0);
  gnutls_datum_t c{}, k{};
  gnutls_x509_crt_export2(crt, GNUTLS_X509_FMT_PEM, &c);
  gnutls_x509_privkey_export2(key, GNUTLS_X509_FMT_PEM, &k);
  TestPemPair out{std::string(reinterpret_cast<char*>(c.data), c.size),
              std::string(reinterpret_cast<char*>(k.data), k.size)};
  gnutls_free(c.data);
  gnutls_free(k.data);
  gnutls_x509_crt_deinit(crt);
  gnutls_x509_privkey_deinit(key);
  return out;
}

}  // namespace net
