/*
 * Helpers shared by the Windows tests: a self-removing temporary folder, the path of the child
 * program beside the test binary, Wine detection, and whole-file reads and writes. Names given in
 * UTF-8 go through path_from_utf8.
 */
#include "support.hpp"

#include <windows.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "os/os.hpp"

namespace orlune::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
  // One counter serves all TempDirs and is joined to the process id, so names differ across
  // threads and runs; create_directories gives false when the name exists, and after 100 tries the
  // constructor throws.
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = os::temp_dir() / ("orlune-win-test-" + std::to_string(::GetCurrentProcessId()) +
                                           "-" + std::to_string(counter++));
    std::error_code error;
    if (fs::create_directories(candidate, error)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Errors are ignored so the destructor never throws.
  fs::remove_all(path_, ignored);
}

fs::path TempDir::operator/(std::string_view utf8_child) const {
  return path_ / os::path_from_utf8(utf8_child);
}

fs::path child_program() {
  // value() throws when the executable path cannot be found.
  return os::executable_path().value().parent_path() / "win32_child.exe";
}

bool under_wine() {
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  // Wine's ntdll exports wine_get_version, which Windows' does not.
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

void write_file(const fs::path& file, std::string_view bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  // A missing file gives an empty string, since the failed stream reads nothing.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace orlune::test
