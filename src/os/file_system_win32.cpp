#include <windows.h>
// windows.h first: the headers below need its definitions.
#include <winioctl.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "os/file_system.hpp"
#include "os/file_system_replace.hpp"
#include "os/file_system_win32.hpp"
#include "os/win32.hpp"

namespace orlune::os {

namespace fs = std::filesystem;

namespace {

std::error_code last_error() {
  return {static_cast<int>(::GetLastError()), std::system_category()};
}

std::error_code result_of(BOOL done) {
  return done ? std::error_code() : last_error();
}

// Another program that holds a file without sharing its deletion (a virus scanner reading a fresh
// download, the running game its jars, a preview) makes a replace fail with ERROR_ACCESS_DENIED and
// a removal with ERROR_SHARING_VIOLATION until it lets go, mostly within a second.
constexpr DWORD HELD_PAUSES_MS[] = {10, 20, 40, 80, 150, 300, 500, 900};  // 2 s in all

// A folder or a read-only file at `path` refuses for good: no holder to wait for.
bool may_be_held(DWORD error, const fs::path& path) {
  if (error == ERROR_SHARING_VIOLATION) return true;
  if (error != ERROR_ACCESS_DENIED) return false;
  DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes == INVALID_FILE_ATTRIBUTES ||
         (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) == 0;
}

// Runs the step (a Win32 call that sets the last error) until it succeeds, fails otherwise than by a
// holder, or the pauses are spent. Plain sleeps: nobody waits on a stop for these 2 s.
template <class Step>
std::error_code retry_while_held(const fs::path& path, Step step) {
  for (DWORD pause : HELD_PAUSES_MS) {
    if (step()) return {};
    DWORD error = ::GetLastError();
    if (!may_be_held(error, path)) return {static_cast<int>(error), std::system_category()};
    ::Sleep(pause);
  }
  return result_of(step());
}

// FILE_RENAME_INFO in the form that FileRenameInfoEx reads (Windows 10 1607 and later): flags in
// place of ReplaceIfExists, no root folder, then the new name's length in bytes (without the NUL)
// and the name itself, which runs on past the end of the struct.
struct RenameInfoEx {
  DWORD flags;
  HANDLE root;
  DWORD name_bytes;
  WCHAR name[1];
};
// Written out: at this _WIN32_WINNT MinGW's FILE_INFO_BY_HANDLE_CLASS lacks FileDispositionInfoEx
// (21) and FileRenameInfoEx (22), and gives the classes after them numbers two below Windows' own;
// any later class used here is written out as well.
constexpr auto RENAME_INFO_EX = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
constexpr DWORD RENAME_REPLACE_IF_EXISTS = 0x1;
constexpr DWORD RENAME_POSIX_SEMANTICS = 0x2;

std::atomic<unsigned long> POSIX_RENAMES{0};
std::atomic<unsigned long> MOVES{0};

// Renames `from` over `to` through a handle of `from`; false with the last error set otherwise.
bool posix_rename(const fs::path& from, const fs::path& to, bool write_through) {
  // The link itself, as MoveFileExW moves it; a folder opens only with backup semantics.
  DWORD access = DELETE | (write_through ? GENERIC_WRITE : 0);
  win32::Handle file(
      ::CreateFileW(from.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.valid()) return false;
  fs::path name = to;
  name.make_preferred();
  const std::wstring& wide = name.native();
  const std::size_t name_bytes = wide.size() * sizeof(WCHAR);
  const std::size_t size = offsetof(RenameInfoEx, name) + name_bytes + sizeof(WCHAR);
  // Whole RenameInfoEx units, so the buffer is aligned for it; zeroed, so the name ends in a NUL.
  std::vector<RenameInfoEx> buffer((size + sizeof(RenameInfoEx) - 1) / sizeof(RenameInfoEx), RenameInfoEx{});
  RenameInfoEx* info = buffer.data();
  info->flags = RENAME_REPLACE_IF_EXISTS | RENAME_POSIX_SEMANTICS;
  info->root = nullptr;
  info->name_bytes = static_cast<DWORD>(name_bytes);
  std::memcpy(reinterpret_cast<char*>(info) + offsetof(RenameInfoEx, name), wide.data(), name_bytes);
  auto set_information = win32::SET_FILE_INFORMATION.get();
  bool renamed = set_information(file.get(), RENAME_INFO_EX, info, static_cast<DWORD>(size)) != FALSE;
  // The file with its metadata on the disk: as near as a handle comes to MOVEFILE_WRITE_THROUGH.
  if (renamed && write_through) ::FlushFileBuffers(file.get());
  // The refusal's number outlives the handle's closing.
  DWORD error = renamed ? ERROR_SUCCESS : ::GetLastError();
  file.reset();
  ::SetLastError(error);
  return renamed;
}

}  // namespace

common::Seam<win32::SetFileInformation> win32::SET_FILE_INFORMATION([] {
  return win32::SetFileInformation(::SetFileInformationByHandle);
});

win32::ReplaceCounts win32::replace_counts() {
  return {POSIX_RENAMES.load(), MOVES.load()};
}

std::error_code win32::move_over(const fs::path& from, const fs::path& to, DWORD extra_flags) {
  bool posix = true;
  return retry_while_held(to, [&] {
    if (posix) {
      if (posix_rename(from, to, (extra_flags & MOVEFILE_WRITE_THROUGH) != 0)) {
        ++POSIX_RENAMES;
        return true;
      }
      if (!posix_rename_unsupported(::GetLastError())) return false;
      posix = false;
    }
    if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | extra_flags) == FALSE)
      return false;
    ++MOVES;
    return true;
  });
}

