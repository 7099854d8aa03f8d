/*
 * Tests how a staged launcher update is handed to its installer: launch_installer starts a program
 * with one of two argument sets, install_launcher_update_task verifies the staged file and starts
 * it now, and install_staged_update_at_exit starts it with the silent arguments at exit. Each test
 * runs against a recording fake program written into the updates folder, so the fake's run count
 * and latest arguments show whether, and how, a start happened. Before each test the fixture
 * stages that file with its digest under a Ready state. Tests then break the file, its digest or
 * its startability, and check the state, events, log lines and staged record.
 */
#include "updater/installer.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "net/digest.hpp"
#include "os/os.hpp"
#include "support/fake_java.hpp"
#include "support/guards.hpp"
#include "support/platform_facts.hpp"
#include "support/succeeded.hpp"
#include "updater/update_check.hpp"
#include "updater/updater_fixture.hpp"

namespace orlune::updater {
namespace {

namespace fs = std::filesystem;
using S = UpdateStatus;

class Installer : public UpdaterTest {
 protected:
  // The fake program must be written before stage(), because staging records the digest of the
  // file as it is at that moment.
  void SetUp() override {
    UpdaterTest::SetUp();
    // The recording program, stored under the installer's name in the updates folder.
    installer_ = updates_dir() / "ORLUNE-Launcher-0.3.1.exe";
    test::install_fake_program(installer_, fake_.record_dir());
    stage();
  }

  void stage() {
    // The digest is the base64 SHA-512 of the file's current bytes. reset_updater_for_test then
    // installs this record together with ready_, so every test begins with something staged.
    staged_ = StagedUpdate{"0.3.1", *net::sha512_file_base64(installer_), installer_};
    reset_updater_for_test(ready_, staged_);
  }

  // The staged file verifies but cannot start (on POSIX its digest is unchanged).
  void stage_unstartable() {
    // The file is made unstartable first and staged after, so the recorded digest matches the
    // altered bytes: verification passes and only the start fails.
    test::make_unstartable(installer_);
    stage();
  }

  // This is the system's message for a file that is not a program. The failing starts below must
  // report it word for word.
  const std::string unstartable_text = os::error_text(test::ERRORS.not_a_program);

  // The fake records each run under its own sandbox folder. calls() counts the runs and
  // arguments() gives those of the latest run.
  test::FakeJava fake_{test::sandbox_root() / "installer"};
  fs::path installer_;
  StagedUpdate staged_;
  // Ready at 100 percent with no error text: the state that a successful install-now leaves
  // untouched.
  const UpdateState ready_ = make_state(S::Ready, "0.3.1", 100, std::nullopt);
};

// true gives the pair --updated --force-run and false gives --updated /S. wait_for_runs(2) waits
// for the second run before its arguments are read.
TEST_F(Installer, BothCommandLines) {
  ASSERT_TRUE(test::succeeded(launch_installer(installer_, true)));
  ASSERT_TRUE(fake_.wait_for_runs(1));
  EXPECT_EQ(fake_.arguments(), (std::vector<std::string>{"--updated", "--force-run"}));
  ASSERT_TRUE(test::succeeded(launch_installer(installer_, false)));
  ASSERT_TRUE(fake_.wait_for_runs(2));
  EXPECT_EQ(fake_.arguments(), (std::vector<std::string>{"--updated", "/S"}));
}

TEST_F(Installer, AStartFailureGivesTheSystemsText) {
  // A path with no file behind it, and a file made unstartable, each fail with the operating
  // system's own text rather than a fixed message.
  auto missing = launch_installer(updates_dir() / "nothing.exe", true);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), os::error_text(test::ERRORS.missing));
  test::make_unstartable(installer_);
  auto not_executable = launch_installer(installer_, true);
  ASSERT_FALSE(not_executable);
  EXPECT_EQ(not_executable.error(), unstartable_text);
}

TEST_F(Installer, InstallNowStartsTheVerifiedInstallerAndLeavesNothingForTheExit) {
  // A good start answers Exit and takes the staged record away. That is why the later at-exit call
  // finds nothing, starts nothing and logs nothing.
  EXPECT_EQ(install_launcher_update_task(), InstallAnswer::Exit);
  ASSERT_TRUE(fake_.wait_for_runs(1));
  EXPECT_EQ(fake_.arguments(), (std::vector<std::string>{"--updated", "--force-run"}));
  EXPECT_EQ(updater_state(), ready_);
  EXPECT_FALSE(clone_staged_update());
  EXPECT_TRUE(updater_events().empty());
  EXPECT_EQ(log_lines(), std::vector<std::string>{"[INFO] 런처 업데이트 설치 시작 · 0.3.1"});

  install_staged_update_at_exit();
  // There is still exactly one log line and one run, so the exit path did nothing.
  EXPECT_EQ(log_lines().size(), 1u);
  EXPECT_EQ(fake_.calls(), 1);
}

