/*
 * Checks the Xbox request signer and its proof key against independent references: known P-256
 * ECDSA answers, OpenSSL verification and a message assembled here byte by byte. Local helpers
 * turn hex into bytes, write 64-bit big-endian stamps and 32-byte scalars, and rebuild the signed
 * message from stamp, path and body. The tests cover scalar range checks and redraws through the
 * random-bytes seam, JWK layout, and full width for coordinates and for r and s with leading zero
 * bytes. They also cover the 104-character header layout, timestamp rounding and which part of the
 * URL is signed.
 */
#include "auth/xbox_signature.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "auth/auth_fixture.hpp"
#include "auth/openssl_check.hpp"
#include "crypto/crypto.hpp"

namespace orlune::auth::test {

namespace {

// Decodes pairs of hex digits into raw bytes; a trailing odd digit is ignored, and stoi throws on
// a pair that is not hex.
std::string unhex(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  }
  return out;
}

// Writes value as eight big-endian bytes, most significant first, as the stamp appears inside the
// signature header.
std::string be64(std::uint64_t value) {
  std::string out;
  for (int shift = 56; shift >= 0; shift -= 8) out += static_cast<char>(value >> shift & 0xff);
  return out;
}

// The private key of the P-256 examples of RFC 6979, appendix A.2.5.
const std::string RFC_KEY = unhex("C9AFA9D845BA75166B5C215767B1D6934E50C3DB36E89B127B8A622B120F6721");

// Builds a 32-byte big-endian scalar holding value in its last four bytes; scalar_of(1) is 31 zero
// bytes followed by 0x01.
std::string scalar_of(std::uint32_t value) {
  std::string out(32, '\0');
  for (int i = 0; i < 4; ++i) out[31 - i] = static_cast<char>(value >> (8 * i) & 0xff);
  return out;
}

// The message as the Xbox service rebuilds it, written out here independently of the signer.
std::string expected_message(std::uint64_t file_time, std::string_view path, std::string_view body) {
  // Layout: the 4-byte version 0,0,0,1, then the stamp, the method, the path, an empty field and
  // the body, with every field including the version followed by one NUL.
  std::string m = std::string("\x00\x00\x00\x01", 4) + std::string(1, '\0') + be64(file_time) +
                  std::string(1, '\0') + "POST" + std::string(1, '\0') + std::string(path) +
                  std::string(1, '\0') + std::string(1, '\0') + std::string(body) + std::string(1, '\0');
  return m;
}

class XboxSignatureTest : public AuthTest {};

}  // namespace

TEST_F(XboxSignatureTest, Rfc6979VectorsForP256AndSha256) {
  // The public point derived from the scalar must equal the expected coordinates for this key.
  auto key = proof_key_from_scalar(RFC_KEY);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->x, unhex("60FED4BA255A9D31C961EB74C6356D68C049B8923B61FA6CE669622E60F29FB6"));
  EXPECT_EQ(key->y, unhex("7903FE1008B8BC99A41AE9E95628BC64F2F1B20C2D7E9F5177A3C294D4462299"));

  struct Case {
    const char* message;
    const char* r;
    const char* s;
  };
  // "sample"'s s lies above n/2: it must come out as computed, not as n - s.
  const Case cases[] = {
      {"sample", "EFD48B2AACB6A8FD1140DD9CD45E81D69D2C877B56AAF991C34D0EA84EAF3716",
       "F7CB1C942D657C41D436C7A1B6E29F65F3E900DBB9AFF4064DC4AB2F843ACDA8"},
      {"test", "F1ABB023518351CD71D881567B1EA663ED3EFCF6C5132B354F28D3B0B7D38367",
       "019F4113742A2B14BD25926B49C649155F267E60D3814B4C0CC84250E46F0083"},
  };
  for (const Case& c : cases) {
    // Signing is deterministic, so the returned 64 bytes of r followed by s must equal the vectors
    // exactly; OpenSSL then verifies them against the derived point.
    auto signature = crypto::ecdsa_p256_sha256_sign(RFC_KEY, c.message);
    ASSERT_TRUE(signature) << c.message;
    EXPECT_EQ(*signature, unhex(c.r) + unhex(c.s)) << c.message;
    EXPECT_TRUE(openssl_verify_p256(key->x, key->y, c.message, *signature)) << c.message;
  }
}

TEST_F(XboxSignatureTest, ScalarOutsideTheGroupIsRefused) {
  // n is the order of the P-256 group; valid private scalars run from 1 to n − 1.
  const std::string n = unhex("FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551");
  std::string n_minus_1 = n;
  // n ends in 0x51, so writing 0x50 into the last byte gives n − 1, the largest accepted scalar.
  n_minus_1.back() = static_cast<char>(0x50);
  // Zero, n itself and all-0xff (above n) are out of range, and 31 bytes is the wrong length.
  EXPECT_FALSE(proof_key_from_scalar(std::string(32, '\0')));
  EXPECT_FALSE(proof_key_from_scalar(n));
  EXPECT_FALSE(proof_key_from_scalar(std::string(32, '\xff')));
  EXPECT_FALSE(proof_key_from_scalar(std::string(31, '\x01')));
  EXPECT_TRUE(proof_key_from_scalar(n_minus_1));
  EXPECT_TRUE(proof_key_from_scalar(scalar_of(1)));
}

