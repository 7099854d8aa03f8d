/*
 * Validates, repairs and trims UTF-8 with one decoder, sequence_at, which all three public
 * functions use to walk the input. It accepts only the well-formed byte ranges: no overlong forms,
 * no surrogates and nothing past U+10FFFF. When it fails, it reports how far the maximal invalid
 * subpart reaches. is_valid_utf8 stops at the first failure, to_valid_utf8 replaces each subpart
 * with U+FFFD, and trim_white_space asks ICU for the White_Space property of each decoded code
 * point.
 */
#include "common/utf8.hpp"

#include <unicode/uchar.h>

#include <cstdint>

namespace orlune::common {

namespace {

// Length of the well-formed sequence at `at`, or 0 when the bytes there are ill-formed; `consumed`
// tells how many bytes form the maximal invalid subpart in that case (at least 1).
std::size_t sequence_at(std::string_view s, std::size_t at, char32_t& code, std::size_t& consumed) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char b0 = byte(at);
  // Starts at 1, so a bad lead byte, or a sequence cut short right after it, skips just that one
  // byte.
  consumed = 1;
  if (b0 < 0x80) {
    code = b0;
    return 1;
  }
  std::size_t length;
  // These bounds apply to the second byte only; E0, ED, F0 and F4 narrow them to exclude overlong
  // forms, surrogates and code points beyond U+10FFFF.
  unsigned char low = 0x80, high = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
    code = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    code = b0 & 0x0F;
    if (b0 == 0xE0) low = 0xA0;
    if (b0 == 0xED) high = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    code = b0 & 0x07;
    if (b0 == 0xF0) low = 0x90;
    if (b0 == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t k = 1; k < length; ++k) {
    if (at + k >= s.size()) return 0;
    unsigned char b = byte(at + k);
    unsigned char lo = k == 1 ? low : 0x80;
    unsigned char hi = k == 1 ? high : 0xBF;
    if (b < lo || b > hi) return 0;
    // Counts only bytes that passed, so for E0 80 the 80 is below A0, consumed stays 1, and repair
    // yields two replacements.
    consumed = k + 1;
    code = (code << 6) | (b & 0x3F);
  }
  return length;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  char32_t code;
  std::size_t consumed;
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t n = sequence_at(bytes, i, code, consumed);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string to_valid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  char32_t code;
  std::size_t consumed;
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t n = sequence_at(bytes, i, code, consumed);
    if (n == 0) {
      // Advancing by consumed gives one replacement per maximal subpart: F0 9F 98 followed by "A"
      // yields one U+FFFD, then "A".
      out += "\xEF\xBF\xBD";
      i += consumed;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::string_view trim_white_space(std::string_view text) {
  char32_t code;
  std::size_t consumed;
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t n = sequence_at(text, begin, code, consumed);
    // An ill-formed sequence stops the leading scan, because it counts as non-space.
    if (n == 0 || !u_hasBinaryProperty(static_cast<UChar32>(code), UCHAR_WHITE_SPACE)) break;
    begin += n;
  }
  std::size_t end = begin;
  std::size_t keep_end = begin;
  // Scans forward to the end because UTF-8 decodes only from a lead byte; keep_end marks the end
  // of the last non-space sequence, so trailing space falls outside.
  while (end < text.size()) {
    std::size_t n = sequence_at(text, end, code, consumed);
    bool space = n != 0 && u_hasBinaryProperty(static_cast<UChar32>(code), UCHAR_WHITE_SPACE);
    end += n == 0 ? consumed : n;
    if (!space) keep_end = end;
  }
  return text.substr(begin, keep_end - begin);
}

}  // namespace orlune::common
