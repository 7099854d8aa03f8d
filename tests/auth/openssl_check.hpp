// An independent check of the sign-in's signatures: OpenSSL's libcrypto, not the signer's library.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace orlune::auth::test {

// Standard Base64 with padding; nullopt when malformed.
std::optional<std::string> openssl_base64_decode(std::string_view text);

// Unpadded Base64url; nullopt when malformed.
std::optional<std::string> openssl_base64url_decode(std::string_view text);

// Whether r||s (32 + 32 bytes) is a valid ECDSA P-256 / SHA-256 signature of the message under the
// public point (x, y), 32 bytes big-endian each.
bool openssl_verify_p256(std::string_view x, std::string_view y, std::string_view message,
                         std::string_view r_and_s);

// The same for a `Signature` header value and the JSON Web Key of the body: rebuilds the signed
// message from the header's own version and time stamp, the path and the body as received.
bool openssl_verify_xbox_signature(std::string_view header, std::string_view jwk_x, std::string_view jwk_y,
                                   std::string_view path, std::string_view body);

}  // namespace orlune::auth::test