TEST_F(XboxSignatureTest, FreshKeysRedrawOutOfRangeScalars) {
  // The random source first yields 0, then n itself, then a usable scalar.
  auto draws = std::make_shared<std::deque<std::string>>(std::deque<std::string>{
      std::string(32, '\0'), unhex("FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551"),
      RFC_KEY});
  {
    // A copy of the current seams with only random_bytes replaced, held until the block ends;
    // after the block make_proof_key draws real randomness again, as the last check needs.
    Seams seams = SEAMS.get();
    seams.random_bytes = [draws](std::uint8_t* out, std::size_t size) {
      // Each draw must ask for exactly 32 bytes and must not run past the three scripted values.
      ASSERT_EQ(size, 32u);
      ASSERT_FALSE(draws->empty());
      std::copy(draws->front().begin(), draws->front().end(), out);
      draws->pop_front();
    };
    auto drawn = SEAMS.set(std::move(seams));
    ProofKey key = make_proof_key();
    // Zero and n are rejected and redrawn, so the key takes the third draw; the empty queue shows
    // there were exactly three draws.
    EXPECT_EQ(key.scalar, RFC_KEY);
    EXPECT_TRUE(draws->empty());
  }

  // Back on the real random source, two keys in a row differ.
  EXPECT_NE(make_proof_key().scalar, make_proof_key().scalar);
}

TEST_F(XboxSignatureTest, JsonWebKeyIsCompactSortedAndUnpadded) {
  auto key = proof_key_from_scalar(RFC_KEY);
  ASSERT_TRUE(key);
  // The dump is compact with keys sorted; x and y are the coordinates checked above, in unpadded
  // base64url.
  EXPECT_EQ(
      proof_key_jwk(*key).dump(),
      R"({"alg":"ES256","crv":"P-256","kty":"EC","use":"sig",)"
      R"("x":"YP7UuiVanTHJYet0xjVtaMBJuJI7Yfps5mliLmDyn7Y","y":"eQP-EAi4vJmkGunpVii8ZPLxsgwtfp9Rd6PClNRGIpk"})");
}

TEST_F(XboxSignatureTest, LeadingZeroCoordinatesKeepFullWidth) {
  bool x_seen = false;
  bool y_seen = false;
  // Scans small scalars until one key has a zero first byte in x and another in y, bounded at 5000
  // tries.
  for (std::uint32_t k = 1; k < 5000 && !(x_seen && y_seen); ++k) {
    auto key = proof_key_from_scalar(scalar_of(k));
    ASSERT_TRUE(key);
    bool x_zero = key->x[0] == '\0';
    bool y_zero = key->y[0] == '\0';
    // Only a key that shows a leading-zero case not yet seen goes on to the checks below.
    if ((!x_zero || x_seen) && (!y_zero || y_seen)) continue;
    x_seen |= x_zero;
    y_seen |= y_zero;
    nlohmann::json jwk = proof_key_jwk(*key);
    std::string x = jwk["x"], y = jwk["y"];
    // A 32-byte coordinate is 43 base64url characters without padding; dropping a leading zero
    // byte would give 42.
    ASSERT_EQ(x.size(), 43u);
    ASSERT_EQ(y.size(), 43u);
    EXPECT_EQ(x.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);
    EXPECT_EQ(openssl_base64url_decode(x), key->x);
    EXPECT_EQ(openssl_base64url_decode(y), key->y);
    // The point decoded from the key still verifies what the key signs.
    auto signature = crypto::ecdsa_p256_sha256_sign(key->scalar, "body");
    ASSERT_TRUE(signature);
    EXPECT_TRUE(
        openssl_verify_p256(*openssl_base64url_decode(x), *openssl_base64url_decode(y), "body", *signature));
  }
  EXPECT_TRUE(x_seen);
  EXPECT_TRUE(y_seen);
}

TEST_F(XboxSignatureTest, LeadingZeroRAndSKeepThirtyTwoBytes) {
  auto key = proof_key_from_scalar(RFC_KEY);
  ASSERT_TRUE(key);
  // A frozen clock keeps the stamp fixed, so only the body varies between signatures.
  freeze_clock(1700000000000);
  bool r_seen = false;
  bool s_seen = false;
  for (int i = 0; i < 5000 && !(r_seen && s_seen); ++i) {
    // Each i gives a new body and so, with deterministic nonces, a new r and s.
    std::string body = "{\"n\":" + std::to_string(i) + "}";
    std::string header = sign_xbox_request(*key, "https://sisu.xboxlive.com/authorize", body, 0);
    // 76 raw bytes: 4 for the version, 8 for the stamp, 32 for r and 32 for s, which base64 writes
    // as 104 characters; r starts at byte 12 and s at byte 44.
    ASSERT_EQ(header.size(), 104u);
    auto raw = openssl_base64_decode(header);
    ASSERT_TRUE(raw);
    ASSERT_EQ(raw->size(), 76u);
    bool r_zero = (*raw)[12] == '\0';
    bool s_zero = (*raw)[44] == '\0';
    // Signatures whose r and s both start with a nonzero byte are skipped; only leading-zero cases
    // are verified.
    if (!r_zero && !s_zero) continue;
    r_seen |= r_zero;
    s_seen |= s_zero;
    EXPECT_TRUE(openssl_verify_xbox_signature(header, proof_key_jwk(*key)["x"].get<std::string>(),
                                              proof_key_jwk(*key)["y"].get<std::string>(), "/authorize",
                                              body));
  }
  EXPECT_TRUE(r_seen);
  EXPECT_TRUE(s_seen);
}

