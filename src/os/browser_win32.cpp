#include <windows.h>
// windows.h first: the headers below need its definitions.
#include <objbase.h>
#include <shellapi.h>

#include "os/os.hpp"
#include "os/system_forms.hpp"
#include "os/win32.hpp"

namespace orlune::os::system {

// The shell opens the address with the default browser; nothing here reads it as a command.
Result<void> open_in_browser(std::string_view url) {
  std::wstring address = win32::widen(url);
  // The shell may use COM for the association; a thread that already has COM keeps its own.
  HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  info.lpFile = address.c_str();
  info.nShow = SW_SHOWNORMAL;
  BOOL opened = ::ShellExecuteExW(&info);
  DWORD error = ::GetLastError();
  if (SUCCEEDED(com)) ::CoUninitialize();
  if (!opened) return fail(error_text(static_cast<int>(error)));
  return {};
}

}  // namespace orlune::os::system
