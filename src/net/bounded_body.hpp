// A body held in memory up to its bound, and the failure that says it was larger.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "net/request.hpp"

namespace orlune::net {

// The refusal of a body longer than `limit` bytes: "the body is larger than <limit> bytes".
std::string body_too_large_text(std::size_t limit);

// The one-line text of a Body failure: that refusal for a body over its bound, else the client's
// own message.
std::string body_failure_text(const HttpError& error);

// Appends a chunk unless the body would outgrow `limit`; then notes it and refuses.
bool collect_bounded(std::string& body, std::string_view chunk, std::size_t limit, bool& too_large);

// The failure of a body refused for its size says so.
void explain_too_large(HttpResult<Response>& result, bool too_large, std::size_t limit);

}  // namespace orlune::net
