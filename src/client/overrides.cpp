#include "client/overrides.hpp"

#include <algorithm>

#include "archive/entry_path.hpp"
#include "archive/zip_reader.hpp"
#include "client/pack_index.hpp"
#include "crypto/crypto.hpp"
#include "os/os.hpp"

namespace orlune::client {

namespace fs = std::filesystem;

namespace {

// Larger override entries are refused rather than exhausting memory.
constexpr std::size_t MAX_OVERRIDE_BYTES = std::size_t{1} << 30;

// The install-relative name of an override entry; empty when the entry is no override.
std::string_view relative_name(std::string_view name) {
  for (std::string_view folder : OVERRIDE_FOLDERS) {
    if (name.starts_with(folder)) return name.substr(folder.size());
  }
  return {};
}

// The entry's whole content, read from its open stream.
Result<std::string> read_whole(archive::ZipEntryStream& stream) {
  std::string content;
  std::vector<char> buffer(1 << 16);
  for (;;) {
    auto n = stream.read(buffer);
    if (!n) return fail(n.error());
    if (*n == 0) return content;
    if (content.size() + *n > MAX_OVERRIDE_BYTES) return fail("override entry larger than 1 GiB");
    content.append(buffer.data(), *n);
  }
}

// Whether anything (a file, a folder, a link) is at the path; an unknown answer counts as yes, so
// a file of the player's is never overwritten.
bool something_at(const fs::path& path) {
  std::error_code error;
  fs::file_status status = fs::symlink_status(path, error);
  if (status.type() == fs::file_type::not_found) return false;
  return true;
}

Result<void> write_whole(const fs::path& install_dir, const std::vector<std::string>& parts,
                         std::string_view entry_name, const std::string& content) {
  auto folder = archive::make_folders(install_dir, parts, parts.size() - 1, entry_name);
  if (!folder) return fail(folder.error());
  fs::path target = *folder / parts.back();
  auto fd = archive::create_replacing(target, 0644);
  if (!fd) return fail(fd.error());
  auto written = archive::write_all(*fd, content.data(), content.size(), target);
  if (auto closed = fd->close(); closed && written) return fail(os::error_text(closed));
  return written;
}

}  // namespace

bool is_user_kept(std::string_view path) {
  return std::find(USER_KEPT_FILES.begin(), USER_KEPT_FILES.end(), path) != USER_KEPT_FILES.end();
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
    if (kept && something_at(*safe_join(install_dir, relative))) continue;
    auto content = read_whole(*stream);
    if (!content) return fail(content.error());
    if (auto done = write_whole(install_dir, *parts, entry.name, *content); !done) return fail(done.error());
    if (!kept)
      written.push_back({std::string(relative),
                         crypto::to_hex(crypto::digest_of(crypto::DigestAlgorithm::Sha1, *content))});
  }
  return written;
}

}  // namespace orlune::client
