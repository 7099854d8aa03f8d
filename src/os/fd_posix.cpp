/*
 * POSIX forms of the descriptor calls: each open sets close-on-exec so started programs do not
 * inherit the file, failures carry errno as a generic error code, and the read and write loops
 * retry calls cut short by a signal.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "os/fd.hpp"
#include "os/system_forms.hpp"

namespace orlune::os {

// Called by Fd's destructor, move assignment and close.
int system::close_descriptor(int fd) {
  return ::close(fd);
}

namespace {

std::error_code last_error() {
  return {errno, std::generic_category()};
}

std::expected<Fd, std::error_code> opened(int fd) {
  // open returns -1 on failure with errno set, and errno is read here before any later call can
  // change it.
  if (fd < 0) return std::unexpected(last_error());
  return Fd(fd);
}

}  // namespace

std::expected<Fd, std::error_code> open_for_reading(const std::filesystem::path& file, bool no_wait) {
  return opened(::open(file.c_str(), O_RDONLY | O_CLOEXEC | (no_wait ? O_NONBLOCK : 0)));
}

std::expected<Fd, std::error_code> open_for_appending(const std::filesystem::path& file, unsigned mode) {
  return opened(::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, static_cast<mode_t>(mode)));
}

std::expected<Fd, std::error_code> create_new_file(const std::filesystem::path& file, unsigned mode,
                                                   bool exact_mode) {
  // An exact mode starts private and is set once the file is ours.
  auto fd = opened(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          static_cast<mode_t>(exact_mode ? 0600 : mode)));
  // Without exact_mode the umask has already narrowed mode; with it, fchmod sets, say, 0644
  // whatever the umask.
  if (!fd || !exact_mode) return fd;
  // The mask keeps only the permission, setuid, setgid and sticky bits.
  if (::fchmod(fd->get(), static_cast<mode_t>(mode & 07777)) != 0) {
    std::error_code error = last_error();
    // The half-made file is closed and removed, so a later try can create it again.
    fd->close();
    ::unlink(file.c_str());
    return std::unexpected(error);
  }
  return fd;
}

std::expected<FileInfo, std::error_code> info_of(const Fd& fd) {
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return std::unexpected(last_error());
  FileInfo result;
  // st_size is signed; a negative one becomes 0 rather than a huge unsigned size.
  result.size = info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
  if (S_ISREG(info.st_mode)) {
    result.kind = FileKind::Regular;
  } else if (S_ISDIR(info.st_mode)) {
    result.kind = FileKind::Folder;
  } else if (S_ISLNK(info.st_mode)) {
    result.kind = FileKind::Link;
  }
  return result;
}

// The hint's result is ignored; offset 0 with length 0 covers the whole file.
void advise_sequential(const Fd& fd) {
  ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
}

std::error_code seek_to(const Fd& fd, std::uint64_t offset) {
  if (::lseek(fd.get(), static_cast<off_t>(offset), SEEK_SET) < 0) return last_error();
  return {};
}

std::expected<std::size_t, std::error_code> read_all(const Fd& fd, std::span<char> buffer) {
  std::size_t done = 0;
  while (done < buffer.size()) {
    // Each read asks only for the room left: a 10-byte buffer that got 4 bytes asks next for 6.
    ssize_t got = ::read(fd.get(), buffer.data() + done, buffer.size() - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    // End of file: the count so far, fewer than the buffer holds, is the result.
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

std::error_code write_all(const Fd& fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t put = ::write(fd.get(), bytes.data(), bytes.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    // A write that takes nothing would loop for ever.
    if (put == 0) return std::make_error_code(std::errc::io_error);
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return {};
}

std::error_code sync_to_disk(const Fd& fd) {
  if (::fsync(fd.get()) != 0) return last_error();
  return {};
}

}  // namespace orlune::os
