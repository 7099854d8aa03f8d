/*
 * Wraps Botan for system random bytes and for AES-256-GCM decryption of a ciphertext with its
 * 16-byte tag appended. Decryption turns every failure, including an exception, into nullopt.
 */
#include "auth/crypto.hpp"

#include <botan/aead.h>
#include <botan/system_rng.h>

#include <exception>
#include <memory>

namespace orlune::auth {

void system_random_bytes(std::uint8_t* out, std::size_t size) {
  Botan::system_rng().randomize(out, size);
}

std::optional<std::string> aes256_gcm_decrypt(std::string_view key, std::string_view nonce,
                                              std::string_view ciphertext_and_tag) {
  constexpr std::size_t TAG_SIZE = 16;
  // Requires a 32-byte key, a 12-byte nonce and at least a whole tag; for example, 20 input bytes
  // yield 4 bytes of plaintext.
  if (key.size() != 32 || nonce.size() != 12 || ciphertext_and_tag.size() < TAG_SIZE) return std::nullopt;
  try {
    auto cipher = Botan::AEAD_Mode::create_or_throw("AES-256/GCM(16)", Botan::DECRYPTION);
    cipher->set_key(reinterpret_cast<const std::uint8_t*>(key.data()), key.size());
    cipher->start(reinterpret_cast<const std::uint8_t*>(nonce.data()), nonce.size());
    Botan::secure_vector<std::uint8_t> buffer(ciphertext_and_tag.begin(), ciphertext_and_tag.end());
    // finish checks the trailing tag and leaves only the plaintext in the buffer.
    cipher->finish(buffer);
    return std::string(buffer.begin(), buffer.end());
  } catch (const std::exception&) {
    // Botan reports a failed tag check (and any misuse) by throwing.
    return std::nullopt;
  }
}

}  // namespace orlune::auth