TEST_F(Installer, InstallNowRefusesAMissingOrChangedFile) {
  // A deleted file and a file with extra bytes both fail the digest check with the same text. Each
  // round re-stages first, because the previous round cleared the staged record.
  for (bool remove : {true, false}) {
    SCOPED_TRACE(remove ? "deleted" : "changed");
    reset_updater_for_test(ready_, staged_);
    if (remove) {
      fs::remove(installer_);
    } else {
      test::write_file(installer_, test::fake_program_bytes() + "changed");
    }
    // Stay keeps the launcher running. The state turns Failed at zero progress with the verify
    // text, and that state is emitted once as an event.
    EXPECT_EQ(install_launcher_update_task(), InstallAnswer::Stay);
    UpdateState failed = make_state(S::Failed, "0.3.1", 0, std::string(VERIFY_FAILED_TEXT));
    EXPECT_EQ(updater_state(), failed);
    EXPECT_EQ(updater_events(), std::vector<UpdateState>{failed});
    EXPECT_FALSE(clone_staged_update());
    EXPECT_EQ(log_lines().back(), "[WARN] 런처 업데이트 · " + std::string(VERIFY_FAILED_TEXT));
  }
  // The fake never ran in either round, since verification comes before any start.
  EXPECT_EQ(fake_.calls(), 0);
}

TEST_F(Installer, InstallNowReportsAFailedStartAndNothingStartsAtExit) {
  stage_unstartable();
  // Verification passes here, so the failure comes from the start itself and carries the system's
  // text.
  EXPECT_EQ(install_launcher_update_task(), InstallAnswer::Stay);
  UpdateState failed = make_state(S::Failed, "0.3.1", 0, unstartable_text);
  EXPECT_EQ(updater_state(), failed);
  EXPECT_EQ(updater_events(), std::vector<UpdateState>{failed});
  EXPECT_FALSE(clone_staged_update());
  EXPECT_EQ(log_lines(), std::vector<std::string>{"[WARN] 런처 업데이트 · " + unstartable_text});

  // With a working program restored, the at-exit call still logs nothing, which shows the failed
  // install-now already dropped the staged record.
  test::install_fake_program(installer_, fake_.record_dir());
  install_staged_update_at_exit();
  EXPECT_EQ(log_lines().size(), 1u);
}

TEST_F(Installer, InstallNowWithNothingStagedStays) {
  // Without a staged record, install-now answers Stay and changes, emits and logs nothing.
  reset_updater_for_test();
  EXPECT_EQ(install_launcher_update_task(), InstallAnswer::Stay);
  EXPECT_EQ(updater_state(), UpdateState{});
  EXPECT_TRUE(updater_events().empty());
  EXPECT_TRUE(log_lines().empty());
}

TEST_F(Installer, AtExitTheStagedInstallerStartsSilently) {
  // Unlike install-now, the at-exit start keeps the staged record and emits no event. It logs one
  // info line.
  install_staged_update_at_exit();
  ASSERT_TRUE(fake_.wait_for_runs(1));
  EXPECT_EQ(fake_.arguments(), (std::vector<std::string>{"--updated", "/S"}));
  EXPECT_EQ(log_lines(), std::vector<std::string>{"[INFO] 런처 업데이트 · 닫을 때 설치 · 0.3.1"});
  EXPECT_EQ(clone_staged_update(), staged_);
  EXPECT_TRUE(updater_events().empty());
}

TEST_F(Installer, AtExitAFileChangedAfterStagingIsNotStarted) {
  // Still a working program that records, so a wrong start would show: trailing bytes change the
  // digest, not the program.
  test::write_file(installer_, test::fake_program_bytes() + "changed");
  // A digest mismatch at exit is logged as a warning, but unlike install-now it leaves the state
  // at Ready.
  install_staged_update_at_exit();
  EXPECT_EQ(log_lines(),
            std::vector<std::string>{"[WARN] 런처 업데이트 · " + std::string(VERIFY_FAILED_TEXT)});
  EXPECT_EQ(updater_state(), ready_);
  // A later start of the same program is the first one it records.
  ASSERT_TRUE(test::succeeded(launch_installer(installer_, true)));
  ASSERT_TRUE(fake_.wait_for_runs(1));
  EXPECT_EQ(fake_.arguments(), (std::vector<std::string>{"--updated", "--force-run"}));
  // One run in total, so the at-exit call itself started nothing.
  EXPECT_EQ(fake_.calls(), 1);
}

TEST_F(Installer, AtExitAFailedStartLeavesNoTrace) {
  stage_unstartable();
  // A failed start at exit writes no log line. With nothing staged after the reset, the exit call
  // is equally silent.
  install_staged_update_at_exit();
  EXPECT_TRUE(log_lines().empty());
  reset_updater_for_test();
  install_staged_update_at_exit();
  EXPECT_TRUE(log_lines().empty());
  EXPECT_EQ(fake_.calls(), 0);
}

}  // namespace
}  // namespace orlune::updater
