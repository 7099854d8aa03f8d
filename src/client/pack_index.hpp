// The pack archive's file list (modrinth.index.json) and the rule for its paths.
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace orlune::client {

// The one text for a pack path that would leave the install folder or names nothing.
inline constexpr std::string_view INVALID_PACK_PATH_TEXT = "잘못된 게임 파일 경로입니다.";
// The text for an archive without a usable "modrinth.index.json".
inline constexpr std::string_view INVALID_PACK_INDEX_TEXT = "게임 파일 목록을 읽지 못했습니다.";
// The index entry, looked up by its exact name at the archive root.
inline constexpr std::string_view PACK_INDEX_ENTRY = "modrinth.index.json";

// One element of the index's "files".
struct PackFile {
  std::string path;                           // install-relative, resolved with join_folding_dots
  std::map<std::string, std::string> hashes;  // only "sha1" is used
  std::vector<std::string> downloads;         // only the first is used
  std::uint64_t file_size = 0;                // "fileSize": weighs the file in the progress

  bool operator==(const PackFile&) const = default;
};

// The pack's "modrinth.index.json".
struct PackIndex {
  std::string version_id;  // "versionId"
  std::vector<PackFile> files;

  bool operator==(const PackIndex&) const = default;
};

// The accepted parts of a pack-relative path, or the refusal text.
Result<std::vector<std::string>> pack_path_parts(std::string_view relative);

// The accepted parts of a pack-relative path joined by "/" ("./mods//a.jar" and "mods\a.jar" both
// give "mods/a.jar"), or the refusal text. Paths are compared in this form so that two spellings
// of one file are one file.
Result<std::string> resolve_pack_path(std::string_view relative);

// The form in which the players' file system compares two names: ASCII letters folded to lower
// case in the Windows build, whose file system ignores case; the name as it is elsewhere.
std::string file_system_key(std::string_view name);

// The base followed by the accepted parts of the pack-relative path, or INVALID_PACK_PATH_TEXT.
// Touches no file.
Result<std::filesystem::path> join_folding_dots(const std::filesystem::path& base, std::string_view relative);

// Parses the index text; INVALID_PACK_INDEX_TEXT when it is not a valid index or two of its files
// resolve to one target.
Result<PackIndex> parse_pack_index(std::string_view text);

// Reads the index out of the pack archive: the system's text when the file cannot be opened, the
// ZIP reader's when it is no readable archive, INVALID_PACK_INDEX_TEXT otherwise.
Result<PackIndex> read_mrpack_index_blocking(const std::filesystem::path& archive);

}  // namespace orlune::client
