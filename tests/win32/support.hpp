// Helpers of the Windows tests: a fresh folder per test, the helper program, and whether the
// tests run under Wine (which cannot show some of Windows' behaviour).
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace orlune::test {

// A fresh folder under the temporary folder, removed with everything in it on scope exit.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view utf8_child) const;

 private:
  std::filesystem::path path_;
};

// The helper program built beside the tests (tests/win32/child).
std::filesystem::path child_program();

bool under_wine();

void write_file(const std::filesystem::path& file, std::string_view bytes);
std::string read_file(const std::filesystem::path& file);

}  // namespace orlune::test
