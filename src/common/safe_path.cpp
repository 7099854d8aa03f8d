/*
 * Checks path text from documents and archives before any join: it is split at each "/" and every
 * part must be a plain id, which refuses separators, colons, NUL, "." and ".." and, in the Windows
 * build, names Windows reads as another; passing parts become a UTF-8 path.
 */
#include "common/safe_path.hpp"

#include "common/ascii.hpp"

namespace orlune::common {

namespace fs = std::filesystem;

namespace {

// A checked part as a path, read as UTF-8 rather than in the narrow code page that Windows would
// apply. Everywhere else os::path_from_utf8 does this; common sits below the OS layer.
fs::path part_path(std::string_view part) {
  return fs::path(std::u8string_view(reinterpret_cast<const char8_t*>(part.data()), part.size()));
}

}  // namespace

bool is_misread_by_windows(std::string_view part) {
  if (!part.empty() && (part.back() == '.' || part.back() == ' ')) return true;
  // The base stops at the first dot and loses trailing spaces, so "nul .txt" is caught as NUL.
  std::string_view base = part.substr(0, part.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  for (std::string_view device : {"CON", "PRN", "AUX", "NUL"}) {
    if (ascii_iequals(base, device)) return true;
  }
  // Only one digit 1-9 after COM or LPT counts: "COM10" and "COM0" pass.
  if (base.size() != 4 || base[3] < '1' || base[3] > '9') return false;
  return ascii_iequals(base.substr(0, 3), "COM") || ascii_iequals(base.substr(0, 3), "LPT");
}

bool is_plain_id(std::string_view id) {
  if (id.empty() || id == "." || id == "..") return false;
#ifdef _WIN32
  if (is_misread_by_windows(id)) return false;
#endif
  return id.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

std::optional<fs::path> safe_relative_path(std::string_view relative) {
  fs::path result;
  std::size_t begin = 0;
  while (true) {
    std::size_t end = relative.find('/', begin);
    // Empty text or a trailing "/" yields an empty part, which is refused.
    std::string_view part = relative.substr(begin, end == std::string_view::npos ? end : end - begin);
    if (!is_plain_id(part)) return std::nullopt;
    result /= part_path(part);
    if (end == std::string_view::npos) return result;
    begin = end + 1;
  }
}

std::optional<fs::path> join_if_plain(const fs::path& base, std::string_view relative) {
  auto tail = safe_relative_path(relative);
  if (!tail) return std::nullopt;
  return base / *tail;
}

}  // namespace orlune::common
