// Reading the release feed `latest.yml` (three top-level keys, no general YAML) and its versions.
#pragma once
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "net/http.hpp"

namespace orlune::updater {

// The program's own version.
inline constexpr std::string_view LAUNCHER_VERSION = net::LAUNCHER_VERSION;

inline constexpr std::string_view BAD_VERSION_TEXT = "업데이트 버전 정보가 올바르지 않습니다.";

// Major, minor, patch; compared in that order.
struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;

  auto operator<=>(const Version&) const = default;
};

// The value of the first line that starts at column 0 with `key:`: trimmed of Unicode white space,
// then of every quote and apostrophe at either end. Empty gives nullopt, even when a later line has one.
std::optional<std::string> read_yaml_value(std::string_view document, std::string_view key);

// Three dot-separated parts of ASCII digits, each fitting 64 bits; nothing trimmed, no prefix or suffix.
Result<Version> parse_version(std::string_view text);

// One part of a version: non-empty ASCII digits within 64 bits.
Result<std::uint64_t> parse_version_component(std::string_view part);

// Whether the offered version is greater than the program's own.
bool is_newer_than_launcher(const Version& offered);

// The text after its last "/" (the whole text without one; empty when it ends with "/").
std::string url_file_name(std::string_view text);

}  // namespace orlune::updater
