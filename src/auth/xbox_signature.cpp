#include "auth/xbox_signature.hpp"

#include <array>
#include <limits>

#include "auth/seams.hpp"
#include "crypto/crypto.hpp"

namespace orlune::auth {

namespace {

constexpr std::size_t SCALAR_BYTES = 32;

void put_u32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(value >> shift & 0xff);
}

void put_u64(std::string& out, std::uint64_t value) {
  for (int shift = 56; shift >= 0; shift -= 8) out += static_cast<char>(value >> shift & 0xff);
}

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) {
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
  return sum;
}

}  // namespace

std::optional<ProofKey> proof_key_from_scalar(std::string_view scalar) {
  auto point = crypto::p256_public_point(scalar);
  if (!point) return std::nullopt;
  return ProofKey{std::string(scalar), std::move(point->first), std::move(point->second)};
}

ProofKey make_proof_key() {
  // Rejection sampling: 32 random bytes are uniform in [0, 2^256); only [1, n) is kept, so the
  // kept values stay uniform. n is close to 2^256, so a redraw is rare.
  for (;;) {
    std::array<std::uint8_t, SCALAR_BYTES> bytes{};
    random_bytes(bytes.data(), bytes.size());
    std::string scalar(bytes.begin(), bytes.end());
    if (auto key = proof_key_from_scalar(scalar)) return std::move(*key);
  }
}

nlohmann::json proof_key_jwk(const ProofKey& key) {
  // nlohmann::json keeps its members in sorted order, as every body of the sign-in needs.
  return nlohmann::json{{"alg", "ES256"},
                        {"crv", "P-256"},
                        {"kty", "EC"},
                        {"use", "sig"},
                        {"x", base64url_unpadded(key.x)},
                        {"y", base64url_unpadded(key.y)}};
}

std::string base64url_unpadded(std::string_view bytes) {
  std::string text = crypto::to_base64(crypto::Bytes(bytes.begin(), bytes.end()));
  while (!text.empty() && text.back() == '=') text.pop_back();
  for (char& c : text) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return text;
}

std::string signed_path(std::string_view url) {
  std::size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return "/";
  std::size_t start = url.find('/', scheme_end + 3);
  if (start == std::string_view::npos) return "/";
  std::size_t end = url.find_first_of("?#", start);
  return std::string(url.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

std::int64_t xbox_file_time(std::int64_t unix_ms, std::int64_t offset_ms) {
  std::int64_t seconds = saturating_add(unix_ms, offset_ms) / 1000;  // toward zero
  // Only an absurd offset could leave the range; the stamp then wraps like the 64-bit field.
  std::uint64_t ticks =
      static_cast<std::uint64_t>(seconds) * 10000000u + static_cast<std::uint64_t>(UNIX_EPOCH_FILE_TIME);
  return static_cast<std::int64_t>(ticks);
}

std::string sign_xbox_request(const ProofKey& key, std::string_view url, std::string_view body,
                              std::int64_t offset_ms) {
  const std::uint64_t stamp = static_cast<std::uint64_t>(xbox_file_time(unix_millis_now(), offset_ms));

  std::string message;
  std::string path = signed_path(url);
  message.reserve(4 + 1 + 8 + 1 + 4 + 1 + path.size() + 1 + 1 + body.size() + 1);
  put_u32(message, XBOX_SIGNATURE_POLICY_VERSION);
  message += '\0';
  put_u64(message, stamp);
  message += '\0';
  message += "POST";
  message += '\0';
  message += path;
  message += '\0';
  // The authorization field is always empty.
  message += '\0';
  message += body;
  message += '\0';

  auto signature = crypto::ecdsa_p256_sha256_sign(key.scalar, message);
  if (!signature) return {};

  std::string header;
  header.reserve(4 + 8 + signature->size());
  put_u32(header, XBOX_SIGNATURE_POLICY_VERSION);
  put_u64(header, stamp);
  header += *signature;
  return crypto::to_base64(crypto::Bytes(header.begin(), header.end()));
}

}  // namespace orlune::auth
