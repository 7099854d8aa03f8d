// The version loader over a version file of the fuzzer's, inheriting from a second one.
#include "fuzz_support.hpp"
#include "version/version.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orlune;
  std::string_view text = fuzz::as_text(data, size);
  // The part after a NUL, when there is one, is the file the first one inherits from ("parent").
  std::size_t split = text.find('\0');
  auto install = fuzz::fresh_folder();
  fuzz::put_file(version::version_json_path(install, "child"), text.substr(0, split));
  if (split != std::string_view::npos) {
    fuzz::put_file(version::version_json_path(install, "parent"), text.substr(split + 1));
  }
  (void)version::load_version(install, "child");
  return 0;
}
