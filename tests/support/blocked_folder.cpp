/*
 * Puts a plain file at the target's own folder, one above it or two above it under root, then
 * tries to make the target's folder through that file and keeps the system's error text for each
 * case.
 */
#include "support/blocked_folder.hpp"

#include <gtest/gtest.h>

#include <system_error>

#include "os/os.hpp"
#include "support/guards.hpp"

namespace orlune::test {

namespace fs = std::filesystem;

std::vector<BlockedFolder> blocked_folders(const fs::path& root, const std::string& file) {
  std::vector<BlockedFolder> cases = {
      {"the target's own folder", root / "own", root / "own" / file, {}},
      {"one above", root / "one", root / "one" / "sub" / file, {}},
      {"two above", root / "two", root / "two" / "a" / "b" / file, {}},
  };
  for (BlockedFolder& c : cases) {
    write_file(c.blocker, BLOCKER_BYTES);
    std::error_code made;
    fs::create_directories(c.target.parent_path(), made);
    // Making the folder must fail here; the error code from that failure is what system_text
    // records.
    EXPECT_TRUE(made) << c.label << ": the folder was made through the file";
    c.system_text = os::error_text(made);
  }
  return cases;
}

}  // namespace orlune::test
