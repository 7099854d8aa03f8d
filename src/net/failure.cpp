/*
 * Builds the HttpError for a failed request and sorts curl result codes into failure kinds.
 * make_error puts one sentence naming the kind and the redacted address at the head of the chain,
 * then appends each non-empty cause with any copy of the full address replaced by the redacted
 * one. classify maps a CURLcode to a kind, using whether the answer's head had arrived to tell a
 * failure while sending apart from one while reading the body.
 */
#include "net/failure.hpp"

#include <fmt/format.h>

#include <utility>

#include "net/address.hpp"

namespace orlune::net {

HttpError make_error(FailureKind kind, std::string_view url, std::vector<std::string> causes) {
  // Redacted once here; both the first message and every cause use this same form.
  std::string safe = redact_url(url);
  std::string first;
  switch (kind) {
    case FailureKind::Connect:
      first = fmt::format("error connecting to {}", safe);
      break;
    case FailureKind::Timeout:
      first = fmt::format("operation timed out for {}", safe);
      break;
    case FailureKind::Send:
      first = fmt::format("error sending request for {}", safe);
      break;
    case FailureKind::Address:
      first = fmt::format("invalid or refused address {}", safe);
      break;
    case FailureKind::Redirect:
      first = fmt::format("error following redirect from {}", safe);
      break;
    case FailureKind::Body:
      first = fmt::format("error reading response body from {}", safe);
      break;
    case FailureKind::Cancelled:
      first = fmt::format("request cancelled for {}", safe);
      break;
    case FailureKind::Other:
      first = fmt::format("request failed for {}", safe);
      break;
  }
  // The kind sentence is always the chain's first entry; the causes follow in their given order.
  HttpError error{kind, {std::move(first)}};
  for (auto& cause : causes) {
    // An empty cause is dropped rather than stored as a blank link.
    if (cause.empty()) continue;
    // curl's details may quote the address; never with its query.
    std::string full(url);
    // The search resumes past the inserted redacted text, so a redacted form that itself contains
    // the full address is never matched again. When the address is empty or needs no redaction
    // (full equals safe), the loop does not run at all.
    for (auto at = cause.find(full); !full.empty() && full != safe && at != std::string::npos;
         at = cause.find(full, at + safe.size())) {
      cause.replace(at, full.size(), safe);
    }
    error.chain.push_back(std::move(cause));
  }
  return error;
}

// Resolve, connect, TLS and proxy codes are connect failures. Codes that can arise either while
// sending or while receiving are split by head_complete: before the head arrived, the request
// counts as not delivered (Send); after it, the body failed.
FailureKind classify(CURLcode code, bool head_complete) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_INTERFACE_FAILED:
    case CURLE_PROXY:
      return FailureKind::Connect;
    case CURLE_OPERATION_TIMEDOUT:
      return FailureKind::Timeout;
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY:
      return FailureKind::Send;
    case CURLE_RECV_ERROR:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      // For example, CURLE_RECV_ERROR after the status line and headers gives Body, and before
      // them gives Send.
      return head_complete ? FailureKind::Body : FailureKind::Send;
    case CURLE_PARTIAL_FILE:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_WRITE_ERROR:
      return FailureKind::Body;
    case CURLE_URL_MALFORMAT:
      return FailureKind::Address;
    case CURLE_BAD_FUNCTION_ARGUMENT:
      // curl 7.88 refuses a folded header line with no header before it this way: a broken head.
      return head_complete ? FailureKind::Other : FailureKind::Send;
    case CURLE_UNSUPPORTED_PROTOCOL:
      // The scheme passed our own check already: the peer answered with something that is not HTTP.
      return head_complete ? FailureKind::Body : FailureKind::Send;
    case CURLE_TOO_MANY_REDIRECTS:
      return FailureKind::Redirect;
    default:
      // An unlisted code gives Body once the head arrived, else Other.
      return head_complete ? FailureKind::Body : FailureKind::Other;
  }
}

}  // namespace orlune::net