// A reparse point (a symbolic link or a junction) is a link.
std::expected<FileKind, std::error_code> kind_without_following(const fs::path& path) {
  DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return std::unexpected(last_error());
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return FileKind::Link;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return FileKind::Folder;
  if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return FileKind::Other;
  return FileKind::Regular;
}

bool has_metadata(const fs::path& path) {
  // Opening for no access follows links and reads nothing.
  win32::Handle handle(::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  return handle.valid();
}

// Windows has no execute bit: any file there that can be opened may be run.
bool is_executable(const fs::path& file) {
  DWORD attributes = ::GetFileAttributesW(file.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
         has_metadata(file);
}

bool is_nothing_there(const std::error_code& error) {
  if (error.category() == std::system_category())
    return error.value() == ERROR_FILE_NOT_FOUND || error.value() == ERROR_PATH_NOT_FOUND;
  return error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory;
}

std::error_code make_folder(const fs::path& dir, unsigned) {
  return result_of(::CreateDirectoryW(dir.c_str(), nullptr));
}

// A link to a folder is removed as a folder entry; a real folder never is.
std::error_code remove_file(const fs::path& file) {
  DWORD attributes = ::GetFileAttributesW(file.c_str());
  constexpr DWORD FOLDER_LINK = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FOLDER_LINK) == FOLDER_LINK) {
    return retry_while_held(file, [&] { return ::RemoveDirectoryW(file.c_str()) != FALSE; });
  }
  return retry_while_held(file, [&] { return ::DeleteFileW(file.c_str()) != FALSE; });
}

std::error_code remove_file_at_once(const fs::path& file) {
  DWORD attributes = ::GetFileAttributesW(file.c_str());
  constexpr DWORD FOLDER_LINK = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FOLDER_LINK) == FOLDER_LINK) {
    return result_of(::RemoveDirectoryW(file.c_str()));
  }
  return result_of(::DeleteFileW(file.c_str()));
}

std::error_code rename_over(const fs::path& from, const fs::path& to) {
  return win32::move_over(from, to, 0);
}

std::error_code remove_folder(const fs::path& dir) {
  return retry_while_held(dir, [&] { return ::RemoveDirectoryW(dir.c_str()) != FALSE; });
}

