/*
 * Answers the launcher's system questions with POSIX calls and XDG variables. Folders come from
 * the environment, with fallbacks below the home folder. The private temporary folder is made with
 * mkdir and checked with lstat, and paths pass as raw bytes.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "os/os.hpp"

namespace orlune::os {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> env_path(const char* name) {
  const char* value = std::getenv(name);
  // An unset or empty variable counts as absent, so the fallback applies.
  if (value == nullptr || *value == '\0') return std::nullopt;
  return fs::path(value);
}

std::optional<fs::path> xdg_dir(const char* variable, const char* below_home) {
  // A relative XDG value is ignored as if unset: XDG_DATA_HOME=data falls back to
  // $HOME/.local/share.
  if (auto dir = env_path(variable); dir && dir->is_absolute()) return dir;
  if (auto home = env_path("HOME")) return *home / below_home;
  return std::nullopt;
}

}  // namespace

std::optional<fs::path> roaming_app_data_dir() {
  return xdg_dir("XDG_DATA_HOME", ".local/share");
}

std::optional<fs::path> local_app_data_dir() {
  return xdg_dir("XDG_CACHE_HOME", ".cache");
}

fs::path temp_dir() {
  if (auto dir = env_path("TMPDIR"); dir && dir->is_absolute()) return *dir;
  return "/tmp";
}

std::optional<fs::path> private_temp_subdir(const fs::path& name) {
  fs::path dir = temp_dir() / name;
  // EEXIST is accepted, since the folder may exist from an earlier run; the checks below decide
  // whether it can be used.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  struct stat info {};
  // lstat, not stat, so a symbolic link at this name is seen as a link and refused below.
  if (::lstat(dir.c_str(), &info) != 0) return std::nullopt;
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) return std::nullopt;
  // Any group or other permission bit refuses the folder: mode 0755 fails, 0700 passes.
  if ((info.st_mode & 0077) != 0) return std::nullopt;
  return dir;
}

std::optional<fs::path> full_path(const fs::path& path) {
  if (path.empty()) return std::nullopt;
  std::error_code error;
  fs::path absolute = path.is_absolute() ? path : fs::current_path(error) / path;
  if (error) return std::nullopt;
  fs::path normal = absolute.lexically_normal();
  // Folding a final "." or ".." names the folder itself, without a trailing separator.
  fs::path last = path.filename();
  // "/a/b/.." normalises to "/a/", whose filename is empty, and parent_path gives "/a". "/.."
  // gives "/", which has no relative path and keeps its separator.
  if ((last == "." || last == "..") && !normal.has_filename() && normal.has_relative_path()) {
    normal = normal.parent_path();
  }
  return normal;
}

std::optional<fs::path> executable_path() {
  std::error_code error;
  fs::path program = fs::read_symlink("/proc/self/exe", error);
  if (error || !program.is_absolute()) return std::nullopt;
  return program;
}

// Paths are bytes here: UTF-8 text is the path as it is.
fs::path path_from_utf8(std::string_view text) {
  return fs::path(std::string(text));
}

std::string path_to_utf8(const fs::path& path) {
  return path.string();
}

std::string error_text(int code) {
  return fmt::format("{} (os error {})", std::strerror(code), code);
}

std::string error_text(const std::error_code& error) {
  if (error.category() == std::system_category() || error.category() == std::generic_category()) {
    return error_text(error.value());
  }
  return error.message();
}

bool under_wine() {
  return false;
}

std::string last_error_text() {
  return error_text(errno);
}

}  // namespace orlune::os
