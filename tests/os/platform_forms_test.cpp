/*
 * Tests two platform helpers: where no system folder picker exists, pick_folder succeeds with an
 * empty choice, which counts as a cancel, and UTF-8 text converts to and from paths unchanged.
 */
#include <gtest/gtest.h>

#include "os/folder_picker.hpp"
#include "os/os.hpp"

namespace orlune::os {
namespace {

namespace fs = std::filesystem;

TEST(FolderPicker, HasNoSystemPickerHereSoItIsCancelled) {
  auto picked = pick_folder("ORLUNE 게임 설치 폴더 선택", "/tmp");
  ASSERT_TRUE(picked) << picked.error();
  EXPECT_EQ(*picked, std::nullopt);
}

TEST(Utf8Paths, AreTheBytesThemselves) {
  EXPECT_EQ(path_from_utf8("한글/a b"), fs::path("한글/a b"));
  EXPECT_EQ(path_to_utf8(fs::path("/x/한글")), "/x/한글");
}

}  // namespace
}  // namespace orlune::os
