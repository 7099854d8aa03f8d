#include <windows.h>

#include "os/code_page.hpp"
#include "os/win32.hpp"

namespace orlune::os {

std::string to_system_code_page(std::string_view utf8) {
  std::wstring wide = win32::widen(utf8);
  if (wide.empty()) return {};
  int size = ::WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr,
                                   nullptr);
  if (size <= 0) return {};
  std::string bytes(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), bytes.data(), size, nullptr,
                        nullptr);
  return bytes;
}

}  // namespace orlune::os
