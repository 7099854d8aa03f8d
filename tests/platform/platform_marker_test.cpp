/*
 * Tests the platform marker and archive helpers. It checks the exact text `platform_marker_text`
 * writes and the bootstrap archive name. It checks how `installed_platform` accepts or rejects a
 * marker together with the version files it names, and how `extract_zip_blocking` unpacks, refuses
 * escaping entries and reports a missing archive. Each parameterised case writes a marker and its
 * version folders into a fresh sandbox game folder, then compares the loader id returned.
 */
#include <gtest/gtest.h>

#include "platform/platform_install.hpp"
#include "support/archive_builders.hpp"
#include "support/guards.hpp"
#include "support/succeeded.hpp"

namespace orlune::platform {
namespace {

namespace fs = std::filesystem;
using test::write_file;

// Keys come out in alphabetical order with a two-space indent, and the text ends at the closing
// brace with no newline after it.
TEST(PlatformMarker, IsWrittenInSortedPrettyFormWithoutAFinalBreak) {
  EXPECT_EQ(platform_marker_text("2026-01-02T03:04:05.678Z"),
            "{\n"
            "  \"installedAt\": \"2026-01-02T03:04:05.678Z\",\n"
            "  \"loaderId\": \"neoforge-21.1.249\",\n"
            "  \"minecraft\": \"1.21.1\",\n"
            "  \"neoforge\": \"21.1.249\"\n"
            "}");
  EXPECT_EQ(bootstrap_archive_name(), "neoforge-bootstrap-21.1.249.zip");
}

// `loader` is the expected result of `installed_platform`, where nullopt means "not installed".
// Each entry of `version_files` becomes `versions/<id>/<id>.json`. The default is the game id plus
// the default loader id.
struct MarkerCase {
  const char* label;
  std::string marker;
  std::optional<std::string> loader;
  std::vector<std::string> version_files = {"1.21.1", "neoforge-21.1.249"};
};

class InstalledPlatform : public ::testing::TestWithParam<MarkerCase> {};

TEST_P(InstalledPlatform, ReadsTheMarkerAndTheVersionFiles) {
  fs::path install = test::sandbox_root() / "game";
  write_file(install / ".orlune-platform.json", GetParam().marker);
  // Every version file holds only "{}", so cases differ only in which of these files exist.
  for (const std::string& id : GetParam().version_files)
    write_file(install / "versions" / id / (id + ".json"), "{}");
  EXPECT_EQ(installed_platform(install), GetParam().loader) << GetParam().label;
}

// Built by the same function as the real marker, so the "valid" and "truncated" cases follow any
// change to its format.
const std::string VALID = platform_marker_text("2026-01-02T03:04:05.678Z");

// A missing or non-string loaderId falls back to the default id, while a loaderId with path parts
// is refused even though a file exists for it. A neoforge or minecraft value that differs or is
// not a string is refused. Empty, truncated or array text is refused, and so is a missing file for
// either version.
INSTANTIATE_TEST_SUITE_P(
    Cases, InstalledPlatform,
    ::testing::Values(
        MarkerCase{"valid", VALID, "neoforge-21.1.249"},
        MarkerCase{"no loaderId", R"({"minecraft":"1.21.1","neoforge":"21.1.249"})", "neoforge-21.1.249"},
        MarkerCase{"loaderId a number", R"({"loaderId":5,"minecraft":"1.21.1","neoforge":"21.1.249"})",
                   "neoforge-21.1.249"},
        MarkerCase{"own loaderId",
                   R"({"loaderId":"neoforge-custom","minecraft":"1.21.1","neoforge":"21.1.249"})",
                   "neoforge-custom",
                   {"1.21.1", "neoforge-custom"}},
        MarkerCase{"loaderId leaving the folder",
                   R"({"loaderId":"../../x","minecraft":"1.21.1","neoforge":"21.1.249"})",
                   std::nullopt,
                   {"1.21.1", "neoforge-21.1.249", "../../x"}},
        MarkerCase{"other neoforge", R"({"minecraft":"1.21.1","neoforge":"21.1.250"})", std::nullopt},
        MarkerCase{"neoforge a number", R"({"minecraft":"1.21.1","neoforge":21.1})", std::nullopt},
        MarkerCase{"other minecraft", R"({"minecraft":"1.21","neoforge":"21.1.249"})", std::nullopt},
        MarkerCase{"no minecraft", R"({"neoforge":"21.1.249"})", std::nullopt},
        MarkerCase{"array", R"(["1.21.1","21.1.249"])", std::nullopt}, MarkerCase{"empty", "", std::nullopt},
        MarkerCase{"truncated", VALID.substr(0, 40), std::nullopt},
        MarkerCase{"loader file deleted", VALID, std::nullopt, {"1.21.1"}},
        MarkerCase{"game file deleted", VALID, std::nullopt, {"neoforge-21.1.249"}}),
    [](const auto& info) {
      std::string name = info.param.label;
      // Test names may only hold letters, digits and underscores, so a label such as "no loaderId"
      // becomes "no_loaderId".
      for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

TEST(InstalledPlatform, NoMarkerMeansNotInstalled) {
  // With no marker file at all, the result is an empty optional rather than an error.
  EXPECT_FALSE(installed_platform(test::sandbox_root() / "nothing"));
}

TEST(ExtractZipBlocking, UnpacksIntoTheFolderAndRefusesZipSlip) {
  fs::path root = test::sandbox_root() / "game";
  test::write_zip(root / "good.zip", {test::file_entry("net/neoforged/x.jar", "jar")});
  ASSERT_TRUE(test::succeeded(extract_zip_blocking(root / "good.zip", root / "libraries")));
  EXPECT_EQ(test::read_file(root / "libraries/net/neoforged/x.jar"), "jar");

  test::write_zip(root / "evil.zip",
                  {test::file_entry("ok.jar", "x"), test::file_entry("../../evil.txt", "x")});
  // One escaping entry fails the whole extraction.
  EXPECT_FALSE(extract_zip_blocking(root / "evil.zip", root / "libraries"));
  EXPECT_FALSE(fs::exists(root / "evil.txt"));
  EXPECT_FALSE(fs::exists(test::sandbox_root() / "evil.txt"));

  auto missing = extract_zip_blocking(root / "missing.zip", root / "libraries");
  ASSERT_FALSE(missing);
  // The error text carries the operating system's code for a file that does not exist.
  EXPECT_NE(missing.error().find("(os error 2)"), std::string::npos);
}

}  // namespace
}  // namespace orlune::platform
