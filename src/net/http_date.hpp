// Reading the HTTP Date header's forms into Unix seconds.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

namespace orlune::net {

// Unix seconds of an HTTP-date: IMF-fixdate, RFC 850 (two-digit years below 70 are 20xx) or asctime.
// A day that does not exist, a weekday that does not match the date or any other form gives nullopt.
std::optional<std::int64_t> parse_http_date(std::string_view text);

}  // namespace orlune::net
