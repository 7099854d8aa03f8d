/*
 * Tests start_game end to end against a ready install and a fake Java program, plus the
 * command-line helpers it builds on. start_and_wait starts the game and then waits for the
 * detached monitor tasks, so the fake game has exited and every event has been sent before any
 * assertion runs. The tests check the exact argument list and working directory, and the order of
 * Game-phase progress and window events. They also check that GAME_RUNNING blocks a second start
 * and is cleared on exit or on a failed start, and the error text for each failure. The free tests
 * cover token masking, memory arithmetic, heap sizes, the class path separator and the
 * command-line size limit.
 */
#include "game/start.hpp"

#include <gtest/gtest.h>

#include "events/log.hpp"
#include "game/command_line.hpp"
#include "game/detached.hpp"
#include "game_fixture.hpp"
#include "os/os.hpp"
#include "support/guards.hpp"
#include "support/platform_facts.hpp"
#include "support/ready_install.hpp"
#include "support/succeeded.hpp"

namespace orlune::game {
namespace {

namespace fs = std::filesystem;
using events::GameWindow;
using events::Progress;
using events::ProgressPhase;
using events::ProgressState;
using test::ReadyInstall;

// The access token is a distinctive string, so tests can search the log and the argument list for
// it.
const LaunchCredentials CREDENTIALS{"eyJ-access-token-value", "0123456789abcdef0123456789abcdef", "Steve"};

class Start : public GameTest {
 protected:
  // memory_gb sets the maximum heap in the expected arguments. close_launcher decides whether a
  // hide-window event follows the running event.
  settings::Settings settings_with(std::uint32_t memory_gb, bool close_launcher = true) {
    settings::Settings settings;
    settings.memory_gb = memory_gb;
    settings.close_launcher_on_game_start = close_launcher;
    return settings;
  }

  // Starts the game and waits until it and its monitors have ended.
  Result<void> start_and_wait(const settings::Settings& settings,
                              std::string_view address = "play.orlune.net") {
    auto started = start_game(CREDENTIALS, settings, address);
    // Also waits for the exit monitor, so on return GAME_RUNNING is already false for a game that
    // has ended.
    wait_detached_tasks_for_test();
    return started;
  }

  // Game events and window events, in order; the steps' own progress left out.
  std::vector<events::AppEvent> launch_events() {
    std::vector<events::AppEvent> kept;
    for (auto& event : drain_events()) {
      // Keeps window events and Game-phase progress; progress from any other phase is dropped.
      if (auto* progress = std::get_if<Progress>(&event); progress && progress->phase != ProgressPhase::Game)
        continue;
      kept.push_back(std::move(event));
    }
    return kept;
  }

