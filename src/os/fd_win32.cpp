#include <windows.h>
// windows.h first: the headers below need its definitions.
#include <fcntl.h>
#include <io.h>

#include <algorithm>

#include "os/fd.hpp"
#include "os/system_forms.hpp"

// The descriptor is the C runtime's number for a Win32 handle, so the neutral int of fd.hpp holds
// it; every call below goes to the handle itself.
namespace orlune::os {

int system::close_descriptor(int fd) {
  return ::_close(fd);
}

namespace fs = std::filesystem;

namespace {

std::error_code last_error() {
  return {static_cast<int>(::GetLastError()), std::system_category()};
}

HANDLE handle_of(const Fd& fd) {
  return reinterpret_cast<HANDLE>(::_get_osfhandle(fd.get()));
}

// Others may go on reading, writing, renaming or deleting the file meanwhile, as on POSIX.
constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::expected<Fd, std::error_code> opened(HANDLE handle, int flags) {
  if (handle == INVALID_HANDLE_VALUE) return std::unexpected(last_error());
  int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), flags | _O_BINARY | _O_NOINHERIT);
  if (fd < 0) {
    ::CloseHandle(handle);
    return std::unexpected(std::make_error_code(std::errc::too_many_files_open));
  }
  return Fd(fd);
}

}  // namespace

// A folder opens too (for info_of), as on POSIX; a pipe or device never blocks the open here.
std::expected<Fd, std::error_code> open_for_reading(const fs::path& file, bool) {
  return opened(
      ::CreateFileW(file.c_str(), GENERIC_READ, SHARE_ALL, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN, nullptr),
      _O_RDONLY);
}

// Modes are a POSIX matter: a new file takes the folder's inherited permissions.
std::expected<Fd, std::error_code> open_for_appending(const fs::path& file, unsigned) {
  return opened(::CreateFileW(file.c_str(), FILE_APPEND_DATA, SHARE_ALL, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr),
                _O_WRONLY | _O_APPEND);
}

// A link there is not followed: its own name exists, so the create fails.
std::expected<Fd, std::error_code> create_new_file(const fs::path& file, unsigned, bool) {
  return opened(::CreateFileW(file.c_str(), GENERIC_WRITE, SHARE_ALL, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr),
                _O_WRONLY);
}

std::expected<FileInfo, std::error_code> info_of(const Fd& fd) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle_of(fd), &info)) return std::unexpected(last_error());
  FileInfo result;
  result.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    result.kind = FileKind::Folder;
    result.size = 0;
  } else if (::GetFileType(handle_of(fd)) == FILE_TYPE_DISK) {
    result.kind = FileKind::Regular;
  }
  return result;
}

// Given at open (FILE_FLAG_SEQUENTIAL_SCAN).
void advise_sequential(const Fd&) {}

std::error_code seek_to(const Fd& fd, std::uint64_t offset) {
  LARGE_INTEGER to{};
  to.QuadPart = static_cast<LONGLONG>(offset);
  if (!::SetFilePointerEx(handle_of(fd), to, nullptr, FILE_BEGIN)) return last_error();
  return {};
}

std::expected<std::size_t, std::error_code> read_all(const Fd& fd, std::span<char> buffer) {
  std::size_t done = 0;
  while (done < buffer.size()) {
    DWORD want = static_cast<DWORD>(std::min<std::size_t>(buffer.size() - done, 1u << 30));
    DWORD got = 0;
    if (!::ReadFile(handle_of(fd), buffer.data() + done, want, &got, nullptr)) {
      if (::GetLastError() == ERROR_BROKEN_PIPE) break;  // a pipe's end is its end of file
      return std::unexpected(last_error());
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}

std::error_code write_all(const Fd& fd, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD put = 0;
    if (!::WriteFile(handle_of(fd), bytes.data(), want, &put, nullptr)) return last_error();
    // A write that takes nothing would loop for ever.
    if (put == 0) return std::make_error_code(std::errc::io_error);
    bytes.remove_prefix(put);
  }
  return {};
}

std::error_code sync_to_disk(const Fd& fd) {
  if (!::FlushFileBuffers(handle_of(fd))) return last_error();
  return {};
}

}  // namespace orlune::os
