#include "net/error_text.hpp"

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <nlohmann/json.hpp>

#include "common/parse_json.hpp"

namespace orlune::net {

namespace {

constexpr std::string_view NO_BODY = "응답 본문 없음";

// The text as code points; invalid UTF-8 becomes U+FFFD.
std::vector<UChar32> code_points(std::string_view text) {
  std::vector<UChar32> points;
  points.reserve(text.size());
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  int32_t length = static_cast<int32_t>(text.size());
  for (int32_t at = 0; at < length;) {
    UChar32 c = 0;
    U8_NEXT(bytes, at, length, c);
    points.push_back(c < 0 ? 0xFFFD : c);
  }
  return points;
}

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
  std::vector<UChar32> points = code_points(text);
  std::vector<UChar32> folded;
  folded.reserve(points.size());
  for (size_t at = 0; at < points.size();) {
    if (is_white_space(points[at])) {
      ++at;
      continue;
    }
    size_t end = at;
    size_t bytes = 0;
    bool token_like = true;
    for (; end < points.size() && !is_white_space(points[end]); ++end) {
      bytes += utf8_length(points[end]);
      token_like = token_like && is_token_char(points[end]);
    }
    if (!folded.empty()) folded.push_back(' ');
    if (token_like && bytes >= 80) {
      folded.push_back(0x2026);
    } else {
      folded.insert(folded.end(), points.begin() + static_cast<std::ptrdiff_t>(at),
                    points.begin() + static_cast<std::ptrdiff_t>(end));
    }
    at = end;
  }
  std::string out;
  size_t keep = std::min(limit, folded.size());
  for (size_t i = 0; i < keep; ++i) append_utf8(out, folded[i]);
  return out;
}

std::string summarize_error_body(std::string_view body) {
  std::vector<UChar32> points = code_points(body);
  if (std::all_of(points.begin(), points.end(), is_white_space)) return std::string(NO_BODY);
  // A body nested deeper than any real answer is read as text: printing its members would recurse.
  nlohmann::json document = common::parse_json_or_discarded(body);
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
