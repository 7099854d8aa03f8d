#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "common/utf8.hpp"
#include "os/fd.hpp"
#include "os/file_system.hpp"
#include "os/os.hpp"
#include "support/guards.hpp"

namespace orlune::os {
namespace {

namespace fs = std::filesystem;

// What a shortened staging name adds after the kept part of the name: "~", 12 hex digits, ".part".
constexpr std::size_t MARK_UNITS = 1 + 12 + 5;

// `lead`, then `character` repeated until the name holds at least `units` units as this system counts.
std::string name_of(std::size_t units, std::string_view character = "n", std::string_view lead = "") {
  std::string name(lead);
  while (name_units(name) < units) name += character;
  return name;
}

TEST(NameUnits, CountsWhatTheFileSystemCounts) {
  EXPECT_EQ(name_units(""), 0u);
  EXPECT_EQ(name_units("abc.jar"), 7u);
#ifdef _WIN32
  // UTF-16 units: one for a character of the basic plane, two beyond it.
  EXPECT_EQ(name_units("홍길동"), 3u);
  EXPECT_EQ(name_units("é😀x"), 4u);
#else
  EXPECT_EQ(name_units("홍길동"), 9u);
  EXPECT_EQ(name_units("é😀x"), 7u);
#endif
}

TEST(StagingName, ANameThatFitsGetsPartAppended) {
  for (std::size_t units : {std::size_t{1}, std::size_t{100}, MAX_NAME_UNITS - 5}) {
    const std::string name = name_of(units);
    EXPECT_EQ(staging_name(name), name + ".part") << units;
  }
  const std::string hangul = name_of(MAX_NAME_UNITS - 5, "가", "a");
  ASSERT_EQ(name_units(hangul), MAX_NAME_UNITS - 5);
  EXPECT_EQ(staging_name(hangul), hangul + ".part");
}

// Past 250 units the name is cut, at the last character that leaves room for the mark, and the
// result fills the limit and no more.
TEST(StagingName, ANameTooLongForPartIsCutToTheLimit) {
  for (std::size_t units : {MAX_NAME_UNITS - 4, MAX_NAME_UNITS - 2, MAX_NAME_UNITS}) {
    SCOPED_TRACE(units);
    const std::string name = name_of(units);
    ASSERT_EQ(name_units(name), units);
    const std::string staged = staging_name(name);
    EXPECT_EQ(name_units(staged), MAX_NAME_UNITS);
    EXPECT_TRUE(staged.starts_with(name.substr(0, MAX_NAME_UNITS - MARK_UNITS))) << staged;
    EXPECT_EQ(staged[MAX_NAME_UNITS - MARK_UNITS], '~') << staged;
    EXPECT_TRUE(staged.ends_with(".part")) << staged;
    EXPECT_EQ(staging_name(name), staged) << "the same at every run";
  }
}

// Characters of two, three and four bytes (one or two UTF-16 units), the cut falling on every byte
// of them in turn: the kept part is whole characters, as many as fit.
TEST(StagingName, AMultiByteCharacterIsNeverCutInHalf) {
  for (std::string_view character : {"é", "가", "😀"}) {
    for (std::string_view lead : {"", "a", "ab", "abc"}) {
      SCOPED_TRACE(std::string(character) + " after \"" + std::string(lead) + "\"");
      const std::string name = name_of(MAX_NAME_UNITS - 3, character, lead);
      const std::string staged = staging_name(name);
      ASSERT_TRUE(common::is_valid_utf8(staged));
      EXPECT_LE(name_units(staged), MAX_NAME_UNITS);
      const std::size_t tilde = staged.rfind('~');
      ASSERT_NE(tilde, std::string::npos);
      EXPECT_EQ(staged.size() - tilde, MARK_UNITS);
      const std::string kept = staged.substr(0, tilde);
      EXPECT_TRUE(name.starts_with(kept));
      // One more character would not have fit.
      EXPECT_GT(name_units(kept) + name_units(character), MAX_NAME_UNITS - MARK_UNITS);
    }
  }
}

TEST(StagingName, LongNamesThatShareTheirStartStageApart) {
  const std::string start = name_of(240, "s");
  const std::string a = start + name_of(15, "a");
  const std::string b = start + name_of(15, "b");
  const std::string c = start + name_of(14, "a") + "b";
  EXPECT_NE(staging_name(a), staging_name(b));
  EXPECT_NE(staging_name(a), staging_name(c));
  EXPECT_NE(staging_name(b), staging_name(c));
}

TEST(StagingPath, TheStagingFileLiesBesideTheFile) {
  const fs::path dir = path_from_utf8("mods");
  EXPECT_EQ(staging_path(dir / "a.jar"), dir / "a.jar.part");
  EXPECT_EQ(staging_path("a"), fs::path("a.part"));
  EXPECT_EQ(staging_path("mods/"), fs::path("mods/") / ".part");
  const std::string long_name = name_of(MAX_NAME_UNITS - 2, "가");
  EXPECT_EQ(staging_path(dir / path_from_utf8(long_name)), dir / path_from_utf8(staging_name(long_name)));
}

// The system takes the staging file of a name at the limit, where the name with ".part" it refuses.
TEST(StagingPath, TheSystemTakesTheStagingFileOfANameAtTheLimit) {
  const fs::path dir = test::sandbox_root() / "names";
  fs::create_directories(dir);
  const fs::path file = dir / path_from_utf8(name_of(MAX_NAME_UNITS - 2));
  fs::path appended = file;
  appended += ".part";
  EXPECT_FALSE(create_new_file(appended, 0644, false));
  auto staged = create_new_file(staging_path(file), 0644, false);
  ASSERT_TRUE(staged) << error_text(staged.error());
  ASSERT_FALSE(staged->close());
  EXPECT_TRUE(fs::is_regular_file(staging_path(file)));
}

}  // namespace
}  // namespace orlune::os
