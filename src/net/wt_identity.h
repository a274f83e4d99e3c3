// The TLS identity of the browser endpoint: a certificate chain with its private key, read from PEM files or
// made at start as a self-signed ECDSA certificate. Browsers accept a self-signed certificate only when the
// page pins it by the SHA-256 of its DER bytes, and only with a short validity, so a made certificate lives
// 13 days.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "net/address.h"

namespace net::wt {

inline constexpr std::chrono::hours kSelfSignedValidity{13 * 24};

using CertHash = std::array<std::uint8_t, 32>;

// Owns GnuTLS credentials that a server session can use.
class Identity {
 public:
  Identity() = default;
  Identity(Identity&&) noexcept;
  Identity& operator=(Identity&&) noexcept;
  ~Identity();

  // gnutls_certificate_credentials_t, kept opaque so that users need no GnuTLS headers.
  void* credentials() const { return credentials_; }
  // Present only for a certificate made here.
  const std::optional<CertHash>& cert_hash() const { return cert_hash_; }
  // The DER bytes of the chain's first certificate.
  const std::vector<std::uint8_t>& der() const { return der_; }

 private:
  friend std::expected<Identity, std::string> load_pem_identity(const std::filesystem::path&,
                                                                const std::filesystem::path&);
  friend std::expected<Identity, std::string> make_self_signed(const Address&, std::chrono::system_clock::time_point);

  void* credentials_ = nullptr;
  std::optional<CertHash> cert_hash_;
  std::vector<std::uint8_t> der_;
};

// The subject alternative names of a made certificate: the loopback names, then the bound address itself
// unless it is the unspecified one.
std::vector<std::string> self_signed_names(const Address& bound);

std::expected<Identity, std::string> make_self_signed(const Address& bound, std::chrono::system_clock::time_point now);
std::expected<Identity, std::string> load_pem_identity(const std::filesystem::path& cert,
                                                       const std::filesystem::path& key);

CertHash sha256(std::span<const std::uint8_t> bytes);

}  // namespace net::wt
