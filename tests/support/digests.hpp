// Digests of fixture bytes, as the documents under test write them.
#pragma once
#include <string>
#include <string_view>

#include "crypto/crypto.hpp"

namespace orlune::test {

// Lower-case hex SHA-1 of the bytes.
inline std::string sha1_of(std::string_view bytes) {
  return crypto::to_hex(crypto::digest_of(crypto::DigestAlgorithm::Sha1, bytes));
}

// Lower-case hex SHA-256 of the bytes.
inline std::string sha256_of(std::string_view bytes) {
  return crypto::to_hex(crypto::digest_of(crypto::DigestAlgorithm::Sha256, bytes));
}

// Base64 of the SHA-512 of the bytes, as the release feed gives it.
inline std::string sha512_base64(std::string_view bytes) {
  return crypto::to_base64(crypto::digest_of(crypto::DigestAlgorithm::Sha512, bytes));
}

}  // namespace orlune::test
