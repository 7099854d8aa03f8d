// Addresses from outside data (a release feed, a pack index, a manifest, a version file) may name a
// file as it is called, blanks and Hangul included; the client sends them encoded, as browsers do.
#pragma once
#include <string>
#include <string_view>

namespace orlune::net {

// The address as the client sends it: after the authority, every byte outside the characters an
// address allows (a blank, ", <, >, \, ^, `, {, |, }, a % that starts no %XX, each byte of a
// non-ASCII character) becomes %XX. An existing %XX stays, so an encoded address is sent as it is;
// control characters stay too, for the address check to refuse. The scheme and authority are kept.
std::string encode_url(std::string_view url);

}  // namespace orlune::net
