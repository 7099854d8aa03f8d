#include "os/display.hpp"

namespace orlune::os {

// Every interactive Windows session has its desktop.
std::optional<std::string> display_unavailable() {
  return std::nullopt;
}

}  // namespace orlune::os
