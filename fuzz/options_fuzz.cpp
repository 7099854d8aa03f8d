// The options.txt rewrite: it runs on any file, and a second run changes nothing.
#include "client/game_options.hpp"
#include "fuzz_support.hpp"
#include "os/whole_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orlune;
  auto install = fuzz::fresh_folder();
  const auto options = install / client::OPTIONS_FILE;
  fuzz::put_file(options, fuzz::as_text(data, size));
  if (!client::apply_game_options(install)) return 0;
  auto first = os::read_whole_file(options);
  if (!client::apply_game_options(install)) fuzz::broken("a rewritten options file can be rewritten");
  if (os::read_whole_file(options) != first) fuzz::broken("a second rewrite changes nothing");
  return 0;
}