  // The command line that the ready install gives, as the game double reads it back.
  std::vector<std::string> expected_arguments(const ReadyInstall& install, std::string xms, std::string xmx) {
    // Paths the launcher builds are in the platform's form; "/a.jar" below comes from the version file.
    auto native = [](const fs::path& path) { return test::native_path(path); };
    // Joins class path entries; it is ";" for Windows and ":" for Linux per the separator test
    // below.
    const std::string separator(version::CURRENT_PLATFORM.classpath_separator);
    // --gameDir gets the install directory through path_to_utf8, while the other launcher-built
    // paths go through native_path.
    std::string i = os::path_to_utf8(install.install_dir());
    std::string l = native(install.install_dir() / "libraries");
    std::vector<std::string> classpath_parts;
    for (const auto& file : install.library_files()) classpath_parts.push_back(native(file));
    // Library files come first and the client jar of version 1.21.1 comes last.
    classpath_parts.push_back(native(install.install_dir() / "versions" / "1.21.1" / "1.21.1.jar"));
    std::string classpath;
    for (const auto& part : classpath_parts) classpath += (classpath.empty() ? "" : separator) + part;
    // Xms and Xmx lead, and the rest mirrors the ready install's version files. "${clientid}" is
    // expected literally, so a placeholder with no value passes through unexpanded.
    // --quickPlayMultiplayer carries the address given to start_and_wait.
    std::vector<std::string> arguments = {
        "-Xms" + xms,
        "-Xmx" + xmx,
        "-Djava.library.path=" +
            native(install.install_dir() / "versions/neoforge-21.1.249/neoforge-21.1.249-natives"),
        "-Dminecraft.launcher.brand=ORLUNE Launcher",
        "-Dminecraft.launcher.version=ORLUNE",
        "-cp",
        classpath,
        "-Dfml.version=1.21.1",
        "-p",
        l + "/a.jar" + separator + l + "/b.jar",
        "-Dlog4j.configurationFile=" + native(install.install_dir() / "assets/log_configs/client-1.21.2.xml"),
        "-DlibraryDirectory=" + l,
        "-XX:+UnlockExperimentalVMOptions",
        "-XX:+UseG1GC",
        "-XX:G1NewSizePercent=20",
        "-XX:G1ReservePercent=20",
        "-XX:MaxGCPauseMillis=50",
        "-XX:G1HeapRegionSize=32M",
        "cpw.mods.bootstraplauncher.BootstrapLauncher",
        "--username",
        "Steve",
        "--version",
        "neoforge-21.1.249",
        "--gameDir",
        i,
        "--assetsDir",
        native(install.install_dir() / "assets"),
        "--assetIndex",
        "17",
        "--uuid",
        "0123456789abcdef0123456789abcdef",
        "--accessToken",
        "eyJ-access-token-value",
        "--clientId",
        "${clientid}",
        "--userType",
        "msa",
        "--versionType",
        "release",
        "--fml.neoForgeVersion",
        "21.1.249",
        "--launchTarget",
        "forgeclient",
        "--quickPlayMultiplayer",
        "play.orlune.net",
    };
    return arguments;
  }
};

TEST_F(Start, ReadyInstallStartsTheGameWithTheExactCommandLine) {
  struct Case {
    std::uint32_t memory_gb;
    std::string xms, xmx;
  };
  // Xmx is memory_gb times 1024 MiB, so 6 gives 6144M. Xms stays at 2048M whenever the maximum is
  // at least that.
  for (const Case& c : {Case{4, "2048M", "4096M"}, Case{6, "2048M", "6144M"}, Case{8, "2048M", "8192M"}}) {
    SCOPED_TRACE(c.memory_gb);
    ReadyInstall install(host_);
    ASSERT_TRUE(test::succeeded(start_and_wait(settings_with(c.memory_gb))));
    EXPECT_EQ(install.java().arguments(), expected_arguments(install, c.xms, c.xmx));
    // Both sides are made canonical so that different spellings of the same directory compare
    // equal.
    EXPECT_EQ(fs::canonical(install.java().working_dir()), fs::canonical(install.install_dir()));
    // The loader's natives directory must exist after a start.
    EXPECT_TRUE(fs::is_directory(natives_dir(install.install_dir(), ReadyInstall::LOADER_ID)));
    // start_and_wait has already waited for the exit monitor, so the flag is back to false.
    EXPECT_FALSE(GAME_RUNNING.load());
  }
}

TEST_F(Start, EventsRunFromPreparingToTheExitAndTheLauncherComesBack) {
  for (bool close_launcher : {true, false}) {
    SCOPED_TRACE(close_launcher);
    ReadyInstall install(host_);
    ASSERT_TRUE(test::succeeded(start_and_wait(settings_with(6, close_launcher))));
    std::vector<events::AppEvent> expected;
    auto progress = [&](const char* text, ProgressState state, std::uint8_t percent) {
      expected.emplace_back(std::in_place_type<Progress>, text, ProgressPhase::Game, state, percent);
    };
    auto window = [&](bool show) { expected.emplace_back(std::in_place_type<GameWindow>, show); };
    progress("게임 실행 준비 중", ProgressState::Working, 0);
    progress("게임 실행 중", ProgressState::Running, 100);
    // The hide event comes only when the setting closes the launcher on start. The show event
    // after the exit comes either way.
    if (close_launcher) window(false);
    progress("게임 종료", ProgressState::Idle, 0);
    window(true);
    EXPECT_EQ(launch_events(), expected);
  }
}

TEST_F(Start, GameStaysRunningUntilItEnds) {
  ReadyInstall install(host_);
  test::FakeJavaScript script;
  script.out = "[Render thread/INFO]: Setting user: Steve\n";
  // The fake game waits for this file, so it keeps running until the test writes it.
  script.release_file = test::sandbox_root() / "release";
  script.exit_code = 1;
  install.java().set_script(script);
  ASSERT_TRUE(test::succeeded(start_game(CREDENTIALS, settings_with(6), "play.orlune.net")));
  // start_game returns while the game still runs, with the flag set and read_game_status reporting
  // it.
  EXPECT_TRUE(GAME_RUNNING.load());
  EXPECT_TRUE(read_game_status().game_running);
  // A second start while it runs starts nothing and says nothing.
  drain_events();
  // A second start must not even fetch the manifest, so the request count is taken before the call
  // and compared after it.
  std::size_t manifest_reads = host_.request_count("/launcher/client-current.json");
  ASSERT_TRUE(test::succeeded(start_game(CREDENTIALS, settings_with(6), "play.orlune.net")));
  EXPECT_EQ(host_.request_count("/launcher/client-current.json"), manifest_reads);

  // Writing the release file lets the fake game end with code 1, after which the detached monitors
  // finish.
  test::write_file(script.release_file, "");
  wait_detached_tasks_for_test();
  EXPECT_FALSE(GAME_RUNNING.load());
  EXPECT_EQ(install.java().calls(), 1);
  // The output monitor runs on its own: its marker event may come before or after the exit.
  auto seen = launch_events();
  events::AppEvent exit_event =
      Progress{"게임이 종료되었습니다 (1)", ProgressPhase::Game, ProgressState::Idle, 0};
  // Only the relative order of the exit event and the show event that must follow it is checked.
  auto exit_at = std::find(seen.begin(), seen.end(), exit_event);
  ASSERT_NE(exit_at, seen.end());
  ASSERT_NE(exit_at + 1, seen.end());
  EXPECT_EQ(*(exit_at + 1), events::AppEvent(GameWindow{true}));
  std::string log = events::read_launcher_log_tail_blocking();
  // Game stdout lines reach the launcher log behind "[GAME] ".
  EXPECT_NE(log.find("[GAME] [Render thread/INFO]: Setting user: Steve"), std::string::npos) << log;
}

TEST_F(Start, ExitMonitorThatCannotStartFailsTheStartAndLeavesPlayFree) {
  // Only the exit monitor clears GAME_RUNNING: without it Play stayed blocked until a restart.
  ReadyInstall install(host_);
  // Makes detached task starts fail, so the exit monitor cannot start even though the process
  // does.
  fail_detached_starts_for_test(true);
  auto started = start_game(CREDENTIALS, settings_with(6), "play.orlune.net");
  fail_detached_starts_for_test(false);
  ASSERT_FALSE(started);
  // The reason after the fixed prefix is the system message for resource_unavailable_try_again.
  EXPECT_EQ(started.error(), "게임을 실행하지 못했습니다: " +
                                 std::make_error_code(std::errc::resource_unavailable_try_again).message());
  EXPECT_FALSE(GAME_RUNNING.load());
  EXPECT_FALSE(read_game_status().game_running);
  // Neither the running event nor the hide went out.
  EXPECT_EQ(launch_events(), (std::vector<events::AppEvent>{Progress{"게임 실행 준비 중", ProgressPhase::Game,
                                                                     ProgressState::Working, 0}}));
  // The fake Java ran once even though the start failed, and the test waits for that run before
  // starting again.
  ASSERT_TRUE(install.java().wait_for_runs(1));
  // With failures switched off, Play works again without a restart: the second start runs the
  // game, for two calls in total.
  ASSERT_TRUE(test::succeeded(start_and_wait(settings_with(6))));
  EXPECT_EQ(install.java().calls(), 2);
}

TEST_F(Start, AlreadyRunningDoesNothingAtAll) {
  ReadyInstall install(host_);
  // Set before the start, so start_game returns success without contacting the host, running Java
  // or sending any event.
  GAME_RUNNING.store(true);
  ASSERT_TRUE(test::succeeded(start_and_wait(settings_with(6))));
  EXPECT_EQ(install.java().calls(), 0);
  EXPECT_EQ(host_.request_count("/launcher/client-current.json"), 0u);
  EXPECT_TRUE(drain_events().empty());
}

TEST_F(Start, BlankAddressJoinsTheCommunityServer) {
  ReadyInstall install(host_);
  // The address holds only whitespace, including a full-width space, so it counts as blank and the
  // default server is placed last.
  ASSERT_TRUE(test::succeeded(start_and_wait(settings_with(6), " \t\u3000 ")));
  auto arguments = install.java().arguments();
  ASSERT_GE(arguments.size(), 2u);
  EXPECT_EQ(arguments[arguments.size() - 2], "--quickPlayMultiplayer");
  EXPECT_EQ(arguments.back(), "play.orlune.net");
}

TEST_F(Start, LibraryDirectoryFlagOfTheVersionIsNotRepeated) {
  // The second flag shows that any version argument starting with "-DlibraryDirectory" is dropped,
  // not only the placeholder form, which leaves the launcher's single one.
  for (std::string flag : {"-DlibraryDirectory=${library_directory}", "-DlibraryDirectoryFolder=x"}) {
    SCOPED_TRACE(flag);
    ReadyInstall install(host_);
    install.loader_version["arguments"]["jvm"].push_back(flag);
    install.write_versions();
    ASSERT_TRUE(test::succeeded(start_and_wait(settings_with(6))));
    auto arguments = install.java().arguments();
    auto count = std::count_if(arguments.begin(), arguments.end(),
                               [](const std::string& a) { return a.starts_with("-DlibraryDirectory"); });
    EXPECT_EQ(count, 1);
  }
}

TEST_F(Start, LoggingArgumentOnlyWithItsFile) {
  ReadyInstall install(host_);
  // With the logging config file gone, no -Dlog4j argument is passed.
  fs::remove(install.logging_config());
  ASSERT_TRUE(test::succeeded(start_and_wait(settings_with(6))));
  auto arguments = install.java().arguments();
  EXPECT_EQ(std::count_if(arguments.begin(), arguments.end(),
                          [](const std::string& a) { return a.starts_with("-Dlog4j"); }),
            0);
  // A file id that would leave log_configs is not followed.
  install.client_version["logging"]["client"]["file"]["id"] = "../../options.txt";
  install.write_versions();
  drain_events();
  ASSERT_TRUE(test::succeeded(start_and_wait(settings_with(6))));
  arguments = install.java().arguments();
  EXPECT_EQ(std::count_if(arguments.begin(), arguments.end(),
                          [](const std::string& a) { return a.starts_with("-Dlog4j"); }),
            0);
}

TEST_F(Start, EmptyLoggingArgumentIsNotPassed) {
  // Java would take an empty argument as the class to run.
  ReadyInstall install(host_);
  // The version file now asks for an empty logging argument.
  install.client_version["logging"]["client"]["argument"] = "";
  install.write_versions();
  ASSERT_TRUE(test::succeeded(start_and_wait(settings_with(6))));
  auto arguments = install.java().arguments();
  // No empty argument remains, and the main class still appears exactly once.
  EXPECT_EQ(std::count(arguments.begin(), arguments.end(), ""), 0);
  EXPECT_EQ(std::count(arguments.begin(), arguments.end(), "cpw.mods.bootstraplauncher.BootstrapLauncher"),
            1);
}

TEST_F(Start, VersionWhoseArgumentsExpandPastTheLimitStartsNothing) {
  ReadyInstall install(host_);
  // Each of the 5000 "${classpath}" arguments expands to the whole class path, far past
  // COMMAND_LINE_MAX_BYTES, so the version is refused as unreadable.
  for (int i = 0; i < 5000; ++i) install.loader_version["arguments"]["jvm"].push_back("${classpath}");
  install.write_versions();
  auto started = start_and_wait(settings_with(6));
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "게임 버전 정보를 읽지 못했습니다: neoforge-21.1.249");
  // Refused before any process runs and without setting GAME_RUNNING.
  EXPECT_EQ(install.java().calls(), 0);
  EXPECT_FALSE(GAME_RUNNING.load());
}

TEST_F(Start, MissingFilesEndTheStartBeforeAnyProcess) {
  {
    ReadyInstall install(host_);
    // A missing client jar fails the start with a reinstall message before Java runs.
    fs::remove(install.client_jar());
    auto started = start_and_wait(settings_with(6));
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), "게임 파일이 없습니다. 다시 설치해 주세요.");
    EXPECT_EQ(install.java().calls(), 0);
  }
  {
    ReadyInstall install(host_);
    for (const auto& file : install.library_files()) fs::remove(file);
    // The start's own check, behind a platform step that does not repair them.
    InstallSteps steps;
    // Returns the loader id as if the platform step had succeeded, so the libraries stay missing
    // and the start's own check must catch them.
    steps.platform = [](const fs::path&, const fs::path&, std::stop_token) -> Result<std::string> {
      return std::string(ReadyInstall::LOADER_ID);
    };
    set_install_steps_for_test(steps);
    auto started = start_and_wait(settings_with(6));
    ASSERT_FALSE(started);
    // The message lists every missing library by name, separated by ", ".
    EXPECT_EQ(started.error(),
              "게임 라이브러리가 없습니다: com.mojang:logging:1.2.7, org.lwjgl:lwjgl:3.3.3, "
              "net.neoforged.fancymodloader:loader:4.0.39");
    EXPECT_EQ(install.java().calls(), 0);
  }
  // Neither failed start leaves the flag set. Events from both blocks were not drained in between,
  // so one preparing event per start is expected below.
  EXPECT_FALSE(GAME_RUNNING.load());
  // Only the preparing event; nothing after it.
  EXPECT_EQ(launch_events(),
            (std::vector<events::AppEvent>{
                Progress{"게임 실행 준비 중", ProgressPhase::Game, ProgressState::Working, 0},
                Progress{"게임 실행 준비 중", ProgressPhase::Game, ProgressState::Working, 0}}));
}

