/*
 * Tests process running on Windows by starting the child program in each of its modes: arguments
 * and working folder, exit codes, start failures, large output on both pipes, standard handles,
 * single waits, stop requests, concurrent runs and detached starts. run_process starts a child and
 * waits for it, gathering out, err and the exit status; start_process gives a handle whose wait
 * takes one callback per pipe and an optional stop token. Failures come back as text ending in
 * "(os error N)", which the tests match on.
 */
#include "os/process.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "os/os.hpp"
#include "support.hpp"

namespace orlune::os {
namespace {

namespace fs = std::filesystem;
using test::child_program;

// The arguments as the child read them back, each ended by a NUL.
std::vector<std::string> split_arguments(const std::string& out) {
  std::vector<std::string> arguments;
  std::size_t start = 0;
  // Bytes after the last NUL are dropped, and "a\0\0" gives "a" and "".
  for (std::size_t end; (end = out.find('\0', start)) != std::string::npos; start = end + 1) {
    arguments.push_back(out.substr(start, end - start));
  }
  return arguments;
}

TEST(Process, PassesArgumentsUnchangedWithoutAShellAndRunsInTheWorkingFolder) {
  test::TempDir dir;
  fs::path work = dir / "작업 폴더";
  fs::create_directories(work);
  // Each argument tests a quoting rule: empty, spaces, quotes, backslashes before a quote or at
  // the end, shell metacharacters, non-ASCII text and a tab; had any gone through a shell, "pwned"
  // would appear in the working folder.
  const std::vector<std::string> arguments = {
      "",       "a b",   "\"quoted\"", "back\\slash",    "trail\\",   "\\\\\"x",
      "%PATH%", "^|<>&", "한글 인자",  "$(touch pwned)", "tab\there", "a\\\\b\\\\"};
  std::vector<std::string> given = {"args"};
  given.insert(given.end(), arguments.begin(), arguments.end());
  auto output = run_process({child_program(), given, work});
  ASSERT_TRUE(output) << output.error();
  EXPECT_TRUE(output->status.success());
  EXPECT_EQ(split_arguments(output->out), arguments);
  // The child writes its current folder to stderr, so this shows the Hangul working folder was
  // used.
  EXPECT_EQ(path_from_utf8(output->err), work);
  EXPECT_FALSE(fs::exists(work / "pwned"));
}

TEST(Process, ExitCodesAreThe32BitCodeReadAsSigned) {
  struct Case {
    const char* given;
    int code;
  };
  // The exit code is a 32-bit unsigned value read as signed: 3221225477 minus 2^32 is -1073741819,
  // and 4294967295 becomes -1.
  const Case cases[] = {{"0", 0}, {"7", 7}, {"3221225477", -1073741819}, {"4294967295", -1}};
  for (const Case& c : cases) {
    auto output = run_process({child_program(), {"exit", c.given}, {}});
    ASSERT_TRUE(output) << output.error();
    EXPECT_EQ(output->status, (ExitStatus{c.code, 0})) << c.given;
    EXPECT_EQ(output->status.success(), c.code == 0);
  }
  EXPECT_EQ(exit_status_text({-1073741819, 0}), "exit code -1073741819");
}

TEST(Process, StartFailuresGiveTheSystemText) {
  test::TempDir dir;
  struct Case {
    ProcessSpec request;
    std::vector<int> codes;  // what Windows gives; Wine agrees on the number
  };
  test::write_file(dir / "plain.exe", "not a program");
  // plain.exe holds only text, so the system refuses to run it; the missing working folder accepts
  // either of two codes.
  const Case cases[] = {
      {{dir / "no-program.exe", {}, {}}, {ERROR_FILE_NOT_FOUND}},
      {{child_program(), {"exit", "0"}, dir / "missing-folder"}, {ERROR_DIRECTORY, ERROR_FILE_NOT_FOUND}},
      {{dir / "plain.exe", {}, {}}, {ERROR_BAD_EXE_FORMAT}},
  };
  for (const Case& c : cases) {
    auto started = run_process(c.request);
    ASSERT_FALSE(started) << c.request.program.string();
    bool named = false;
    // Any one of the listed codes at the end of the text passes.
    for (int code : c.codes) named |= started.error().ends_with("(os error " + std::to_string(code) + ")");
    EXPECT_TRUE(named) << started.error();
  }
}

TEST(Process, LargeOutputOnBothPipesDoesNotStallTheChild) {
  // Megabytes on each pipe with odd sizes, so a lost or repeated chunk changes a count; the child
  // writes all of err before out, so this finishes only if both pipes are drained together.
  const std::size_t out = 2 * 1024 * 1024 + 5, err = 3 * 1024 * 1024 + 17;
  auto output = run_process({child_program(), {"output", std::to_string(out), std::to_string(err)}, {}});
  ASSERT_TRUE(output) << output.error();
  EXPECT_EQ(output->out, std::string(out, 'o'));
  EXPECT_EQ(output->err, std::string(err, 'e'));
  EXPECT_TRUE(output->status.success());
}

TEST(Process, TheChildReadsNothingFromStdinAndWritesToPipes) {
  auto output = run_process({child_program(), {"streams"}, {}});
  ASSERT_TRUE(output) << output.error();
  // stdin is a character device that gives no bytes, while out and err are pipes.
  EXPECT_EQ(output->out, "char pipe pipe read 0");
}

TEST(Process, AChildIsWaitedForOnce) {
  auto child = start_process({child_program(), {"output", "3", "2"}, {}});
  ASSERT_TRUE(child) << child.error();
  EXPECT_GT(child->id(), 0);
  std::string out, err;
  auto status = child->wait([&](std::string_view bytes) { out.append(bytes); },
                            [&](std::string_view bytes) { err.append(bytes); });
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(out, "ooo");
  EXPECT_EQ(err, "ee");
  // A second wait fails rather than waiting again.
  EXPECT_FALSE(child->wait(nullptr, nullptr));
}

// Opens the process by id, reports whether it has not yet exited, and ends it either way so
// nothing is left running; a process that cannot be opened counts as stopped.
bool still_running(int pid) {
  HANDLE process =
      ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return false;
  DWORD code = 0;
  bool running = ::GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
  ::TerminateProcess(process, 1);
  ::CloseHandle(process);
  return running;
}

TEST(Process, AStopRequestEndsTheWaitAndLeavesTheChildRunning) {
  auto child = start_process({child_program(), {"sleep", "60000"}, {}});
  ASSERT_TRUE(child) << child.error();
  std::stop_source stop;
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stop.request_stop();
  });
  // The stop comes after 50 ms and the wait returns a failure, while the child's 60-second sleep
  // goes on.
  auto status = child->wait(nullptr, nullptr, stop.get_token());
  stopper.join();
  EXPECT_FALSE(status);
  EXPECT_TRUE(still_running(child->id()));  // and ended here
}

