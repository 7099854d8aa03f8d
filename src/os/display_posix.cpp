/*
 * Reads the three variables from the environment, where getenv gives null for an unset one, and
 * hands them to the shared decision.
 */
#include <cstdlib>

#include "os/display.hpp"

namespace orlune::os {

std::optional<std::string> display_unavailable() {
  return display_unavailable_for(std::getenv("QT_QPA_PLATFORM"), std::getenv("DISPLAY"),
                                 std::getenv("WAYLAND_DISPLAY"));
}

}  // namespace orlune::os
