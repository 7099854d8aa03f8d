// src/auth/crypto.hpp
// The sign-in's only contact with the crypto library: kept in this one file pair so that a change
// of library touches nothing else.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace orlune::auth {

// The affine x and y (32 bytes big-endian each) of the P-256 point for a private scalar given as
// 32 bytes big-endian; nullopt unless 1 <= scalar < the group order.
std::optional<std::pair<std::string, std::string>> p256_public_point(std::string_view scalar);

// ECDSA over P-256 of SHA-256(message) with RFC 6979 nonces: r and s, 32 bytes big-endian each, s not
// normalised; nullopt for a scalar out of range.
std::optional<std::string> ecdsa_p256_sha256_sign(std::string_view scalar, std::string_view message);

// Standard Base64 that must be padded and hold nothing else (no white space); nullopt otherwise.
std::optional<std::string> base64_decode_padded(std::string_view text);

}  // namespace orlune::auth
