#include "net/transfer.hpp"

#include <cstdlib>
#include <string_view>

#include "common/ascii.hpp"
#include "net/first_connection.hpp"

namespace orlune::net {

namespace {

// Whether the answer whose head just ended has no body at all: a HEAD's, a 204 or 304, or one that
// announces a length of 0.
bool has_no_body(const Transfer& transfer) {
  long status = transfer.head.status;
  return transfer.head_only || status == 204 || status == 304 || transfer.head.content_length == 0u;
}

}  // namespace

size_t on_header_line(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  size_t length = size * count;
  transfer->last_byte = Clock::now();
  std::string_view line(data, length);
  // Lines after a complete head are the trailers of a chunked body, never a head of their own.
  if (transfer->head_complete) return length;
  try {
    if (line.starts_with("HTTP/")) {
      // The proxy's answer to CONNECT never comes here (suppressed): this is the origin's.
      if (transfer->first_connection != nullptr) transfer->first_connection->answer_began();
      // A new head (after 1xx or on a retry): start over.
      transfer->head.headers.clear();
      transfer->head_complete = false;
      auto space = line.find(' ');
      transfer->hop_status =
          space == std::string_view::npos ? 0 : std::atol(std::string(line.substr(space + 1, 3)).c_str());
      return length;
    }
    if (common::trim_ascii_blanks(line).empty()) {
      if (transfer->hop_status < 200) return length;  // interim answer; the real one follows
      transfer->head_complete = true;
      transfer->head.status = transfer->hop_status;
      bool has_location = transfer->head.header("location").has_value();
      transfer->is_redirect = has_location && (transfer->hop_status == 301 || transfer->hop_status == 302 ||
                                               transfer->hop_status == 303 || transfer->hop_status == 307 ||
                                               transfer->hop_status == 308);
      if (transfer->is_redirect) return length;
      curl_off_t announced = -1;
      if (curl_easy_getinfo(transfer->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK &&
          announced >= 0) {
        transfer->head.content_length = static_cast<std::uint64_t>(announced);
      }
      char* effective = nullptr;
      if (curl_easy_getinfo(transfer->easy, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective) {
        transfer->head.final_url = effective;
      }
      if (transfer->on_head != nullptr && *transfer->on_head && !(*transfer->on_head)(transfer->head)) {
        transfer->head_refused = true;
        // An answer without a body is complete with its head: it ends normally and leaves its
        // connection for the next request. Any other is cut off here.
        return has_no_body(*transfer) ? length : 0;
      }
      return length;
    }
    auto colon = line.find(':');
    if (colon != std::string_view::npos) {
      transfer->head.headers.push_back(
          Header{std::string(common::trim_ascii_blanks(line.substr(0, colon))),
                 std::string(common::trim_ascii_blanks(line.substr(colon + 1)))});
    }
    return length;
  } catch (...) {
    transfer->exception = std::current_exception();
    return 0;
  }
}

size_t on_body_bytes(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  size_t length = size * count;
  transfer->last_byte = Clock::now();
  if (transfer->is_redirect) return length;  // the body of a redirect is not ours
  if (transfer->head_refused) return 0;
  try {
    if (transfer->on_body != nullptr && *transfer->on_body &&
        !(*transfer->on_body)(std::string_view(data, length))) {
      transfer->body_refused = true;
      return 0;
    }
  } catch (...) {
    transfer->exception = std::current_exception();
    return 0;
  }
  return length;
}

}  // namespace orlune::net
