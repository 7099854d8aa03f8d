// The address encoder, with libcurl's own reader as the judge of what would be sent: encoding is
// idempotent, what libcurl reads after the authority holds only bytes an address holds, and every
// address libcurl would read but for its blanks is still read once encoded, at the same host. Only
// http and https are ever sent (libcurl reads a file: address otherwise).
#include <curl/curl.h>

#include <optional>
#include <string>
#include <string_view>

#include "fuzz_support.hpp"
#include "net/url_encode.hpp"

namespace {

// libcurl's bound on an address.
constexpr std::size_t MAX_ADDRESS = 8000000;

struct Parsed {
  CURLU* handle = curl_url();
  ~Parsed() { curl_url_cleanup(handle); }
  std::optional<std::string> part(CURLUPart which) const {
    char* value = nullptr;
    if (curl_url_get(handle, which, &value, 0) != CURLUE_OK || value == nullptr) return std::nullopt;
    std::string copy(value);
    curl_free(value);
    return copy;
  }
};

// Reads the address as libcurl reads one it is given to send (the text up to a NUL byte), if it is
// one the client may send.
bool reads(Parsed& parsed, const std::string& address, unsigned extra_flags = 0) {
  if (parsed.handle == nullptr ||
      curl_url_set(parsed.handle, CURLUPART_URL, address.c_str(), CURLU_NON_SUPPORT_SCHEME | extra_flags) !=
          CURLUE_OK) {
    return false;
  }
  auto scheme = parsed.part(CURLUPART_SCHEME);
  return scheme == "http" || scheme == "https";
}

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Unreserved and reserved characters of RFC 3986, or a %XX.
bool holds_only_address_bytes(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) continue;
    if (std::string_view("-._~:/?#[]@!$&'()*+,;=").find(c) != std::string_view::npos) continue;
    if (c == '%' && i + 2 < text.size() && is_hex(text[i + 1]) && is_hex(text[i + 2])) continue;
    return false;
  }
  return true;
}

bool has_blank(const std::optional<std::string>& part) {
  return part && part->find(' ') != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using orlune::fuzz::broken;
  const std::string_view in = orlune::fuzz::as_text(data, size);
  const std::string out = orlune::net::encode_url(in);
  if (orlune::net::encode_url(out) != out) broken("encoding an encoded address changes nothing");

  Parsed sent;
  if (reads(sent, out)) {
    for (CURLUPart which : {CURLUPART_PATH, CURLUPART_QUERY, CURLUPART_FRAGMENT}) {
      auto part = sent.part(which);
      if (part && !holds_only_address_bytes(*part)) broken("what libcurl sends holds only address bytes");
    }
  }

  Parsed given;
  if (in.find('\0') != std::string_view::npos || out.size() > MAX_ADDRESS ||
      !reads(given, std::string(in), CURLU_ALLOW_SPACE)) {
    return 0;
  }
  // A blank in the authority stays, for the address check to refuse.
  for (CURLUPart which : {CURLUPART_USER, CURLUPART_PASSWORD, CURLUPART_OPTIONS, CURLUPART_ZONEID}) {
    if (has_blank(given.part(which))) return 0;
  }
  Parsed encoded;
  if (!reads(encoded, out)) broken("an address libcurl reads but for its blanks is read once encoded");
  if (encoded.part(CURLUPART_HOST) != given.part(CURLUPART_HOST) ||
      encoded.part(CURLUPART_PORT) != given.part(CURLUPART_PORT)) {
    broken("encoding keeps the host and port");
  }
  return 0;
}
