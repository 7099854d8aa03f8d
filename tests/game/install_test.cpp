/*
 * Tests the install run and the check that refuses an install folder whose game files would pass
 * the Windows path limits. The install tests swap in step lambdas through
 * set_install_steps_for_test, call install_or_update_game, and check three things: the order and
 * arguments of the calls, the fields of the result, and that INSTALLING is clear and INSTALL_LOCK
 * free afterwards, whether a step succeeds, fails or throws. The LongInstallPath tests use
 * folder_of to build absolute folders of an exact character count. They pass them to
 * long_install_path_refusal under each PathLimits setting, including with files named by version
 * data inside the folder. The last two tests run installs against the fake server.
 */
#include "game/install.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/config.hpp"
#include "folders/folders.hpp"
#include "game_fixture.hpp"
#include "os/os.hpp"
#include "support/digests.hpp"
#include "support/fake_java.hpp"
#include "support/guards.hpp"
#include "support/latch.hpp"
#include "support/platform_hosts.hpp"
#include "support/ready_install.hpp"
#include "support/succeeded.hpp"
#include "test_paths.hpp"

namespace orlune::game {
namespace {

namespace fs = std::filesystem;

// Steps that record what they were given, in call order.
struct Recorder {
  // The lock is needed because runs on different threads record into one Recorder, as in the
  // concurrent-run test; taken returns a copy, so the caller reads it without holding the lock.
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

// Each step records one line, prefixed by `run`, that holds the folder, java path or address it
// was handed, so a test can check what flowed between steps. The steps return fixed values: the
// runtime returns "/jdk/bin/java", which the platform step should then receive. The recorder is
// captured by reference and must outlive every run that uses these steps.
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

// The folder set before the run must reach both the platform and client steps and come back as
// install_dir, and the runtime's java path must be handed on to the platform step.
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
  // Clears the chosen folder so later tests fall back to the default one.
  folders::set_install_path(std::nullopt);
}

TEST_F(Install, FirstFailureEndsTheRunWithItsTextAndLeavesTheFlagClear) {
  const std::string text = "서버에 연결하지 못했습니다. 네트워크 상태를 확인해 주세요.";
  // Each pass makes a different step fail. The replacement step records nothing, so the count
  // equals the number of steps before it: with failing == 1, only "runtime" is recorded.
  for (int failing = 0; failing < 3; ++failing) {
    SCOPED_TRACE(failing);
    Recorder recorder;
    InstallSteps steps = recording_steps(recorder);
    bool flag_during_step = false;
    if (failing == 0)
      steps.runtime = [&](std::stop_token) -> Result<fs::path> {
        // Reading the flag inside the step shows that INSTALLING stays set while the steps run,
        // not just before them.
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
    // A successful try_lock shows the failed run released INSTALL_LOCK; it is unlocked at once so
    // the next pass can take it.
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
  // The exception is expected to come out of install_or_update_game unchanged rather than be
  // turned into an error text.
  EXPECT_THROW((void)install_or_update_game("play.orlune.net"), std::runtime_error);
  EXPECT_EQ(recorder.taken(), std::vector<std::string>{"runtime"});
  EXPECT_FALSE(INSTALLING.load());
  ASSERT_TRUE(INSTALL_LOCK.try_lock());
  INSTALL_LOCK.unlock();
  // A new run can start at once.
  set_install_steps_for_test(recording_steps(recorder));
  // Only success is checked here; the recorder already holds the earlier "runtime" line.
  EXPECT_TRUE(test::succeeded(install_or_update_game("play.orlune.net")));
}

// The first run blocks inside its runtime step, holding the lock. Then the second run and a
// watcher queue for the lock before the first is released. The call order then shows that the
// second run's steps all came after the first run's.
TEST_F(Install, SecondRunStartsOnlyAfterTheFirstClearedTheFlagAndLetGo) {
  Recorder recorder;
  test::Latch first_inside(1);
  test::Latch release_first(1);
  std::atomic<int> runs{0};
  InstallSteps steps = recording_steps(recorder);
  steps.runtime = [&](std::stop_token) -> Result<fs::path> {
    // fetch_add hands 0 only to the first call, so only the first run blocks.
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
  // Waiting here makes sure the first run holds the lock before the second is started.
  first_inside.wait();
  auto second = std::async(std::launch::async, [] { return install_or_update_game("second"); });
  // Whoever gets the lock next must find the flag already clear.
  auto watcher = std::async(std::launch::async, [] {
    // Whether the watcher gets the lock before or after the second run, it must never see
    // INSTALLING set.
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
  // Three calls per run: indices 0 to 2 belong to the first run and 3 to 5 to the second. Index 3
  // following the first run's client line shows the runs never interleaved. The platform lines at
  // 1 and 4 are left unchecked.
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
  // This replacement records nothing, so only the platform and client lines are expected below.
  steps.runtime = [&](std::stop_token) -> Result<fs::path> {
    folders::set_install_path(later);  // the player picks another folder meanwhile
    return fs::path("/java");
  };
  set_install_steps_for_test(steps);
  auto result = install_or_update_game("play.orlune.net");
  ASSERT_TRUE(result);
  // The folder is read once when the run starts, so the change made during the runtime step does
  // not move this run.
  EXPECT_EQ(result->install_dir, first);
  EXPECT_EQ(recorder.taken(), (std::vector<std::string>{"platform " + first.string() + " /java",
                                                        "client " + first.string() + " play.orlune.net"}));
  // The change itself still takes effect for whatever reads the folder next.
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
  // The game is already complete, yet the manifest is still requested once.
  EXPECT_EQ(host_.request_count("/launcher/client-current.json"), 1u);

  // With the maker's host down the complete game still fails with the client step's text.
  host_.route("GET", "/launcher/client-current.json", test::FakeResponse::text("down", 503));
  auto failed = install_or_update_game("play.orlune.net");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "최신 게임 파일 정보를 확인하지 못했습니다: HTTP 503");
  EXPECT_FALSE(INSTALLING.load());
}

// An absolute folder of exactly `units` characters (Windows' count) below the sandbox, its names
// made of `pad` and at most 100 characters long (so it could be made); nullopt when the sandbox
// itself is too deep for it.
std::optional<fs::path> folder_of(std::size_t units, std::string_view pad = "a") {
  fs::path folder = os::full_path(test::sandbox_root() / "l").value();  // no separator at its end
  std::size_t root_units = os::path_units(folder);
  // The folder needs at least a separator and one more character beyond the root.
  if (root_units + 2 > units) return std::nullopt;
  // Each name costs its characters and one separator; none may be left with nothing but that.
  for (std::size_t left = units - root_units; left > 0;) {
    // Worked example: with a root of 30 units and units == 135, left is 105. The first name takes
    // 100 characters and leaves 4; the next takes 3 and leaves 0, giving 30 + 101 + 4 = 135. If a
    // name would leave exactly 1, the next name would be empty, so this name is shortened by one
    // to leave room for a separator and one character.
    std::size_t name = std::min<std::size_t>(left - 1, 100);
    if (left - 1 - name == 1) --name;
    std::string text;
    for (std::size_t i = 0; i < name; ++i) text += pad;
    folder /= os::path_from_utf8(text);
    left -= name + 1;
  }
  // Guards against a pad whose characters do not each count as one unit; in that case no folder of
  // the requested count is returned.
  if (os::path_units(folder) != units) return std::nullopt;
  return folder;
}

std::string too_long_text(const fs::path& folder) {
  // The refusal is the fixed text, a newline, then the folder in UTF-8; the tests compare the
  // whole string.
  return std::string(INSTALL_PATH_TOO_LONG_TEXT) + "\n" + os::path_to_utf8(folder);
}

// POLICY_OFF applies both the general path limit and Java's. POLICY_ON keeps only Java's, and
// NO_LIMITS applies neither.
constexpr os::PathLimits POLICY_OFF{.long_paths_enabled = false, .java_held_to_max_path = true};
constexpr os::PathLimits POLICY_ON{.long_paths_enabled = true, .java_held_to_max_path = true};
constexpr os::PathLimits NO_LIMITS{.long_paths_enabled = true, .java_held_to_max_path = false};

TEST(LongInstallPath, TheFolderIsRefusedWhereAGameFileWouldPassMaxPath) {
  // 260 with the NUL: the deepest file's staging name (118 + 5) allows 135 characters without the
  // policy; Java's natives folder (52) with a library name (32) allows 173 whatever the policy.
  struct Case {
    std::size_t units;
    os::PathLimits limits;
    bool refused;
  } cases[] = {
      {135, POLICY_OFF, false}, {136, POLICY_OFF, true},
      {136, POLICY_ON, false},  {173, POLICY_ON, false},
      {174, POLICY_ON, true},   {174, NO_LIMITS, false},
      {400, NO_LIMITS, false},  {136, {.long_paths_enabled = false, .java_held_to_max_path = false}, true},
  };
  // The cases come in pairs that sit on either side of each limit. The last case, with neither
  // flag set, is still refused at 136, because without the long-path policy the general limit
  // applies even when Java is not held to it.
  for (const Case& c : cases) {
    auto folder = folder_of(c.units);
    // A sandbox too deep for a case stops the test rather than testing a shorter folder.
    ASSERT_TRUE(folder) << "the sandbox is too deep for " << c.units;
    SCOPED_TRACE(testing::Message() << c.units << " policy " << c.limits.long_paths_enabled << " java held "
                                    << c.limits.java_held_to_max_path);
    auto refused = long_install_path_refusal(*folder, DEEPEST_GAME_FILE, c.limits);
    if (c.refused) {
      EXPECT_EQ(refused, too_long_text(*folder));
    } else {
      EXPECT_EQ(refused, std::nullopt);
    }
  }
  // Characters are counted, not bytes: 135 Hangul characters fit.
  auto hangul = folder_of(135, "가");
  ASSERT_TRUE(hangul);
  EXPECT_EQ(long_install_path_refusal(*hangul, DEEPEST_GAME_FILE, POLICY_OFF), std::nullopt);
  // A relative folder counts as the absolute one it names.
  fs::path current = folder_of(100).value();
  fs::create_directories(current);
  test::CwdGuard cwd(current);
  // A 40-character relative name under the 100-character working folder comes to about 141
  // characters, past the 135 allowed. The name on its own would pass.
  EXPECT_TRUE(long_install_path_refusal(std::string(40, 'r'), DEEPEST_GAME_FILE, POLICY_OFF));
}

// Without the policy CreateDirectoryW makes no folder past 247 characters (248 with the NUL, room for
// an 8.3 name), however short the names of the files in it.
TEST(LongInstallPath, AGameFilesFolderPastTheFolderLimitIsRefused) {
  auto folder = folder_of(130);
  ASSERT_TRUE(folder);
  // A file "a.jar" in a folder of `units` characters: the install folder, "libraries/" and one name.
  auto file_in_folder_of = [&](std::size_t units) {
    // The file's folder is the install folder, a separator, "libraries/" (10 units) and one
    // padding name sized so that this folder has exactly `units` characters.
    return "libraries/" + std::string(units - os::path_units(*folder) - 1 - 10, 'd') + "/a.jar";
  };
  // With "/a.jar" added, the file comes to 253 characters, within the file limit, so only the
  // folder limit can refuse it.
  ASSERT_EQ(os::path_units(*folder / file_in_folder_of(247)), 247u + 6);
  struct Case {
    std::size_t folder_units;
    os::PathLimits limits;
    bool refused;
  } cases[] = {
      {247, POLICY_OFF, false},
      {248, POLICY_OFF, true},
      {248, POLICY_ON, false},
      {248, NO_LIMITS, false},
  };
  // 247 passes and 248 is refused without the policy; with the policy, or with no limits, 248
  // passes.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.folder_units << " policy " << c.limits.long_paths_enabled);
    auto refused = long_install_path_refusal(*folder, file_in_folder_of(c.folder_units), c.limits);
    if (c.refused) {
      EXPECT_EQ(refused, too_long_text(*folder));
    } else {
      EXPECT_EQ(refused, std::nullopt);
    }
  }
}

TEST(LongInstallPath, VersionFilesInTheFolderMayNameADeeperFile) {
  auto folder = folder_of(130);
  ASSERT_TRUE(folder);
  fs::create_directories(*folder);
  // Copies the test version data into the folder, so the check reads real version files from it.
  fs::copy(fs::path(ORLUNE_TEST_DATA_DIR) / "version", *folder, fs::copy_options::recursive);
  fs::path loader_file = *folder / "versions" / "neoforge-21.1.249" / "neoforge-21.1.249.json";
  nlohmann::json loader = nlohmann::json::parse(test::read_file(loader_file));
  // With a 130-character folder, "libraries/", "org/example/" and a 100-character name, this
  // library's folder and file both pass the limits that apply without the policy.
  std::string deep = "org/example/" + std::string(100, 'd') + "/1.0/deep-1.0.jar";
  loader["libraries"].push_back(
      {{"name", "org.example:deep:1.0"},
       {"downloads", {{"artifact", {{"path", deep}, {"url", "https://h/deep.jar"}}}}}});
  os::set_path_limits_for_test(POLICY_OFF);
  // This overload reads the version files in the folder and uses the limits set by
  // os::set_path_limits_for_test.
  EXPECT_EQ(long_install_path_refusal(*folder), std::nullopt);  // the data's own libraries fit
  test::write_file(loader_file, loader.dump());
  EXPECT_EQ(long_install_path_refusal(*folder), too_long_text(*folder));
  os::set_path_limits_for_test(POLICY_ON);
  // With the policy on, the same deep library is allowed.
  EXPECT_EQ(long_install_path_refusal(*folder), std::nullopt);
}

// Each library is measured: the one with the longest path need not have the longest folder.
TEST(LongInstallPath, VersionFilesInTheFolderMayNameADeeperFolder) {
  auto folder = folder_of(130);
  ASSERT_TRUE(folder);
  fs::create_directories(*folder);
  fs::copy(fs::path(ORLUNE_TEST_DATA_DIR) / "version", *folder, fs::copy_options::recursive);
  fs::path loader_file = *folder / "versions" / "neoforge-21.1.249" / "neoforge-21.1.249.json";
  const nlohmann::json original = nlohmann::json::parse(test::read_file(loader_file));
  auto with_libraries = [&](const std::vector<std::string>& paths) {
    nlohmann::json loader = original;
    for (const std::string& path : paths) {
      loader["libraries"].push_back(
          {{"name", "org.example:deep-" + std::to_string(loader["libraries"].size()) + ":1.0"},
           {"downloads", {{"artifact", {{"path", "org/example/" + path}, {"url", "https://h/deep.jar"}}}}}});
    }
    test::write_file(loader_file, loader.dump());
  };
  // Characters after the library folder's "org/example/".
  const std::size_t base = os::path_units(*folder / "libraries" / "org" / "example") + 1;
  // The longest path of all, a long name in a short folder, at the file limit (".part" appended).
  const std::string longest(os::MAX_PATH_UNITS - 1 - 5 - base, 'n');
  // Folders at the folder limit (248 with the NUL) and one past it, each holding a file "a".
  const std::string at_limit = std::string(os::MAX_FOLDER_UNITS - 1 - base, 'd') + "/a";
  const std::string one_past = std::string(os::MAX_FOLDER_UNITS - base, 'd') + "/a";
  // The longest path must not also have the deepest folder; otherwise a check that measured only
  // the longest path would still pass this test.
  ASSERT_GT(longest.size(), one_past.size());
  os::set_path_limits_for_test(POLICY_OFF);
  with_libraries({longest, at_limit});
  EXPECT_EQ(long_install_path_refusal(*folder), std::nullopt);
  with_libraries({longest, one_past});
  EXPECT_EQ(long_install_path_refusal(*folder), too_long_text(*folder));
  os::set_path_limits_for_test(POLICY_ON);
  EXPECT_EQ(long_install_path_refusal(*folder), std::nullopt);
}

// A folder one character past the limit without the policy must be refused before any step runs.
TEST_F(Install, AFolderTooLongIsRefusedBeforeAnyStepOrWrite) {
  os::set_path_limits_for_test(POLICY_OFF);
  auto folder = folder_of(136);
  ASSERT_TRUE(folder);
  folders::set_install_path(*folder);
  Recorder recorder;
  set_install_steps_for_test(recording_steps(recorder));
  auto result = install_or_update_game("play.orlune.net");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), too_long_text(*folder));
  EXPECT_TRUE(recorder.taken().empty());
  // The folder does not exist afterwards, which shows the check ran before anything was created on
  // disk.
  EXPECT_FALSE(fs::exists(*folder));
  EXPECT_FALSE(INSTALLING.load());
  folders::set_install_path(std::nullopt);
}

// The longest folder that the check lets through takes the real install of the game's deepest file.
TEST_F(Install, TheLongestFolderAllowedInstallsTheDeepestFile) {
  os::set_path_limits_for_test(POLICY_OFF);
  auto folder = folder_of(135);
  ASSERT_TRUE(folder);
  folders::set_install_path(*folder);
  config::Endpoints endpoints = config::endpoints();
  // Points the launcher's base URL at the fake host so every download of this install is served
  // locally.
  endpoints.launcher_base_url = host_.url("/launcher/");
  config::set_endpoints_for_test(endpoints);
  test::ServedPlatform served = test::serve_platform(host_, host_, test::sandbox_root() / "fixtures");
  // The loader's installer writes a version that names the deepest library.
  const std::string netty = "netty jar";
  host_.route("GET", "/netty.jar", test::FakeResponse::text(netty));
  nlohmann::json loader = nlohmann::json::parse(served.loader_json);
  std::string deepest(DEEPEST_GAME_FILE);
  // Adds the deepest game file as a library with a matching sha1 and size, so the install
  // downloads and verifies it into the deepest path.
  loader["libraries"].push_back({{"name", "io.netty:netty-transport-native-unix-common:4.1.97.Final"},
                                 {"downloads",
                                  {{"artifact",
                                    {{"path", deepest.substr(std::string("libraries/").size())},
                                     {"url", host_.url("/netty.jar")},
                                     {"sha1", test::sha1_of(netty)},
                                     {"size", netty.size()}}}}}});
  test::FakeJavaScript installer = served.installer_script();
  // The fake installer writes this modified version data, so the install fetches the added
  // library.
  installer.write_content = loader.dump();
  test::FakeJava java(test::sandbox_root() / "jdk", installer);
  InstallSteps steps;
  steps.runtime = [&](std::stop_token) -> Result<fs::path> { return java.program(); };
  steps.client = [](const fs::path&, std::string_view, std::stop_token) -> Result<void> { return {}; };
  set_install_steps_for_test(steps);

  auto result = install_or_update_game("play.orlune.net");
  ASSERT_TRUE(result) << result.error();
  fs::path file = *folder / os::path_from_utf8(deepest);
  // The file plus its ".part" suffix uses every unit but the NUL, so 135 is the longest folder
  // that still installs.
  EXPECT_EQ(os::path_units(file) + 5, os::MAX_PATH_UNITS - 1);  // its ".part" had the last character
  EXPECT_EQ(test::read_file(file), netty);
  // One request shows the file was downloaded exactly once.
  EXPECT_EQ(host_.request_count("/netty.jar"), 1u);
  folders::set_install_path(std::nullopt);
}

}  // namespace
}  // namespace orlune::game
