/*
 * Exercises the process launcher against a helper child program whose first argument picks what it
 * does, such as echoing its arguments, exiting with a code, writing large output, sleeping, or
 * recording its rights and folder to a file. run_process starts a program and collects both pipes
 * and the exit status. start_process returns a handle whose wait feeds each pipe to its own sink,
 * can be ended by a stop token and succeeds only once. start_detached and start_elevatable return
 * without output, so those tests poll for a file the child writes. Failed starts give text that
 * ends in "(os error N)".
 */
#include "os/process.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "os/os.hpp"
#include "support/guards.hpp"
#include "test_platform.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#endif

namespace orlune::os {
namespace {

namespace fs = std::filesystem;
using test::child_program;
using test::TempDir;

// The arguments as the child read them back, each ended by a NUL.
std::vector<std::string> split_arguments(const std::string& out) {
  std::vector<std::string> arguments;
  std::size_t start = 0;
  // Only text ended by a NUL becomes an argument, so a trailing piece without its NUL is dropped.
  // An empty argument shows as two NULs in a row and comes back as "": "a\0\0b\0" gives {"a", "",
  // "b"}.
  for (std::size_t end; (end = out.find('\0', start)) != std::string::npos; start = end + 1) {
    arguments.push_back(out.substr(start, end - start));
  }
  return arguments;
}

// Polls every 20 ms until the file appears or the limit passes, then checks once more so that a
// file made at the last moment still counts. It gives false only when the file is still absent at
// the end.
bool wait_for_file(const fs::path& file, std::chrono::seconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (!fs::exists(file) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return fs::exists(file);
}

TEST(Process, PassesArgumentsUnchangedWithoutAShellAndRunsInTheWorkingFolder) {
  TempDir dir;
  // The working folder's name holds a space and non-ASCII characters, so the child's folder must
  // reach it through a proper wide or UTF-8 conversion.
  fs::path work = dir / path_from_utf8("작업 폴더");
  fs::create_directories(work);
  // These cover shell metacharacters of both systems, quotes, runs of backslashes before a quote
  // or at the end (which a Windows command line must escape), an empty string and a tab. Each must
  // arrive byte for byte as given.
  const std::vector<std::string> arguments = {
      "",      "a b",       "\"quoted\"",     "back\\slash",    "trail\\", "\\\\\"x",   "%PATH%",
      "^|<>&", "한글 인자", "$(touch pwned)", "; touch pwned2", "'\"",     "tab\there", "a\\\\b\\\\"};
  // "args" selects the child's mode and is not echoed back, so the comparison below is against the
  // arguments alone.
  std::vector<std::string> given = {"args"};
  given.insert(given.end(), arguments.begin(), arguments.end());
  auto output = run_process({child_program(), given, work});
  ASSERT_TRUE(output) << output.error();
  EXPECT_TRUE(output->status.success());
  EXPECT_EQ(split_arguments(output->out), arguments);
  // The child writes its working folder to stderr. Both sides go through fs::canonical so that
  // different spellings of the same folder still match.
  EXPECT_EQ(fs::canonical(path_from_utf8(output->err)), fs::canonical(work));
  // These files would exist only if a shell had read the command line and run the two injected
  // commands.
  EXPECT_FALSE(fs::exists(work / "pwned"));
  EXPECT_FALSE(fs::exists(work / "pwned2"));
}

TEST(Process, ARelativeProgramIsTakenFromTheLaunchersFolderNotTheChilds) {
  TempDir dir;
  fs::create_directories(dir / "work");
  // The launcher's own working folder becomes the child program's folder, and only the file name
  // is passed, while the child is told to run elsewhere. Exit code 5 can come back only if the
  // relative name was resolved against the launcher's folder and not the child's.
  test::CwdGuard cwd(child_program().parent_path());
  auto output = run_process({child_program().filename(), {"exit", "5"}, dir / "work"});
  ASSERT_TRUE(output) << output.error();
  EXPECT_EQ(output->status.code, 5);
}

TEST(Process, ExitCodesComeThrough) {
  struct Case {
    const char* given;
    int code;
  };
#ifdef _WIN32
  // The 32-bit code read as signed.
  const Case cases[] = {{"0", 0}, {"7", 7}, {"255", 255}, {"3221225477", -1073741819}, {"4294967295", -1}};
  // 3221225477 lies above 2^31, so read as signed it becomes 3221225477 − 4294967296 =
  // −1073741819. The text keeps that signed form.
  EXPECT_EQ(exit_status_text({-1073741819, 0}), "exit code -1073741819");
#else
  // POSIX passes on only the low 8 bits of an exit code, so the cases stay within 0 to 255.
  const Case cases[] = {{"0", 0}, {"7", 7}, {"255", 255}};
#endif
  for (const Case& c : cases) {
    auto output = run_process({child_program(), {"exit", c.given}, {}});
    ASSERT_TRUE(output) << output.error();
    EXPECT_EQ(output->status, (ExitStatus{c.code, 0})) << c.given;
    // success() must follow the code alone: true for 0 and false for every other case.
    EXPECT_EQ(output->status.success(), c.code == 0);
  }
  EXPECT_EQ(exit_status_text({3, 0}), "exit code 3");
}

TEST(Process, StartFailuresGiveTheSystemText) {
  TempDir dir;
  struct Case {
    ProcessSpec request;
    std::vector<int> codes;  // the system's error numbers; one of them is named
  };
#ifdef _WIN32
  const fs::path plain = dir / "plain.exe";
  // Windows may report a missing working folder under either number, so a match with either one
  // passes.
  const std::vector<int> missing_folder = {ERROR_DIRECTORY, ERROR_FILE_NOT_FOUND};
  const std::vector<int> not_a_program = {ERROR_BAD_EXE_FORMAT};
#else
  const fs::path plain = dir / "plain.txt";
  const std::vector<int> missing_folder = {ENOENT};
  // A text file without execute permission is refused with EACCES.
  const std::vector<int> not_a_program = {EACCES};
#endif
  test::write_file(plain, "not a program");
  const Case cases[] = {
      {{dir / "no-program", {}, {}}, {2}},
      {{child_program(), {"mark", (dir / "ran").string()}, dir / "missing-folder"}, missing_folder},
      {{plain, {}, {}}, not_a_program},
  };
  for (const Case& c : cases) {
    auto started = run_process(c.request);
    ASSERT_FALSE(started) << c.request.program.string();
    bool named = false;
    // named becomes true when the error ends with the "(os error N)" suffix for any accepted
    // number. Checking only the end leaves the system's wording before it free.
    for (int code : c.codes) named |= started.error().ends_with("(os error " + std::to_string(code) + ")");
    EXPECT_TRUE(named) << started.error();
  }
  // The missing-folder case runs the "mark" child, which would create this file had the start gone
  // ahead despite the error.
  EXPECT_FALSE(fs::exists(dir / "ran"));
}

#ifndef _WIN32
TEST(Process, ADeathBySignalIsAFailureWithAClearCode) {
  auto output = run_process({child_program(), {"signal", std::to_string(SIGKILL)}, {}});
  ASSERT_TRUE(output) << output.error();
  EXPECT_EQ(output->status.signal, SIGKILL);
  // The code mirrors the shell's 128 + signal convention, 128 + 9 = 137 for SIGKILL, so a killed
  // child can never read as exit code 0.
  EXPECT_EQ(output->status.code, 128 + SIGKILL);
  EXPECT_FALSE(output->status.success());
  // Output the child wrote before it was killed must still be delivered.
  EXPECT_EQ(output->out, "before\n");
  // rfind with position 0 checks that the text starts with this phrase, so details after it may
  // vary.
  EXPECT_EQ(exit_status_text(output->status).rfind("killed by signal 9", 0), 0u)
      << exit_status_text(output->status);
}
#endif

TEST(Process, LargeOutputOnBothPipesDoesNotStallTheChild) {
  // Megabytes go to both pipes at once, with odd byte counts. Were the pipes read one after the
  // other, the child would block writing the unread one and neither side would finish. The +5 and
  // +17 catch lost tail bytes.
  const std::size_t out = 2 * 1024 * 1024 + 5, err = 3 * 1024 * 1024 + 17;
  auto output = run_process({child_program(), {"output", std::to_string(out), std::to_string(err)}, {}});
  ASSERT_TRUE(output) << output.error();
  EXPECT_EQ(output->out, std::string(out, 'o'));
  EXPECT_EQ(output->err, std::string(err, 'e'));
  EXPECT_TRUE(output->status.success());
}

TEST(Process, SinksReceiveEachOutputAndAChildIsWaitedForOnce) {
  auto child = start_process({child_program(), {"output", "3", "2"}, {}});
  ASSERT_TRUE(child) << child.error();
  EXPECT_GT(child->id(), 0);
  std::string out, err;
  // A sink may get its stream in several pieces, so each one appends rather than assigns.
  auto status = child->wait([&](std::string_view bytes) { out.append(bytes); },
                            [&](std::string_view bytes) { err.append(bytes); });
  ASSERT_TRUE(status) << status.error();
  EXPECT_TRUE(status->success());
  EXPECT_EQ(out, "ooo");
  EXPECT_EQ(err, "ee");
  // A second wait fails instead of waiting again, because the status was already taken.
  EXPECT_FALSE(child->wait(nullptr, nullptr));
}

TEST(Process, StandardInputIsTheNullDeviceOnlyWhenAskedAndTheOutputsArePipes) {
  ProcessSpec streams{child_program(), {"streams"}, {}};
  streams.null_stdin = true;
  auto output = run_process(streams);
  ASSERT_TRUE(output) << output.error();
  // The child reports the kind of each of its three standard handles and how many bytes it read
  // from stdin. Here that is a character device for the null stdin, pipes for the outputs, and
  // nothing read.
  EXPECT_EQ(output->out, "char pipe pipe read 0");

  // Otherwise the child reads the launcher's own input.
  TempDir dir;
  test::write_file(dir / "input", "from the launcher");
  // For this scope the launcher's standard input is the file. Without null_stdin the child
  // inherits it and echoes it back.
  test::StdinFromFile input(dir / "input");
  ASSERT_TRUE(input.ok());
  auto echoed = run_process({child_program(), {"echo"}, {}});
  ASSERT_TRUE(echoed) << echoed.error();
  EXPECT_EQ(echoed->out, "from the launcher");
  ProcessSpec nothing{child_program(), {"echo"}, {}};
  // The same file is still the launcher's input here, but null_stdin keeps it from the child, so
  // the echo is empty.
  nothing.null_stdin = true;
  auto empty = run_process(nothing);
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(empty->out, "");
}

TEST(Process, AStopRequestEndsTheWaitAndLeavesTheChildRunning) {
  // The child sleeps two minutes, so only the stop can end the wait within the test.
  auto child = start_process({child_program(), {"sleep", "120000"}, {}});
  ASSERT_TRUE(child) << child.error();
  std::stop_source stop;
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stop.request_stop();
  });
  auto started = std::chrono::steady_clock::now();
  // The stop token is the optional third argument. A stopped wait returns an error, not a status.
  auto status = child->wait(nullptr, nullptr, stop.get_token());
  stopper.join();
  EXPECT_FALSE(status);
  // Far below the child's two minutes: the stop, not the exit, ended the wait.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
  EXPECT_TRUE(test::still_running(child->id()));
  // The wait left the child alive, so the test ends it itself.
  test::end_process(child->id());
}

// A stop that comes while the wait is just starting, waiting, or returning: each ends it.
TEST(Process, StopRequestsAtAnyMomentOfTheWaitEachEndIt) {
  // One child serves all 50 waits. Since it never exits, every wait can end only through its stop,
  // including a stop already requested before the wait begins.
  auto child = start_process({child_program(), {"sleep", "60000"}, {}});
  ASSERT_TRUE(child) << child.error();
  for (int round = 0; round < 50; ++round) {
    std::stop_source stop;
    std::thread stopper([&] {
      // round % 8 * 250 gives delays of 0, 250, up to 1750 µs (round 3 waits 750 µs), so the stop
      // lands before the wait starts, while it blocks, or as it begins.
      std::this_thread::sleep_for(std::chrono::microseconds(round % 8 * 250));
      stop.request_stop();
    });
    auto status = child->wait(nullptr, nullptr, stop.get_token());
    stopper.join();
    ASSERT_FALSE(status) << round;
  }
  EXPECT_TRUE(test::still_running(child->id()));
  test::end_process(child->id());
}

TEST(Process, AGrandchildHoldingThePipesHoldsTheWaitUntilAStop) {
  std::stop_source stop;
  std::thread stopper([&] {
    // "hold" starts a grandchild that keeps the inherited pipes open and then exits at once. The
    // pipes never reach their end, so only this stop after 300 ms ends run_process.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop.request_stop();
  });
  // The child ends at once; had the wait ended with it, or with the grandchild, it would succeed.
  auto started = std::chrono::steady_clock::now();
  // Under Wine the test runner waits for the grandchild too, so it holds only half a minute.
  auto held = run_process({child_program(), {"hold", "30000"}, {}}, stop.get_token());
  stopper.join();
  // Even though the child itself exited, a stopped run_process gives an error and no output.
  EXPECT_FALSE(held);
  // Ten seconds is far below the grandchild's 30 s hold, so the stop, not the grandchild's end,
  // released the wait.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

TEST(Process, OnePipeClosedEarlyStillGivesTheOtherAndTheExit) {
  // The child's stdout ends without output while it writes two million bytes to stderr and exits
  // with 3. The end of one pipe must not stop the reading of the other or the wait for the exit.
  auto early = run_process({child_program(), {"early", "2000000", "3"}, {}});
  ASSERT_TRUE(early) << early.error();
  EXPECT_EQ(early->status.code, 3);
  EXPECT_EQ(early->err.size(), 2000000u);
  EXPECT_TRUE(early->out.empty());
}

TEST(Process, RunsAndAStoppedWaitLeaveNoHandleAndNoUnreapedChild) {
  // This snapshot of the process's open handles is compared at the end. It is false where the
  // system gives no count, and then the final comparison is skipped.
  const auto before = test::open_handles();
  std::stop_source stop;
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stop.request_stop();
  });
  // The child ends at once but a grandchild holds its pipes: only the stop ends the wait.
  EXPECT_FALSE(run_process({child_program(), {"hold", "2000"}, {}}, stop.get_token()));
  stopper.join();
  // Twenty ordinary runs follow, so any handle left per run would grow the count well past the
  // snapshot.
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(run_process({child_program(), {"exit", "0"}, {}}));

