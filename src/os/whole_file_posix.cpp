/*
 * Reads and replaces whole files on POSIX. A write goes to a temporary file in the target's
 * folder, which is synced, closed and renamed over the target, so only the rename touches the
 * target. The temporary file is unlinked whenever a step after its creation fails.
 * replace_whole_file first follows a symbolic link to its final file and keeps that file's mode.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <atomic>
#include <cerrno>

#include "os/fd.hpp"
#include "os/whole_file.hpp"

namespace orlune::os {

namespace fs = std::filesystem;

namespace {

std::error_code last_error() {
  return {errno, std::generic_category()};
}

// The file that a write lands in: the final target of a symbolic link, the path itself otherwise.
fs::path write_target(const fs::path& file) {
  std::error_code error;
  // An error from symlink_status counts as not a link. A link that canonical cannot resolve, such
  // as a dangling one, is itself replaced.
  if (!fs::is_symlink(fs::symlink_status(file, error))) return file;
  fs::path target = fs::canonical(file, error);
  return error ? file : target;
}

std::atomic<unsigned> TEMP_COUNTER{0};

}  // namespace

std::expected<std::string, std::error_code> read_whole_file(const fs::path& file) {
  auto in = open_for_reading(file);
  if (!in) return std::unexpected(in.error());
  std::string bytes;
  char buffer[65536];
  for (;;) {
    auto got = read_all(*in, buffer);
    if (!got) return std::unexpected(got.error());
    bytes.append(buffer, *got);
    // A read shorter than the buffer ends the loop. A file of exactly 65536 bytes needs one more
    // read, which returns 0.
    if (*got < sizeof buffer) break;
  }
  return bytes;
}

std::error_code write_beside_and_rename(const fs::path& target, std::string_view bytes, unsigned mode,
                                        bool exact_mode) {
  const fs::path temp = target.parent_path() /
                        fmt::format(".{}.{}-{}.tmp", target.filename().string(), ::getpid(), TEMP_COUNTER++);
  auto out = create_new_file(temp, mode, exact_mode);
  if (!out) return out.error();
  std::error_code error = write_all(*out, bytes);
  if (!error) error = sync_to_disk(*out);
  // The file is closed even after an error, but the first error is the one returned.
  if (std::error_code closed = out->close(); !error) error = closed;
  if (!error && ::rename(temp.c_str(), target.c_str()) != 0) error = last_error();
  if (error) ::unlink(temp.c_str());
  return error;
}

std::error_code replace_whole_file(const fs::path& file, std::string_view bytes) {
  const fs::path target = write_target(file);
  unsigned mode = 0666;  // narrowed by the umask, as for any new file
  bool keep_mode = false;
  struct stat info {};
  if (::stat(target.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return std::make_error_code(std::errc::is_a_directory);
    // Setuid, setgid and sticky bits are kept too, and set exactly rather than narrowed by the
    // umask.
    mode = info.st_mode & 07777;
    keep_mode = true;
  }
  return write_beside_and_rename(target, bytes, mode, keep_mode);
}

}  // namespace orlune::os