TEST_F(Start, ProgramThatCannotStartGivesTheSystemText) {
  ReadyInstall install(host_);
  InstallSteps steps;
  // Points the runtime at a path with no Java program, so the process start fails and its system
  // error text follows the prefix.
  steps.runtime = [](std::stop_token) -> Result<fs::path> { return test::sandbox_root() / "no-java"; };
  set_install_steps_for_test(steps);
  auto started = start_and_wait(settings_with(6));
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "게임을 실행하지 못했습니다: " + os::error_text(test::ERRORS.missing));
  EXPECT_FALSE(GAME_RUNNING.load());
}

TEST_F(Start, InstallFailureIsReturnedUnchanged) {
  ReadyInstall install(host_);
  // The install step's error text, HTTP status included, comes back unchanged as start_game's
  // error.
  host_.route("GET", "/launcher/client-current.json", test::FakeResponse::text("down", 503));
  auto started = start_and_wait(settings_with(6));
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "최신 게임 파일 정보를 확인하지 못했습니다: HTTP 503");
  EXPECT_EQ(install.java().calls(), 0);
}

TEST_F(Start, TokenNeverReachesTheLog) {
  ReadyInstall install(host_);
  test::FakeJavaScript script;
  script.out = "Setting user: Steve\n";
  install.java().set_script(script);
  ASSERT_TRUE(test::succeeded(start_and_wait(settings_with(6))));
  std::string log = events::read_launcher_log_tail_blocking();
  // The token appears nowhere in the log, while the command line is logged with "***" in its
  // place.
  EXPECT_EQ(log.find(CREDENTIALS.access_token), std::string::npos);
  EXPECT_NE(log.find("실행 인자 · -Xms2048M -Xmx6144M "), std::string::npos) << log;
  EXPECT_NE(log.find("--accessToken *** "), std::string::npos) << log;
}

