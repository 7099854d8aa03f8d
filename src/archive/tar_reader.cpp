/*
 * Unpacks a gzip TAR through libarchive, handling each entry as soon as its header is read. Every
 * name passes entry_parts, and folders, links and files are placed through the entry_path helpers,
 * so no step writes through a link. Names are checked one entry at a time, so a failure leaves the
 * earlier entries on disk. A hard link must name a regular file that is already extracted below
 * the destination.
 */
#include "archive/tar_reader.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <fmt/format.h>
#include <memory>
#include <system_error>
#include <vector>

#include "archive/entry_path.hpp"
#include "os/fd.hpp"
#include "os/file_system.hpp"
#include "os/os.hpp"

namespace orlune::archive {

namespace fs = std::filesystem;

namespace {

// Used both as libarchive's read block size and as the size of the copy buffer.
constexpr std::size_t READ_BLOCK = 256 * 1024;

struct ReadArchiveFree {
  void operator()(struct archive* handle) const { archive_read_free(handle); }
};

std::string reader_error(struct archive* handle) {
  const char* text = archive_error_string(handle);
  return text != nullptr ? text : "TAR archive cannot be read";
}

// A read or write failure stops the loop, but the file is still closed; a close failure replaces
// only a success, so the first error is the one reported.
Result<void> write_file(struct archive* handle, const fs::path& target, unsigned mode,
                        std::vector<char>& block) {
  auto fd = create_replacing(target, mode);
  if (!fd) return fail(fd.error());
  Result<void> outcome;
  while (true) {
    la_ssize_t count = archive_read_data(handle, block.data(), block.size());
    if (count < 0) {
      outcome = fail(reader_error(handle));
      break;
    }
    if (count == 0) break;
    outcome = write_all(*fd, block.data(), static_cast<std::size_t>(count), target);
    if (!outcome) break;
  }
  if (auto closed = close_written(*fd, target); !closed && outcome) outcome = closed;
  return outcome;
}

// The source name is checked like an entry name, and its folders are made through make_folders, so
// a link among them is refused. It must already exist as a regular file, so a hard link to a later
// entry, a folder or a symlink fails.
Result<void> make_hard_link(const fs::path& destination, std::string_view name, const fs::path& target,
                            std::string_view source_name) {
  auto source_parts = entry_parts(source_name);
  if (!source_parts || source_parts->empty()) {
    return fail(fmt::format("Archive link points outside the target folder: {} -> {}", name, source_name));
  }
  auto source_parent = make_folders(destination, *source_parts, source_parts->size() - 1, name);
  if (!source_parent) return fail(source_parent.error());
  fs::path source = *source_parent / os::path_from_utf8(source_parts->back());
  auto kind = os::kind_without_following(source);
  if (!kind) return fail(fmt::format("{}: {}", source.string(), os::error_text(kind.error())));
  if (*kind != os::FileKind::Regular) {
    return fail(
        fmt::format("Archive link does not name a file in the target folder: {} -> {}", name, source_name));
  }
  // Without this check, clearing the target would delete the very file that is to be linked.
  if (source == target) return {};
  if (auto cleared = clear_place(target); !cleared) return cleared;
  if (auto error = os::make_hard_link(source, target)) {
    return fail(fmt::format("{}: {}", target.string(), os::error_text(error)));
  }
  return {};
}

}  // namespace

Result<void> extract_tar_gz(const fs::path& archive, const fs::path& destination) {
  auto fd = os::open_for_reading(archive);
  if (!fd) return fail(os::error_text(fd.error()));
  // Declared before the handle, so the descriptor is closed after the reader lets go of it.
  std::unique_ptr<struct archive, ReadArchiveFree> handle(archive_read_new());
  // Only the gzip filter and the TAR format are enabled, so other compressions or formats fail at
  // open or at the first header.
  archive_read_support_filter_gzip(handle.get());
  archive_read_support_format_tar(handle.get());
  if (archive_read_open_fd(handle.get(), fd->get(), READ_BLOCK) != ARCHIVE_OK)
    return fail(reader_error(handle.get()));

  std::error_code error;
  fs::create_directories(destination, error);
  if (error) return fail(os::error_text(error));

  std::vector<char> block(READ_BLOCK);
  while (true) {
    struct archive_entry* entry = nullptr;
    int status = archive_read_next_header(handle.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    // A warning still lets the entry be extracted.
    if (status != ARCHIVE_OK && status != ARCHIVE_WARN) return fail(reader_error(handle.get()));
    const char* raw_name = archive_entry_pathname(entry);
    // A missing name becomes empty text, which entry_parts refuses.
    std::string name = raw_name != nullptr ? raw_name : "";
    auto parts = entry_parts(name);
    if (!parts) return fail(parts.error());
    auto type = archive_entry_filetype(entry);
    // The mask drops the set-id and sticky bits; 04755 becomes 0755.
    unsigned mode = static_cast<unsigned>(archive_entry_perm(entry)) & 0777;

    if (type == AE_IFDIR) {
      auto made = make_folders(destination, *parts, parts->size(), name);
      if (!made) return fail(made.error());
      // The owner's bits are added so that later entries can still be written inside; with no
      // parts the destination itself keeps its mode.
      if (!parts->empty()) os::set_mode(*made, mode | 0700);
      continue;
    }
    // A non-folder entry with no parts would take the place of the destination itself.
    if (parts->empty()) return fail(fmt::format("Archive entry leads outside the target folder: {}", name));

    const char* hard_link = archive_entry_hardlink(entry);
    // Hard-link entries go on whatever their type; any other entry that is not a file or a symlink
    // is skipped.
    if (hard_link == nullptr && type != AE_IFREG && type != AE_IFLNK) continue;  // devices, pipes, sockets

    if (type == AE_IFLNK && hard_link == nullptr) {
      const char* raw_target = archive_entry_symlink(entry);
      std::string target = raw_target != nullptr ? raw_target : "";
      // The target is judged relative to where the link will sit, before any folder is made for
      // it.
      if (!link_target_inside(*parts, target)) {
        return fail(fmt::format("Archive link points outside the target folder: {} -> {}", name, target));
      }
      auto parent = make_folders(destination, *parts, parts->size() - 1, name);
      if (!parent) return fail(parent.error());
      if (auto linked = link_replacing(*parent / os::path_from_utf8(parts->back()), target); !linked)
        return linked;
      continue;
    }

    auto parent = make_folders(destination, *parts, parts->size() - 1, name);
    if (!parent) return fail(parent.error());
    fs::path target = *parent / os::path_from_utf8(parts->back());
    // A hard-link entry carries no data of its own, so nothing is read for it.
    if (hard_link != nullptr) {
      if (auto linked = make_hard_link(destination, name, target, hard_link); !linked) return linked;
      continue;
    }
    if (auto written = write_file(handle.get(), target, mode, block); !written) return written;
  }
  return {};
}

}  // namespace orlune::archive
