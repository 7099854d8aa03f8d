#include <windows.h>

#include "os/file_system.hpp"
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

}  // namespace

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

std::error_code make_folder(const fs::path& dir, unsigned) {
  return result_of(::CreateDirectoryW(dir.c_str(), nullptr));
}

// A link to a folder is removed as a folder entry; a real folder never is.
std::error_code remove_file(const fs::path& file) {
  DWORD attributes = ::GetFileAttributesW(file.c_str());
  constexpr DWORD FOLDER_LINK = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FOLDER_LINK) == FOLDER_LINK) {
    return result_of(::RemoveDirectoryW(file.c_str()));
  }
  return result_of(::DeleteFileW(file.c_str()));
}

std::error_code rename_over(const fs::path& from, const fs::path& to) {
  return result_of(::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING));
}

// The link is for a folder when its target, read from the link's folder, is one now.
std::error_code make_symlink(std::string_view target, const fs::path& link) {
  std::wstring wide = win32::widen(target);
  fs::path resolved = link.parent_path() / fs::path(wide);
  DWORD attributes = ::GetFileAttributesW(resolved.c_str());
  DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    flags |= SYMBOLIC_LINK_FLAG_DIRECTORY;
  }
  return result_of(::CreateSymbolicLinkW(link.c_str(), wide.c_str(), flags) ? TRUE : FALSE);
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

}  // namespace orlune::os