TEST(CommandLineMask, HidesEveryOccurrenceOfANonEmptyToken) {
  // Every occurrence is replaced, even one inside an argument, and arguments are joined by single
  // spaces.
  EXPECT_EQ(masked_command_line({"a", "tok", "x=tok;tok", "b"}, "tok"), "a *** x=***;*** b");
  // An empty token masks nothing, and the empty argument still gets its separator, which gives two
  // spaces.
  EXPECT_EQ(masked_command_line({"a", "", "b"}, ""), "a  b");
}

TEST(CommandLineMemory, SaturatesInsteadOfWrapping) {
  // Gigabytes times 1024 gives MiB.
  EXPECT_EQ(memory_mib(6), 6144u);
  EXPECT_EQ(memory_mib(4194304), 4294967295u);  // 4194304 * 1024 is 2^32
  // Results too large for 32 bits clamp to the largest 32-bit value.
  EXPECT_EQ(memory_mib(4294967295u), 4294967295u);
}

TEST(CommandLineHeap, InitialHeapIsAtMost2048AndNeverAboveTheMaximum) {
  version::VersionInfo version;
  version.id = "neoforge-21.1.249";
  version.client_version = "1.21.1";
  version.main_class = "Main";
  // Xms is the smaller of 2048 and the maximum: 1 gives 1024M for both, 0 gives 0M, and 2 gives
  // 2048M.
  for (auto [memory, xms, xmx] :
       {std::tuple{1u, "-Xms1024M", "-Xmx1024M"}, std::tuple{0u, "-Xms0M", "-Xmx0M"},
        std::tuple{2u, "-Xms2048M", "-Xmx2048M"}}) {
    auto built = game_arguments(version, {"/games/g", CREDENTIALS, memory, "play.orlune.net"});
    ASSERT_TRUE(built) << built.error();
    const auto& arguments = built->all;
    ASSERT_GE(arguments.size(), 2u);
    EXPECT_EQ(arguments[0], xms);
    EXPECT_EQ(arguments[1], xmx);
  }
}

