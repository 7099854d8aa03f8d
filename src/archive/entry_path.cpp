/*
 * Decides from the text alone whether an entry name or a link target stays below the destination,
 * and carries out the disk steps of unpacking. Each step inspects its path with
 * kind_without_following, so a link is detected instead of followed. Each failure becomes text
 * that names the offending path.
 */
#include "archive/entry_path.hpp"

#include <fmt/format.h>

#include "os/file_system.hpp"
#include "os/os.hpp"

namespace orlune::archive {

namespace fs = std::filesystem;

namespace {

// Keeps empty pieces: "a//b/" gives "a", "", "b", "". The `<=` bound is what yields the final
// empty piece after a trailing slash, and an empty text gives one empty piece.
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

std::string path_error(const fs::path& path, const std::error_code& error) {
  return fmt::format("{}: {}", path.string(), os::error_text(error));
}

}  // namespace

// "a/./b//c" gives {"a", "b", "c"}; "./" gives no parts, meaning the destination itself. An empty
// name is refused.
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

// `depth` is how many folders lie between the destination and the link. For a link at a/b/l,
// "../x" climbs to depth 1 and is accepted; "../../../x" reaches depth 0 at the third ".." and is
// refused; "x/../y" is refused because ".." follows a name.
bool link_target_inside(const std::vector<std::string>& link_parts, std::string_view target) {
  // A NUL would end the target the system gets before the part checked here ("..\0x" is "..").
  if (target.empty() || target.front() == '/' ||
      target.find_first_of(std::string_view("\\:\0", 3)) != std::string_view::npos) {
    return false;
  }
  // A link must have a name of its own.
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
  // Stops at the end of `parts` even when `count` is larger.
  for (std::size_t i = 0; i < count && i < parts.size(); ++i) {
    current /= os::path_from_utf8(parts[i]);
    auto kind = os::kind_without_following(current);
    if (!kind) {
      if (!os::is_nothing_there(kind.error())) return fail(path_error(current, kind.error()));
      // An existing entry is tolerated here, because the kind is read again below, so whatever
      // appeared meanwhile is still judged.
      if (auto error = os::make_folder(current, 0755); error && error != std::errc::file_exists) {
        return fail(path_error(current, error));
      }
      kind = os::kind_without_following(current);
      if (!kind) return fail(path_error(current, kind.error()));
    }
    // Refused even when the link leads to a folder, since the kind was read without following it.
    if (*kind == os::FileKind::Link) {
      return fail(fmt::format("Archive entry would be written through a link: {}", entry_name));
    }
    if (*kind != os::FileKind::Folder) {
      return fail(path_error(current, std::make_error_code(std::errc::not_a_directory)));
    }
  }
  return current;
}

Result<void> clear_place(const fs::path& path) {
  auto kind = os::kind_without_following(path);
  if (!kind) {
    if (os::is_nothing_there(kind.error())) return {};
    return fail(path_error(path, kind.error()));
  }
  // Refused, so replacing an entry never removes a whole tree.
  if (*kind == os::FileKind::Folder) {
    return fail(path_error(path, std::make_error_code(std::errc::is_a_directory)));
  }
  if (auto error = os::remove_file(path); error && !os::is_nothing_there(error))
    return fail(path_error(path, error));
  return {};
}

Result<os::Fd> create_replacing(const fs::path& path, unsigned mode) {
  if (auto removed = clear_place(path); !removed) return fail(removed.error());
  auto fd = os::create_new_file(path, mode & 07777, true);
  if (!fd) return fail(path_error(path, fd.error()));
  return std::move(*fd);
}

Result<void> link_replacing(const fs::path& path, std::string_view target) {
  if (auto removed = clear_place(path); !removed) return removed;
  if (auto error = os::make_symlink(target, path)) return fail(path_error(path, error));
  return {};
}

Result<void> write_all(const os::Fd& fd, const char* data, std::size_t size, const fs::path& path) {
  if (auto error = os::write_all(fd, std::string_view(data, size))) return fail(path_error(path, error));
  return {};
}

Result<void> close_written(os::Fd& fd, const fs::path& path) {
  if (auto error = fd.close()) return fail(path_error(path, error));
  return {};
}

}  // namespace orlune::archive
