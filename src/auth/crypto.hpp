// src/auth/crypto.hpp
// The sign-in's only contact with the crypto library: kept in this one file pair so that a change
// of library touches nothing else.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orlune::auth {

// Fills the buffer from the operating system's secure random source.
void system_random_bytes(std::uint8_t* out, std::size_t size);

// AES-256-GCM with a 96-bit nonce, a 128-bit tag after the ciphertext and no associated data;
// nullopt for a wrong key or nonce size, a short input or a failed tag check.
std::optional<std::string> aes256_gcm_decrypt(std::string_view key, std::string_view nonce,
                                              std::string_view ciphertext_and_tag);

}  // namespace orlune::auth
