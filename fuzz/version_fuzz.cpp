// The version loader over a version file of the fuzzer's, inheriting from a second one, and the
// game's command line built from what it loads.
#include "common/json_member.hpp"
#include "common/safe_path.hpp"
#include "fuzz_support.hpp"
#include "game/command_line.hpp"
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
  auto version = version::load_version(install, "child");
  if (!version) return 0;
  // The logging configuration exists, so a logging argument is taken when the version names one.
  if (version->logging) {
    const auto& id = common::json_member(
        common::json_member(common::json_member(*version->logging, "client"), "file"), "id");
    if (id.is_string() && common::is_plain_id(id.get<std::string>()))
      fuzz::put_file(install / "assets" / "log_configs" / id.get<std::string>(), "<Configuration/>");
  }
  game::CommandLineInputs inputs{
      install, {"token", "0123456789abcdef0123456789abcdef", "Steve"}, 6, "play.orlune.net"};
  auto arguments = game::game_arguments(*version, inputs);
  if (!arguments) return 0;
  std::size_t total = 0;
  for (const auto& argument : arguments->all) {
    if (argument.empty()) fuzz::broken("no argument is empty");
    total += argument.size() + 1;
  }
  if (total > game::COMMAND_LINE_MAX_BYTES) fuzz::broken("the arguments stay within their bound");
  return 0;
}
