/*
 * Parses the few flat lines of the release feed and the versions in it. read_yaml_value picks one
 * key's value line by line. parse_version splits dotted text into three parts, each checked by
 * parse_version_component. is_newer_than_launcher compares the result with the program's own
 * version.
 */
#include "updater/release_feed.hpp"

#include <charconv>
#include <vector>

#include "common/utf8.hpp"

namespace orlune::updater {

namespace {

bool is_quote(char c) {
  return c == '\'' || c == '"';
}

}  // namespace

// Walks the document one line at a time. For example, with key "version", the line `version:
// '1.4.0'` gives 1.4.0, while `versions: 2`, `  version: 2` and a bare `version` are passed over.
std::optional<std::string> read_yaml_value(std::string_view document, std::string_view key) {
  std::size_t start = 0;
  while (start < document.size()) {
    std::size_t end = document.find('\n', start);
    std::size_t next = end == std::string_view::npos ? document.size() : end + 1;
    std::string_view line =
        document.substr(start, (end == std::string_view::npos ? document.size() : end) - start);
    // Only the carriage return of a CR LF pair belongs to the line break.
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    start = next;
    if (line.size() <= key.size() || !line.starts_with(key) || line[key.size()] != ':') continue;
    std::string_view value = common::trim_white_space(line.substr(key.size() + 1));
    while (!value.empty() && is_quote(value.front())) value.remove_prefix(1);
    while (!value.empty() && is_quote(value.back())) value.remove_suffix(1);
    // A matching key with nothing after it ends the search here, so a later line with a value is
    // never reached.
    if (value.empty()) return std::nullopt;
    return std::string(value);
  }
  return std::nullopt;
}

Result<std::uint64_t> parse_version_component(std::string_view part) {
  if (part.empty()) return fail(std::string(BAD_VERSION_TEXT));
  for (char c : part) {
    if (c < '0' || c > '9') return fail(std::string(BAD_VERSION_TEXT));
  }
  std::uint64_t value = 0;
  // The digits were already checked, so from_chars can fail here only by overflow, as with
  // "18446744073709551616", one past the 64-bit maximum.
  auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
  if (error != std::errc() || end != part.data() + part.size()) return fail(std::string(BAD_VERSION_TEXT));
  return value;
}

Result<Version> parse_version(std::string_view text) {
  std::vector<std::uint64_t> numbers;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = text.find('.', start);
    auto number =
        parse_version_component(text.substr(start, dot == std::string_view::npos ? text.npos : dot - start));
    if (!number) return fail(number.error());
    numbers.push_back(*number);
    if (dot == std::string_view::npos) break;
    if (numbers.size() == 3) return fail(std::string(BAD_VERSION_TEXT));
    start = dot + 1;
  }
  if (numbers.size() != 3) return fail(std::string(BAD_VERSION_TEXT));
  return Version{numbers[0], numbers[1], numbers[2]};
}

bool is_newer_than_launcher(const Version& offered) {
  static const Version OWN = *parse_version(LAUNCHER_VERSION);
  return offered > OWN;
}

std::string url_file_name(std::string_view text) {
  std::size_t slash = text.rfind('/');
  return std::string(slash == std::string_view::npos ? text : text.substr(slash + 1));
}

}  // namespace orlune::updater