TEST(CommandLineSeparator, FollowsThePlatform) {
  version::VersionInfo version;
  version.id = "v";
  version.client_version = "c";
  version.main_class = "Main";
  version::Library library;
  library.name = "a:b:1";
  library.path = "a/b/1/b-1.jar";
  version.libraries.push_back(library);
  version.jvm_arguments = {"-cp", "${classpath}", "-Dsep=${classpath_separator}"};
  auto windows =
      game_arguments(version, {"/g", CREDENTIALS, 6, "s"}, version::WINDOWS_X64_PROFILE).value().all;
  // The full paths in the platform's own form.
  const fs::path g = "/g";
  const std::string library_file =
      os::path_to_utf8(*os::full_path(g / "libraries" / "a" / "b" / "1" / "b-1.jar"));
  const std::string client = os::path_to_utf8(*os::full_path(g / "versions" / "c" / "c.jar"));
  // The library path is libraries/ plus library.path and the client jar is
  // versions/<client>/<client>.jar, both in full form.
  EXPECT_EQ(windows[3], library_file + ";" + client);
  EXPECT_EQ(windows[4], "-Dsep=;");
  auto linux = game_arguments(version, {"/g", CREDENTIALS, 6, "s"}, version::LINUX_X64_PROFILE).value().all;
  EXPECT_EQ(linux[3], library_file + ":" + client);
  EXPECT_EQ(linux[4], "-Dsep=:");
}

