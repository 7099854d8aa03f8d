#include "game/install.hpp"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "folders/folders.hpp"
#include "game_fixture.hpp"
#include "support/guards.hpp"
#include "support/latch.hpp"
#include "support/ready_install.hpp"
#include "support/succeeded.hpp"

namespace orlune::game {
namespace {

namespace fs = std::filesystem;

// Steps that record what they were given, in call order.
struct Recorder {
  std::mutex lock;
  std::vector<std::string> calls;
  void add(std::string call) {
    std::lock_guard guard(lock);
    calls.push_back(std::move(call));
  }
  std::vector<std::string> taken() {
    std::lock_guard guard(lock);
    return calls;
  }
};

InstallSteps recording_steps(Recorder& recorder, std::string run = "") {
  InstallSteps steps;
  steps.runtime = [&recorder, run](std::stop_token) -> Result<fs::path> {
    recorder.add(run + "runtime");
    return fs::path("/jdk/bin/java");
  };
  steps.platform = [&recorder, run](const fs::path& install, const fs::path& java,
                                    std::stop_token) -> Result<std::string> {
    recorder.add(run + "platform " + install.string() + " " + java.string());
    return std::string("neoforge-21.1.249");
  };
  steps.client = [&recorder, run](const fs::path& install, std::string_view address,
                                  std::stop_token) -> Result<void> {
    recorder.add(run + "client " + install.string() + " " + std::string(address));
    return {};
  };
  return steps;
}

class Install : public GameTest {};

TEST_F(Install, RunsTheStepsInOrderOnTheFolderInUse) {
  Recorder recorder;
  set_install_steps_for_test(recording_steps(recorder));
  fs::path folder = test::sandbox_root() / "games" / "one";
  folders::set_install_path(folder);
  auto result = install_or_update_game("dev.orlune.net:25566");
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->install_dir, folder);
  EXPECT_EQ(result->java, "/jdk/bin/java");
  EXPECT_EQ(result->loader_id, "neoforge-21.1.249");
  EXPECT_EQ(recorder.taken(), (std::vector<std::string>{
                                  "runtime",
                                  "platform " + folder.string() + " /jdk/bin/java",
                                  "client " + folder.string() + " dev.orlune.net:25566",
                              }));
  EXPECT_FALSE(INSTALLING.load());
  folders::set_install_path(std::nullopt);
}

TEST_F(Install, FirstFailureEndsTheRunWithItsTextAndLeavesTheFlagClear) {
  const std::string text = "서버에 연결하지 못했습니다. 네트워크 상태를 확인해 주세요.";
  for (int failing = 0; failing < 3; ++failing) {
    SCOPED_TRACE(failing);
    Recorder recorder;
    InstallSteps steps = recording_steps(recorder);
    bool flag_during_step = false;
    if (failing == 0)
      steps.runtime = [&](std::stop_token) -> Result<fs::path> {
        flag_during_step = INSTALLING.load();
        return fail(text);
      };
    if (failing == 1)
      steps.platform = [&](const fs::path&, const fs::path&, std::stop_token) -> Result<std::string> {
        flag_during_step = INSTALLING.load();
        return fail(text);
      };
    if (failing == 2)
      steps.client = [&](const fs::path&, std::string_view, std::stop_token) -> Result<void> {
        flag_during_step = INSTALLING.load();
        return fail(text);
      };
    set_install_steps_for_test(steps);
    auto result = install_or_update_game("play.orlune.net");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), text);
    EXPECT_TRUE(flag_during_step);
    EXPECT_EQ(recorder.taken().size(), static_cast<std::size_t>(failing));  // later steps never ran
    EXPECT_FALSE(INSTALLING.load());
    ASSERT_TRUE(INSTALL_LOCK.try_lock());
    INSTALL_LOCK.unlock();
  }
}

