#include "os/file_system.hpp"

#include <fmt/format.h>

#include <vector>

#include "crypto/crypto.hpp"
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

// What every staging name ends in.
constexpr std::string_view PART_SUFFIX = ".part";

// Hex digits of the whole name's digest that a shortened staging name carries.
constexpr std::size_t NAME_DIGEST_DIGITS = 12;

// A byte that goes on a UTF-8 character begun before it.
bool continues_character(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

std::string staging_name(std::string_view name) {
  std::string staged = std::string(name) + std::string(PART_SUFFIX);
  if (name_units(staged) <= MAX_NAME_UNITS) return staged;
  const std::string digest = crypto::to_hex(crypto::digest_of(crypto::DigestAlgorithm::Sha256, name));
  const std::string mark = "~" + digest.substr(0, NAME_DIGEST_DIGITS) + std::string(PART_SUFFIX);
  // The mark is ASCII, one unit a byte whatever the measure.
  const std::size_t room = MAX_NAME_UNITS - mark.size();
  std::size_t kept = 0;
  std::size_t units = 0;
  while (kept < name.size()) {
    std::size_t next = kept + 1;
    while (next < name.size() && continues_character(name[next])) ++next;
    const std::size_t more = name_units(name.substr(kept, next - kept));
    if (units + more > room) break;
    units += more;
    kept = next;
  }
  return std::string(name.substr(0, kept)) + mark;
}

fs::path staging_path(const fs::path& file) {
  if (!file.has_filename()) return file / PART_SUFFIX;
  const std::string name = path_to_utf8(file.filename());
  if (name_units(name) + PART_SUFFIX.size() <= MAX_NAME_UNITS) {
    // The name as the system holds it, not read back from its UTF-8 text.
    fs::path staged = file;
    staged += PART_SUFFIX;
    return staged;
  }
  return file.parent_path() / path_from_utf8(staging_name(name));
}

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
