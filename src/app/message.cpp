/*
 * Turns an optional shader reading into the window's ShaderSwitch value.
 */
#include "app/message.hpp"

namespace orlune::app {

ShaderSwitch shader_switch(std::optional<bool> enabled) {
  if (!enabled) return {};
  return {true, *enabled};
}

}  // namespace orlune::app
