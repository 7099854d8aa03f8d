/*
 * With QT_QPA_PLATFORM unset, either display variable suffices; otherwise the listed platforms are
 * tried in order, and the first that is reachable, or that needs no display server, clears the
 * way.
 */
#include "os/display.hpp"

#include <string_view>

namespace orlune::os {

namespace {

// An empty variable counts as unset.
bool is_set(const char* value) {
  return value != nullptr && *value != '\0';
}

}  // namespace

std::optional<std::string> display_unavailable_for(const char* platform, const char* x_display,
                                                   const char* wayland_display) {
  const bool x = is_set(x_display);
  const bool wayland = is_set(wayland_display);
  if (!is_set(platform)) {
    if (x || wayland) return std::nullopt;
    return "no display to open the window on: neither DISPLAY nor WAYLAND_DISPLAY is set";
  }
  // A list such as "wayland;xcb" is tried in order; "name:options" carries options.
  std::string_view names(platform);
  while (!names.empty()) {
    std::size_t end = names.find(';');
    std::string_view name = names.substr(0, end);
    names = end == std::string_view::npos ? std::string_view() : names.substr(end + 1);
    name = name.substr(0, name.find(':'));
    // Empty entries, as in "xcb;;wayland" or a bare ":options", are skipped.
    if (name.empty()) continue;
    if (name == "xcb") {
      if (x) return std::nullopt;
    } else if (name.starts_with("wayland")) {
      if (wayland) return std::nullopt;
    } else {
      return std::nullopt;  // offscreen, minimal, vnc, framebuffers: no display server needed
    }
  }
  // Reached when every listed platform lacks its display server, e.g. "xcb" with only
  // WAYLAND_DISPLAY set, or when the list held only empty names.
  return "no display to open the window on: QT_QPA_PLATFORM=" + std::string(platform) +
         " needs DISPLAY or WAYLAND_DISPLAY, which is not set";
}

}  // namespace orlune::os
