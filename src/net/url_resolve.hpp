// Where a redirect points: its Location read at the address that answered, as a browser reads it.
#pragma once
#include <string>
#include <string_view>

namespace orlune::net {

// The address `reference` names when read at `base` (RFC 3986 section 5: a scheme-relative
// "//host/p", an absolute path, a relative path with "." and "..", a query or a fragment alone).
// Bytes are kept as they are, neither decoded nor encoded; dot segments leave the path; the fragment
// stays. The scheme and authority are found as find_authority finds them, so a base or reference of
// one or three slashes after its scheme resolves to the host libcurl would reach; a relative
// reference at a base without an authority is given back as it is.
std::string resolve_url(std::string_view base, std::string_view reference);

// The address a redirect sends the client to from `current`: resolved, without its fragment (never
// sent) and encoded as a first address is (encode_url).
std::string redirect_url(std::string_view current, std::string_view location);

}  // namespace orlune::net
