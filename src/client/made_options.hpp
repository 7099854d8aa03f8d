// The record of an options.txt that the launcher made from nothing: until the game or the player
// changes it, the file is no one's, and the pack's own options.txt may still take its place.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace orlune::client {

// Beside the client marker, in the install folder.
inline constexpr std::string_view MADE_OPTIONS_FILE = ".orlune-options-made";

struct MadeOptions {
  std::string sha1;  // of options.txt as the launcher wrote it, lower-case hexadecimal
  // .orlune-shader-keys as it was before: the pack's file gets its key bindings dealt with as in a
  // fresh folder. None when there was none (or it was not UTF-8, which counts as none).
  std::optional<std::string> shader_keys;

  bool operator==(const MadeOptions&) const = default;
};

// Parses the record; nullopt for any other form (a repeated member included).
std::optional<MadeOptions> parse_made_options(std::string_view text);

// The written form: two-space indent, no final line break.
Result<std::string> made_options_text(const MadeOptions& record);

// The record of the install folder; nullopt when missing or not valid.
std::optional<MadeOptions> read_made_options(const std::filesystem::path& install_dir);

// Writes the record through a temporary file renamed over the old one, when its text changes.
Result<void> write_made_options(const std::filesystem::path& install_dir, const MadeOptions& record);

// Lower-case SHA-1 of the install folder's options.txt; nullopt when it cannot be read.
std::optional<std::string> options_sha1(const std::filesystem::path& install_dir);

// .orlune-shader-keys as it is now, for a record made next.
std::optional<std::string> current_shader_keys(const std::filesystem::path& install_dir);

// Puts the folder back as it was before the launcher made options.txt: the file goes, the key
// record is what it was and the record goes too. False, with nothing changed, when options.txt
// cannot be removed.
bool take_back_made_options(const std::filesystem::path& install_dir, const MadeOptions& record);

}  // namespace orlune::client
