// A plain file where a folder of a target must go, at each level of the target's folders, for
// tests of what cannot be made before anything is fetched.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace orlune::test {

inline constexpr const char* BLOCKER_BYTES = "a file, not a folder";

struct BlockedFolder {
  const char* label;
  // The plain file in the way, holding BLOCKER_BYTES.
  std::filesystem::path blocker;
  std::filesystem::path target;
  // The system's own text for making the target's folder.
  std::string system_text;
};

// Under `root`: the target's own folder, the one above it and the one two above it each a plain
// file, with `file` as the target's name.
std::vector<BlockedFolder> blocked_folders(const std::filesystem::path& root, const std::string& file);

}  // namespace orlune::test