  // Reaping may lag briefly after a run, so unreaped children are polled up to 100 × 10 ms = 1 s
  // before the check fails.
  if (test::unreaped_children()) {
    for (int i = 0; i < 100 && test::unreaped_children() > 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(test::unreaped_children(), 0);
  }
  if (!before) GTEST_SKIP() << "Wine: the system does not count this process's handles";
  EXPECT_EQ(test::open_handles(), before);
}

TEST(Process, ConcurrentRunsKeepTheirOwnPipes) {
  std::vector<std::thread> threads;
  // Each thread writes only its own slot, so no lock is needed. A slot keeps the last failure of
  // that thread, and "" means none.
  std::vector<std::string> failures(4);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int run = 0; run < 5; ++run) {
        // Every run asks for its own size, 1000 × (t + 1) + run, so thread 2 run 4 wants 3004
        // bytes. Output read from another run's pipe shows up as a wrong length.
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
  for (const auto& failure : failures) EXPECT_EQ(failure, "");
}

TEST(Process, ADetachedStartRunsOnItsOwn) {
  TempDir dir;
  fs::path marker = dir / "started";
  // start_detached gives no output or status, so the child proves it ran by writing "started" into
  // the marker file.
  ASSERT_TRUE(start_detached({child_program(), {"mark", path_to_utf8(marker)}, dir.path()}));
  EXPECT_TRUE(wait_for_file(marker, std::chrono::seconds(60)));
  EXPECT_EQ(test::read_file(marker), "started");

  // A missing program fails at once with error 2, not later in the background.
  auto missing = start_detached({dir / "nothing", {}, {}});
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().ends_with("(os error 2)")) << missing.error();
}

