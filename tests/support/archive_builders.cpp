#include "support/archive_builders.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <zip.h>

#include <cstring>
#include <memory>
#include <stdexcept>

#include "os/os.hpp"

namespace orlune::test {

namespace {

// The file types of Unix modes as ZIP's Unix attributes hold them, whatever the build's system.
constexpr unsigned UNIX_FILE = 0100000;
constexpr unsigned UNIX_FOLDER = 0040000;
constexpr unsigned UNIX_LINK = 0120000;

}  // namespace

namespace fs = std::filesystem;

void write_zip(const fs::path& file, const std::vector<ArchiveEntry>& entries) {
  fs::create_directories(file.parent_path());
  int code = 0;
  zip_t* archive = zip_open(os::path_to_utf8(file).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (archive == nullptr) throw std::runtime_error("zip_open failed");
  auto give_up = [&](const char* what) {
    std::string text = std::string(what) + ": " + zip_strerror(archive);
    zip_discard(archive);
    throw std::runtime_error(text);
  };
  for (const ArchiveEntry& entry : entries) {
    zip_int64_t index = -1;
    unsigned type = UNIX_FILE;
    if (entry.kind == EntryKind::Folder) {
      std::string name = entry.name;
      if (name.empty() || name.back() != '/') name += '/';
      index = zip_dir_add(archive, name.c_str(), ZIP_FL_ENC_GUESS);
      type = UNIX_FOLDER;
    } else {
      if (entry.kind == EntryKind::HardLink) give_up("hard links do not exist in ZIP");
      // libzip keeps the buffer until zip_close; copy it into memory the source owns.
      // An empty buffer is never freed by libzip, so an empty entry gets none.
      void* bytes = entry.content.empty() ? nullptr : std::malloc(entry.content.size());
      if (bytes != nullptr) std::memcpy(bytes, entry.content.data(), entry.content.size());
      zip_source_t* source = zip_source_buffer(archive, bytes, entry.content.size(), bytes != nullptr);
      if (source == nullptr) give_up("zip_source_buffer");
      index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_GUESS | ZIP_FL_OVERWRITE);
      if (index < 0) zip_source_free(source);
      if (entry.kind == EntryKind::Symlink) type = UNIX_LINK;
    }
    if (index < 0) give_up("adding an entry");
    zip_uint32_t attributes = static_cast<zip_uint32_t>(type | (entry.mode & 07777)) << 16;
    if (zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                         attributes) != 0) {
      give_up("setting attributes");
    }
  }
  if (zip_close(archive) != 0) give_up("zip_close");
}

void write_tar_gz(const fs::path& file, const std::vector<ArchiveEntry>& entries) {
  fs::create_directories(file.parent_path());
  std::unique_ptr<struct archive, int (*)(struct archive*)> archive(archive_write_new(), archive_write_free);
  archive_write_add_filter_gzip(archive.get());
  archive_write_set_format_pax_restricted(archive.get());
#ifdef _WIN32
  if (archive_write_open_filename_w(archive.get(), file.c_str()) != ARCHIVE_OK) {
#else
  if (archive_write_open_filename(archive.get(), file.c_str()) != ARCHIVE_OK) {
#endif
    throw std::runtime_error(archive_error_string(archive.get()));
  }
  for (const ArchiveEntry& item : entries) {
    std::unique_ptr<archive_entry, void (*)(archive_entry*)> entry(archive_entry_new(), archive_entry_free);
    archive_entry_set_pathname(entry.get(), item.name.c_str());
    archive_entry_set_perm(entry.get(), item.mode);
    archive_entry_set_mtime(entry.get(), 1700000000, 0);
    switch (item.kind) {
      case EntryKind::File:
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_size(entry.get(), static_cast<la_int64_t>(item.content.size()));
        break;
      case EntryKind::Folder:
        archive_entry_set_filetype(entry.get(), AE_IFDIR);
        break;
      case EntryKind::Symlink:
        archive_entry_set_filetype(entry.get(), AE_IFLNK);
        archive_entry_set_symlink(entry.get(), item.content.c_str());
        break;
      case EntryKind::HardLink:
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_hardlink(entry.get(), item.content.c_str());
        archive_entry_set_size(entry.get(), 0);
        break;
    }
    if (archive_write_header(archive.get(), entry.get()) != ARCHIVE_OK) {
      throw std::runtime_error(archive_error_string(archive.get()));
    }
    if (item.kind == EntryKind::File && !item.content.empty()) {
      if (archive_write_data(archive.get(), item.content.data(), item.content.size()) < 0) {
        throw std::runtime_error(archive_error_string(archive.get()));
      }
    }
  }
  if (archive_write_close(archive.get()) != ARCHIVE_OK)
    throw std::runtime_error(archive_error_string(archive.get()));
}

}  // namespace orlune::test