TEST(CommandLineLimit, VersionsWhoseArgumentsExpandPastTheLimitAreRefused) {
  // Each "${classpath}" is the whole class path: a version file of them once needed gigabytes.
  const std::string kib(1024, 'x');
  auto library = [](std::string path) {
    version::Library entry;
    entry.name = "a:b:1";
    entry.path = std::move(path);
    return entry;
  };
  struct Case {
    std::string name;
    std::vector<version::Library> libraries;
    std::vector<nlohmann::json> jvm;
    std::vector<nlohmann::json> game;
    bool fits;
  };
  // One thousand arguments of 1,024 bytes plus the fixed ones fit, but 1,100 do not, and 1,100
  // one-KiB library paths make a single class path past the limit.
  std::vector<Case> cases = {
      {"one class path",
       {library(kib + ".jar")},
       {"-cp", "${classpath}"},
       {"--accessToken", "${auth_access_token}"},
       true},
      {"the class path as 2,000 arguments",
       {library(kib + ".jar")},
       std::vector<nlohmann::json>(2000, "${classpath}"),
       {},
       false},
      {"the class path 2,000 times in one argument",
       {library(kib + ".jar")},
       {[&] {
         std::string text;
         for (int i = 0; i < 2000; ++i) text += "${classpath}";
         return text;
       }()},
       {},
       false},
      {"a class path longer than the limit",
       std::vector<version::Library>(1100, library(kib + ".jar")),
       {},
       {},
       false},
      {"the token 4,000 times", {}, {}, std::vector<nlohmann::json>(4000, "${auth_access_token}"), false},
      {"plain arguments past the limit", {}, std::vector<nlohmann::json>(1100, kib), {}, false},
      {"plain arguments just within", {}, std::vector<nlohmann::json>(1000, kib), {}, true},
  };
  // A 300-byte token, so its 4,000 copies come to about 1.2 MB.
  const LaunchCredentials credentials{std::string(300, 't'), "0123456789abcdef0123456789abcdef", "Steve"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    version::VersionInfo version;
    version.id = "neoforge-21.1.249";
    version.client_version = "1.21.1";
    version.main_class = "Main";
    version.libraries = c.libraries;
    version.jvm_arguments = c.jvm;
    version.game_arguments = c.game;
    auto arguments = game_arguments(version, {"/games/g", credentials, 6, "play.orlune.net"});
    if (c.fits) {
      ASSERT_TRUE(arguments) << arguments.error();
      std::size_t total = 0;
      // Each argument counts its bytes plus one for a separator, and the fitting cases must stay
      // within COMMAND_LINE_MAX_BYTES.
      for (const auto& argument : arguments->all) total += argument.size() + 1;
      EXPECT_LE(total, COMMAND_LINE_MAX_BYTES);
    } else {
      ASSERT_FALSE(arguments);
      // An expansion that is too long is reported with the same text as an unreadable version
      // file.
      EXPECT_EQ(arguments.error(), "게임 버전 정보를 읽지 못했습니다: neoforge-21.1.249");
    }
  }
}

}  // namespace
}  // namespace orlune::game
