// The game's start from folders whose names the system's code page may lack, read back by the
// stand-in as the Java launcher reads its command line, its own name and its argument file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "folders/folders.hpp"
#include "game/command_line.hpp"
#include "game/detached.hpp"
#include "game/start.hpp"
#include "game_fixture.hpp"
#include "os/child_path.hpp"
#include "os/code_page.hpp"
#include "os/os.hpp"
#include "support/guards.hpp"
#include "support/platform_facts.hpp"
#include "support/ready_install.hpp"
#include "support/succeeded.hpp"
#include "support/wine.hpp"

namespace orlune::game {
namespace {

namespace fs = std::filesystem;
using test::ReadyInstall;

const LaunchCredentials CREDENTIALS{"eyJ-access-token-value", "0123456789abcdef0123456789abcdef", "Steve"};

bool ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// A code page of ASCII alone on a volume without short names.
void use_ascii_code_page_without_short_names() {
  os::set_code_page_facts_for_test({ascii, [](const fs::path&) { return std::optional<fs::path>(); }});
}

class CodePageStart : public GameTest {
 protected:
  void TearDown() override {
    folders::set_install_path(std::nullopt);
    GameTest::TearDown();
  }

  Result<void> start_and_wait() {
    settings::Settings settings;
    auto started = start_game(CREDENTIALS, settings, "play.orlune.net");
    wait_detached_tasks_for_test();
    return started;
  }

  // Runs the stand-in as Java would read its command line.
  static void read_as_java(ReadyInstall& install) {
    test::FakeJavaScript script;
    script.system_code_page = true;
    install.java().set_script(script);
  }

