#include "net/error_text.hpp"

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <climits>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "common/parse_json.hpp"

namespace orlune::net {

namespace {

constexpr std::string_view NO_BODY = "응답 본문 없음";

// A body longer than this is summarised as text only: no real error answer nears it.
constexpr std::size_t JSON_BODY_MAX = std::size_t{64} << 10;

// Reads the text one code point at a time; invalid UTF-8 becomes U+FFFD. Nothing is copied.
class CodePoints {
 public:
  explicit CodePoints(std::string_view text)
      : bytes_(reinterpret_cast<const uint8_t*>(text.data())),
        length_(static_cast<int32_t>(std::min<std::size_t>(text.size(), INT32_MAX))) {}
  bool done() const { return at_ >= length_; }
  int32_t at() const { return at_; }
  void seek(int32_t at) { at_ = at; }
  UChar32 next() {
    UChar32 c = 0;
    U8_NEXT(bytes_, at_, length_, c);
    return c < 0 ? 0xFFFD : c;
  }

 private:
  const uint8_t* bytes_;
  int32_t length_;
  int32_t at_ = 0;
};

void append_utf8(std::string& out, UChar32 c) {
  char buffer[4];
  int32_t length = 0;
  UBool error = false;
  U8_APPEND(reinterpret_cast<uint8_t*>(buffer), length, 4, c, error);
  if (!error) out.append(buffer, static_cast<size_t>(length));
}

bool is_white_space(UChar32 c) {
  return u_isUWhiteSpace(c);
}

bool is_token_char(UChar32 c) {
  if (c == '_' || c == '.' || c == '-') return true;
  if (u_isUAlphabetic(c)) return true;
  auto type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

size_t utf8_length(UChar32 c) {
  return static_cast<size_t>(U8_LENGTH(c));
}

}  // namespace

std::string error_chain_text(const HttpError& error) {
  std::vector<std::string_view> parts;
  for (const auto& message : error.chain) {
    if (parts.size() == 6) break;
    if (!parts.empty() && parts.back() == message) continue;
    parts.push_back(message);
  }
  return fmt::format("{}", fmt::join(parts, " ← "));
}

std::string request_error_text(const HttpError& error) {
  switch (error.kind) {
    case FailureKind::Connect:
    case FailureKind::Timeout:
    case FailureKind::Send:
      return std::string(NETWORK_ERROR_TEXT);
    default:
      return error_chain_text(error);
  }
}

std::string compact_snippet(std::string_view text, std::size_t limit) {
  // One pass that stops once `limit` characters are kept: the text is never copied whole.
  std::string out;
  std::size_t kept = 0;
  auto keep = [&](UChar32 c) {
    if (kept == limit) return false;
    append_utf8(out, c);
    ++kept;
    return true;
  };
  CodePoints points(text);
  bool first_word = true;
  while (!points.done() && kept < limit) {
    int32_t start = points.at();
    if (is_white_space(points.next())) continue;
    // Measure the word first: a long token-like one is kept as "…" alone.
    points.seek(start);
    int32_t end = start;
    std::size_t bytes = 0;
    bool token_like = true;
    while (!points.done()) {
      UChar32 c = points.next();
      if (is_white_space(c)) break;
      bytes += utf8_length(c);
      token_like = token_like && is_token_char(c);
      end = points.at();
    }
    if (!first_word && !keep(' ')) break;
    first_word = false;
    if (token_like && bytes >= 80) {
      keep(0x2026);
    } else {
      points.seek(start);
      while (points.at() < end && keep(points.next())) {
      }
    }
    points.seek(end);
  }
  return out;
}

std::string summarize_error_body(std::string_view body) {
  bool blank = true;
  for (CodePoints points(body); blank && !points.done();) blank = is_white_space(points.next());
  if (blank) return std::string(NO_BODY);
  // A body nested deeper or longer than any real answer is read as text: printing its members
  // would recurse, parsing it whole would cost many times its size.
  nlohmann::json document = body.size() <= JSON_BODY_MAX ? common::parse_json_or_discarded(body)
                                                         : nlohmann::json(nlohmann::json::value_t::discarded);
  if (document.is_object()) {
    static constexpr std::string_view MEMBERS[] = {"error", "error_description", "errorType", "errorMessage",
                                                   "XErr",  "Message",           "Redirect"};
    std::vector<std::string> parts;
    for (std::string_view name : MEMBERS) {
      auto member = document.find(name);
      if (member == document.end() || member->is_null()) continue;
      if (member->is_string() && member->get_ref<const std::string&>().empty()) continue;
      std::string value = member->is_string()
                              ? member->get<std::string>()
                              : member->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
      parts.push_back(fmt::format("{}={}", name, compact_snippet(value, 160)));
    }
    if (!parts.empty()) return fmt::format("{}", fmt::join(parts, " · "));
  }
  return compact_snippet(body, 200);
}

}  // namespace orlune::net