TEST_F(Install, ThrowingStepClearsTheFlagAndFreesTheLock) {
  Recorder recorder;
  InstallSteps steps = recording_steps(recorder);
  steps.platform = [](const fs::path&, const fs::path&, std::stop_token) -> Result<std::string> {
    throw std::runtime_error("broken step");
  };
  set_install_steps_for_test(steps);
  EXPECT_THROW((void)install_or_update_game("play.orlune.net"), std::runtime_error);
  EXPECT_EQ(recorder.taken(), std::vector<std::string>{"runtime"});
  EXPECT_FALSE(INSTALLING.load());
  ASSERT_TRUE(INSTALL_LOCK.try_lock());
  INSTALL_LOCK.unlock();
  // A new run can start at once.
  set_install_steps_for_test(recording_steps(recorder));
  EXPECT_TRUE(test::succeeded(install_or_update_game("play.orlune.net")));
}

TEST_F(Install, SecondRunStartsOnlyAfterTheFirstClearedTheFlagAndLetGo) {
  Recorder recorder;
  test::Latch first_inside(1);
  test::Latch release_first(1);
  std::atomic<int> runs{0};
  InstallSteps steps = recording_steps(recorder);
  steps.runtime = [&](std::stop_token) -> Result<fs::path> {
    int run = runs.fetch_add(1);
    recorder.add("runtime " + std::to_string(run));
    if (run == 0) {
      first_inside.count_down();
      release_first.wait();
    }
    return fs::path("/java");
  };
  steps.client = [&](const fs::path&, std::string_view address, std::stop_token) -> Result<void> {
    recorder.add("client " + std::string(address));
    if (address == "second") return fail("second failed");
    return {};
  };
  set_install_steps_for_test(steps);

  auto first = std::async(std::launch::async, [] { return install_or_update_game("first"); });
  first_inside.wait();
  auto second = std::async(std::launch::async, [] { return install_or_update_game("second"); });
  // Whoever gets the lock next must find the flag already clear.
  auto watcher = std::async(std::launch::async, [] {
    std::lock_guard guard(INSTALL_LOCK);
    return INSTALLING.load();
  });
  release_first.count_down();

  auto first_result = first.get();
  auto second_result = second.get();
  EXPECT_FALSE(watcher.get());
  ASSERT_TRUE(first_result);
  ASSERT_FALSE(second_result);
  EXPECT_EQ(second_result.error(), "second failed");
  std::vector<std::string> calls = recorder.taken();
  ASSERT_EQ(calls.size(), 6u);
  EXPECT_EQ(calls[0], "runtime 0");
  EXPECT_EQ(calls[2], "client first");
  EXPECT_EQ(calls[3], "runtime 1");
  EXPECT_EQ(calls[5], "client second");
  EXPECT_FALSE(INSTALLING.load());
}

TEST_F(Install, TakesTheInstallFolderOnceForTheWholeRun) {
  Recorder recorder;
  fs::path first = test::sandbox_root() / "first";
  fs::path later = test::sandbox_root() / "later";
  folders::set_install_path(first);
  InstallSteps steps = recording_steps(recorder);
  steps.runtime = [&](std::stop_token) -> Result<fs::path> {
    folders::set_install_path(later);  // the player picks another folder meanwhile
    return fs::path("/java");
  };
  set_install_steps_for_test(steps);
  auto result = install_or_update_game("play.orlune.net");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->install_dir, first);
  EXPECT_EQ(recorder.taken(), (std::vector<std::string>{"platform " + first.string() + " /java",
                                                        "client " + first.string() + " play.orlune.net"}));
  EXPECT_EQ(folders::game_dir(), later);
  folders::set_install_path(std::nullopt);
}

TEST_F(Install, CurrentInstallStillFetchesTheManifest) {
  test::ReadyInstall install(host_);
  auto result = install_or_update_game("play.orlune.net");
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->java, install.java().program());
  EXPECT_EQ(result->loader_id, test::ReadyInstall::LOADER_ID);
  EXPECT_EQ(result->install_dir, install.install_dir());
  EXPECT_EQ(host_.request_count("/launcher/client-current.json"), 1u);

  // With the maker's host down the complete game still fails with the client step's text.
  host_.route("GET", "/launcher/client-current.json", test::FakeResponse::text("down", 503));
  auto failed = install_or_update_game("play.orlune.net");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "최신 게임 파일 정보를 확인하지 못했습니다: HTTP 503");
  EXPECT_FALSE(INSTALLING.load());
}

}  // namespace
}  // namespace orlune::game
