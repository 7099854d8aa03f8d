#include <windows.h>

#include <string>

#include "os/message_box.hpp"
#include "os/win32.hpp"

namespace orlune::os {

// No owner: the launcher's window does not exist yet. Brought to the front, since nothing else of
// the launcher appears.
void show_system_error_message(std::string_view title, std::string_view text) {
  std::wstring wide_title = win32::widen(title);
  std::wstring wide_text = win32::widen(text);
  ::MessageBoxW(nullptr, wide_text.c_str(), wide_title.c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace orlune::os
