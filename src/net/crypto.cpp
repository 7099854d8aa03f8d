/*
 * Wraps Botan for SHA digests, system randomness, AES-256-GCM sealing and opening, and hex and
 * Base64 text. A Digest owns one Botan hash object: update feeds it and finish reads the result,
 * and digest_of runs it over a single buffer. Sealing lets Botan's exceptions through, while
 * opening turns any exception into nullopt.
 */
#include "net/crypto.hpp"

#include <botan/aead.h>
#include <botan/base64.h>
#include <botan/hash.h>
#include <botan/hex.h>
#include <botan/system_rng.h>

#include <stdexcept>

namespace orlune::net {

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
  // An enum value outside the three named ones falls back to SHA-256.
  return "SHA-256";
}

}  // namespace

Digest::Digest(DigestAlgorithm algorithm)
    : hash_(Botan::HashFunction::create_or_throw(botan_name(algorithm))) {}
Digest::~Digest() = default;
Digest::Digest(Digest&&) noexcept = default;
Digest& Digest::operator=(Digest&&) noexcept = default;

void Digest::update(const void* data, std::size_t length) {
  hash_->update(static_cast<const std::uint8_t*>(data), length);
}

Bytes Digest::finish() {
  // The output length is 20, 32 or 64 bytes for SHA-1, SHA-256 or SHA-512.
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
  // The result is the ciphertext followed by GCM's tag. Botan throws on a key that is not 32
  // bytes. A nonce must never be used twice with the same key.
  auto cipher = Botan::AEAD_Mode::create_or_throw("AES-256/GCM", Botan::ENCRYPTION);
  cipher->set_key(key.data(), key.size());
  cipher->set_associated_data(reinterpret_cast<const std::uint8_t*>(associated.data()), associated.size());
  cipher->start(nonce.data(), nonce.size());
  // Botan's secure_vector is zeroed when freed, so the plain bytes do not linger in freed memory.
  Botan::secure_vector<std::uint8_t> buffer(plain.begin(), plain.end());
  cipher->finish(buffer);
  return Bytes(buffer.begin(), buffer.end());
}

std::optional<std::string> aes256_gcm_open(const Bytes& key, const Bytes& nonce, std::string_view associated,
                                           std::string_view sealed) {
  try {
    auto cipher = Botan::AEAD_Mode::create_or_throw("AES-256/GCM", Botan::DECRYPTION);
    // An input shorter than the tag cannot hold one, so it is refused before any key work.
    if (sealed.size() < cipher->tag_size()) return std::nullopt;
    cipher->set_key(key.data(), key.size());
    cipher->set_associated_data(reinterpret_cast<const std::uint8_t*>(associated.data()), associated.size());
    cipher->start(nonce.data(), nonce.size());
    Botan::secure_vector<std::uint8_t> buffer(sealed.begin(), sealed.end());
    // finish checks the tag and throws when the input, nonce, key or associated data differ, so no
    // plaintext from an altered input is returned.
    cipher->finish(buffer);
    return std::string(buffer.begin(), buffer.end());
  } catch (const std::exception&) {
    return std::nullopt;  // Integrity_Failure and bad lengths alike
  }
}

std::string to_hex(const Bytes& bytes) {
  // Passing false asks Botan for lower-case hex digits.
  return Botan::hex_encode(bytes.data(), bytes.size(), false);
}

std::string to_base64(const Bytes& bytes) {
  // Produces standard Base64 with padding, which sha512_file_base64 relies on for its 88
  // characters.
  return Botan::base64_encode(bytes.data(), bytes.size());
}

}  // namespace orlune::net