// What the child's "record" wrote: whether it ran elevated, its folder, its arguments.
struct Record {
  std::string rights;
  fs::path folder;
  std::vector<std::string> arguments;
};

// Reads the file once it appears. The first two NUL-ended entries are the rights and the folder
// and the rest are the arguments, so fewer than two entries gives nullopt.
std::optional<Record> wait_for_record(const fs::path& file) {
  if (!wait_for_file(file, std::chrono::seconds(60))) return std::nullopt;
  std::vector<std::string> entries = split_arguments(test::read_file(file));
  if (entries.size() < 2) return std::nullopt;
  return Record{entries[0], path_from_utf8(entries[1]), {entries.begin() + 2, entries.end()}};
}

TEST(Process, AnElevatableStartPassesTheArgumentsUnchangedInTheWorkingFolder) {
  TempDir dir;
  fs::path work = dir / path_from_utf8("작업 폴더");
  fs::create_directories(work);
  const fs::path record = dir / "record";
  // start_elevatable gives no pipes, so the "record" child writes what it received into a file.
  // These arguments must survive the shell's start with their quotes, backslashes, percent signs
  // and empty string intact.
  const std::vector<std::string> arguments = {"--updated", "/S",       "with space", "a \"quote\" in it",
                                              "",          "trail\\",  "\\\\\"x",    "%PATH%",
                                              "^|<>&",     "한글 인자"};
  std::vector<std::string> given = {"record", path_to_utf8(record)};
  given.insert(given.end(), arguments.begin(), arguments.end());
  auto started = start_elevatable({child_program(), given, work});
  ASSERT_TRUE(started) << started.error();
  auto recorded = wait_for_record(record);
  ASSERT_TRUE(recorded);
  EXPECT_EQ(recorded->arguments, arguments);
  EXPECT_EQ(fs::canonical(recorded->folder), fs::canonical(work));
}

