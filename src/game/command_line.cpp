#include "game/command_line.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <limits>
#include <string_view>

#include "common/json_member.hpp"
#include "common/safe_path.hpp"
#include "os/child_path.hpp"
#include "os/os.hpp"
#include "version/rules.hpp"

namespace orlune::game {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::string_view LIBRARY_DIRECTORY_FLAG = "-DlibraryDirectory";

// The logging argument with its configuration file, when the version names one that exists.
std::optional<std::pair<std::string, fs::path>> logging_argument(const version::VersionInfo& version,
                                                                 const fs::path& install) {
  if (!version.logging) return std::nullopt;
  const json& client = common::json_member(*version.logging, "client");
  const json& argument = common::json_member(client, "argument");
  const json& file = common::json_member(client, "file");
  const json& id = common::json_member(file, "id");
  if (!argument.is_string() || !file.is_object() || !id.is_string()) return std::nullopt;
  // An empty argument would reach Java as the class to run.
  if (argument.get_ref<const std::string&>().empty()) return std::nullopt;
  // The id comes from a downloaded document: one file name inside log_configs, nothing else.
  const std::string& name = id.get_ref<const std::string&>();
  if (!common::is_plain_id(name)) return std::nullopt;
  fs::path config = install / "assets" / "log_configs" / os::path_from_utf8(name);
  std::error_code error;
  if (!fs::exists(fs::symlink_status(config, error))) return std::nullopt;
  return std::pair{argument.get<std::string>(), std::move(config)};
}

// UTF-16 units of UTF-8 text: two for a character beyond the basic plane, one for any other.
std::size_t utf16_length(std::string_view text) {
  std::size_t length = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) != 0x80) ++length;  // a character begins
    if (c >= 0xF0) ++length;           // four bytes: a surrogate pair
  }
  return length;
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

Result<GameArguments> game_arguments(const version::VersionInfo& version, const CommandLineInputs& inputs,
                                     const version::PlatformProfile& platform) {
  const fs::path& install = inputs.install_dir;
  // Java runs in the install folder and reads its command line in the system's code page.
  auto path_text = [&](const fs::path& path) { return os::child_path_text(path, install); };
  const fs::path libraries = install / "libraries";
  auto libraries_text = path_text(libraries);
  if (!libraries_text) return fail(libraries_text.error());
  std::uint32_t mib = memory_mib(inputs.memory_gb);
  // Every argument is measured before it is built: each "${classpath}" is the whole class path.
  const std::string too_long = fmt::format("게임 버전 정보를 읽지 못했습니다: {}", version.id);
  std::vector<std::string> arguments;
  std::size_t total = 0;
  auto room_for = [&](std::size_t size) {
    if (size >= COMMAND_LINE_MAX_BYTES - total) return false;
    total += size + 1;  // and its separator
    return true;
  };
  auto add = [&](std::string argument) {
    if (!room_for(argument.size())) return false;
    arguments.push_back(std::move(argument));
    return true;
  };
  auto add_filled = [&](std::string_view text, const version::Variables& variables) {
    if (!room_for(version::substituted_size(text, variables))) return false;
    arguments.push_back(version::substitute(text, variables));
    return true;
  };

  add(fmt::format("-Xms{}M", std::min<std::uint32_t>(mib, 2048)));
  add(fmt::format("-Xmx{}M", mib));

  std::string classpath;
  // A file that Java cannot be given gives its text; one past the limit the version file's.
  auto add_to_classpath = [&](const fs::path& file) -> Result<void> {
    if (auto readable = os::check_class_path_file(file); !readable) return readable;
    auto text = path_text(file);
    if (!text) return fail(text.error());
    std::size_t separator = classpath.empty() ? 0 : platform.classpath_separator.size();
    if (text->size() + separator > COMMAND_LINE_MAX_BYTES - classpath.size()) return fail(too_long);
    if (separator > 0) classpath += platform.classpath_separator;
    classpath += *text;
    return {};
  };
  for (const auto& library : version.libraries) {
    auto added = add_to_classpath(common::join_if_plain(libraries, library.path).value_or(libraries));
    if (!added) return fail(added.error());
  }
  if (auto added = add_to_classpath(version::version_jar_path(install, version.client_version)); !added)
    return fail(added.error());

  // HotSpot loads native libraries by the narrow LoadLibrary of this path and JNA unpacks into it:
  // neither reads it against the working folder.
  auto natives_text = os::child_full_path_text(natives_dir(install, version.id));
  if (!natives_text) return fail(natives_text.error());
  auto install_text = path_text(install);
  if (!install_text) return fail(install_text.error());
  version::Variables jvm = {
      {"natives_directory", *natives_text},
      {"launcher_name", std::string(LAUNCHER_NAME)},
      {"launcher_version", std::string(LAUNCHER_VERSION_TEXT)},
      {"game_directory", *install_text},
      {"classpath", std::move(classpath)},
      {"library_directory", *libraries_text},
      {"classpath_separator", std::string(platform.classpath_separator)},
      // The client's name here: the version whose jar is on the class path.
      {"version_name", version.client_version},
  };
  for (const auto& argument : version::collect_arguments(version.jvm_arguments, platform)) {
    if (!add_filled(argument, jvm)) return fail(too_long);
  }
  if (auto logging = logging_argument(version, install)) {
    auto config_text = path_text(logging->second);
    if (!config_text) return fail(config_text.error());
    // One pass with the path among the variables: no inserted text is read again.
    version::Variables with_path = std::move(jvm);
    with_path.insert_or_assign("path", *config_text);
    if (!add_filled(logging->first, with_path)) return fail(too_long);
  }

  bool has_library_directory = std::any_of(arguments.begin(), arguments.end(), [](const std::string& a) {
    return a.starts_with(LIBRARY_DIRECTORY_FLAG);
  });
  if (!has_library_directory && !add(fmt::format("{}={}", LIBRARY_DIRECTORY_FLAG, *libraries_text)))
    return fail(too_long);
  for (std::string_view flag : GC_FLAGS) {
    if (!add(std::string(flag))) return fail(too_long);
  }
  const std::size_t jvm_count = arguments.size();
  if (!add(version.main_class)) return fail(too_long);

  auto assets_text = path_text(install / "assets");
  if (!assets_text) return fail(assets_text.error());
  auto game_assets_text = path_text(install / "assets" / "virtual" / os::path_from_utf8(version.assets));
  if (!game_assets_text) return fail(game_assets_text.error());
  const LaunchCredentials& credentials = inputs.credentials;
  version::Variables game = {
      // The loader's id here, not the client's name of the JVM table.
      {"version_name", version.id},
      {"version_type", version.version_type},
      {"assets_root", *assets_text},
      {"game_assets", *game_assets_text},
      {"assets_index_name", version.assets},
      {"auth_session", credentials.access_token},
      {"game_directory", *install_text},
      {"auth_player_name", credentials.player_name},
      {"auth_uuid", credentials.profile_id},
      {"auth_access_token", credentials.access_token},
      {"user_properties", "{}"},
      {"user_type", "msa"},
      {"resolution_width", "-1"},
      {"resolution_height", "-1"},
  };
  for (const auto& argument : version::collect_arguments(version.game_arguments, platform)) {
    if (!add_filled(argument, game)) return fail(too_long);
  }

  if (!add("--quickPlayMultiplayer") || !add(inputs.server_address)) return fail(too_long);
  return GameArguments{std::move(arguments), jvm_count};
}

