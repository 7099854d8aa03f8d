// The launcher's few cryptographic primitives, all behind this one file pair so that a change of the
// crypto library touches nothing else.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Botan {
class HashFunction;
}

namespace orlune::crypto {

using Bytes = std::vector<std::uint8_t>;

enum class DigestAlgorithm { Sha1, Sha256, Sha512 };

// An incremental digest.
class Digest {
 public:
  explicit Digest(DigestAlgorithm algorithm);
  ~Digest();
  Digest(Digest&&) noexcept;
  Digest& operator=(Digest&&) noexcept;

  void update(const void* data, std::size_t length);
  // The digest of everything fed so far; the state starts over afterwards.
  Bytes finish();

 private:
  std::unique_ptr<Botan::HashFunction> hash_;
};

// The digest of a byte string in one pass.
Bytes digest_of(DigestAlgorithm algorithm, std::string_view bytes);

// Bytes from the system's random generator.
Bytes random_bytes(std::size_t count);

// AES-256-GCM with a 12-byte nonce: ciphertext followed by the 16-byte tag.
Bytes aes256_gcm_seal(const Bytes& key, const Bytes& nonce, std::string_view associated,
                      std::string_view plain);

// The plain text, or nullopt when the tag does not match (wrong key, altered bytes).
std::optional<std::string> aes256_gcm_open(const Bytes& key, const Bytes& nonce, std::string_view associated,
                                           std::string_view sealed);

// Two lower-case hexadecimal digits per byte.
std::string to_hex(const Bytes& bytes);

// Standard Base64 with padding.
std::string to_base64(const Bytes& bytes);

// The affine x and y (32 bytes big-endian each) of the P-256 point for a private scalar given as
// 32 bytes big-endian; nullopt unless 1 <= scalar < the group order.
std::optional<std::pair<std::string, std::string>> p256_public_point(std::string_view scalar);

// ECDSA over P-256 of SHA-256(message) with RFC 6979 nonces: r and s, 32 bytes big-endian each, s not
// normalised; nullopt for a scalar out of range.
std::optional<std::string> ecdsa_p256_sha256_sign(std::string_view scalar, std::string_view message);

// Standard Base64 that must be padded and hold nothing else (no white space); nullopt otherwise.
std::optional<std::string> base64_decode_padded(std::string_view text);

}  // namespace orlune::crypto