// The shell would open a document by its association, or start a program under another name.
TEST(Process, AnElevatableStartTakesOnlyAnExistingProgramFile) {
  TempDir dir;
  struct Case {
    fs::path program;
    std::string error_end;
  };
#ifdef _WIN32
  // On Windows only a real .exe file is taken. A batch file, a .com copy of the same program, and
  // a folder named .exe all fail with this message instead of being run or opened.
  const std::string not_a_program = ".exe) can be started this way";
  test::write_file(dir / "run.bat", "echo opened> opened.txt\r\n");
  fs::copy_file(child_program(), dir / "child.com");
  fs::create_directories(dir / "folder.exe");
  const Case cases[] = {
      {dir / "nothing.exe", "(os error 2)"}, {dir / "no folder" / "child.exe", "(os error 3)"},
      {dir / "run.bat", not_a_program},      {dir / "child.com", not_a_program},
      {dir / "folder.exe", not_a_program},
  };
#else
  test::write_file(dir / "plain.txt", "not a program");
  // On POSIX a non-executable file gives 13, EACCES.
  const Case cases[] = {{dir / "nothing.exe", "(os error 2)"}, {dir / "plain.txt", "(os error 13)"}};
#endif
  for (const Case& c : cases) {
    auto started = start_elevatable({c.program, {"mark", path_to_utf8(dir / "opened.txt")}, dir.path()});
    ASSERT_FALSE(started) << c.program.string();
    EXPECT_TRUE(started.error().ends_with(c.error_end)) << started.error();
  }
  // The batch file would write opened.txt, and so would the "mark" child, so its absence shows
  // that no case ran anything.
  EXPECT_FALSE(fs::exists(dir / "opened.txt"));
}