TEST(Process, AGrandchildHoldingThePipesHoldsTheWaitUntilAStop) {
  // The grandchild sleeps 5 s holding the child's pipes, so the wait outlasts the child; the stop
  // after 300 ms ends it, as a failure.
  std::stop_source stop;
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop.request_stop();
  });
  // The child ends at once; had the wait ended with it, or with the grandchild, it would succeed.
  auto held = run_process({child_program(), {"hold", "5000"}, {}}, stop.get_token());
  stopper.join();
  EXPECT_FALSE(held);
}

TEST(Process, ConcurrentRunsKeepTheirOwnPipes) {
  std::vector<std::thread> threads;
  std::vector<std::string> failures(4);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int run = 0; run < 5; ++run) {
        // Sizes run from 1000 to 4004 bytes and differ per thread and run, so output read from
        // another run's pipe shows as a wrong size.
        std::size_t size = 1000 * (t + 1) + run;
        auto output = run_process({child_program(), {"output", std::to_string(size), "1"}, {}});
        if (!output) {
          failures[t] = output.error();
        } else if (output->out.size() != size || output->err != "e") {
          failures[t] = "run " + std::to_string(run) + " got " + std::to_string(output->out.size());
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // Each thread writes only its own slot; an empty slot means all five of its runs matched.
  for (const auto& failure : failures) EXPECT_EQ(failure, "");
}

TEST(Process, ADetachedStartRunsOnItsOwn) {
  test::TempDir dir;
  fs::path marker = dir / "started";
  ASSERT_TRUE(start_detached({child_program(), {"mark", marker.string()}, dir.path()}));
  // Polls every 20 ms for up to 1000 tries, about 20 s; read_file gives an empty string while the
  // marker is missing.
  for (int i = 0; i < 1000 && test::read_file(marker).empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(test::read_file(marker), "started");

  auto missing = start_detached({dir / "nothing.exe", {}, {}});
  ASSERT_FALSE(missing);
  // A missing program gives error 2, file not found.
  EXPECT_TRUE(missing.error().ends_with("(os error 2)")) << missing.error();
}

}  // namespace
}  // namespace orlune::os
