#include "client/overrides.hpp"

#include <algorithm>

#include "archive/entry_path.hpp"
#include "archive/zip_reader.hpp"
#include "client/pack_index.hpp"
#include "crypto/crypto.hpp"
#include "net/download.hpp"
#include "os/file_system.hpp"
#include "os/os.hpp"

namespace orlune::client {

namespace fs = std::filesystem;

namespace {

// Larger override entries are refused rather than filling the disk.
constexpr std::size_t MAX_OVERRIDE_BYTES = std::size_t{1} << 30;

// The install-relative name of an override entry; empty when the entry is no override.
std::string_view relative_name(std::string_view name) {
  for (std::string_view folder : OVERRIDE_FOLDERS) {
    if (name.starts_with(folder)) return name.substr(folder.size());
  }
  return {};
}

// Whether anything (a file, a folder, a link) is at the path; an unknown answer counts as yes, so
// a file of the player's is never overwritten.
bool something_at(const fs::path& path) {
  std::error_code error;
  fs::file_status status = fs::symlink_status(path, error);
  if (status.type() == fs::file_type::not_found) return false;
  return true;
}

// Streams the entry into a staging file beside the target and renames it onto the target once the
// whole entry is read and checked (a link there is replaced, never followed); gives its SHA-1. On a
// failure the staging file goes and the target stays as it was. No entry is held in memory.
Result<std::string> write_streamed(archive::ZipEntryStream& stream, const fs::path& install_dir,
                                   const std::vector<std::string>& parts, std::string_view entry_name) {
  auto folder = archive::make_folders(install_dir, parts, parts.size() - 1, entry_name);
  if (!folder) return fail(folder.error());
  const fs::path target = *folder / os::path_from_utf8(parts.back());
  const fs::path staged = net::part_path(target);
  auto fd = archive::create_replacing(staged, 0644);
  if (!fd) return fail(fd.error());
  auto discard = [&](std::string text) -> Result<std::string> {
    fd->close();
    os::remove_file(staged);
    return fail(std::move(text));
  };
  crypto::Digest sha1(crypto::DigestAlgorithm::Sha1);
  std::vector<char> buffer(1 << 16);
  std::uint64_t total = 0;
  for (;;) {
    auto n = stream.read(buffer);
    if (!n) return discard(n.error());
    if (*n == 0) break;
    total += *n;
    if (total > MAX_OVERRIDE_BYTES) return discard("override entry larger than 1 GiB");
    if (auto written = archive::write_all(*fd, buffer.data(), *n, staged); !written) {
      return discard(written.error());
    }
    sha1.update(buffer.data(), *n);
  }
  if (auto closed = fd->close()) return discard(os::error_text(closed));
  if (auto renamed = os::rename_over(staged, target)) return discard(os::error_text(renamed));
  return crypto::to_hex(sha1.finish());
}

}  // namespace

Result<std::vector<std::string>> mrpack_override_names_blocking(const fs::path& archive_file) {
  auto reader = archive::ZipReader::open(archive_file);
  if (!reader) return fail(reader.error());
  std::vector<std::string> names;
  for (const archive::ZipEntry& entry : reader->entries()) {
    if (entry.name.ends_with('/') || entry.name.ends_with('\\')) continue;  // a folder entry
    std::string_view relative = relative_name(entry.name);
    if (!relative.empty()) names.emplace_back(relative);
  }
  return names;
}

Result<std::vector<ManagedFile>> extract_mrpack_overrides_blocking(const fs::path& archive_file,
                                                                   const fs::path& install_dir) {
  auto reader = archive::ZipReader::open(archive_file);
  if (!reader) return fail(reader.error());
  std::vector<ManagedFile> written;
  for (const archive::ZipEntry& entry : reader->entries()) {
    auto stream = reader->open_entry(entry.index);
    if (!stream) return fail(stream.error());
    if (entry.name.ends_with('/') || entry.name.ends_with('\\')) continue;  // a folder entry
    std::string_view relative = relative_name(entry.name);
    if (relative.empty()) continue;
    auto parts = pack_path_parts(relative);
    if (!parts) return fail(parts.error());
    bool kept = is_user_kept(relative);
    if (kept && something_at(*join_folding_dots(install_dir, relative))) continue;
    auto sha1 = write_streamed(*stream, install_dir, *parts, entry.name);
    if (!sha1) return fail(sha1.error());
    if (!kept) written.push_back({std::string(relative), std::move(*sha1)});
  }
  return written;
}

}  // namespace orlune::client