#ifdef _WIN32
// The manifest a program carries, as text; empty when it has none.
std::string manifest_of(const fs::path& program) {
  // The program is loaded only as data and image resources, so none of its code runs. A program
  // that cannot be loaded gives an empty text.
  HMODULE module =
      ::LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (module == nullptr) return {};
  std::string text;
  if (HRSRC found = ::FindResourceW(module, CREATEPROCESS_MANIFEST_RESOURCE_ID, RT_MANIFEST)) {
    HGLOBAL loaded = ::LoadResource(module, found);
    DWORD size = ::SizeofResource(module, found);
    // The text is copied before FreeLibrary, because the pointer from LockResource points into the
    // loaded module.
    if (loaded != nullptr && size > 0) text.assign(static_cast<const char*>(::LockResource(loaded)), size);
  }
  ::FreeLibrary(module);
  return text;
}

// A program whose manifest asks for administrator rights, as an installer's does. Windows refuses
// to create it for a launcher without them (ERROR_ELEVATION_REQUIRED), and only the shell's start
// lets the system ask the player. Wine asks nobody and runs every program elevated: there this
// shows that both starts take such a program with its arguments, not the refusal nor the prompt.
TEST(Process, AProgramThatAsksForAdministratorRightsStartsWhereTheSystemCanAsk) {
  const std::string asks = "level=\"requireAdministrator\"";
  // Both checks guard the test's premise: only the admin child's manifest asks for administrator
  // rights, so any difference in the results below comes from that request.
  ASSERT_NE(manifest_of(test::admin_child_program()).find(asks), std::string::npos);
  ASSERT_EQ(manifest_of(child_program()).find(asks), std::string::npos);

  TempDir dir;
  // A plain start of the admin child is expected to succeed only under Wine or when the test runs
  // elevated. Elsewhere it must be refused.
  const bool may_start = test::under_wine() || test::elevated();
  const fs::path detached_record = dir / "detached";
  auto detached =
      start_detached({test::admin_child_program(), {"record", path_to_utf8(detached_record), "a b"}, {}});
  if (may_start) {
    ASSERT_TRUE(detached) << detached.error();
    auto recorded = wait_for_record(detached_record);
    ASSERT_TRUE(recorded);
    EXPECT_EQ(recorded->rights, "elevated");
    EXPECT_EQ(recorded->arguments, std::vector<std::string>{"a b"});
  } else {
    ASSERT_FALSE(detached);
    // Without rights, the plain start is refused with 740 and never runs.
    EXPECT_TRUE(detached.error().ends_with("(os error 740)")) << detached.error();
  }

  // Beyond this point start_elevatable would bring up the system's prompt, so it is tried only
  // where no prompt comes.
  if (!may_start) GTEST_SKIP() << "Windows would ask for administrator rights here, which needs a person";
  const fs::path elevatable_record = dir / "elevatable";
  auto elevatable =
      start_elevatable({test::admin_child_program(), {"record", path_to_utf8(elevatable_record), "a b"}, {}});
  ASSERT_TRUE(elevatable) << elevatable.error();
  auto recorded = wait_for_record(elevatable_record);
  ASSERT_TRUE(recorded);
  EXPECT_EQ(recorded->rights, "elevated");
  EXPECT_EQ(recorded->arguments, std::vector<std::string>{"a b"});
}
#endif

