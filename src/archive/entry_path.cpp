#include "archive/entry_path.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <cerrno>

#include "os/os.hpp"

namespace orlune::archive {

namespace fs = std::filesystem;

namespace {

std::vector<std::string_view> split_slash(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('/', start);
    if (end == std::string_view::npos) end = text.size();
    parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::string path_error(const fs::path& path, int code) {
  return fmt::format("{}: {}", path.string(), os::error_text(code));
}

}  // namespace

Result<std::vector<std::string>> entry_parts(std::string_view name) {
  auto refuse = [&] { return fail(fmt::format("Archive entry leads outside the target folder: {}", name)); };
  if (name.empty() || name.front() == '/') return refuse();
  if (name.find_first_of("\\:") != std::string_view::npos) return refuse();
  std::vector<std::string> parts;
  for (std::string_view part : split_slash(name)) {
    if (part.empty() || part == ".") continue;
    if (part == "..") return refuse();
    parts.emplace_back(part);
  }
  return parts;
}

bool link_target_inside(const std::vector<std::string>& link_parts, std::string_view target) {
  // A NUL would end the target the system gets before the part checked here ("..\0x" is "..").
  if (target.empty() || target.front() == '/' ||
      target.find_first_of(std::string_view("\\:\0", 3)) != std::string_view::npos) {
    return false;
  }
  if (link_parts.empty()) return false;
  std::size_t depth = link_parts.size() - 1;
  bool descending = false;
  for (std::string_view part : split_slash(target)) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A ".." after a name could climb out through a link that the name resolves to.
      if (descending || depth == 0) return false;
      --depth;
    } else {
      descending = true;
    }
  }
  return true;
}

Result<fs::path> make_folders(const fs::path& destination, const std::vector<std::string>& parts,
                              std::size_t count, std::string_view entry_name) {
  fs::path current = destination;
  for (std::size_t i = 0; i < count && i < parts.size(); ++i) {
    current /= parts[i];
    struct stat info {};
    if (::lstat(current.c_str(), &info) != 0) {
      if (errno != ENOENT) return fail(path_error(current, errno));
      if (::mkdir(current.c_str(), 0755) != 0 && errno != EEXIST) return fail(path_error(current, errno));
      if (::lstat(current.c_str(), &info) != 0) return fail(path_error(current, errno));
    }
    if (S_ISLNK(info.st_mode)) {
      return fail(fmt::format("Archive entry would be written through a link: {}", entry_name));
    }
    if (!S_ISDIR(info.st_mode)) return fail(path_error(current, ENOTDIR));
  }
  return current;
}

Result<void> clear_place(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return {};
    return fail(path_error(path, errno));
  }
  if (S_ISDIR(info.st_mode)) return fail(path_error(path, EISDIR));
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fail(path_error(path, errno));
  return {};
}

Result<int> create_replacing(const fs::path& path, unsigned mode) {
  if (auto removed = clear_place(path); !removed) return fail(removed.error());
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail(path_error(path, errno));
  if (::fchmod(fd, mode & 07777) != 0) {
    int code = errno;
    ::close(fd);
    return fail(path_error(path, code));
  }
  return fd;
}

Result<void> link_replacing(const fs::path& path, std::string_view target) {
  if (auto removed = clear_place(path); !removed) return removed;
  if (::symlink(std::string(target).c_str(), path.c_str()) != 0) return fail(path_error(path, errno));
  return {};
}

Result<void> write_all(int fd, const char* data, std::size_t size, const fs::path& path) {
  while (size > 0) {
    ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail(path_error(path, errno));
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return {};
}

}  // namespace orlune::archive
