/*
 * Asks Windows for a path's short form, retrying with a buffer of the size the call asks for.
 */
#include <windows.h>

#include <vector>

#include "os/child_path.hpp"

namespace orlune::os {

std::optional<std::filesystem::path> short_path(const std::filesystem::path& path) {
  std::vector<wchar_t> buffer(MAX_PATH + 1);
  for (;;) {
    DWORD size = ::GetShortPathNameW(path.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    if (size == 0) return std::nullopt;
    // A size at or above the buffer's is the room needed, terminator included; below it, the
    // length written.
    if (size < buffer.size()) return std::filesystem::path(std::wstring(buffer.data(), size));
    buffer.resize(size);
  }
}

}  // namespace orlune::os
