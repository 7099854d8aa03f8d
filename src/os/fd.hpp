// One owner of a system file descriptor, the ways the launcher opens files, and the read and write
// loops that go on after an interrupted call.
#pragma once
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string_view>
#include <system_error>

namespace orlune::os {

// Closes the descriptor it holds on every way out.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) noexcept : fd_(fd) {}
  ~Fd();
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

  int get() const noexcept { return fd_; }
  explicit operator bool() const noexcept { return fd_ >= 0; }
  // Gives the descriptor to a new owner (a library that closes it itself).
  int release() noexcept;
  // Closes now: a late write failure (a full disk) shows here, not in the write.
  std::error_code close();

 private:
  int fd_ = -1;
};

enum class FileKind { Regular, Folder, Link, Other };

struct FileInfo {
  FileKind kind = FileKind::Other;
  std::uint64_t size = 0;
};

// Read-only. `no_wait`: a pipe or device there never blocks the open.
std::expected<Fd, std::error_code> open_for_reading(const std::filesystem::path& file, bool no_wait = false);

// Write-only at the end, created with `mode` (narrowed by the umask) when missing.
std::expected<Fd, std::error_code> open_for_appending(const std::filesystem::path& file, unsigned mode);

// A new file that must not exist yet (a link there fails too, so nothing is written through one).
// `mode` is set exactly with exact_mode, else narrowed by the umask.
std::expected<Fd, std::error_code> create_new_file(const std::filesystem::path& file, unsigned mode,
                                                   bool exact_mode);

// What the descriptor is (links followed at open) and its size in bytes.
std::expected<FileInfo, std::error_code> info_of(const Fd& fd);

// Tells the system the file is read front to back once (a hint: it may be ignored).
void advise_sequential(const Fd& fd);

// Moves the read position to `offset` bytes from the start.
std::error_code seek_to(const Fd& fd, std::uint64_t offset);

// Fills `buffer` from the descriptor: fewer bytes only at the end of the file (none there).
std::expected<std::size_t, std::error_code> read_all(const Fd& fd, std::span<char> buffer);

// Writes every byte.
std::error_code write_all(const Fd& fd, std::string_view bytes);

// Flushes the file's bytes to the disk.
std::error_code sync_to_disk(const Fd& fd);

}  // namespace orlune::os
