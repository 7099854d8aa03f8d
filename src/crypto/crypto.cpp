/*
 * Implements the launcher's crypto primitives on Botan: hashing through a held HashFunction,
 * system random bytes, AES-256-GCM sealing and opening, hex and Base64 encoding, P-256 point
 * derivation and ECDSA signing, and strict padded Base64 decoding. Both P-256 functions build
 * their key through one step that checks the 32-byte scalar against the group order. Opening,
 * decoding and both P-256 functions turn library exceptions into nullopt. Sealing has no such
 * catch, so a library exception there reaches the caller.
 */
#include "crypto/crypto.hpp"

#include <botan/aead.h>
#include <botan/base64.h>
#include <botan/bigint.h>
#include <botan/ec_group.h>
#include <botan/ecdsa.h>
#include <botan/hash.h>
#include <botan/hex.h>
#include <botan/pubkey.h>
#include <botan/system_rng.h>

#include <exception>
#include <stdexcept>

namespace orlune::crypto {

namespace {

const char* botan_name(DigestAlgorithm algorithm) {
  switch (algorithm) {
    case DigestAlgorithm::Sha1:
      return "SHA-1";
    case DigestAlgorithm::Sha256:
      return "SHA-256";
    case DigestAlgorithm::Sha512:
      return "SHA-512";
  }
  // Reached only for a value outside the three enumerators, which then hashes with SHA-256.
  return "SHA-256";
}

}  // namespace

// create_or_throw throws when the algorithm is unavailable, so construction fails rather than
// leaving hash_ null.
Digest::Digest(DigestAlgorithm algorithm)
    : hash_(Botan::HashFunction::create_or_throw(botan_name(algorithm))) {}
// Defined here, where HashFunction is complete, so unique_ptr can destroy and move it.
Digest::~Digest() = default;
Digest::Digest(Digest&&) noexcept = default;
Digest& Digest::operator=(Digest&&) noexcept = default;

void Digest::update(const void* data, std::size_t length) {
  hash_->update(static_cast<const std::uint8_t*>(data), length);
}

// final writes output_length bytes (20, 32 or 64 for SHA-1, SHA-256, SHA-512) and resets the hash
// for reuse.
Bytes Digest::finish() {
  Bytes out(hash_->output_length());
  hash_->final(out.data());
  return out;
}

Bytes digest_of(DigestAlgorithm algorithm, std::string_view bytes) {
  Digest digest(algorithm);
  digest.update(bytes.data(), bytes.size());
  return digest.finish();
}

Bytes random_bytes(std::size_t count) {
  Bytes out(count);
  Botan::system_rng().randomize(out.data(), out.size());
  return out;
}

Bytes aes256_gcm_seal(const Bytes& key, const Bytes& nonce, std::string_view associated,
                      std::string_view plain) {
  auto cipher = Botan::AEAD_Mode::create_or_throw("AES-256/GCM", Botan::ENCRYPTION);
  cipher->set_key(key.data(), key.size());
  cipher->set_associated_data(reinterpret_cast<const std::uint8_t*>(associated.data()), associated.size());
  cipher->start(nonce.data(), nonce.size());
  Botan::secure_vector<std::uint8_t> buffer(plain.begin(), plain.end());
  // Encrypts in place and appends the 16-byte tag, so 5 plain bytes seal to 21.
  cipher->finish(buffer);
  return Bytes(buffer.begin(), buffer.end());
}

std::optional<std::string> aes256_gcm_open(const Bytes& key, const Bytes& nonce, std::string_view associated,
                                           std::string_view sealed) {
  try {
    auto cipher = Botan::AEAD_Mode::create_or_throw("AES-256/GCM", Botan::DECRYPTION);
    // Anything shorter than the tag cannot contain one, so it is refused before the key is set.
    if (sealed.size() < cipher->tag_size()) return std::nullopt;
    cipher->set_key(key.data(), key.size());
    cipher->set_associated_data(reinterpret_cast<const std::uint8_t*>(associated.data()), associated.size());
    cipher->start(nonce.data(), nonce.size());
    Botan::secure_vector<std::uint8_t> buffer(sealed.begin(), sealed.end());
    // Checks the tag and strips it, throwing on a mismatch.
    cipher->finish(buffer);
    return std::string(buffer.begin(), buffer.end());
  } catch (const std::exception&) {
    return std::nullopt;  // Integrity_Failure and bad lengths alike
  }
}

std::string to_hex(const Bytes& bytes) {
  // false selects lower-case digits.
  return Botan::hex_encode(bytes.data(), bytes.size(), false);
}

std::string to_base64(const Bytes& bytes) {
  return Botan::base64_encode(bytes.data(), bytes.size());
}

namespace {

constexpr std::size_t P256_BYTES = 32;

const Botan::EC_Group& p256() {
  // Built once on first use; C++ makes function-local static initialisation thread-safe.
  static const Botan::EC_Group group("secp256r1");
  return group;
}

std::optional<Botan::ECDSA_PrivateKey> p256_private_key(std::string_view scalar) {
  if (scalar.size() != P256_BYTES) return std::nullopt;
  // Read as an unsigned big-endian number; zero and values at or above the order are not valid
  // private scalars.
  Botan::BigInt d(reinterpret_cast<const std::uint8_t*>(scalar.data()), scalar.size());
  if (d.is_zero() || d >= p256().get_order()) return std::nullopt;
  return Botan::ECDSA_PrivateKey(Botan::system_rng(), p256(), d);
}

}  // namespace

std::optional<std::pair<std::string, std::string>> p256_public_point(std::string_view scalar) {
  try {
    auto key = p256_private_key(scalar);
    if (!key) return std::nullopt;
    // SEC 1 uncompressed: 04, then x and y at full width.
    std::vector<std::uint8_t> point = key->public_point().encode(Botan::PointGFp::UNCOMPRESSED);
    // Expects 65 bytes, the 04 prefix plus 32 each for x and y; any other size is refused rather
    // than sliced.
    if (point.size() != 1 + 2 * P256_BYTES) return std::nullopt;
    return std::pair{std::string(point.begin() + 1, point.begin() + 1 + P256_BYTES),
                     std::string(point.begin() + 1 + P256_BYTES, point.end())};
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::string> ecdsa_p256_sha256_sign(std::string_view scalar, std::string_view message) {
  try {
    auto key = p256_private_key(scalar);
    if (!key) return std::nullopt;
    // Botan 2 derives the nonce by RFC 6979 (the RNG only blinds) and signs r||s at full width.
    Botan::PK_Signer signer(*key, Botan::system_rng(), "EMSA1(SHA-256)", Botan::IEEE_1363);
    std::vector<std::uint8_t> signature = signer.sign_message(
        reinterpret_cast<const std::uint8_t*>(message.data()), message.size(), Botan::system_rng());
    // r then s, 32 bytes each.
    if (signature.size() != 2 * P256_BYTES) return std::nullopt;
    return std::string(signature.begin(), signature.end());
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::string> base64_decode_padded(std::string_view text) {
  // Padded Base64 comes in whole groups of four characters.
  if (text.size() % 4 != 0) return std::nullopt;
  // The library is lenient about padding and blanks; the stored formats are not.
  std::size_t padding = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    bool alphabet =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
    if (c == '=') {
      // "=" may sit only in the last two places: "Q=Q=" fails at index 1, while "QQ==" passes
      // because 2+2 and 3+2 are not below 4.
      if (i + 2 < text.size()) return std::nullopt;
      ++padding;
    } else if (!alphabet || padding > 0) {
      return std::nullopt;
    }
  }
  try {
    // false turns off white-space skipping; the loop above has already refused blanks.
    Botan::secure_vector<std::uint8_t> decoded = Botan::base64_decode(text.data(), text.size(), false);
    return std::string(decoded.begin(), decoded.end());
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace orlune::crypto
