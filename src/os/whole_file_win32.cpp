#include <windows.h>

#include <fmt/format.h>
#include <atomic>

#include "os/fd.hpp"
#include "os/file_system_win32.hpp"
#include "os/os.hpp"
#include "os/whole_file.hpp"
#include "os/win32.hpp"

namespace orlune::os {

namespace fs = std::filesystem;

namespace {

std::error_code last_error() {
  return {static_cast<int>(::GetLastError()), std::system_category()};
}

bool is_folder(const fs::path& path) {
  DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::atomic<unsigned> TEMP_COUNTER{0};

}  // namespace

std::expected<std::string, std::error_code> read_whole_file(const fs::path& file) {
  // Others may go on reading, writing or renaming the file meanwhile, as on POSIX.
  win32::Handle in(::CreateFileW(file.c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!in.valid()) {
    std::error_code error = last_error();
    // A folder cannot be opened as a file: say what it is, as on POSIX.
    if (is_folder(file)) return std::unexpected(std::make_error_code(std::errc::is_a_directory));
    return std::unexpected(error);
  }
  std::string bytes;
  char buffer[65536];
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(in.get(), buffer, sizeof buffer, &got, nullptr)) return std::unexpected(last_error());
    if (got == 0) break;
    bytes.append(buffer, got);
  }
  return bytes;
}

// The mode is a POSIX matter: a new file here takes the folder's inherited permissions.
std::error_code write_beside_and_rename(const fs::path& target, std::string_view bytes, unsigned, bool) {
  const fs::path temp = target.parent_path() /
                        (L"." + target.filename().wstring() +
                         win32::widen(fmt::format(".{}-{}.tmp", ::GetCurrentProcessId(), TEMP_COUNTER++)));
  auto out = create_new_file(temp, 0, false);
  if (!out) return out.error();
  auto give_up = [&](std::error_code error) {
    out->close();
    ::DeleteFileW(temp.c_str());
    return error;
  };
  if (auto error = write_all(*out, bytes)) return give_up(error);
  if (auto error = sync_to_disk(*out)) return give_up(error);
  if (auto error = out->close()) return give_up(error);
  // A link (reparse point) at the target is replaced itself, never followed.
  if (auto error = win32::move_over(temp, target, MOVEFILE_WRITE_THROUGH)) return give_up(error);
  return {};
}

std::error_code replace_whole_file(const fs::path& file, std::string_view bytes) {
  if (is_folder(file)) return std::make_error_code(std::errc::is_a_directory);
  return write_beside_and_rename(file, bytes, 0, false);
}

}  // namespace orlune::os
