#include "common/safe_path.hpp"

#include <gtest/gtest.h>

namespace orlune::common {
namespace {

#ifdef _WIN32
// Here the file system would read these as a device or drop the last character.
TEST(PlainId, RefusesNamesThatWindowsReadsAsAnother) {
  for (const char* id : {"CON", "nul.txt", "com1", "LPT9.log", "name.", "name "})
    EXPECT_FALSE(is_plain_id(id)) << id;
  for (const char* id : {"CONSOLE", "1.21.1", "nul-mod.jar", "게임"}) EXPECT_TRUE(is_plain_id(id)) << id;
  EXPECT_EQ(join_if_plain("C:\\game", "mods/aux.jar"), std::nullopt);
  EXPECT_TRUE(join_if_plain("C:\\game", "mods/auxiliary.jar"));
}

#endif

}  // namespace
}  // namespace orlune::common
