/*
 * Tests choosing and checking the game install folder. They cover ensure_install_dir's verdict on
 * many kinds of path, and change_install_path's refusals while the game runs or installs, the
 * picker's starting folder, saving a choice, unusable or too long choices, and a second change
 * while the picker is open. A scripted picker replaces the folder dialog: it records each question
 * and answers as set, and its while_open hook lets a test change state or block while the dialog
 * is open. Afterwards the tests check the settings file, folders::game_dir() and the log, so a
 * refused change is shown to leave nothing behind.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>
#include <vector>

#include "game/install.hpp"
#include "os/long_path_policy.hpp"
#include "os/os.hpp"
#include "settings/settings.hpp"
#include "support/latch.hpp"
#include "tasks/install_folder.hpp"
#include "tasks/launcher_fixture.hpp"

namespace orlune::tasks::test {
namespace {

namespace fs = std::filesystem;
using orlune::test::read_file;
using orlune::test::sandbox_root;
using orlune::test::sandbox_user_data;
using orlune::test::write_file;

// The exact failure text for an unusable folder is a fixed message, a newline, then the folder
// path, and the tests compare it whole.
std::string unusable_text(const fs::path& dir) {
  return "설치 폴더를 만들거나 사용할 수 없습니다. 다른 폴더를 선택해 주세요.\n" + dir.string();
}

// A picker that records what it was asked and answers as scripted.
struct ScriptedPicker {
  // start_existed records whether the starting folder was a directory at the moment the question
  // was asked.
  struct Question {
    std::string title;
    fs::path start_dir;
    bool start_existed = false;
  };
  std::vector<Question> questions;
  std::optional<fs::path> answer;
  std::function<void()> while_open;

  // The registered picker captures this, so the ScriptedPicker must outlive every
  // change_install_path call. while_open runs after the question is recorded and before the answer
  // is returned.
  void install() {
    set_folder_picker([this](std::string_view title, const fs::path& start) {
      questions.push_back({std::string(title), start, fs::is_directory(start)});
      if (while_open) while_open();
      return answer;
    });
  }
};

class InstallFolderTest : public LauncherTest {
 protected:
  void SetUp() override {
    LauncherTest::SetUp();
    picker.install();
  }
  ScriptedPicker picker;
};

// Whether the folder shows no write permission at all (Wine cannot mark a folder read-only).
bool marked_read_only(const fs::path& dir) {
  // A folder counts as read-only only when no owner, group or other write bit is set.
  constexpr fs::perms any_write = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  return (fs::status(dir).permissions() & any_write) == fs::perms::none;
}

// A regular file, or a path below one, cannot become a folder. The read-only case expects usable
// exactly when the system did not keep the folder unwritable, and owner access is restored at the
// end.
TEST_F(InstallFolderTest, EnsureInstallDirTable) {
  fs::path existing = sandbox_root() / "existing";
  fs::create_directories(existing);
  fs::path nested = sandbox_root() / "a" / "b" / "c";
  fs::path file = sandbox_root() / "file";
  write_file(file, "x");
  fs::path below_file = file / "inside";
  fs::path read_only = sandbox_root() / "read-only";
  fs::create_directories(read_only);
  fs::permissions(read_only, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read);
  fs::path owner_writable = sandbox_root() / "owner-writable";
  fs::create_directories(owner_writable);
  fs::permissions(owner_writable, fs::perms::owner_all);
  fs::path group_writable = sandbox_root() / "group-writable";
  fs::create_directories(group_writable);
  fs::permissions(group_writable, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_all);

  struct Case {
    fs::path dir;
    bool usable;
  } cases[] = {
      {existing, true},
      {nested, true},
      {file, false},
      {below_file, false},
      {read_only, !marked_read_only(read_only)},
      {owner_writable, true},
      {group_writable, true},
  };
  // Usable folders must come back as existing directories, including the nested one that did not
  // exist before. Unusable ones must fail with the exact unusable text.
  for (const Case& c : cases) {
    auto result = ensure_install_dir(c.dir);
    if (c.usable) {
      EXPECT_TRUE(result.has_value()) << c.dir;
      EXPECT_TRUE(fs::is_directory(c.dir)) << c.dir;
    } else {
      EXPECT_EQ(result, fail(unusable_text(c.dir))) << c.dir;
    }
  }
  fs::permissions(read_only, fs::perms::owner_all);
}

// The running check wins: with both flags set, the running text comes back. No case may ask the
// picker, create the default game folder or log.
TEST_F(InstallFolderTest, RunningGameIsRefusedBeforeAnInstallAndBeforeThePicker) {
  struct Case {
    bool running;
    bool installing;
    std::string_view text;
  } cases[] = {
      {true, true, CHANGE_REFUSED_WHILE_RUNNING},
      {true, false, CHANGE_REFUSED_WHILE_RUNNING},
      {false, true, CHANGE_REFUSED_WHILE_INSTALLING},
  };
  for (const Case& c : cases) {
    game::GAME_RUNNING = c.running;
    game::INSTALLING = c.installing;
    EXPECT_EQ(change_install_path(), fail(std::string(c.text)));
  }
  EXPECT_TRUE(picker.questions.empty());
  EXPECT_FALSE(fs::exists(sandbox_user_data() / "game"));
  EXPECT_EQ(log_text(), "");
}

// With no answer set, the picker returns nullopt, which is a cancel: the call succeeds with an
// empty optional, the default folder already exists when it is asked, and no settings file is
// written.
TEST_F(InstallFolderTest, CancelOpensInTheDefaultFolderAndChangesNothing) {
  auto result = change_install_path();
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_FALSE(result->has_value());
  ASSERT_EQ(picker.questions.size(), 1u);
  EXPECT_EQ(picker.questions[0].title, "ORLUNE 게임 설치 폴더 선택");
  EXPECT_EQ(picker.questions[0].start_dir, sandbox_user_data() / "game");
  EXPECT_TRUE(picker.questions[0].start_existed);  // made before the picker opened
  EXPECT_FALSE(fs::exists(settings::settings_path()));
  EXPECT_EQ(log_text(), "");
}

// A saved path below a regular file is unusable, and the call names that path before any picker
// opens.
TEST_F(InstallFolderTest, UnusableSavedFolderIsNamedAndThePickerStaysShut) {
  fs::path file = sandbox_root() / "drive";
  write_file(file, "x");
  fs::path saved = file / "games";
  write_file(settings::settings_path(), R"({"installPath": )" + orlune::test::json_path(saved) + R"(})");
  EXPECT_EQ(change_install_path(), fail(unusable_text(saved)));
  EXPECT_TRUE(picker.questions.empty());
}

TEST_F(InstallFolderTest, SavedFolderIsWhereThePickerOpens) {
  fs::path saved = sandbox_root() / "games";
  write_file(settings::settings_path(), R"({"installPath": )" + orlune::test::json_path(saved) + R"(})");
  (void)change_install_path();
  ASSERT_EQ(picker.questions.size(), 1u);
  EXPECT_EQ(picker.questions[0].start_dir, saved);
}

// A relative answer is resolved against the current folder. The folder is created, saved, applied
// to game_dir() and reported as not ready with no installed version, and exactly one INFO line is
// logged.
TEST_F(InstallFolderTest, ChosenFolderIsMadeSavedAndUsed) {
  picker.answer = fs::path("picked") / "new" / "games";  // relative: against the current folder
  fs::path expected = fs::current_path() / "picked" / "new" / "games";
  auto result = change_install_path();
  ASSERT_TRUE(result.has_value()) << result.error();
  ASSERT_TRUE(result->has_value());
  EXPECT_EQ((*result)->folder, expected);
  EXPECT_TRUE(fs::is_directory(expected));
  EXPECT_FALSE((*result)->status.ready);
  EXPECT_FALSE((*result)->status.installed_version.has_value());
  EXPECT_EQ(settings::load_settings().install_path, expected);
  EXPECT_EQ(folders::game_dir(), expected);
  EXPECT_EQ(count_of(log_text(), "\n"), 1u);
  EXPECT_EQ(count_of(log_text(), "[INFO] 게임 설치 경로 변경 · " + expected.string() + "\n"), 1u)
      << log_text();
}

TEST_F(InstallFolderTest, UnusableChoiceChangesNothing) {
  fs::path read_only = sandbox_root() / "read-only";
  fs::create_directories(read_only);
  fs::permissions(read_only, fs::perms::owner_read | fs::perms::owner_exec);
  if (!marked_read_only(read_only)) GTEST_SKIP() << "Wine: a folder cannot be marked read-only";
  picker.answer = read_only;
  EXPECT_EQ(change_install_path(), fail(unusable_text(read_only)));
  EXPECT_FALSE(settings::load_settings().install_path.has_value());
  EXPECT_EQ(folders::game_dir(), sandbox_user_data() / "game");
  EXPECT_EQ(log_text(), "");
  fs::permissions(read_only, fs::perms::owner_all);
}

// The test expects saving these settings to fail with MEMORY_SETTING_ERROR, and the earlier path
// must then stay both in memory and on disk.
TEST_F(InstallFolderTest, RefusedSaveLeavesTheOverride) {
  fs::path before = sandbox_root() / "before";
  write_file(settings::settings_path(),
             R"({"installPath": )" + orlune::test::json_path(before) + R"(, "memoryGb": 5})");
  folders::set_install_path(before);
  picker.answer = sandbox_root() / "after";
  EXPECT_EQ(change_install_path(), fail(settings::MEMORY_SETTING_ERROR));
  EXPECT_EQ(folders::game_dir(), before);
  EXPECT_EQ(settings::load_settings().install_path, before);
  EXPECT_EQ(log_text(), "");
}

// while_open sets a flag while the picker is open, so the refusal can only come from a check made
// after the answer. reset_game_flags_for_test clears the flag the previous case set.
TEST_F(InstallFolderTest, StartWhilePickerIsOpenRefusesTheChange) {
  struct Case {
    bool running;
    std::string_view text;
  } cases[] = {{false, CHANGE_REFUSED_WHILE_INSTALLING}, {true, CHANGE_REFUSED_WHILE_RUNNING}};
  for (const Case& c : cases) {
    game::reset_game_flags_for_test();
    picker.answer = sandbox_root() / "after";
    picker.while_open = [&] { (c.running ? game::GAME_RUNNING : game::INSTALLING) = true; };
    EXPECT_EQ(change_install_path(), fail(std::string(c.text)));
    EXPECT_FALSE(settings::load_settings().install_path.has_value());
    EXPECT_EQ(folders::game_dir(), sandbox_user_data() / "game");
  }
  EXPECT_EQ(log_text(), "");
}

// Two latches hold the first change inside the picker until the second call returns. The second
// call gets a cancel without a question of its own, and only the first answer is saved.
TEST_F(InstallFolderTest, WhileThePickerIsOpenASecondChangeOpensNoOtherOne) {
  orlune::test::Latch open(1), answered(1);
  picker.answer = sandbox_root() / "first";
  picker.while_open = [&] {
    open.count_down();
    answered.wait();
  };
  Result<std::optional<ChosenFolder>> first_result = std::optional<ChosenFolder>();
  std::jthread first([&] { first_result = change_install_path(); });
  open.wait();
  auto second = change_install_path();
  answered.count_down();
  first.join();
  ASSERT_TRUE(first_result.has_value() && first_result->has_value());
  EXPECT_EQ((*first_result)->folder, sandbox_root() / "first");
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_FALSE(second->has_value());
  EXPECT_EQ(picker.questions.size(), 1u);
  EXPECT_EQ(settings::load_settings().install_path, sandbox_root() / "first");
  // Once it is answered, the next change asks again.
  picker.while_open = nullptr;
  picker.answer = std::nullopt;
  ASSERT_TRUE(change_install_path().has_value());
  EXPECT_EQ(picker.questions.size(), 2u);
}

// An absolute folder of `units` characters below the sandbox, in names of at most 100.
fs::path folder_of(std::size_t units) {
  // units must exceed the base path's length. Each added name costs its length plus one separator
  // unit, and a split that would leave exactly 1 unit shortens the name by one. With 102 units
  // left, the name becomes 99, which leaves 2 for a final one-character name.
  fs::path folder = os::full_path(sandbox_root() / "l").value();  // no separator at its end
  for (std::size_t left = units - os::path_units(folder); left > 0;) {
    std::size_t name = std::min<std::size_t>(left - 1, 100);
    if (left - 1 - name == 1) --name;
    folder /= std::string(name, 'n');
    left -= name + 1;
  }
  return folder;
}

// With long paths off, 135 units is accepted and 136 refused. With them on, 136 passes and 174 is
// refused. A refused choice must not be created, saved or applied.
TEST_F(InstallFolderTest, AChoiceTooLongForTheGamesFilesIsRefusedBeforeItIsMade) {
  const os::PathLimits off{.long_paths_enabled = false, .java_held_to_max_path = true};
  const os::PathLimits on{.long_paths_enabled = true, .java_held_to_max_path = true};
  struct Case {
    std::size_t units;
    os::PathLimits limits;
    bool refused;
  } cases[] = {{136, off, true}, {135, off, false}, {136, on, false}, {174, on, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.units << " policy " << c.limits.long_paths_enabled);
    os::set_path_limits_for_test(c.limits);
    fs::path chosen = folder_of(c.units);
    ASSERT_EQ(os::path_units(chosen), c.units);
    picker.answer = chosen;
    auto result = change_install_path();
    if (c.refused) {
      EXPECT_EQ(result,
                fail(std::string(game::INSTALL_PATH_TOO_LONG_TEXT) + "\n" + os::path_to_utf8(chosen)));
      EXPECT_FALSE(fs::exists(chosen));
      EXPECT_NE(settings::load_settings().install_path, chosen);
      EXPECT_NE(folders::game_dir(), chosen);
    } else {
      ASSERT_TRUE(result.has_value()) << result.error();
      EXPECT_TRUE(fs::is_directory(chosen));
      EXPECT_EQ(settings::load_settings().install_path, chosen);
    }
  }
}

// An empty picker function counts as a cancel: the call succeeds with no folder.
TEST_F(InstallFolderTest, WithoutAPickerEveryQuestionIsCancelled) {
  set_folder_picker({});
  auto result = change_install_path();
  ASSERT_TRUE(result.has_value());
  EXPECT_FALSE(result->has_value());
}

}  // namespace
}  // namespace orlune::tasks::test
