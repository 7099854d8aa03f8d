// Scope guards for the environment, the current folder and temporary folders, the per-test sandbox
// and small file helpers.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orlune::test {

// Sets (or unsets, with nullopt) one environment variable and restores the old value on scope exit.
class EnvGuard {
 public:
  EnvGuard(std::string name, std::optional<std::string> value);
  ~EnvGuard();
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

// Changes the current folder and changes back on scope exit.
class CwdGuard {
 public:
  explicit CwdGuard(const std::filesystem::path& dir);
  ~CwdGuard();
  CwdGuard(const CwdGuard&) = delete;
  CwdGuard& operator=(const CwdGuard&) = delete;

 private:
  std::filesystem::path previous_;
};

// A fresh folder, removed with everything in it on scope exit.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& child) const { return path_ / child; }

 private:
  std::filesystem::path path_;
};

// Every test runs in its own sandbox, set up by the test main before the test starts:
// ORLUNE_USER_DATA = <root>/user-data, HOME = <root>/home, XDG_DATA_HOME, XDG_CACHE_HOME and
// XDG_CONFIG_HOME under the home, the temporary folder <root>/tmp (TMPDIR; on Windows TMP and
// TEMP) and the current folder <root>/cwd. The root lies in the system's temporary folder (on
// Windows one with a drive letter). The folders exist except user-data. All is restored and
// removed after the test.
const std::filesystem::path& sandbox_root();
std::filesystem::path sandbox_user_data();

// Set by the test main around each test (and by benchmarks that use the fakes outside a test).
void set_sandbox_root(std::optional<std::filesystem::path> root);

// Writes a file whole, creating its folders.
void write_file(const std::filesystem::path& file, std::string_view bytes);

// The path as UTF-8 text in the platform's own form ("/" written as "\\" on Windows), as the
// launcher gives the paths it builds.
std::string native_path(std::filesystem::path path);

// The path as a JSON string, quotes included: UTF-8, Windows' backslashes escaped.
std::string json_path(const std::filesystem::path& path);

// Reads a file whole; empty when it cannot be read.
std::string read_file(const std::filesystem::path& file);

// The file's inode number (on Windows its file index), 0 when it cannot be read: the same number
// means the same file, not a replacement written under its name.
std::uint64_t inode_of(const std::filesystem::path& file);

// Copies the file over `to`, replacing what is there (MinGW's copy_file cannot overwrite).
void copy_over(const std::filesystem::path& from, const std::filesystem::path& to);

// Makes a symbolic link at `link` holding `target` as it is, through the OS layer. Gives the reason
// when this system cannot make links here (Wine, or Windows without the right to), for the test to
// skip with; any other failure throws.
std::optional<std::string> make_link(const std::filesystem::path& target, const std::filesystem::path& link);

// Whether the path itself is a symbolic link (MinGW's is_symlink never says so), and what it holds.
bool is_link(const std::filesystem::path& path);
std::filesystem::path link_target(const std::filesystem::path& link);

// Why no symbolic link can be made here (a link tried in the sandbox), nullopt when they can.
std::optional<std::string> no_links_here();

// How many names the file has (MinGW's hard_link_count always says 1).
std::uintmax_t link_count(const std::filesystem::path& file);

// The environment variables that name the temporary folder: TMPDIR; on Windows TMP and TEMP.
std::vector<std::string> temp_variables();

// The sandbox's launcher log, one entry per line without its time stamp ("[INFO] text"); empty
// when there is no log.
std::vector<std::string> launcher_log_lines();

}  // namespace orlune::test
