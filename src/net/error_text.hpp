// Final texts for failed requests and short summaries of error bodies.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "net/request.hpp"

namespace orlune::net {

// The network sentence for connect, time-out and send failures; the chain text for the rest.
std::string request_error_text(const HttpError& error);

// The failure's message and up to five causes, a repeat of the part before dropped, joined by " ← ".
std::string error_chain_text(const HttpError& error);

// White space folded to single blanks, long token-like words (80 bytes or more of letters, digits,
// "_", "." and "-") replaced by "…", cut to `limit` characters without a mark.
std::string compact_snippet(std::string_view text, std::size_t limit);

// The known members of a JSON error body as "name=value" joined by " · ", else the compacted body,
// "응답 본문 없음" for an empty one.
std::string summarize_error_body(std::string_view body);

}  // namespace orlune::net
