/*
 * Checks signatures with libcrypto directly. openssl_verify_xbox_signature decodes the Base64
 * header and the Base64url key coordinates, rebuilds the signed byte string and hands it to
 * openssl_verify_p256. That function builds an EC public key from the raw point, turns the raw
 * r||s pair into DER and verifies it over SHA-256. Each OpenSSL object is held by a unique_ptr
 * with its own free function, so an early return false releases whatever was made so far.
 */
#include "auth/openssl_check.hpp"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <memory>
#include <vector>

namespace orlune::auth::test {

namespace {

// Calls the given OpenSSL free function, letting unique_ptr own objects that must not be released
// with delete.
template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX, EVP_MD_CTX_free>>;
using ParamBldPtr = std::unique_ptr<OSSL_PARAM_BLD, Deleter<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>>;
using ParamPtr = std::unique_ptr<OSSL_PARAM, Deleter<OSSL_PARAM, OSSL_PARAM_free>>;
using SigPtr = std::unique_ptr<ECDSA_SIG, Deleter<ECDSA_SIG, ECDSA_SIG_free>>;

// Views the text as bytes for OpenSSL without copying, so the string_view's data must outlive the
// call.
const unsigned char* bytes(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

}  // namespace

std::optional<std::string> openssl_base64_decode(std::string_view text) {
  // EVP_DecodeBlock only takes whole 4-character groups.
  if (text.size() % 4 != 0) return std::nullopt;
  // Three bytes per group plus one spare byte.
  std::vector<unsigned char> out(text.size() / 4 * 3 + 1);
  int n = EVP_DecodeBlock(out.data(), bytes(text), static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  std::size_t padding = 0;
  if (!text.empty() && text.back() == '=') ++padding;
  if (text.size() > 1 && text[text.size() - 2] == '=') ++padding;
  // EVP_DecodeBlock counts padded positions as zero bytes, so each trailing '=' is taken off:
  // "QQ==" decodes to 3, less 2, leaving 1 byte.
  return std::string(out.begin(), out.begin() + (n - static_cast<int>(padding)));
}

std::optional<std::string> openssl_base64url_decode(std::string_view text) {
  std::string standard;
  for (char c : text) {
    // Standard-alphabet characters and padding are refused, so only unpadded Base64url is read.
    if (c == '+' || c == '/' || c == '=') return std::nullopt;
    standard += c == '-' ? '+' : c == '_' ? '/' : c;
  }
  while (standard.size() % 4 != 0) standard += '=';
  return openssl_base64_decode(standard);
}

bool openssl_verify_p256(std::string_view x, std::string_view y, std::string_view message,
                         std::string_view r_and_s) {
  // P-256 coordinates and each half of the signature are exactly 32 bytes.
  if (x.size() != 32 || y.size() != 32 || r_and_s.size() != 64) return false;
  // The leading 0x04 marks the uncompressed x||y point form.
  std::string point = std::string(1, '\x04') + std::string(x) + std::string(y);

  ParamBldPtr builder(OSSL_PARAM_BLD_new());
  if (!builder) return false;
  OSSL_PARAM_BLD_push_utf8_string(builder.get(), OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0);
  OSSL_PARAM_BLD_push_octet_string(builder.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size());
  ParamPtr params(OSSL_PARAM_BLD_to_param(builder.get()));
  PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1) return false;
  EVP_PKEY* raw_key = nullptr;
  if (EVP_PKEY_fromdata(ctx.get(), &raw_key, EVP_PKEY_PUBLIC_KEY, params.get()) != 1) return false;
  PkeyPtr key(raw_key);

  SigPtr sig(ECDSA_SIG_new());
  BIGNUM* r = BN_bin2bn(bytes(r_and_s.substr(0, 32)), 32, nullptr);
  BIGNUM* s = BN_bin2bn(bytes(r_and_s.substr(32, 32)), 32, nullptr);
  // ECDSA_SIG_set0 takes ownership of r and s only when it succeeds, so on this path they are
  // freed by hand. BN_free accepts null.
  if (!sig || r == nullptr || s == nullptr || ECDSA_SIG_set0(sig.get(), r, s) != 1) {
    BN_free(r);
    BN_free(s);
    return false;
  }
  unsigned char* der = nullptr;
  // EVP_DigestVerify takes the DER encoding, not the raw 64 bytes.
  int der_size = i2d_ECDSA_SIG(sig.get(), &der);
  if (der_size <= 0) return false;
  std::unique_ptr<unsigned char, void (*)(unsigned char*)> der_owner(
      der, [](unsigned char* p) { OPENSSL_free(p); });

  MdCtxPtr md(EVP_MD_CTX_new());
  if (!md || EVP_DigestVerifyInit(md.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1) return false;
  // Only 1 counts as valid; 0 and negative error results both give false.
  return EVP_DigestVerify(md.get(), der, static_cast<std::size_t>(der_size), bytes(message),
                          message.size()) == 1;
}

bool openssl_verify_xbox_signature(std::string_view header, std::string_view jwk_x, std::string_view jwk_y,
                                   std::string_view path, std::string_view body) {
  auto raw = openssl_base64_decode(header);
  auto x = openssl_base64url_decode(jwk_x);
  auto y = openssl_base64url_decode(jwk_y);
  // 76 bytes are 4 + 8 leading bytes followed by the 64-byte r||s taken at offset 12.
  if (!raw || raw->size() != 76 || !x || !y) return false;
  // The fields are joined with NUL separators: the first 4 bytes, the next 8, the method, the
  // path, an empty field, then the body, each followed by a NUL.
  std::string message;
  message += raw->substr(0, 4);
  message += '\0';
  message += raw->substr(4, 8);
  message += '\0';
  message += "POST";
  message += '\0';
  message += path;
  message += '\0';
  message += '\0';
  message += body;
  message += '\0';
  return openssl_verify_p256(*x, *y, message, raw->substr(12, 64));
}

}  // namespace orlune::auth::test
