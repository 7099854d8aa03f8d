#include <windows.h>

#include "os/code_page.hpp"
#include "os/os.hpp"
#include "os/win32.hpp"

namespace orlune::os {

namespace {

std::string bytes_in(unsigned code_page, std::wstring_view wide, DWORD flags) {
  if (wide.empty()) return {};
  int size = ::WideCharToMultiByte(code_page, flags, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                   nullptr, nullptr);
  if (size <= 0) return {};
  std::string bytes(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(code_page, flags, wide.data(), static_cast<int>(wide.size()), bytes.data(), size,
                        nullptr, nullptr);
  return bytes;
}

std::wstring wide_from(unsigned code_page, std::string_view bytes) {
  if (bytes.empty()) return {};
  int size = ::MultiByteToWideChar(code_page, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  if (size <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(code_page, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(), size);
  return wide;
}

}  // namespace

SystemCodePages read_system_code_pages() {
  SystemCodePages pages;
  // Wine has no UTF-8 option, and writes the value in the code page of the first program it runs
  // under a new locale: 65001 when that program is one with the launcher's manifest.
  if (!under_wine()) {
    wchar_t value[16] = {};
    DWORD size = sizeof value;
    LSTATUS status = ::RegGetValueW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage",
                                    L"ACP", RRF_RT_REG_SZ, nullptr, value, &size);
    if (status == ERROR_SUCCESS) pages.ansi_value = win32::narrow(value);
  }
  DWORD code_page = 0;
  int got = ::GetLocaleInfoW(LOCALE_SYSTEM_DEFAULT, LOCALE_IDEFAULTANSICODEPAGE | LOCALE_RETURN_NUMBER,
                             reinterpret_cast<LPWSTR>(&code_page), sizeof(code_page) / sizeof(wchar_t));
  if (got > 0) pages.locale = code_page;
  return pages;
}

std::string to_system_code_page(std::string_view utf8) {
  return bytes_in(system_code_page(), win32::widen(utf8), 0);
}

bool system_code_page_holds(std::string_view utf8) {
  const unsigned code_page = system_code_page();
  const std::wstring wide = win32::widen(utf8);
  // No best-fit letters (é as e): a character the code page lacks becomes its default character.
  const DWORD flags = code_page == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
  return wide_from(code_page, bytes_in(code_page, wide, flags)) == wide;
}

}  // namespace orlune::os
