/*
 * Tests the game output and exit monitors. LineSplitter and read_pipe_lines turn raw byte chunks
 * from the game's pipes into lines, has_game_start_marker picks out the lines that show the game
 * is up, and game_exit_text describes how the game ended. The Monitors fixture runs
 * pump_game_stdout, pump_game_stderr and wait_game_exit against a real child process started from
 * a fake Java program. It checks the launcher log lines tagged [GAME] and the events the monitors
 * emit, including that GAME_RUNNING is cleared before the idle event.
 */
#include "game/monitors.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <thread>

#include "common/stop_wait.hpp"
#include "events/log.hpp"
#include "game_fixture.hpp"
#include "support/fake_java.hpp"
#include "support/guards.hpp"
#include "support/platform_facts.hpp"

namespace orlune::game {
namespace {

namespace fs = std::filesystem;
using events::GameWindow;
using events::Progress;
using events::ProgressPhase;
using events::ProgressState;

// One table row: the chunks are fed to the splitter in order as separate reads, and lines holds
// every line it should hand back, including the one flushed by finish.
struct SplitCase {
  std::vector<std::string> chunks;
  std::vector<std::string> lines;
};

class Lines : public ::testing::TestWithParam<SplitCase> {};

TEST_P(Lines, SplitAtLineFeedsWithOneCarriageReturnDropped) {
  LineSplitter splitter;
  std::vector<std::string> lines;
  auto collect = [&](std::string_view line) { lines.emplace_back(line); };
  // Each chunk is a separate feed, so a "\r" that ends one chunk must still pair with the "\n"
  // that starts the next; finish then flushes a last line that had no line feed.
  for (const auto& chunk : GetParam().chunks) splitter.feed(chunk, collect);
  splitter.finish(collect);
  EXPECT_EQ(lines, GetParam().lines);
}

// Only the carriage return right before a line feed is dropped, so "a\r\r\n" keeps one. A lone
// "\r" mid-line stays, and empty input gives no lines at all, not one empty line.
INSTANTIATE_TEST_SUITE_P(
    Table, Lines,
    ::testing::Values(SplitCase{{"one\r\ntwo\n"}, {"one", "two"}},
                      SplitCase{{"one\nlast"}, {"one", "last"}},              // last line without line feed
                      SplitCase{{"one\r", "\ntw", "o\r\n"}, {"one", "two"}},  // split across reads
                      SplitCase{{"a\r\r\n"}, {"a\r"}},                        // only one is dropped
                      SplitCase{{"\n\r\n"}, {"", ""}},                        // empty lines count
                      SplitCase{{"mid\rdle\n"}, {"mid\rdle"}}, SplitCase{{""}, {}}));

// A started fake game whose standard output and error are `out` and `err`.
struct FakeGame {
  // Throws when the process cannot start, so a broken fake Java fails the test instead of leaving
  // child empty.
  FakeGame(std::string out, std::string err, int code = 0, int signal = 0)
      : java(test::sandbox_root() / "jdk", script(std::move(out), std::move(err), code, signal)) {
    auto started = os::start_process({java.program(), {}, {}});
    if (!started) throw std::runtime_error(started.error());
    child.emplace(std::move(*started));
  }
  static test::FakeJavaScript script(std::string out, std::string err, int code, int signal) {
    test::FakeJavaScript s;
    s.out = std::move(out);
    s.err = std::move(err);
    s.exit_code = code;
    s.exit_signal = signal;
    return s;
  }
  test::FakeJava java;
  std::optional<os::ChildProcess> child;
};

TEST(PipeLines, LineThatIsNotUtf8IsKeptWithReplacementsAndReadingGoesOn) {
  // The second line holds two invalid bytes. Each becomes its own three-byte replacement sequence
  // in the expected text, and the lines after it are still read.
  FakeGame game("first\r\nbad \xff\xfe byte\r\nafter\nlast without end", "");
  auto pipe = game.child->take_stdout();
  std::vector<std::string> lines;
  read_pipe_lines(*pipe, [&](const std::string& line) { lines.push_back(line); });
  EXPECT_EQ(lines, (std::vector<std::string>{"first", "bad \xEF\xBF\xBD\xEF\xBF\xBD byte", "after",
                                             "last without end"}));
  // The pipe was read to its end, so the fake game has finished writing and wait only collects its
  // exit.
  EXPECT_TRUE(game.child->wait(nullptr, nullptr));
}

TEST(StartMarkers, AreFoundInTheLowerCasedLine) {
  // Matching ignores case, so "OpenAL" and "LWJGL" both hit. The full-width line passes only
  // because it also contains a plain lowercase "lwjgl".
  for (std::string_view line : {"[Render thread/INFO]: Setting user: Steve", "LWJGL Version: 3.3.3",
                                "[Sound Library Loader/INFO]: OpenAL initialized", "Backend library: LWJGL",
                                "ＬＷＪＧＬ is not lwjgl but this lwjgl is"}) {
    EXPECT_TRUE(has_game_start_marker(line)) << line;
  }
  // Spaced spellings, doubled spaces and the empty line contain no marker.
  for (std::string_view line : {"Loading mods", "lw jgl", "open al", "", "setting  user"}) {
    EXPECT_FALSE(has_game_start_marker(line)) << line;
  }
}

TEST(ExitText, NamesTheCodeAsASigned32BitNumber) {
  EXPECT_EQ(game_exit_text(os::ExitStatus{0, 0}), "게임 종료");
  EXPECT_EQ(game_exit_text(os::ExitStatus{1, 0}), "게임이 종료되었습니다 (1)");
  // 0xC0000005 read as a signed 32-bit int is 3221225477 - 4294967296 = -1073741819, which is the
  // number the text shows.
  EXPECT_EQ(game_exit_text(os::ExitStatus{static_cast<int>(0xC0000005u), 0}),
            "게임이 종료되었습니다 (-1073741819)");
  // A nonzero signal gives "unknown" even though the code field holds 137, and a failed wait gives
  // the same text.
  EXPECT_EQ(game_exit_text(os::ExitStatus{128 + 9, 9}), "게임이 종료되었습니다 (unknown)");
  EXPECT_EQ(game_exit_text(fail("wait failed")), "게임이 종료되었습니다 (unknown)");
}

class Monitors : public GameTest {
 protected:
  // The next event, waiting at most a minute.
  std::optional<events::AppEvent> next_event() {
    // give_up is stopped only if sleep_or_stop reports that the whole minute passed. Otherwise the
    // jthread is stopped and joined when this function returns.
    std::stop_source give_up;
    std::jthread timer([&](std::stop_token done) {
      if (common::sleep_or_stop(std::chrono::minutes(1), done)) give_up.request_stop();
    });
    return receiver_->receive(give_up.get_token());
  }
  // Keeps, from each log line containing "] [GAME] ", the text after it. For example, a line
  // ending "] [GAME] Loading" yields "Loading", and a last line without "\n" is still taken.
  static std::vector<std::string> game_log_lines() {
    std::vector<std::string> lines;
    std::string log = events::read_launcher_log_tail_blocking();
    std::size_t start = 0;
    while (start < log.size()) {
      std::size_t end = log.find('\n', start);
      if (end == std::string::npos) end = log.size();
      std::string line = log.substr(start, end - start);
      constexpr std::string_view level = "] [GAME] ";
      if (auto at = line.find(level); at != std::string::npos)
        lines.push_back(line.substr(at + level.size()));
      start = end + 1;
    }
    return lines;
  }
};

TEST_F(Monitors, StdoutLinesGoToTheLogAndMarkersEmitOneEventPerLine) {
  FakeGame game("Loading\r\n[Render thread] LWJGL and OPENAL ready\nplain \xff\nSetting user: Ann", "");
  // The second line names two markers but gives only one event, and "Setting user" gives the
  // second. The other lines give none, so two identical Running events are expected.
  pump_game_stdout(std::move(*game.child->take_stdout()));
  EXPECT_EQ(game_log_lines(), (std::vector<std::string>{"Loading", "[Render thread] LWJGL and OPENAL ready",
                                                        "plain \xEF\xBF\xBD", "Setting user: Ann"}));
  Progress running{"게임 실행 중", ProgressPhase::Game, ProgressState::Running, 100};
  EXPECT_EQ(drain_events(), (std::vector<events::AppEvent>{running, running}));
  EXPECT_TRUE(game.child->wait(nullptr, nullptr));
}

TEST_F(Monitors, StderrLinesAreLoggedWithTheirPrefixOnly) {
  FakeGame game("", "warning: LWJGL late\r\nsecond");
  // "LWJGL" on stderr is only logged with the "[stderr] " prefix; stderr lines emit no marker
  // events.
  pump_game_stderr(std::move(*game.child->take_stderr()));
  EXPECT_EQ(game_log_lines(), (std::vector<std::string>{"[stderr] warning: LWJGL late", "[stderr] second"}));
  EXPECT_TRUE(drain_events().empty());
  EXPECT_TRUE(game.child->wait(nullptr, nullptr));
}

TEST_F(Monitors, ExitClearsTheFlagBeforeTheIdleEventThenShowsTheLauncher) {
  struct Case {
    int code;
    int signal;
    std::string text;
  };
  // A game that crashes: on POSIX it ends by a signal, on Windows with an NTSTATUS code.
  const Case crashed = test::POSIX_SIGNALS
                           ? Case{0, 9, "게임이 종료되었습니다 (unknown)"}
                           : Case{static_cast<int>(0xC0000005u), 0, "게임이 종료되었습니다 (-1073741819)"};
  for (const Case& c : {Case{0, 0, "게임 종료"}, Case{1, 0, "게임이 종료되었습니다 (1)"}, crashed}) {
    SCOPED_TRACE(c.text);
    FakeGame game("", "", c.code, c.signal);
    // Set by hand so the test can observe wait_game_exit clearing it.
    GAME_RUNNING.store(true);
    auto monitor = std::async(std::launch::async, [&] { wait_game_exit(std::move(*game.child)); });
    auto first = next_event();
    // Read right after the first event arrives. False here means the flag was cleared before the
    // idle event went out, not afterwards.
    bool running_at_idle = GAME_RUNNING.load();
    monitor.get();
    ASSERT_TRUE(first);
    EXPECT_FALSE(running_at_idle);
    EXPECT_EQ(*first, events::AppEvent(Progress{c.text, ProgressPhase::Game, ProgressState::Idle, 0}));
    // After the idle event, the only event left is the one that shows the launcher again.
    EXPECT_EQ(drain_events(), std::vector<events::AppEvent>{GameWindow{true}});
  }
}

}  // namespace
}  // namespace orlune::game
