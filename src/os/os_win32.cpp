/*
 * Answers the launcher's system questions with Win32 calls. UTF-8 and UTF-16 conversions carry
 * text across the API. Known folders come from the shell, and the temporary folder comes from
 * kernel32 with fallbacks. Error numbers become the system's own messages. Calls that fill a
 * buffer of unknown length are repeated with more room until the result fits.
 */
#include <windows.h>
// windows.h first: the headers below need its definitions.
#include <knownfolders.h>
#include <shlobj.h>

#include <fmt/format.h>
#include <cstring>
#include <vector>

#include "os/os.hpp"
#include "os/win32.hpp"

namespace orlune::os {

namespace fs = std::filesystem;

namespace win32 {

std::wstring widen(std::string_view text) {
  if (text.empty()) return {};
  // A first call with no buffer returns the UTF-16 length needed; the second fills a string of
  // exactly that size.
  int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

std::string narrow(std::wstring_view text) {
  if (text.empty()) return {};
  // Same two-call pattern: first the UTF-8 byte count, then the conversion into a string of that
  // size.
  int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                   nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size, nullptr,
                        nullptr);
  return bytes;
}

}  // namespace win32

namespace {

std::optional<fs::path> known_folder(REFKNOWNFOLDERID id) {
  PWSTR raw = nullptr;
  std::optional<fs::path> folder;
  // An empty path counts as unknown. The shell's buffer is freed in every case, and CoTaskMemFree
  // accepts null.
  if (SUCCEEDED(::SHGetKnownFolderPath(id, 0, nullptr, &raw)) && raw != nullptr && *raw != L'\0') {
    folder = fs::path(raw);
  }
  ::CoTaskMemFree(raw);
  return folder;
}

// The folder without its trailing separator, as on POSIX; a root keeps it.
fs::path without_trailing_separator(std::wstring dir) {
  while (dir.size() > 3 && (dir.back() == L'\\' || dir.back() == L'/')) dir.pop_back();
  // The loop above stops at three units, so "C:\" stays a root while "C:\Temp\" ends as "C:\Temp".
  return fs::path(dir);
}

using GetTempPath2Function = DWORD(WINAPI*)(DWORD, LPWSTR);

// GetTempPath2W (Windows 11 and later updates of 10) gives SYSTEM its own folder; older systems
// and Wine have only GetTempPathW.
std::optional<fs::path> system_temp_dir() {
  // Both functions share one signature, so one pointer holds either; the newer one is looked up at
  // run time because older systems lack it.
  auto temp_path = ::GetTempPathW;
  if (HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll")) {
    if (void* found = reinterpret_cast<void*>(::GetProcAddress(kernel, "GetTempPath2W"))) {
      temp_path = reinterpret_cast<GetTempPath2Function>(found);
    }
  }
  wchar_t buffer[MAX_PATH + 1] = {};
  // A returned size above MAX_PATH is the room the path needs, not a written path, so it is
  // refused rather than retried.
  DWORD size = temp_path(MAX_PATH + 1, buffer);
  if (size == 0 || size > MAX_PATH) return std::nullopt;
  fs::path dir = without_trailing_separator(std::wstring(buffer, size));
  // A relative result is refused, so the current folder never serves as the temporary folder.
  if (!dir.is_absolute()) return std::nullopt;
  return dir;
}

}  // namespace

std::optional<fs::path> roaming_app_data_dir() {
  return known_folder(FOLDERID_RoamingAppData);
}

std::optional<fs::path> local_app_data_dir() {
  return known_folder(FOLDERID_LocalAppData);
}

fs::path temp_dir() {
  if (auto dir = system_temp_dir()) return *dir;
  // Fallbacks in order: LocalAppData\Temp, then C:\Windows\Temp.
  if (auto local = local_app_data_dir()) return *local / "Temp";
  return fs::path(L"C:\\Windows\\Temp");
}

std::optional<fs::path> private_temp_subdir(const fs::path& name) {
  fs::path dir = temp_dir() / name;
  // ERROR_ALREADY_EXISTS is accepted; the attribute checks below decide whether what exists is
  // usable.
  if (!::CreateDirectoryW(dir.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
    return std::nullopt;
  }
  DWORD attributes = ::GetFileAttributesW(dir.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  // A reparse point, such as a junction or symbolic link, is refused even when it leads to a
  // folder.
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return std::nullopt;
  }
  return dir;
}

fs::path path_from_utf8(std::string_view text) {
  return fs::path(win32::widen(text));
}

std::string path_to_utf8(const fs::path& path) {
  return win32::narrow(path.native());
}

std::optional<fs::path> full_path(const fs::path& path) {
  if (path.empty()) return std::nullopt;
  std::vector<wchar_t> buffer(MAX_PATH + 1);
  for (;;) {
    // When the path fits, the return is its length without the NUL; otherwise it is the size
    // needed with the NUL. For a 300-unit result the first call returns 301, the buffer grows to
    // 301, and the second call returns 300.
    DWORD size = ::GetFullPathNameW(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    if (size == 0) return std::nullopt;
    if (size < buffer.size()) return fs::path(std::wstring(buffer.data(), size));
    buffer.resize(size);
  }
}

std::optional<fs::path> executable_path() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    DWORD size = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (size == 0) return std::nullopt;
    // A full buffer means the name was cut: again with more room.
    if (size < buffer.size()) return fs::path(std::wstring(buffer.data(), size));
    // Sizes 260, 520 and so on are tried, doubling each time; nullopt comes once 32768 units were
    // still too few.
    if (buffer.size() >= 32768) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
}

std::string error_text(int code) {
  wchar_t* message = nullptr;
  // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the system allocate the text, which is freed with
  // LocalFree. An unknown number gives size 0 and ends as "Unknown error".
  DWORD size = ::FormatMessageW(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr,
      static_cast<DWORD>(code), 0, reinterpret_cast<LPWSTR>(&message), 0, nullptr);
  std::wstring text = size > 0 && message != nullptr ? std::wstring(message, size) : std::wstring();
  ::LocalFree(message);
  // The system's text ends in CR LF.
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' '))
    text.pop_back();
  if (text.empty()) text = L"Unknown error";
  return fmt::format("{} (os error {})", win32::narrow(text), code);
}

std::string error_text(const std::error_code& error) {
  // On Windows the system category carries Win32 error numbers, so it takes FormatMessageW's text.
  if (error.category() == std::system_category()) return error_text(error.value());
  // The C runtime's errno numbers, which the standard library reports in this category.
  if (error.category() == std::generic_category()) {
    return fmt::format("{} (os error {})", std::strerror(error.value()), error.value());
  }
  return error.message();
}

bool under_wine() {
  // Checked once and cached in a static local, which C++ initialises only once even across
  // threads.
  static const bool wine = [] {
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
  }();
  return wine;
}

std::string last_error_text() {
  // GetLastError is read as the argument, before any call in error_text can change it.
  return error_text(static_cast<int>(::GetLastError()));
}

}  // namespace orlune::os
