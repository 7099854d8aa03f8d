#include <windows.h>

#include <vector>

#include "os/executable_path.hpp"

namespace orlune::os {

std::optional<std::filesystem::path> executable_path() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    DWORD size = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (size == 0) return std::nullopt;
    // A full buffer means the name was cut: try again with more room.
    if (size < buffer.size()) return std::filesystem::path(std::wstring(buffer.data(), size));
    if (buffer.size() >= 32768) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace orlune::os
