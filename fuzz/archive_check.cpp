/*
 * Feeds fuzz bytes to an archive extractor inside a fresh folder, then checks that the extraction
 * stayed contained. The folder may hold only the archive and the "out" destination, and each
 * symlink under the destination must be relative and resolve lexically inside it. The extractor's
 * result is discarded, so failed extractions are checked too.
 */
#include "archive_check.hpp"

#include <algorithm>

#include "fuzz_support.hpp"

namespace orlune::fuzz {

namespace fs = std::filesystem;

namespace {

bool is_below(const fs::path& path, const fs::path& root) {
  auto normal = path.lexically_normal();
  // True only if every component of root prefixes the normalized path; e.g. folder/out/a/../../etc
  // normalizes to folder/etc, which mismatches at "out".
  auto [root_end, path_end] = std::mismatch(root.begin(), root.end(), normal.begin(), normal.end());
  return root_end == root.end();
}

}  // namespace

void check_contained(const fs::path& folder, const fs::path& archive, const fs::path& destination) {
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path() != archive && entry.path() != destination)
      broken("nothing lands beside the destination");
  }
  std::error_code error;
  // A destination that was never created has nothing to check.
  if (!fs::exists(fs::symlink_status(destination, error))) return;
  for (auto it = fs::recursive_directory_iterator(destination, error); !error && it != fs::end(it);
       it.increment(error)) {
    if (!it->is_symlink()) continue;
    fs::path target = fs::read_symlink(it->path());
    if (target.is_absolute() || !is_below(it->path().parent_path() / target, destination)) {
      broken("no link below the destination points out of it");
    }
  }
}

void extract_contained(std::string_view bytes, const char* archive_name,
                       Result<void> (*extract)(const fs::path& archive, const fs::path& destination)) {
  auto folder = fresh_folder();
  auto archive_file = folder / archive_name;
  auto destination = folder / "out";
  put_file(archive_file, bytes);
  (void)extract(archive_file, destination);
  check_contained(folder, archive_file, destination);
}

}  // namespace orlune::fuzz