TEST(Process, TakenPipesAreReadOnTheirOwnWhileTheWaitOnlyWaits) {
  ProcessSpec request{child_program(), {"report"}, {}};
  request.null_stdin = true;
  auto child = start_process(request);
  ASSERT_TRUE(child) << child.error();
  // Taking a pipe moves it out of the child, so a second take gives nothing and the later wait no
  // longer reads it.
  auto out = child->take_stdout();
  auto err = child->take_stderr();
  ASSERT_TRUE(out && err);
  EXPECT_FALSE(child->take_stdout());
  EXPECT_FALSE(child->take_stderr());
  // The 4-byte block forces several reads per stream. The loop ends at a count of 0, the end of
  // the stream, or when read gives no value.
  auto read_all = [](ProcessPipe& pipe) {
    std::string text;
    char block[4];
    while (auto count = pipe.read(block, sizeof block)) {
      if (*count == 0) break;
      text.append(block, *count);
    }
    return text;
  };
  EXPECT_EQ(read_all(*out), "read 0\n");
  EXPECT_EQ(read_all(*err), "warn\n");
  // A read at the end keeps giving 0. value_or(99) makes an error show as 99 instead of passing.
  EXPECT_EQ(out->read(nullptr, 0).value_or(99), 0u);  // and stays at its end
  // With both pipes taken and null sinks, the wait only waits for the exit. Code 3 is the one the
  // "report" child exits with.
  auto status = child->wait(nullptr, nullptr);
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(status->code, 3);

  // A moved pipe reads on; the one moved from holds nothing.
  auto again = start_process({child_program(), {"output", "5", "0"}, {}});
  ASSERT_TRUE(again) << again.error();
  // The child writes five 'o' to stdout and nothing to stderr, so the moved pipe must read all of
  // them.
  ProcessPipe moved = std::move(*again->take_stdout());
  EXPECT_EQ(read_all(moved), "ooooo");
  ASSERT_TRUE(again->wait(nullptr, nullptr));
}

