#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "os/os.hpp"
#include "os/process.hpp"
#include "os/system_forms.hpp"

namespace orlune::os::system {

namespace {

namespace fs = std::filesystem;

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

}  // namespace

Result<void> open_in_browser(std::string_view url) {
  auto program = find_xdg_open();
  if (!program) return fail("xdg-open: " + error_text(ENOENT));
  return start_detached(ProcessSpec{*program, {std::string(url)}, {}});
}

}  // namespace orlune::os::system
