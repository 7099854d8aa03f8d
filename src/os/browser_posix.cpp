#include "os/browser.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "os/os.hpp"
#include "os/process.hpp"

namespace orlune::os {

namespace {

namespace fs = std::filesystem;

std::mutex OPENER_LOCK;
std::function<Result<void>(std::string_view)> BROWSER_OPENER;

// xdg-open from PATH: the desktop's own way to reach the default browser.
std::optional<fs::path> find_xdg_open() {
  const char* path = std::getenv("PATH");
  std::string_view dirs = (path != nullptr && *path != '\0') ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    std::size_t colon = dirs.find(':');
    std::string_view dir = dirs.substr(0, colon);
    // An empty or relative entry would mean the current folder: never run from there.
    if (!dir.empty() && dir.front() == '/') {
      fs::path candidate = fs::path(dir) / "xdg-open";
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    if (colon == std::string_view::npos) return std::nullopt;
    dirs.remove_prefix(colon + 1);
  }
}

Result<void> open_with_system(std::string_view url) {
  auto program = find_xdg_open();
  if (!program) return fail("xdg-open: " + error_text(ENOENT));
  return start_detached(ProcessSpec{*program, {std::string(url)}, {}});
}

}  // namespace

bool is_browser_url(std::string_view url) {
  constexpr std::string_view SCHEME = "https://";
  if (url.size() <= SCHEME.size()) return false;
  for (std::size_t i = 0; i < SCHEME.size(); ++i) {
    char c = url[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != SCHEME[i]) return false;
  }
  char first_host = url[SCHEME.size()];
  if (first_host == '/' || first_host == '?' || first_host == '#') return false;
  for (char c : url) {
    if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7f) return false;
  }
  return true;
}

Result<void> open_in_browser(std::string_view url) {
  if (!is_browser_url(url)) return fail("https 주소만 브라우저로 열 수 있습니다");
  std::function<Result<void>(std::string_view)> opener;
  {
    std::lock_guard lock(OPENER_LOCK);
    opener = BROWSER_OPENER;
  }
  return opener ? opener(url) : open_with_system(url);
}

void set_browser_opener_for_test(std::function<Result<void>(std::string_view)> opener) {
  std::lock_guard lock(OPENER_LOCK);
  BROWSER_OPENER = std::move(opener);
}

void reset_browser_opener_for_test() {
  set_browser_opener_for_test(nullptr);
}

}  // namespace orlune::os
