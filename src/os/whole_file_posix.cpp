#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <atomic>
#include <cerrno>

#include "os/whole_file.hpp"

namespace orlune::os {

namespace fs = std::filesystem;

namespace {

std::error_code last_error() {
  return {errno, std::generic_category()};
}

// Closes the descriptor on every way out.
struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// The file that a write lands in: the final target of a symbolic link, the path itself otherwise.
fs::path write_target(const fs::path& file) {
  std::error_code error;
  if (!fs::is_symlink(fs::symlink_status(file, error))) return file;
  fs::path target = fs::canonical(file, error);
  return error ? file : target;
}

std::atomic<unsigned> TEMP_COUNTER{0};

}  // namespace

std::expected<std::string, std::error_code> read_whole_file(const fs::path& file) {
  Descriptor in{::open(file.c_str(), O_RDONLY | O_CLOEXEC)};
  if (in.fd < 0) return std::unexpected(last_error());
  std::string bytes;
  char buffer[65536];
  for (;;) {
    ssize_t got = ::read(in.fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return bytes;
}

std::error_code write_beside_and_rename(const fs::path& target, std::string_view bytes, unsigned mode,
                                        bool exact_mode) {
  const fs::path temp = target.parent_path() /
                        fmt::format(".{}.{}-{}.tmp", target.filename().string(), ::getpid(), TEMP_COUNTER++);
  Descriptor out{::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode))};
  if (out.fd < 0) return last_error();
  auto give_up = [&](std::error_code error) {
    ::close(out.fd);
    out.fd = -1;
    ::unlink(temp.c_str());
    return error;
  };
  if (exact_mode && ::fchmod(out.fd, static_cast<mode_t>(mode)) != 0) return give_up(last_error());
  for (std::size_t done = 0; done < bytes.size();) {
    ssize_t wrote = ::write(out.fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return give_up(last_error());
    }
    done += static_cast<std::size_t>(wrote);
  }
  if (::fsync(out.fd) != 0) return give_up(last_error());
  if (::close(out.fd) != 0) {
    out.fd = -1;
    std::error_code error = last_error();
    ::unlink(temp.c_str());
    return error;
  }
  out.fd = -1;
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    std::error_code error = last_error();
    ::unlink(temp.c_str());
    return error;
  }
  return {};
}

std::error_code replace_whole_file(const fs::path& file, std::string_view bytes) {
  const fs::path target = write_target(file);
  unsigned mode = 0666;  // narrowed by the umask, as for any new file
  bool keep_mode = false;
  struct stat info {};
  if (::stat(target.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return std::make_error_code(std::errc::is_a_directory);
    mode = info.st_mode & 07777;
    keep_mode = true;
  }
  return write_beside_and_rename(target, bytes, mode, keep_mode);
}

}  // namespace orlune::os