// The link is for a folder when its target, read from the link's folder, is one now. Wine reports
// success without making any link: a link that is not there afterwards is refused.
std::error_code make_symlink(std::string_view target, const fs::path& link) {
  std::wstring wide = win32::widen(target);
  std::replace(wide.begin(), wide.end(), L'/', L'\\');
  fs::path resolved = link.parent_path() / fs::path(wide);
  DWORD attributes = ::GetFileAttributesW(resolved.c_str());
  DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    flags |= SYMBOLIC_LINK_FLAG_DIRECTORY;
  }
  if (!::CreateSymbolicLinkW(link.c_str(), wide.c_str(), flags)) return last_error();
  // The link's own attributes: a link is not followed here.
  if (::GetFileAttributesW(link.c_str()) == INVALID_FILE_ATTRIBUTES) {
    return {ERROR_NOT_SUPPORTED, std::system_category()};
  }
  return {};
}

namespace {

// The layout of a symbolic link's or a junction's reparse data, as the system gives it.
constexpr DWORD SYMLINK_TAG = 0xA000000C;
constexpr DWORD JUNCTION_TAG = 0xA0000003;
constexpr std::size_t REPARSE_HEADER = 8;  // tag, data length, reserved

std::uint16_t word_at(const std::vector<char>& data, std::size_t at) {
  std::uint16_t value = 0;
  std::memcpy(&value, data.data() + at, sizeof value);
  return value;
}

// The name that the data holds at (offset, length) of its path buffer; nullopt when it lies outside.
std::optional<std::wstring> name_at(const std::vector<char>& data, std::size_t buffer,
                                    std::size_t offset_at) {
  std::size_t offset = word_at(data, offset_at);
  std::size_t length = word_at(data, offset_at + 2);
  if (length % 2 != 0 || buffer + offset + length > data.size()) return std::nullopt;
  std::wstring name(length / 2, L'\0');
  std::memcpy(name.data(), data.data() + buffer + offset, length);
  return name;
}

}  // namespace

std::expected<fs::path, std::error_code> symlink_target(const fs::path& link) {
  win32::Handle handle(::CreateFileW(
      link.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle.valid()) return std::unexpected(last_error());
  std::vector<char> data(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
  DWORD size = 0;
  if (!::DeviceIoControl(handle.get(), FSCTL_GET_REPARSE_POINT, nullptr, 0, data.data(),
                         static_cast<DWORD>(data.size()), &size, nullptr)) {
    return std::unexpected(last_error());
  }
  data.resize(size);
  if (data.size() < REPARSE_HEADER + 8)
    return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  DWORD tag = 0;
  std::memcpy(&tag, data.data(), sizeof tag);
  // After the header: substitute name and print name as (offset, length) pairs; a symbolic link
  // then has a flags word before its path buffer.
  std::size_t buffer = REPARSE_HEADER + 8;
  if (tag == SYMLINK_TAG) {
    buffer += 4;
  } else if (tag != JUNCTION_TAG) {
    return std::unexpected(std::error_code(ERROR_NOT_A_REPARSE_POINT, std::system_category()));
  }
  if (data.size() < buffer) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  auto print = name_at(data, buffer, REPARSE_HEADER + 4);
  auto substitute = name_at(data, buffer, REPARSE_HEADER);
  if (!print || !substitute) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  if (!print->empty()) return fs::path(*print);
  // Without a name to show, the system's own: an absolute one starts "\\??\\".
  std::wstring name = *substitute;
  if (name.starts_with(L"\\??\\")) name.erase(0, 4);
  return fs::path(name);
}

std::error_code make_hard_link(const fs::path& existing, const fs::path& link) {
  return result_of(::CreateHardLinkW(link.c_str(), existing.c_str(), nullptr));
}

// Of the permission bits Windows keeps only one: no owner write bit makes the file read-only.
std::error_code set_mode(const fs::path& path, unsigned mode) {
  DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return last_error();
  DWORD wanted = (mode & 0200) != 0 ? (attributes & ~DWORD{FILE_ATTRIBUTE_READONLY})
                                    : (attributes | FILE_ATTRIBUTE_READONLY);
  if (wanted == attributes) return {};
  return result_of(::SetFileAttributesW(path.c_str(), wanted));
}

// NTFS counts a name in UTF-16 units: one for a character of the basic plane, two beyond it.
std::size_t name_units(std::string_view name) {
  if (name.empty()) return 0;
  return static_cast<std::size_t>(
      ::MultiByteToWideChar(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), nullptr, 0));
}

}  // namespace orlune::os
