/*
 * Tests the Java runtime helpers that run without the network: the runtime folder and the query
 * address built from a platform profile, the archive name taken from a download link, the download
 * percent, reading the installed-runtime record, and unpacking a downloaded archive. Each install
 * test passes an archive path and its file name to install_java_runtime_archive_blocking. The name
 * alone picks ZIP or gzip-compressed TAR. The runtime folder is emptied before anything is
 * unpacked, and the call returns the path of the Java executable it finds under a folder named
 * bin.
 */
#include <gtest/gtest.h>

#include "folders/folders.hpp"
#include "os/os.hpp"
#include "runtime/java_runtime.hpp"
#include "support/archive_builders.hpp"
#include "support/frozen_folder.hpp"
#include "support/guards.hpp"
#include "support/platform_facts.hpp"

namespace orlune::runtime {
namespace {

namespace fs = std::filesystem;
using test::file_entry;
using test::write_file;

// Per-platform executable name, so the same archive entries and expected paths work on Windows and
// elsewhere.
const std::string JAVA = std::string(version::CURRENT_PLATFORM.java_executable);

// The query path and its sorted parameters come from the profile, not the running platform, so all
// three profiles can be checked on any machine.
TEST(JavaRuntime, FolderAndQueryFollowThePlatformProfile) {
  EXPECT_EQ(java_runtime_dir(), folders::user_data_dir() / "runtime" / "java-21");
  EXPECT_EQ(
      runtime_query_url("https://api.adoptium.net/", version::WINDOWS_X64_PROFILE),
      "https://api.adoptium.net/v3/assets/latest/21/hotspot?architecture=x64&heap_size=normal&image_type=jre"
      "&jvm_impl=hotspot&os=windows&project=jdk");
  // A base address without a trailing slash gives the same path as one with it.
  EXPECT_EQ(
      runtime_query_url("http://127.0.0.1:8080", version::LINUX_X64_PROFILE),
      "http://127.0.0.1:8080/v3/assets/latest/21/hotspot?architecture=x64&heap_size=normal&image_type=jre"
      "&jvm_impl=hotspot&os=linux&project=jdk");
  EXPECT_EQ(runtime_query_url("https://api.adoptium.net/", version::LINUX_AARCH64_PROFILE),
            "https://api.adoptium.net/v3/assets/latest/21/hotspot?architecture=aarch64&heap_size=normal"
            "&image_type=jre&jvm_impl=hotspot&os=linux&project=jdk");
}

// The name is the text after the last slash of the link, and a plain name with no slash is kept
// whole.
TEST(JavaRuntime, ArchiveNameComesFromTheLinksLastPart) {
  EXPECT_EQ(runtime_archive_name("https://h/x/OpenJDK21U-jre_x64_windows_hotspot.zip"),
            "OpenJDK21U-jre_x64_windows_hotspot.zip");
  EXPECT_EQ(runtime_archive_name("jre.tar.gz"), "jre.tar.gz");
  // Empty last parts, dot and dot-dot, backslashes and colons all fall back to the fixed name
  // instead of reaching a file path.
  for (const char* link :
       {"https://h/x/", "https://h/x/.", "https://h/x/..", "https://h/a\\b.zip", "https://h/c:d"}) {
    EXPECT_EQ(runtime_archive_name(link), "java-runtime") << link;
  }
}

// The expected values pin the exact arithmetic: 1 of 8 is 12.5 and gives 13, yet 23 of 40 gives
// 57, not 58.
TEST(JavaRuntime, DownloadPercentIsTheShareTimesOneHundredRounded) {
  struct Case {
    std::uint64_t written, total;
    int percent;
  };
  // A zero total always gives 0, even with 500 bytes written, and a written count above the total
  // gives 255 in both cases shown.
  for (const Case& c : std::vector<Case>{{0, 0, 0},
                                         {500, 0, 0},
                                         {0, 40, 0},
                                         {1, 8, 13},
                                         {23, 40, 57},
                                         {1, 3, 33},
                                         {2, 3, 67},
                                         {40, 40, 100},
                                         {3, 1, 255},
                                         {1000, 1, 255}}) {
    EXPECT_EQ(runtime_download_percent(c.written, c.total), c.percent) << c.written << " of " << c.total;
  }
}

struct RecordCase {
  const char* label;
  // The other markers are swapped the same way: '%' for the bin folder and '&' for a plain file
  // with no execute bit.
  std::string record;  // "@" stands for the path of a real executable
  bool accepted;
};

class ReadInstalledRuntime : public ::testing::TestWithParam<RecordCase> {};

// A real runnable file, a folder and a plain file are laid out under the runtime folder first, so
// each record can point at one of them.
TEST_P(ReadInstalledRuntime, AcceptsOnlyARecordedRunnableFile) {
  fs::path dir = java_runtime_dir();
  fs::path java = dir / "jre" / "bin" / JAVA;
  write_file(java, "#!/bin/sh\n");
  fs::permissions(java, fs::perms(0755));
  write_file(dir / "jre" / "bin" / "plain", "");
  std::string record = GetParam().record;
  // Inside a JSON string: escaped as JSON (Windows' backslashes), without the quotes.
  auto in_json = [](const fs::path& path) {
    // json_path returns a quoted JSON string; stripping its first and last characters lets it be
    // spliced inside quotes already in the record.
    std::string quoted = test::json_path(path);
    return quoted.substr(1, quoted.size() - 2);
  };
  // Only the first marker of each kind is replaced, which is enough since every record holds at
  // most one.
  if (auto at = record.find('@'); at != std::string::npos) record.replace(at, 1, in_json(java));
  if (auto at = record.find('%'); at != std::string::npos)
    record.replace(at, 1, in_json(dir / "jre" / "bin"));
  if (auto at = record.find('&'); at != std::string::npos)
    record.replace(at, 1, in_json(dir / "jre" / "bin" / "plain"));
  write_file(dir / "runtime.json", record);
  auto found = read_installed_runtime();
  EXPECT_EQ(found.has_value(), GetParam().accepted) << GetParam().label;
  // The path is compared only for records built from '@'; the deleted case also holds '@' but is
  // expected to be rejected.
  if (found && GetParam().accepted && GetParam().record.find('@') != std::string::npos) {
    EXPECT_EQ(*found, java);
  }
}

// Together these cases require a record that is a JSON object with nothing after it, whose
// javaPath is a string naming an existing, runnable file that is not a folder.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadInstalledRuntime,
    ::testing::Values(RecordCase{"valid", R"({"checksum":"ab","javaPath":"@"})", true},
                      RecordCase{"white space around", " \n{\"javaPath\":\"@\"}\n ", true},
                      RecordCase{"a folder", R"({"javaPath":"%"})", false},
                      // Windows has no execute bit: any file may be run.
                      RecordCase{"not executable", R"({"javaPath":"&"})", test::ON_WINDOWS},
                      RecordCase{"deleted", R"({"javaPath":"@-gone"})", false},
                      RecordCase{"not json", "javaPath=@", false},
                      RecordCase{"trailing text", R"({"javaPath":"@"} x)", false},
                      RecordCase{"array", R"(["@"])", false},
                      RecordCase{"no javaPath", R"({"checksum":"@"})", false},
                      RecordCase{"a number", R"({"javaPath":5})", false}, RecordCase{"empty", "", false}),
    [](const auto& info) {
      // Test parameter names may hold only letters, digits and underscores, so every other
      // character of the label becomes '_'.
      std::string name = info.param.label;
      for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

// With no runtime.json at all, reading yields nothing, not an error.
TEST(ReadInstalledRuntime, NoRecordMeansNotInstalled) {
  EXPECT_FALSE(read_installed_runtime());
}

class InstallArchive : public ::testing::Test {
 protected:
  fs::path downloads = test::sandbox_root() / "downloads";
  fs::path runtime = java_runtime_dir();
};

TEST_F(InstallArchive, UnpacksATarGzWithModesAndFindsTheExecutable) {
  // The stale file shows that installing clears what was in the runtime folder before unpacking.
  write_file(runtime / "stale.txt", "old runtime");
  test::write_tar_gz(downloads / "jre.tar.gz", {file_entry("jdk-21-jre/release", "JAVA_VERSION=21"),
                                                file_entry("jdk-21-jre/bin/" + JAVA, "#!/bin/sh\n", 0755)});
  auto java = install_java_runtime_archive_blocking(runtime, downloads / "jre.tar.gz", "jre.tar.gz");
  ASSERT_TRUE(java) << java.error();
  EXPECT_EQ(*java, runtime / "jdk-21-jre" / "bin" / JAVA);
  // Unix modes stored in the archive must survive unpacking so the executable can be started.
  if (test::POSIX_MODES) {
    EXPECT_EQ(fs::status(*java).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  }
  EXPECT_FALSE(fs::exists(runtime / "stale.txt"));
}

TEST_F(InstallArchive, AnOldRuntimeThatCannotGoFailsTheReinstallBeforeUnpacking) {
  // As a java.exe that a running game still holds.
  write_file(runtime / "jre" / "bin" / JAVA, "old");
  // If the platform cannot hold a folder against removal, the test is skipped, not failed.
  test::FrozenFolder frozen(runtime / "jre" / "bin");
  if (!frozen.frozen()) GTEST_SKIP() << frozen.why_not();
  test::write_tar_gz(downloads / "jre.tar.gz", {file_entry("fresh/bin/" + JAVA, "#!/bin/sh\n", 0755)});
  auto java = install_java_runtime_archive_blocking(runtime, downloads / "jre.tar.gz", "jre.tar.gz");
  ASSERT_FALSE(java);
  const std::string lead =
      "이전 게임 실행 환경을 지우지 못했습니다: " + os::path_to_utf8(runtime / "jre" / "bin");
  EXPECT_TRUE(java.error().starts_with(lead)) << java.error();
  EXPECT_NE(java.error().find("(os error "), std::string::npos) << java.error();
  // The fresh archive's folder never appears, so the failure comes before any entry is written.
  EXPECT_FALSE(fs::exists(runtime / "fresh"));
}

// The ".zip" check is case-sensitive and ignores the bytes: a real ZIP named otherwise, and TAR
// data named .zip, both fail.
TEST_F(InstallArchive, TheNameAloneChoosesZip) {
  test::write_zip(downloads / "jre.zip", {file_entry("jre/bin/" + JAVA, "x", 0755)});
  auto java = install_java_runtime_archive_blocking(runtime, downloads / "jre.zip", "jre.zip");
  ASSERT_TRUE(java) << java.error();
  EXPECT_EQ(*java, runtime / "jre" / "bin" / JAVA);

  // Capitals are no ".zip": the same bytes are read as gzip and TAR and fail.
  // (In a folder of its own: on Windows "jre.ZIP" is the name of "jre.zip".)
  fs::create_directories(downloads / "capitals");
  fs::copy_file(downloads / "jre.zip", downloads / "capitals" / "jre.ZIP");
  EXPECT_FALSE(install_java_runtime_archive_blocking(runtime, downloads / "capitals" / "jre.ZIP", "jre.ZIP"));
  // And a tar.gz named .zip is not a ZIP archive.
  test::write_tar_gz(downloads / "tar.zip", {file_entry("bin/" + JAVA, "x", 0755)});
  EXPECT_FALSE(install_java_runtime_archive_blocking(runtime, downloads / "tar.zip", "tar.zip"));
}

// Folder and file names must match exactly: a capitalised Bin, a capitalised JAVA, no bin folder,
// or an extra trailing letter each yield the not-found text.
TEST_F(InstallArchive, TheExecutableMustLieInAFolderNamedBinExactly) {
  const std::string NOT_FOUND = "Java 실행 파일을 찾지 못했습니다.";
  for (const std::string& name :
       std::vector<std::string>{"jre/Bin/" + JAVA, "jre/bin/JAVA", "jre/" + JAVA, "jre/bin/" + JAVA + "w"}) {
    test::write_tar_gz(downloads / "jre.tar.gz", {file_entry(name, "x", 0755)});
    auto java = install_java_runtime_archive_blocking(runtime, downloads / "jre.tar.gz", "jre.tar.gz");
    ASSERT_FALSE(java) << name;
    EXPECT_EQ(java.error(), NOT_FOUND) << name;
  }
  // A folder that carries the executable's name does not count as the executable.
  test::write_tar_gz(downloads / "jre.tar.gz", {test::folder_entry("jre/bin/" + JAVA)});
  EXPECT_FALSE(install_java_runtime_archive_blocking(runtime, downloads / "jre.tar.gz", "jre.tar.gz"));
}

TEST_F(InstallArchive, AHostileArchiveLandsNothingOutsideTheRuntimeFolder) {
  test::write_tar_gz(downloads / "jre.tar.gz", {file_entry("../../escaped", "x")});
  EXPECT_FALSE(install_java_runtime_archive_blocking(runtime, downloads / "jre.tar.gz", "jre.tar.gz"));
  // Two levels above the runtime folder is where "../../escaped" would land if the entry were
  // written as named.
  EXPECT_FALSE(fs::exists(runtime.parent_path().parent_path() / "escaped"));
  auto missing = install_java_runtime_archive_blocking(runtime, downloads / "none.tar.gz", "none.tar.gz");
  ASSERT_FALSE(missing);
  // A missing archive fails with the system's own "not found" error text.
  EXPECT_NE(missing.error().find("(os error 2)"), std::string::npos);
}

}  // namespace
}  // namespace orlune::runtime
