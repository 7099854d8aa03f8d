/*
 * Wraps libzip. ZipReader::open reads the central directory once into a list of entries and a
 * name-to-index map; ZipEntryStream owns one open entry and closes it when destroyed. read_entry
 * collects a whole entry up to a byte limit, and extraction uses it for link targets. extract_zip
 * works in two passes: it first checks every name and link target and builds a plan, then writes
 * folders, links and files through the entry_path helpers.
 */
#include "archive/zip_reader.hpp"

#include <zip.h>

#include <fmt/format.h>
#include <system_error>

#include "archive/entry_path.hpp"
#include "os/fd.hpp"
#include "os/os.hpp"

namespace orlune::archive {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t COPY_BLOCK = 256 * 1024;
// Cap on the bytes read as one link's target; a longer target fails extraction.
constexpr std::size_t LINK_TARGET_MAX = 4096;

// The file-type bits of a Unix mode as ZIP stores it, and the value that marks a symbolic link.
constexpr unsigned UNIX_TYPE_MASK = 0170000;
constexpr unsigned UNIX_TYPE_LINK = 0120000;

// Text of the archive's most recent libzip error.
std::string archive_error(zip_t* archive) {
  return zip_strerror(archive);
}

}  // namespace

// The source is left null, so only one of the two ever closes the handle.
ZipEntryStream::ZipEntryStream(ZipEntryStream&& other) noexcept : file_(other.file_) {
  other.file_ = nullptr;
}

// Closes the handle it holds before taking over the other's.
ZipEntryStream& ZipEntryStream::operator=(ZipEntryStream&& other) noexcept {
  if (this != &other) {
    if (file_ != nullptr) zip_fclose(file_);
    file_ = other.file_;
    other.file_ = nullptr;
  }
  return *this;
}

ZipEntryStream::~ZipEntryStream() {
  if (file_ != nullptr) zip_fclose(file_);
}

// A negative count from libzip is an error; 0 means the end was reached.
Result<std::size_t> ZipEntryStream::read(std::span<char> buffer) {
  if (file_ == nullptr) return fail("ZIP entry stream is closed");
  zip_int64_t count = zip_fread(file_, buffer.data(), buffer.size());
  if (count < 0) return fail(zip_file_strerror(file_));
  return static_cast<std::size_t>(count);
}

Result<ZipReader> ZipReader::open(const fs::path& file) {
  auto fd = os::open_for_reading(file);
  if (!fd) return fail(os::error_text(fd.error()));
  int code = 0;
  // If opening fails, the descriptor is still owned by `fd` and is closed with it.
  zip_t* archive = zip_fdopen(fd->get(), ZIP_RDONLY, &code);
  if (archive == nullptr) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return fail(text);
  }
  fd->release();  // the archive closes it from here on
  ZipReader reader;
  // Set before the listing loop, so an early return below still lets the destructor discard the
  // archive.
  reader.archive_ = archive;
  zip_int64_t count = zip_get_num_entries(archive, 0);
  // A negative count is treated as no entries.
  reader.entries_.reserve(static_cast<std::size_t>(count > 0 ? count : 0));
  for (zip_int64_t i = 0; i < count; ++i) {
    auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, index, ZIP_FL_ENC_GUESS, &stat) != 0) return fail(archive_error(archive));
    ZipEntry entry;
    entry.index = index;
    // An entry without a name gets empty text, which entry_parts later refuses.
    entry.name = (stat.valid & ZIP_STAT_NAME) != 0 && stat.name != nullptr ? stat.name : "";
    entry.size = (stat.valid & ZIP_STAT_SIZE) != 0 ? stat.size : 0;
    entry.is_folder = !entry.name.empty() && entry.name.back() == '/';
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &opsys, &attributes) == 0 &&
        opsys == ZIP_OPSYS_UNIX) {
      unsigned mode = attributes >> 16;
      entry.unix_mode = mode & 07777;
      // A name ending in "/" stays a folder whatever its mode says.
      entry.is_link = !entry.is_folder && (mode & UNIX_TYPE_MASK) == UNIX_TYPE_LINK;
    }
    // try_emplace keeps the first index when a name repeats, so `find` gives the earliest entry.
    reader.by_name_.try_emplace(entry.name, index);
    reader.entries_.push_back(std::move(entry));
  }
  return reader;
}

ZipReader::ZipReader(ZipReader&& other) noexcept
    : archive_(other.archive_), entries_(std::move(other.entries_)), by_name_(std::move(other.by_name_)) {
  other.archive_ = nullptr;
}

ZipReader& ZipReader::operator=(ZipReader&& other) noexcept {
  if (this != &other) {
    // Closes the archive, leaving the file unchanged.
    if (archive_ != nullptr) zip_discard(archive_);
    archive_ = other.archive_;
    entries_ = std::move(other.entries_);
    by_name_ = std::move(other.by_name_);
    other.archive_ = nullptr;
  }
  return *this;
}