TEST_F(XboxSignatureTest, HeaderVerifiesAgainstSeparatelyBuiltMessageWithClockOffset) {
  auto key = proof_key_from_scalar(RFC_KEY);
  ASSERT_TRUE(key);
  // 999 ms past a whole second, to show the fraction is dropped.
  freeze_clock(1700000000999);
  const std::string body = R"({"Properties":{"AuthMethod":"ProofOfPossession"},"TokenType":"JWT"})";
  std::string header =
      sign_xbox_request(*key, "https://device.auth.xboxlive.com/device/authenticate", body, 90000);

  ASSERT_EQ(header.size(), 104u);
  // 76 mod 3 is 1, so the base64 text ends in two padding characters.
  EXPECT_EQ(header.substr(102), "==");
  auto raw = openssl_base64_decode(header);
  ASSERT_TRUE(raw);
  ASSERT_EQ(raw->size(), 76u);
  // The header starts with version 1 as four big-endian bytes.
  EXPECT_EQ(raw->substr(0, 4), std::string("\x00\x00\x00\x01", 4));
  // 1700000000.999 s + 90 s, whole seconds, in 100 ns units from 1601.
  const std::uint64_t stamp = 1700000090ull * 10000000ull + 116444736000000000ull;
  EXPECT_EQ(raw->substr(4, 8), be64(stamp));
  // The check runs against expected_message built in this file, not by the signer, so both must
  // agree on the layout.
  EXPECT_TRUE(openssl_verify_p256(key->x, key->y, expected_message(stamp, "/device/authenticate", body),
                                  raw->substr(12, 64)));
  // A different body or path does not verify.
  EXPECT_FALSE(openssl_verify_p256(
      key->x, key->y, expected_message(stamp, "/device/authenticate", body + " "), raw->substr(12, 64)));
  EXPECT_FALSE(
      openssl_verify_p256(key->x, key->y, expected_message(stamp, "/authorize", body), raw->substr(12, 64)));

  // Deterministic nonces: the same message, key and time sign alike.
  EXPECT_EQ(sign_xbox_request(*key, "https://device.auth.xboxlive.com/device/authenticate", body, 90000),
            header);
}

TEST_F(XboxSignatureTest, TimeStampRoundsTowardZero) {
  // FileTime counts 100 ns units from 1601; 1999 ms truncates to 1 s, which adds 10000000 units.
  EXPECT_EQ(xbox_file_time(0, 0), UNIX_EPOCH_FILE_TIME);
  EXPECT_EQ(xbox_file_time(1999, 0), UNIX_EPOCH_FILE_TIME + 10000000);
  EXPECT_EQ(xbox_file_time(1700000000000, 90000), 1700000090ll * 10000000 + UNIX_EPOCH_FILE_TIME);
  // A sum of -1.5 s divides toward zero: -1 s.
  EXPECT_EQ(xbox_file_time(1000, -2500), UNIX_EPOCH_FILE_TIME - 10000000);
  // −999 ms also truncates to 0 s, not to −1 s.
  EXPECT_EQ(xbox_file_time(0, -999), UNIX_EPOCH_FILE_TIME);
}

TEST_F(XboxSignatureTest, SignedPathDropsHostQueryAndFragment) {
  struct Case {
    const char* url;
    const char* path;
  };
  // Only the path is signed: the scheme, host, port, query and fragment are dropped, and a URL
  // with no path or no scheme gives /.
  const Case cases[] = {
      {"https://device.auth.xboxlive.com/device/authenticate", "/device/authenticate"},
      {"https://sisu.xboxlive.com/authorize", "/authorize"},
      {"http://127.0.0.1:4321/authorize?x=1&y=2", "/authorize"},
      {"https://sisu.xboxlive.com/authorize#frag", "/authorize"},
      {"https://sisu.xboxlive.com", "/"},
      {"https://sisu.xboxlive.com/", "/"},
      {"sisu.xboxlive.com/authorize", "/"},
      {"", "/"},
  };
  for (const Case& c : cases) EXPECT_EQ(signed_path(c.url), c.path) << c.url;

  // The query is not signed: both addresses give the same header.
  auto key = proof_key_from_scalar(RFC_KEY);
  ASSERT_TRUE(key);
  freeze_clock(1700000000000);
  EXPECT_EQ(sign_xbox_request(*key, "https://h/authorize?q=1", "{}", 0),
            sign_xbox_request(*key, "https://h/authorize", "{}", 0));
}

}  // namespace orlune::auth::test
