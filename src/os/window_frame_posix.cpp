#include "os/window_frame.hpp"

namespace orlune::os {

// The toolkit's own window is all there is.
Result<void> apply_window_frame(std::uintptr_t, const WindowFrame&) {
  return {};
}

}  // namespace orlune::os
