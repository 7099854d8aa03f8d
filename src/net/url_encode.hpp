// Addresses from outside data (a release feed, a pack index, a manifest, a version file) may name a
// file as it is called, blanks and Hangul included; the client sends them encoded, as browsers do.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace orlune::net {

// Where the authority of an address begins and ends.
struct AuthoritySpan {
  std::size_t begin = 0;
  // At the first "/", "?" or "#" after `begin`, or the end of the address.
  std::size_t end = 0;
};

// The authority as libcurl 7.88 reads an address it sends: a scheme of letters, digits, "+", "-"
// and "." (at most 40), a ":", one to three slashes, then everything up to the first "/", "?" or
// "#". nullopt when there is no such start (no scheme, no slash, four or more): libcurl and the
// address check refuse those.
std::optional<AuthoritySpan> find_authority(std::string_view url);

// The address as the client sends it: after the authority, every byte outside the characters an
// address allows (a blank, ", <, >, \, ^, `, {, |, }, a % that starts no %XX, each byte of a
// non-ASCII character) becomes %XX. An existing %XX stays, so an encoded address is sent as it is;
// control characters stay too, for the address check to refuse. The scheme and authority are kept;
// an address without an authority is returned as it is.
std::string encode_url(std::string_view url);

}  // namespace orlune::net