ZipReader::~ZipReader() {
  if (archive_ != nullptr) zip_discard(archive_);
}

std::optional<std::uint64_t> ZipReader::find(std::string_view name) const {
  auto found = by_name_.find(std::string(name));
  if (found == by_name_.end()) return std::nullopt;
  return found->second;
}

Result<ZipEntryStream> ZipReader::open_entry(std::uint64_t index) {
  // The index is checked against the listed entries before libzip is asked.
  if (index >= entries_.size()) return fail(fmt::format("ZIP entry {} does not exist", index));
  zip_file_t* file = zip_fopen_index(archive_, index, 0);
  if (file == nullptr) return fail(archive_error(archive_));
  return ZipEntryStream(file);
}

Result<std::string> ZipReader::read_entry(std::uint64_t index, std::size_t max_bytes) {
  auto stream = open_entry(index);
  if (!stream) return fail(stream.error());
  std::string content;
  char block[64 * 1024];
  while (true) {
    auto count = stream->read(block);
    if (!count) return fail(count.error());
    if (*count == 0) break;
    // Checked before appending, so the content never exceeds the limit: with a limit of 4096, 4000
    // bytes held and 200 read, 4200 > 4096 fails.
    if (content.size() + *count > max_bytes) {
      return fail(fmt::format("ZIP entry is larger than {} bytes: {}", max_bytes, entries_[index].name));
    }
    content.append(block, *count);
  }
  return content;
}

Result<void> extract_zip(const fs::path& archive, const fs::path& destination) {
  auto reader = ZipReader::open(archive);
  if (!reader) return fail(reader.error());
  return extract_zip(*reader, destination);
}

Result<void> extract_zip(ZipReader& reader, const fs::path& destination) {
  struct Planned {
    const ZipEntry* entry;
    std::vector<std::string> parts;
    std::string link_target;
  };
  // Every name and link is checked first, so a hostile archive writes nothing at all.
  std::vector<Planned> plan;
  plan.reserve(reader.entries().size());
  for (const ZipEntry& entry : reader.entries()) {
    auto parts = entry_parts(entry.name);
    if (!parts) return fail(parts.error());
    // Only a folder may name the destination itself, and it then creates nothing new below it.
    if (parts->empty() && !entry.is_folder) {
      return fail(fmt::format("Archive entry leads outside the target folder: {}", entry.name));
    }
    Planned planned{&entry, std::move(*parts), {}};
    if (entry.is_link) {
      // A link's stored content is its target, read here under the size cap.
      auto target = reader.read_entry(entry.index, LINK_TARGET_MAX);
      if (!target) return fail(target.error());
      if (!link_target_inside(planned.parts, *target)) {
        return fail(
            fmt::format("Archive link points outside the target folder: {} -> {}", entry.name, *target));
      }
      planned.link_target = std::move(*target);
    }
    plan.push_back(std::move(planned));
  }

  std::error_code error;
  fs::create_directories(destination, error);
  if (error) return fail(os::error_text(error));

  std::vector<char> block(COPY_BLOCK);
  for (const Planned& planned : plan) {
    const ZipEntry& entry = *planned.entry;
    if (entry.is_folder) {
      auto made = make_folders(destination, planned.parts, planned.parts.size(), entry.name);
      if (!made) return fail(made.error());
      continue;
    }
    // The planning pass guarantees at least one part for a non-folder, so size() - 1 cannot wrap.
    auto parent = make_folders(destination, planned.parts, planned.parts.size() - 1, entry.name);
    if (!parent) return fail(parent.error());
    fs::path target = *parent / os::path_from_utf8(planned.parts.back());
    if (entry.is_link) {
      if (auto linked = link_replacing(target, planned.link_target); !linked) return linked;
      continue;
    }
    auto stream = reader.open_entry(entry.index);
    if (!stream) return fail(stream.error());
    // Only execute permission is carried over: unix_mode 0700 gives 0755, while 0644 or a non-Unix
    // entry (0) gives 0644.
    unsigned mode = (entry.unix_mode & 0111) != 0 ? 0755 : 0644;
    auto fd = create_replacing(target, mode);
    if (!fd) return fail(fd.error());
    Result<void> outcome;
    while (true) {
      auto count = stream->read(block);
      if (!count) {
        outcome = fail(count.error());
        break;
      }
      if (*count == 0) break;
      outcome = write_all(*fd, block.data(), *count, target);
      if (!outcome) break;
    }
    // A close failure replaces only a success, so a failed read or write keeps its own error.
    if (auto closed = close_written(*fd, target); !closed && outcome) outcome = closed;
    if (!outcome) return outcome;
  }
  return {};
}

}  // namespace orlune::archive
