// The Qt platform that the launcher's whole window opens on in tests and benchmarks.
#pragma once
#include <filesystem>
#include <string>

#include "support/guards.hpp"

namespace orlune::test {

// On Windows the windows plugin: the real window, with the system's font engine (under Wine on its
// own display). Elsewhere offscreen, on a 1920 x 1080 screen described in a file written into
// `folder`: the offscreen platform's own screen is 800 x 600, where the window would open smaller
// than it is drawn for players.
inline std::string window_platform([[maybe_unused]] const std::filesystem::path& folder) {
#ifdef _WIN32
  return "windows";
#else
  const std::filesystem::path screen = folder / "screen.json";
  write_file(screen,
             R"({"screens": [{"name": "1920x1080", "x": 0, "y": 0, "width": 1920, "height": 1080}]})");
  return "offscreen:configfile=" + screen.string();
#endif
}

}  // namespace orlune::test
