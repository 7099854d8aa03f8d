// ZIP and TAR.GZ fixtures made in the test, hostile entries included: names are stored exactly as
// given ("../x", "/abs", "a\\b"), links may point anywhere.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace orlune::test {

enum class EntryKind { File, Folder, Symlink, HardLink };

struct ArchiveEntry {
  std::string name;
  // File bytes; the target for a link (a TAR hard link names another entry).
  std::string content;
  EntryKind kind = EntryKind::File;
  unsigned mode = 0644;
};

inline ArchiveEntry file_entry(std::string name, std::string content, unsigned mode = 0644) {
  return {std::move(name), std::move(content), EntryKind::File, mode};
}
inline ArchiveEntry folder_entry(std::string name) {
  return {std::move(name), {}, EntryKind::Folder, 0755};
}
inline ArchiveEntry symlink_entry(std::string name, std::string target) {
  return {std::move(name), std::move(target), EntryKind::Symlink, 0777};
}
inline ArchiveEntry hardlink_entry(std::string name, std::string target) {
  return {std::move(name), std::move(target), EntryKind::HardLink, 0644};
}

// Writes a ZIP archive (deflated, Unix attributes; hard links are not supported). Names that are not
// valid UTF-8 are stored raw without the UTF-8 flag. Throws on failure.
void write_zip(const std::filesystem::path& file, const std::vector<ArchiveEntry>& entries);

// Writes a gzip-compressed pax TAR archive. Throws on failure.
void write_tar_gz(const std::filesystem::path& file, const std::vector<ArchiveEntry>& entries);

}  // namespace orlune::test