  // Every path of the command line that names something of the install, and the program itself.
  static void expect_every_path_opened(ReadyInstall& install) {
    const fs::path& dir = install.install_dir();
    std::vector<fs::path> intended = install.library_files();
    for (const fs::path& path :
         {install.client_jar(), natives_dir(dir, ReadyInstall::LOADER_ID), install.libraries_dir(),
          install.logging_config(), dir, dir / "assets", install.java().program()}) {
      intended.push_back(path);
    }
    const std::set<std::uint64_t> opened = install.java().opened_files();
    for (const fs::path& path : intended) {
      EXPECT_TRUE(opened.contains(test::inode_of(path))) << os::path_to_utf8(path);
    }
  }
};

// The system's own code page (1252 under Wine's English locale) and short names.
TEST_F(CodePageStart, JavaReadsEveryPathWholeWhateverTheFoldersAreNamed) {
  const fs::path root = test::sandbox_root() / "system code page";
  test::EnvGuard user_data("ORLUNE_USER_DATA", os::path_to_utf8(root / os::path_from_utf8("홍길동 café")));
  ReadyInstall install(host_);
  read_as_java(install);
  if (const char* expected = std::getenv("ORLUNE_TEST_CODE_PAGE")) {
    ASSERT_EQ(os::system_code_page(), static_cast<unsigned>(std::atoi(expected)));
  }
  if (test::ON_WINDOWS && os::system_code_page() != 65001) {
    // The fault this guards against is there: the code page lacks the folders' full names.
    EXPECT_FALSE(os::system_code_page_holds(os::path_to_utf8(install.install_dir())));
  }

  ASSERT_TRUE(test::succeeded(start_and_wait()));
  ASSERT_EQ(install.java().calls(), 1);
  expect_every_path_opened(install);
  EXPECT_EQ(test::inode_of(install.java().working_dir()), test::inode_of(install.install_dir()));
  // Wine gives a program its long name whatever name started it; Windows keeps the one it was
  // started by (GetModuleFileName), so the short one there.
  if (!test::under_wine()) {
    EXPECT_TRUE(install.java().own_name_opened()) << install.java().own_name();
  }
}

// Java would read the other paths relative to the install folder, but loads native libraries by the
// natives folder's path as it is.
TEST_F(CodePageStart, AnInstallFolderOfOnlyARelativeFormStopsPlayAtTheNativesFolder) {
  const fs::path root = test::sandbox_root();
  test::EnvGuard user_data("ORLUNE_USER_DATA", os::path_to_utf8(root / "user-data"));
  const fs::path folder = root / os::path_from_utf8("게임 é");
  folders::set_install_path(folder);
  use_ascii_code_page_without_short_names();
  ReadyInstall install(host_);
  read_as_java(install);
  ASSERT_EQ(os::child_path_text(install.libraries_dir(), install.install_dir()).value_or("refused"),
            "libraries");

  auto started = start_and_wait();
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(),
            "폴더 이름에 이 PC의 시스템 언어로 나타낼 수 없는 문자가 있어 Java가 폴더를 찾지 못합니다. 폴더 "
            "이름을 바꾸거나 다른 폴더를 선택해 주세요: " +
                os::path_to_utf8(*os::full_path(folder)));
  EXPECT_EQ(install.java().calls(), 0);
  EXPECT_FALSE(GAME_RUNNING.load());
}

TEST(CodePageCommandLine, TheNativesFolderOnlyInAFullOrShortForm) {
  const fs::path base = *os::full_path(test::sandbox_root());
  const fs::path held = base / "games";
  const fs::path unheld = base / os::path_from_utf8("게임");
  fs::create_directories(held);
  fs::create_directories(unheld);
  version::VersionInfo version;
  version.id = "v";
  version.client_version = "c";
  version.main_class = "Main";
  version.jvm_arguments = {"-Djava.library.path=${natives_directory}", "-Djna.tmpdir=${natives_directory}",
                           "-Dlibraries=${library_directory}"};
  struct Case {
    const char* name;
    fs::path install;
    std::optional<fs::path> short_form;  // of the install folder
    std::optional<fs::path> natives;     // nullopt: refused
    std::string libraries;
  };
  const fs::path short_folder = base / "GAME~1";
  const Case cases[] = {
      {"held full path", held, std::nullopt, held / "versions" / "v" / "v-natives",
       os::path_to_utf8(held / "libraries")},
      {"short name", unheld, short_folder, short_folder / "versions" / "v" / "v-natives",
       os::path_to_utf8(short_folder / "libraries")},
      {"relative form only", unheld, std::nullopt, std::nullopt, "libraries"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    os::set_code_page_facts_for_test({ascii, [&](const fs::path& path) -> std::optional<fs::path> {
                                        if (path == c.install && c.short_form) return c.short_form;
                                        return std::nullopt;
                                      }});
    EXPECT_EQ(os::child_path_text(c.install / "libraries", c.install).value_or("refused"), c.libraries);
    auto arguments = game_arguments(version, {c.install, CREDENTIALS, 6, "s"});
    if (!c.natives) {
      ASSERT_FALSE(arguments);
      EXPECT_TRUE(arguments.error().ends_with(": " + os::path_to_utf8(c.install))) << arguments.error();
      continue;
    }
    ASSERT_TRUE(arguments) << arguments.error();
    const std::string natives = os::path_to_utf8(*c.natives);
    EXPECT_EQ(arguments->all[2], "-Djava.library.path=" + natives);
    EXPECT_EQ(arguments->all[3], "-Djna.tmpdir=" + natives);
    EXPECT_EQ(arguments->all[4], "-Dlibraries=" + c.libraries);
  }
}

TEST_F(CodePageStart, AFolderNoFormOfWhichTheCodePageHoldsStopsPlayBeforeAnythingStarts) {
  const fs::path user_data = test::sandbox_root() / os::path_from_utf8("홍길동");
  test::EnvGuard guard("ORLUNE_USER_DATA", os::path_to_utf8(user_data));
  use_ascii_code_page_without_short_names();
  ReadyInstall install(host_);
  auto started = start_and_wait();
  ASSERT_FALSE(started);
  EXPECT_TRUE(started.error().starts_with("폴더 이름에 이 PC의 시스템 언어로 나타낼 수 없는 문자가 있어"))
      << started.error();
  EXPECT_TRUE(started.error().ends_with(": " + os::path_to_utf8(user_data))) << started.error();
  EXPECT_EQ(install.java().calls(), 0);
  EXPECT_FALSE(GAME_RUNNING.load());
  // Refused before the install was even brought up to date.
  EXPECT_EQ(host_.request_count("/launcher/client-current.json"), 0u);
}

TEST_F(CodePageStart, AnInstallFolderEndingWithABangStopsPlayBeforeAnythingStarts) {
  const fs::path folder = test::sandbox_root() / "games!";
  folders::set_install_path(folder);
  ReadyInstall install(host_);
  auto started = start_and_wait();
  ASSERT_FALSE(started);
  EXPECT_EQ(
      started.error(),
      "폴더 이름이 느낌표(!)로 끝나면 Java가 그 안의 파일을 읽지 못합니다. 폴더 이름을 바꾸거나 다른 폴더를 "
      "선택해 주세요: " +
          os::path_to_utf8(*os::full_path(folder)));
  EXPECT_EQ(install.java().calls(), 0);
  EXPECT_EQ(host_.request_count("/launcher/client-current.json"), 0u);
}

TEST_F(CodePageStart, ALibraryFolderEndingWithABangStopsTheStart) {
  ReadyInstall install(host_);
  const std::string path = "org/example/odd!/1.0/odd!-1.0.jar";
  install.loader_version["libraries"].push_back(
      {{"name", "org.example:odd!:1.0"}, {"downloads", {{"artifact", {{"path", path}, {"url", ""}}}}}});
  install.write_versions();
  test::write_file(install.libraries_dir() / path, "library");
  auto started = start_and_wait();
  ASSERT_FALSE(started);
  EXPECT_TRUE(started.error().ends_with(
      ": " + os::path_to_utf8(*os::full_path(install.libraries_dir() / "org" / "example" / "odd!"))))
      << started.error();
  EXPECT_EQ(install.java().calls(), 0);
}

TEST_F(CodePageStart, TheArgumentFileIsReadInTheSystemCodePage) {
  if (!test::ON_WINDOWS) GTEST_SKIP() << "only Windows' command line needs the argument file";
  // é is in code page 1252, so the full paths stay, é and all.
  const fs::path user_data = test::sandbox_root() / os::path_from_utf8("café");
  test::EnvGuard guard("ORLUNE_USER_DATA", os::path_to_utf8(user_data));
  test::ReadyInstallOptions options;
  options.extra_libraries = 400;
  options.extra_library_bytes = 16;
  ReadyInstall install(host_, options);
  read_as_java(install);

  ASSERT_TRUE(test::succeeded(start_and_wait()));
  const fs::path file = install.install_dir() / os::path_from_utf8(JVM_ARGUMENT_FILE);
  std::string bytes = test::read_file(file);
  ASSERT_FALSE(bytes.empty());
  if (os::system_code_page() == 1252) {
    EXPECT_NE(bytes.find("caf\xE9"), std::string::npos);
  }
  // The stand-in read the file in the system's code page in place of its "@" argument.
  std::vector<std::string> arguments = install.java().arguments();
  EXPECT_TRUE(std::none_of(arguments.begin(), arguments.end(),
                           [](const std::string& argument) { return argument.starts_with('@'); }));
  auto classpath = std::find(arguments.begin(), arguments.end(), "-cp");
  ASSERT_NE(classpath, arguments.end());
  expect_every_path_opened(install);
}

}  // namespace
}  // namespace orlune::game
