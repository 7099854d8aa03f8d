#include "game/command_line.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "common/json_member.hpp"
#include "common/safe_path.hpp"
#include "os/os.hpp"
#include "version/rules.hpp"

namespace orlune::game {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::string_view LIBRARY_DIRECTORY_FLAG = "-DlibraryDirectory";

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string joined;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) joined += separator;
    joined += parts[i];
  }
  return joined;
}

// The logging argument with its configuration path, when the version names one that exists.
std::optional<std::pair<std::string, std::string>> logging_argument(const version::VersionInfo& version,
                                                                    const fs::path& install) {
  if (!version.logging) return std::nullopt;
  const json& client = common::json_member(*version.logging, "client");
  const json& argument = common::json_member(client, "argument");
  const json& file = common::json_member(client, "file");
  const json& id = common::json_member(file, "id");
  if (!argument.is_string() || !file.is_object() || !id.is_string()) return std::nullopt;
  // The id comes from a downloaded document: one file name inside log_configs, nothing else.
  const std::string& name = id.get_ref<const std::string&>();
  if (!common::is_plain_id(name)) return std::nullopt;
  fs::path config = install / "assets" / "log_configs" / os::path_from_utf8(name);
  std::error_code error;
  if (!fs::exists(fs::symlink_status(config, error))) return std::nullopt;
  return std::pair{argument.get<std::string>(), os::path_to_utf8(config)};
}

}  // namespace

std::uint32_t memory_mib(std::uint32_t memory_gb) {
  std::uint64_t mib = std::uint64_t{memory_gb} * 1024;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(mib, std::numeric_limits<std::uint32_t>::max()));
}

fs::path natives_dir(const fs::path& install, std::string_view version_id) {
  return install / "versions" / os::path_from_utf8(version_id) /
         os::path_from_utf8(fmt::format("{}-natives", version_id));
}

std::vector<std::string> game_arguments(const version::VersionInfo& version, const CommandLineInputs& inputs,
                                        const version::PlatformProfile& platform) {
  const fs::path& install = inputs.install_dir;
  const fs::path libraries = install / "libraries";
  const std::string libraries_text = os::path_to_utf8(libraries);
  std::uint32_t mib = memory_mib(inputs.memory_gb);

  std::vector<std::string> arguments;
  arguments.push_back(fmt::format("-Xms{}M", std::min<std::uint32_t>(mib, 2048)));
  arguments.push_back(fmt::format("-Xmx{}M", mib));

  std::vector<std::string> classpath;
  for (const auto& library : version.libraries) {
    classpath.push_back(os::path_to_utf8(common::join_if_plain(libraries, library.path).value_or(libraries)));
  }
  classpath.push_back(os::path_to_utf8(version::version_jar_path(install, version.client_version)));

  version::Variables jvm = {
      {"natives_directory", os::path_to_utf8(natives_dir(install, version.id))},
      {"launcher_name", std::string(LAUNCHER_NAME)},
      {"launcher_version", std::string(LAUNCHER_VERSION_TEXT)},
      {"game_directory", os::path_to_utf8(install)},
      {"classpath", join(classpath, platform.classpath_separator)},
      {"library_directory", libraries_text},
      {"classpath_separator", std::string(platform.classpath_separator)},
      // The client's name here: the version whose jar is on the class path.
      {"version_name", version.client_version},
  };
  for (const auto& argument : version::collect_arguments(version.jvm_arguments, platform))
    arguments.push_back(version::substitute(argument, jvm));
  if (auto logging = logging_argument(version, install)) {
    // One pass with the path among the variables: no inserted text is read again.
    version::Variables with_path = jvm;
    with_path.insert_or_assign("path", logging->second);
    arguments.push_back(version::substitute(logging->first, with_path));
  }

  bool has_library_directory = std::any_of(arguments.begin(), arguments.end(), [](const std::string& a) {
    return a.starts_with(LIBRARY_DIRECTORY_FLAG);
  });
  if (!has_library_directory)
    arguments.push_back(fmt::format("{}={}", LIBRARY_DIRECTORY_FLAG, libraries_text));
  for (std::string_view flag : GC_FLAGS) arguments.emplace_back(flag);
  arguments.push_back(version.main_class);

  const LaunchCredentials& credentials = inputs.credentials;
  version::Variables game = {
      // The loader's id here, not the client's name of the JVM table.
      {"version_name", version.id},
      {"version_type", version.version_type},
      {"assets_root", os::path_to_utf8(install / "assets")},
      {"game_assets", os::path_to_utf8(install / "assets" / "virtual" / os::path_from_utf8(version.assets))},
      {"assets_index_name", version.assets},
      {"auth_session", credentials.access_token},
      {"game_directory", os::path_to_utf8(install)},
      {"auth_player_name", credentials.player_name},
      {"auth_uuid", credentials.profile_id},
      {"auth_access_token", credentials.access_token},
      {"user_properties", "{}"},
      {"user_type", "msa"},
      {"resolution_width", "-1"},
      {"resolution_height", "-1"},
  };
  for (const auto& argument : version::collect_arguments(version.game_arguments, platform))
    arguments.push_back(version::substitute(argument, game));

  arguments.emplace_back("--quickPlayMultiplayer");
  arguments.push_back(inputs.server_address);
  return arguments;
}

std::string masked_command_line(const std::vector<std::string>& arguments, std::string_view token) {
  std::string line;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) line += ' ';
    std::string_view argument = arguments[i];
    // An empty token would match everywhere; there is nothing to hide then.
    if (token.empty()) {
      line += argument;
      continue;
    }
    for (std::size_t at; (at = argument.find(token)) != std::string_view::npos;) {
      line += argument.substr(0, at);
      line += "***";
      argument.remove_prefix(at + token.size());
    }
    line += argument;
  }
  return line;
}

}  // namespace orlune::game