fs::path game_java(const fs::path& java, const version::PlatformProfile& platform) {
  if (platform.windowless_java.empty()) return java;
  fs::path windowless = java.parent_path() / os::path_from_utf8(platform.windowless_java);
  std::error_code error;
  return fs::is_regular_file(windowless, error) ? windowless : java;
}

std::size_t windows_command_line_length(const fs::path& program, const std::vector<std::string>& arguments) {
  std::size_t length = utf16_length(os::path_to_utf8(program)) + 2;
  for (const std::string& argument : arguments) {
    length += 1;  // the blank before it
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) {
      length += utf16_length(argument);
      continue;
    }
    // In quotes; a quote gets a backslash, and so does each backslash before a quote or the end.
    length += 2 + utf16_length(argument);
    std::size_t backslashes = 0;
    for (char c : argument) {
      if (c == '\\') {
        ++backslashes;
        continue;
      }
      if (c == '"') length += backslashes + 1;
      backslashes = 0;
    }
    length += backslashes;
  }
  return length;
}

std::string java_argument_file_text(const std::vector<std::string>& arguments) {
  std::string text;
  for (const std::string& argument : arguments) {
    text += '"';
    for (char c : argument) {
      switch (c) {
        case '\\':
          text += "\\\\";
          break;
        case '"':
          text += "\\\"";
          break;
        case '\n':
          text += "\\n";
          break;
        case '\r':
          text += "\\r";
          break;
        default:
          text += c;
      }
    }
    text += "\"\n";
  }
  return text;
}

FittedCommandLine fit_command_line(const fs::path& program, GameArguments arguments,
                                   const fs::path& install_dir, const version::PlatformProfile& platform) {
  // The limit counts the final NUL.
  if (platform.command_line_max == 0 ||
      windows_command_line_length(program, arguments.all) < platform.command_line_max) {
    return {std::move(arguments.all), std::nullopt};
  }
  auto jvm_end = arguments.all.begin() + static_cast<std::ptrdiff_t>(arguments.jvm_count);
  std::vector<std::string> jvm(std::make_move_iterator(arguments.all.begin()),
                               std::make_move_iterator(jvm_end));
  // The file is written after this, so a short name of it might not last: where the code page lacks
  // the full path, its name alone, read in the install folder where Java runs.
  std::string file_text = os::path_to_utf8(install_dir / os::path_from_utf8(JVM_ARGUMENT_FILE));
  if (!os::CODE_PAGE_FACTS.get().holds(file_text)) file_text = std::string(JVM_ARGUMENT_FILE);
  std::vector<std::string> fitted;
  fitted.push_back("@" + file_text);
  fitted.insert(fitted.end(), std::make_move_iterator(jvm_end), std::make_move_iterator(arguments.all.end()));
  return {std::move(fitted), java_argument_file_text(jvm)};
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
