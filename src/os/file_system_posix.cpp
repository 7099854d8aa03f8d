/*
 * POSIX forms of the single file-system steps, each one system call whose nonzero return becomes
 * errno in the generic category through result_of. lstat answers where links must not be followed,
 * and stat and access where they are. symlink_target rereads the link with a doubled buffer until
 * the target fits with room to spare.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "os/file_system.hpp"

namespace orlune::os {

namespace fs = std::filesystem;

namespace {

// Called with the system call's return already evaluated, so errno is read before anything else
// can change it.
std::error_code result_of(int status) {
  if (status != 0) return {errno, std::generic_category()};
  return {};
}

}  // namespace

std::expected<FileKind, std::error_code> kind_without_following(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0)
    return std::unexpected(std::error_code(errno, std::generic_category()));
  // lstat describes the link itself, so a link to a folder is Link, not Folder; sockets, pipes and
  // devices fall to Other.
  if (S_ISLNK(info.st_mode)) return FileKind::Link;
  if (S_ISDIR(info.st_mode)) return FileKind::Folder;
  if (S_ISREG(info.st_mode)) return FileKind::Regular;
  return FileKind::Other;
}

bool has_metadata(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

// A folder that may be searched is no program.
bool is_executable(const fs::path& file) {
  struct stat info {};
  return ::stat(file.c_str(), &info) == 0 && !S_ISDIR(info.st_mode) && ::access(file.c_str(), X_OK) == 0;
}

std::error_code make_folder(const fs::path& dir, unsigned mode) {
  return result_of(::mkdir(dir.c_str(), static_cast<mode_t>(mode)));
}

bool is_nothing_there(const std::error_code& error) {
  // ENOTDIR counts as nothing there: for a/b where a is a plain file, nothing can be at a/b.
  return error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory;
}

std::error_code remove_file(const fs::path& file) {
  return result_of(::unlink(file.c_str()));
}

std::error_code remove_file_at_once(const fs::path& file) {
  return remove_file(file);
}

std::error_code rename_over(const fs::path& from, const fs::path& to) {
  return result_of(std::rename(from.c_str(), to.c_str()));
}

std::error_code remove_folder(const fs::path& dir) {
  return result_of(::rmdir(dir.c_str()));
}

std::error_code make_symlink(std::string_view target, const fs::path& link) {
  return result_of(::symlink(std::string(target).c_str(), link.c_str()));
}

std::expected<fs::path, std::error_code> symlink_target(const fs::path& link) {
  std::string target(256, '\0');
  for (;;) {
    // readlink adds no NUL and returns the bytes written. A 300-byte target fills all 256 bytes,
    // so the buffer grows to 512, and the next read returns 300, which is below the size.
    ssize_t size = ::readlink(link.c_str(), target.data(), target.size());
    if (size < 0) return std::unexpected(std::error_code(errno, std::generic_category()));
    // A full buffer may mean a cut target: again with more room.
    if (static_cast<std::size_t>(size) < target.size()) {
      target.resize(static_cast<std::size_t>(size));
      return fs::path(target);
    }
    target.resize(target.size() * 2);
  }
}

std::error_code make_hard_link(const fs::path& existing, const fs::path& link) {
  return result_of(::link(existing.c_str(), link.c_str()));
}

std::error_code set_mode(const fs::path& path, unsigned mode) {
  return result_of(::chmod(path.c_str(), static_cast<mode_t>(mode)));
}

// A name is bytes to the kernel and to ext4.
std::size_t name_units(std::string_view name) {
  return name.size();
}

}  // namespace orlune::os