#ifndef _WIN32
TEST(Process, AChildThatOutlivesTheLauncherLeadsASessionOfItsOwn) {
  for (bool outlives : {true, false}) {
    ProcessSpec request{child_program(), {"session"}, {}};
    // On POSIX, outlives_launcher makes the child lead a new session. The "session" child reports
    // which session it is in.
    request.outlives_launcher = outlives;
    auto output = run_process(request);
    ASSERT_TRUE(output) << output.error();
    EXPECT_EQ(output->out, outlives ? "own session" : "launcher's session");
  }
}
#endif

// The child stands in for the launcher and starts "later", which leaves a mark after a while; then
// the launcher ends with what a system ends together with it: on Windows a job that ends all in
// it when it closes, on POSIX the launcher's process group.
TEST(Process, AChildThatOutlivesTheLauncherSurvivesItsEnd) {
  struct Case {
    const char* job;
    bool outlives;
    bool survives;
  };
#ifdef _WIN32
  // A job that does not allow leaving it keeps the child, but the start still succeeds.
  const Case cases[] = {{"job", true, true}, {"job", false, false}, {"job-without-breakaway", true, false}};
#else
  const Case cases[] = {{"none", true, true}, {"none", false, false}};
#endif
  TempDir dir;
  for (const Case& c : cases) {
    const std::string name = std::string(c.job) + (c.outlives ? " outlives" : " tied");
    fs::path mark = dir / name;
    // One that must end with the launcher would mark only long after a slow launcher's end.
    const char* later = c.survives ? "1500" : "60000";
    ProcessSpec launcher{
        child_program(), {"launch", c.job, c.outlives ? "outlives" : "tied", later, path_to_utf8(mark)}, {}};
    // The stand-in launcher leads its own group, which is then ended as a whole.
    launcher.outlives_launcher = true;
    auto started = start_process(launcher);
    ASSERT_TRUE(started) << started.error();
    std::string out;
    auto status = started->wait([&](std::string_view bytes) { out.append(bytes); }, nullptr);
    ASSERT_TRUE(status) << status.error();
    ASSERT_EQ(out.rfind("started ", 0), 0u) << name << ": " << out;
    const int grandchild = std::stoi(out.substr(8));
#ifndef _WIN32
    ::kill(-started->id(), SIGKILL);
#endif
    // A survivor must leave its mark within 60 s, long after the 1.5 s it was given.
    if (c.survives) {
      EXPECT_TRUE(wait_for_file(mark, std::chrono::seconds(60))) << name;
      continue;
    }
    // Ended long before its mark: had it lived on, it would still be running here.
    for (int i = 0; i < 1500 && test::still_running(grandchild); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_FALSE(test::still_running(grandchild)) << name;
    EXPECT_FALSE(fs::exists(mark)) << name;
  }
}

}  // namespace
}  // namespace orlune::os
