/*
 * Keeps a body collected in memory within its bound. When the bound stopped it, the client's Body
 * failure is rewritten so that its text names the bound, and body_failure_text reads that text
 * back.
 */
#include "net/bounded_body.hpp"

#include <fmt/format.h>

namespace orlune::net {

namespace {

constexpr std::string_view TOO_LARGE_PREFIX = "the body is larger than ";

}  // namespace

bool collect_bounded(std::string& body, std::string_view chunk, std::size_t limit, bool& too_large) {
  // body.size() is tested first so that the subtraction cannot wrap. With limit 10 and 8 bytes
  // held, a 3-byte chunk is refused because 3 > 2.
  if (body.size() > limit || chunk.size() > limit - body.size()) {
    too_large = true;
    return false;
  }
  body.append(chunk);
  return true;
}

void explain_too_large(HttpResult<Response>& result, bool too_large, std::size_t limit) {
  if (result || !too_large || result.error().kind != FailureKind::Body) return;
  // The client's first message is kept and the size text is added after it. A chain of exactly two
  // entries is what body_failure_text recognises.
  result.error().chain.resize(1);
  result.error().chain.push_back(body_too_large_text(limit));
}

std::string body_too_large_text(std::size_t limit) {
  return fmt::format("{}{} bytes", TOO_LARGE_PREFIX, limit);
}

std::string body_failure_text(const HttpError& error) {
  if (error.chain.size() == 2 && error.chain.back().starts_with(TOO_LARGE_PREFIX)) return error.chain.back();
  return error.chain.empty() ? std::string() : error.chain.front();
}

}  // namespace orlune::net
