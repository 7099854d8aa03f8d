// The client install marker (what the pack installed, and from which release) and the files the player keeps.
#pragma once
#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace orlune::client {

// The client install marker, directly in the install folder.
inline constexpr std::string_view CLIENT_MARKER_FILE = ".orlune-client.json";

// Files that are the player's once they exist: the pack may create them but never replaces or
// records them. Compared as exact texts.
inline constexpr std::array<std::string_view, 3> USER_KEPT_FILES = {"options.txt", "servers.dat",
                                                                    "config/iris.properties"};

// Whether the path is exactly one of USER_KEPT_FILES.
bool is_user_kept(std::string_view path);

// One file that the client pack installed.
struct ManagedFile {
  std::string path;  // relative to the install folder, as the pack gives it
  std::string sha1;  // hexadecimal, compared without regard to case

  bool operator==(const ManagedFile&) const = default;
};

// The installed release; every field may be absent (null reads as absent).
struct Marker {
  std::optional<std::string> version;
  std::optional<std::string> pack_sha1;   // "packSha1"
  std::optional<std::string> source_url;  // "sourceUrl"
  std::optional<std::vector<ManagedFile>> files;
  std::optional<std::string> updated_at;  // "updatedAt"

  bool operator==(const Marker&) const = default;
};

// The marker of the install folder; nullopt when missing, unreadable or not a valid marker.
std::optional<Marker> read_client_marker(const std::filesystem::path& install_dir);

// Parses marker text; nullopt for any invalid form (a repeated member included).
std::optional<Marker> parse_client_marker(std::string_view text);

// The written form: members in marker order, two-space indent, no final line break.
Result<std::string> client_marker_text(const Marker& marker);

// Writes the marker through a temporary file in the same folder, renamed over the old one, so a
// reader never sees half a marker. The folder must exist.
Result<void> write_client_marker(const std::filesystem::path& install_dir, const Marker& marker);

// One step of the walk over a marker's files.
struct ManagedFileStep {
  Result<std::filesystem::path> target;  // join_folding_dots of the install folder and the path
  std::string sha1;
};

// The next entry from `position` on that is not user-kept (exact path compare); advances
// `position` past it. nullopt after the last entry.
std::optional<ManagedFileStep> next_managed_file(const std::vector<ManagedFile>& files, std::size_t& position,
                                                 const std::filesystem::path& install_dir);

}  // namespace orlune::client
