#include "os/file_system.hpp"

#include <fmt/format.h>

#include <vector>

#include "os/os.hpp"

namespace orlune::os {

namespace fs = std::filesystem;

Result<void> create_folders(const fs::path& dir) {
  if (dir.empty()) return {};
  std::error_code error;
  fs::create_directories(dir, error);
  if (error) return fail(error_text(error));
  return {};
}

namespace {

std::string path_failure(const fs::path& path, const std::error_code& error) {
  return fmt::format("{}: {}", path_to_utf8(path), error_text(error));
}

}  // namespace

Result<void> remove_tree(const fs::path& path) {
  auto kind = kind_without_following(path);
  if (!kind) {
    if (is_nothing_there(kind.error())) return {};
    return fail(path_failure(path, kind.error()));
  }
  if (*kind != FileKind::Folder) {
    if (auto error = remove_file(path); error && !is_nothing_there(error))
      return fail(path_failure(path, error));
    return {};
  }
  // The listing first: entries are not removed while it is read.
  std::vector<fs::path> entries;
  std::error_code error;
  for (fs::directory_iterator it(path, error); !error && it != fs::directory_iterator(); it.increment(error))
    entries.push_back(it->path());
  if (error && !is_nothing_there(error)) return fail(path_failure(path, error));
  for (const fs::path& entry : entries) {
    if (auto removed = remove_tree(entry); !removed) return removed;
  }
  if (auto failed = remove_folder(path); failed && !is_nothing_there(failed))
    return fail(path_failure(path, failed));
  return {};
}

}  // namespace orlune::os
