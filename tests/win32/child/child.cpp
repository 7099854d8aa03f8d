// A small Windows program that the process tests start: what it does is named by its first
// argument. It reads its arguments back with CommandLineToArgvW, as Windows programs do.
#include <windows.h>
// windows.h first: the headers below need its definitions.
#include <shellapi.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "os/win32.hpp"

namespace {

void write(DWORD which, const std::string& bytes) {
  HANDLE out = ::GetStdHandle(which);
  for (std::size_t done = 0; done < bytes.size();) {
    DWORD wrote = 0;
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 65536));
    if (!::WriteFile(out, bytes.data() + done, chunk, &wrote, nullptr)) return;
    done += wrote;
  }
}

const char* file_type(DWORD which) {
  switch (::GetFileType(::GetStdHandle(which))) {
    case FILE_TYPE_CHAR:
      return "char";
    case FILE_TYPE_PIPE:
      return "pipe";
    case FILE_TYPE_DISK:
      return "disk";
    default:
      return "none";
  }
}

}  // namespace

int main() {
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::wstring> args(wide, wide + count);
  ::LocalFree(wide);
  std::wstring mode = args.size() > 1 ? args[1] : L"";

  if (mode == L"args") {  // each argument after the mode, each ended by a NUL
    for (std::size_t i = 2; i < args.size(); ++i)
      write(STD_OUTPUT_HANDLE, orlune::os::win32::narrow(args[i]) + '\0');
    wchar_t dir[MAX_PATH + 1] = {};
    DWORD size = ::GetCurrentDirectoryW(MAX_PATH + 1, dir);
    write(STD_ERROR_HANDLE, orlune::os::win32::narrow(std::wstring(dir, size)));
    return 0;
  }
  if (mode == L"exit") return static_cast<int>(std::wcstoul(args.at(2).c_str(), nullptr, 10));
  if (mode == L"output") {  // err bytes first, then out bytes: both pipes must be read at once
    write(STD_ERROR_HANDLE, std::string(std::wcstoul(args.at(3).c_str(), nullptr, 10), 'e'));
    write(STD_OUTPUT_HANDLE, std::string(std::wcstoul(args.at(2).c_str(), nullptr, 10), 'o'));
    return 0;
  }
  if (mode == L"streams") {  // what the three standard handles are, and what stdin gives
    char byte = 0;
    DWORD got = 0;
    BOOL read = ::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), &byte, 1, &got, nullptr);
    std::string text = std::string(file_type(STD_INPUT_HANDLE)) + " " + file_type(STD_OUTPUT_HANDLE) + " " +
                       file_type(STD_ERROR_HANDLE) + " read " + std::to_string(read ? got : 99);
    write(STD_OUTPUT_HANDLE, text);
    return 0;
  }
  if (mode == L"sleep") {
    ::Sleep(std::wcstoul(args.at(2).c_str(), nullptr, 10));
    return 0;
  }
  if (mode == L"mark") {  // writes a file, as a detached program would leave a trace
    HANDLE file = ::CreateFileW(args.at(2).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    DWORD wrote = 0;
    ::WriteFile(file, "started", 7, &wrote, nullptr);
    ::CloseHandle(file);
    return 0;
  }
  if (mode == L"hold") {  // leaves a grandchild that holds both pipes for the given time
    std::wstring line = L"\"" + args[0] + L"\" sleep " + args.at(2);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info))
      return 1;
    ::CloseHandle(info.hThread);
    ::CloseHandle(info.hProcess);
    return 0;
  }
  return 64;
}
