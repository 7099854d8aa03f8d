// The iris.properties switch: after setting the line, the text reads as the state that was set.
#include "client/shader_switch.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orlune;
  std::string_view text = fuzz::as_text(data, size);
  (void)client::parse_enable_shaders(text);
  std::string off = client::set_enable_shaders(text, "enableShaders=false");
  if (client::parse_enable_shaders(off)) fuzz::broken("a switched-off file reads as off");
  std::string on = client::set_enable_shaders(off, "enableShaders=true");
  if (!client::parse_enable_shaders(on)) fuzz::broken("a switched-on file reads as on");
  return 0;
}
