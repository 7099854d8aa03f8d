// The settings reader over any bytes, whole or cut short: it never fails, and the settings that an
// object still open gives are also what it gives with a break after it (what was read whole stays).
// A text that ends in a digit is left out: a number there may be the start of a longer one.
#include "fuzz_support.hpp"
#include "settings/settings.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orlune;
  std::string_view text = fuzz::as_text(data, size);
  const settings::Settings read = settings::parse_settings(text);
  if (text.size() + 2 <= settings::SETTINGS_MAX_BYTES && !text.empty() && text.front() == '{' &&
      text.find('}') == std::string_view::npos && (text.back() < '0' || text.back() > '9')) {
    const std::string broken = std::string(text) + " \x01";
    if (settings::parse_settings(broken) != read)
      fuzz::broken("a break after the text keeps the settings it gave");
  }
  return 0;
}
