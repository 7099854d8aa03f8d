/*
 * Resolves a reference against a base address and turns a redirect's Location into the next
 * address to request. resolve_url picks one of three cases: an absolute reference, a
 * scheme-relative one given the base's scheme, or a path, query or fragment read at the base's
 * authority. split_tail cuts an address apart, remove_dot_segments cleans the path, and compose
 * joins the pieces again.
 */
#include "net/url_resolve.hpp"

#include <algorithm>
#include <optional>

#include "net/url_encode.hpp"

namespace orlune::net {

namespace {

// A path, query and fragment, each as written; query and fragment absent without their "?" / "#".
struct Tail {
  std::string_view path;
  std::optional<std::string_view> query;
  std::optional<std::string_view> fragment;
};

Tail split_tail(std::string_view text) {
  Tail tail;
  // The fragment is cut off first, so a "?" inside the fragment stays part of the fragment.
  std::size_t hash = text.find('#');
  if (hash != std::string_view::npos) {
    tail.fragment = text.substr(hash + 1);
    text = text.substr(0, hash);
  }
  std::size_t question = text.find('?');
  if (question != std::string_view::npos) {
    tail.query = text.substr(question + 1);
    text = text.substr(0, question);
  }
  tail.path = text;
  return tail;
}

// The length of the reference's scheme before its ":" as RFC 3986 writes one (a letter, then
// letters, digits, "+", "-", "."); 0 when it has none and so is relative.
std::size_t scheme_length(std::string_view reference) {
  auto is_alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (reference.empty() || !is_alpha(reference[0])) return 0;
  std::size_t n = 1;
  while (n < reference.size() && (is_alpha(reference[n]) || (reference[n] >= '0' && reference[n] <= '9') ||
                                  reference[n] == '+' || reference[n] == '-' || reference[n] == '.')) {
    ++n;
  }
  // For example, "a/b:c" gives 0: the "/" ends the scan before the colon is reached, so the
  // reference stays relative.
  return n < reference.size() && reference[n] == ':' ? n : 0;
}

// RFC 3986 section 5.2.4.
std::string remove_dot_segments(std::string_view in) {
  auto drop_last = [](std::string& out) {
    std::size_t slash = out.rfind('/');
    out.erase(slash == std::string::npos ? 0 : slash);
  };
  std::string out;
  out.reserve(in.size());
  while (!in.empty()) {
    if (in.starts_with("../")) {
      in.remove_prefix(3);
    } else if (in.starts_with("./") || in.starts_with("/./")) {
      in.remove_prefix(2);
    } else if (in == "/.") {
      in = "/";
    } else if (in.starts_with("/../")) {
      in.remove_prefix(3);
      // Trace of "/a/b/../c": "/a" and "/b" are copied, then "/../c" leaves "/c" and drops "/b",
      // giving "/a/c".
      drop_last(out);
    } else if (in == "/..") {
      in = "/";
      drop_last(out);
    } else if (in == "." || in == "..") {
      in = {};
    } else {
      // Moves one segment, from its leading "/" up to the next one, into the output; the search
      // starts at 1 to skip the segment's own slash.
      std::size_t next = std::min(in.find('/', 1), in.size());
      out.append(in.substr(0, next));
      in.remove_prefix(next);
    }
  }
  return out;
}

std::string compose(std::string_view prefix, std::string_view path, std::optional<std::string_view> query,
                    std::optional<std::string_view> fragment) {
  std::string out(prefix);
  out += path;
  if (query) {
    out += '?';
    out += *query;
  }
  if (fragment) {
    out += '#';
    out += *fragment;
  }
  return out;
}

// An absolute address: its scheme and authority as written, dot segments out of its path.
std::string resolve_absolute(std::string_view address, std::size_t scheme_end) {
  auto authority = find_authority(address);
  // Without an authority, as in "mailto:x", everything after the scheme's colon is the path.
  std::size_t prefix = authority ? authority->end : scheme_end + 1;
  Tail tail = split_tail(address.substr(prefix));
  return compose(address.substr(0, prefix), remove_dot_segments(tail.path), tail.query, tail.fragment);
}

}  // namespace

std::string resolve_url(std::string_view base, std::string_view reference) {
  if (std::size_t scheme = scheme_length(reference)) return resolve_absolute(reference, scheme);
  auto authority = find_authority(base);
  if (!authority) return std::string(reference);
  std::size_t base_scheme = base.find(':');
  if (reference.starts_with("//")) {
    std::string address = std::string(base.substr(0, base_scheme + 1)) + std::string(reference);
    return resolve_absolute(address, base_scheme);
  }

  std::string_view prefix = base.substr(0, authority->end);
  Tail at = split_tail(base.substr(authority->end));
  Tail ref = split_tail(reference);
  if (ref.path.empty()) return compose(prefix, at.path, ref.query ? ref.query : at.query, ref.fragment);
  if (ref.path.starts_with('/'))
    return compose(prefix, remove_dot_segments(ref.path), ref.query, ref.fragment);
  // The reference replaces the base's last segment; a base without a path stands for "/".
  std::string merged = at.path.empty() ? "/" : std::string(at.path.substr(0, at.path.rfind('/') + 1));
  // For example, "../c" at base path "/a/b" merges to "/a/../c", which remove_dot_segments turns
  // into "/c".
  merged += ref.path;
  return compose(prefix, remove_dot_segments(merged), ref.query, ref.fragment);
}

std::string redirect_url(std::string_view current, std::string_view location) {
  std::string target = resolve_url(current, location);
  // Without a "#", find returns npos; min clamps it to the size, so nothing is erased.
  target.erase(std::min(target.find('#'), target.size()));
  return encode_url(target);
}

}  // namespace orlune::net
