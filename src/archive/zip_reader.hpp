// Reading ZIP archives (jars, the pack archive, the runtime's .zip) entry by entry, and unpacking one safely.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/result.hpp"

struct zip;
struct zip_file;

namespace orlune::archive {

// One entry of the central directory.
struct ZipEntry {
  std::uint64_t index = 0;
  // Decoded name: UTF-8 as stored, or code page 437 when the bytes are not valid UTF-8.
  std::string name;
  // Uncompressed size as the directory states it.
  std::uint64_t size = 0;
  // Names ending in "/".
  bool is_folder = false;
  // A Unix symbolic link; its content is the target.
  bool is_link = false;
  // Unix permission bits when the entry was made on Unix, else 0.
  unsigned unix_mode = 0;
};

// The decompressed bytes of one entry; the CRC is checked when the end is read.
class ZipEntryStream {
 public:
  ZipEntryStream(ZipEntryStream&&) noexcept;
  ZipEntryStream& operator=(ZipEntryStream&&) noexcept;
  ~ZipEntryStream();
  // Fills up to buffer.size() bytes; 0 at the end.
  Result<std::size_t> read(std::span<char> buffer);

 private:
  friend class ZipReader;
  explicit ZipEntryStream(zip_file* file) : file_(file) {}
  zip_file* file_ = nullptr;
};

// An open ZIP archive, read through its central directory. One thread at a time.
class ZipReader {
 public:
  // Opens the file; an unreadable file gives the system's text, a damaged archive the reader's.
  static Result<ZipReader> open(const std::filesystem::path& file);
  ZipReader(ZipReader&&) noexcept;
  ZipReader& operator=(ZipReader&&) noexcept;
  ~ZipReader();

  // Every entry, in directory order.
  const std::vector<ZipEntry>& entries() const { return entries_; }
  // The index of the first entry with exactly this decoded name.
  std::optional<std::uint64_t> find(std::string_view name) const;
  // A stream of one entry's bytes; the stream must not outlive the reader.
  Result<ZipEntryStream> open_entry(std::uint64_t index);
  // The whole content of one entry; refused when it would exceed max_bytes.
  Result<std::string> read_entry(std::uint64_t index, std::size_t max_bytes);

 private:
  ZipReader() = default;
  zip* archive_ = nullptr;
  std::vector<ZipEntry> entries_;
  std::unordered_map<std::string, std::uint64_t> by_name_;
};

// Writes every entry below the destination (created when missing), replacing files that are there.
// Every name is checked before anything is written: an entry that would leave the destination, or a
// link pointing out of it, fails the whole extraction. Unix links inside are kept as links.
Result<void> extract_zip(const std::filesystem::path& archive, const std::filesystem::path& destination);

// The same for an archive that is already open.
Result<void> extract_zip(ZipReader& reader, const std::filesystem::path& destination);

}  // namespace orlune::archive
