#include "common/safe_path.hpp"

namespace orlune::common {

namespace fs = std::filesystem;

bool is_plain_id(std::string_view id) {
  if (id.empty() || id == "." || id == "..") return false;
  return id.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

fs::path utf8_path(std::string_view text) {
  return fs::path(std::u8string_view(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

std::optional<fs::path> safe_relative_path(std::string_view relative) {
  fs::path result;
  std::size_t begin = 0;
  while (true) {
    std::size_t end = relative.find('/', begin);
    std::string_view part = relative.substr(begin, end == std::string_view::npos ? end : end - begin);
    if (!is_plain_id(part)) return std::nullopt;
    result /= utf8_path(part);
    if (end == std::string_view::npos) return result;
    begin = end + 1;
  }
}

std::optional<fs::path> join_safe(const fs::path& base, std::string_view relative) {
  auto tail = safe_relative_path(relative);
  if (!tail) return std::nullopt;
  return base / *tail;
}

}  // namespace orlune::common
