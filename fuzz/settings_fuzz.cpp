// The settings reader over any bytes, whole or cut short: it never fails, and the install folder
// that an object still open gives is also what it gives with a break after it (what was read whole
// stays). A number at the end is left out: it may be the start of a longer one.
#include "fuzz_support.hpp"
#include "settings/settings.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orlune;
  std::string_view text = fuzz::as_text(data, size);
  const settings::Settings read = settings::parse_settings(text);
  const std::string_view number_characters = "0123456789.eE+-";
  if (text.size() + 2 <= settings::SETTINGS_MAX_BYTES && !text.empty() && text.front() == '{' &&
      text.find('}') == std::string_view::npos &&
      number_characters.find(text.back()) == std::string_view::npos) {
    const std::string broken = std::string(text) + " \x01";
    if (settings::parse_settings(broken).install_path != read.install_path)
      fuzz::broken("a break after the text keeps the install folder it gave");
  }
  return 0;
}
