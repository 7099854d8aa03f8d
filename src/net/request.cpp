/*
 * Looks up response headers by name and keeps the stall limit in a seam that tests can replace.
 */
#include "net/request.hpp"

#include "common/ascii.hpp"

namespace orlune::net {

std::optional<std::string> Response::header(std::string_view name) const {
  // Scanning from the back makes the last of repeated headers win.
  for (auto it = headers.rbegin(); it != headers.rend(); ++it) {
    if (common::ascii_iequals(it->name, name)) return it->value;
  }
  return std::nullopt;
}

common::Seam<std::chrono::milliseconds> STALL_LIMIT([] { return STALL_TIMEOUT; });

std::chrono::milliseconds stall_timeout() {
  return STALL_LIMIT.get();
}

void set_stall_timeout_for_test(std::chrono::milliseconds timeout) {
  STALL_LIMIT.replace(timeout);
}

}  // namespace orlune::net
