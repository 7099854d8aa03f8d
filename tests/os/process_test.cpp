#include "os/process.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "support/fake_java.hpp"
#include "support/guards.hpp"

namespace orlune::os {
namespace {

namespace fs = std::filesystem;
using test::FakeJava;
using test::FakeJavaScript;
using test::TempDir;

TEST(Process, PassesArgumentsUnchangedWithoutAShellAndRunsInTheWorkingFolder) {
  TempDir dir;
  FakeJavaScript script;
  script.out = "out line\n";
  script.err = "err line\n";
  script.exit_code = 7;
  FakeJava java(dir / "jdk", script);
  fs::create_directories(dir / "work");
  std::vector<std::string> arguments = {"-jar", "a b.jar", "$(touch pwned)", "; touch pwned2", "'\"",
                                        "",     "한글"};
  auto output = run_process({java.program(), arguments, dir / "work"});
  ASSERT_TRUE(output) << output.error();
  EXPECT_EQ(output->status, (ExitStatus{7, 0}));
  EXPECT_FALSE(output->status.success());
  EXPECT_EQ(output->out, "out line\n");
  EXPECT_EQ(output->err, "err line\n");
  EXPECT_EQ(java.arguments(), arguments);
  EXPECT_EQ(fs::canonical(java.working_dir()), fs::canonical(dir / "work"));
  EXPECT_FALSE(fs::exists(dir / "work" / "pwned"));
  EXPECT_FALSE(fs::exists(dir / "work" / "pwned2"));
}

TEST(Process, ARelativeProgramIsTakenFromTheLaunchersFolderNotTheChilds) {
  TempDir dir;
  FakeJava java(dir / "jdk");
  fs::create_directories(dir / "work");
  test::CwdGuard cwd(dir / "jdk");
  auto output = run_process({"java", {"x"}, dir / "work"});
  ASSERT_TRUE(output) << output.error();
  EXPECT_TRUE(output->status.success());
  EXPECT_EQ(java.calls(), 1);
}

TEST(Process, StartFailuresGiveTheSystemText) {
  TempDir dir;
  auto missing = run_process({dir / "no-java", {}, {}});
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("(os error 2)"), std::string::npos) << missing.error();

  FakeJava java(dir / "jdk");
  auto bad_folder = run_process({java.program(), {}, dir / "missing-folder"});
  ASSERT_FALSE(bad_folder);
  EXPECT_NE(bad_folder.error().find("(os error 2)"), std::string::npos) << bad_folder.error();
  EXPECT_EQ(java.calls(), 0);

  test::write_file(dir / "plain.txt", "not a program");
  auto not_executable = run_process({dir / "plain.txt", {}, {}});
  ASSERT_FALSE(not_executable);
  EXPECT_NE(not_executable.error().find("(os error 13)"), std::string::npos) << not_executable.error();
}

TEST(Process, ADeathBySignalIsAFailureWithAClearCode) {
  auto output = run_process({"/bin/sh", {"-c", "echo before; kill -9 $$"}, {}});
  ASSERT_TRUE(output) << output.error();
  EXPECT_EQ(output->status.signal, SIGKILL);
  EXPECT_EQ(output->status.code, 128 + SIGKILL);
  EXPECT_FALSE(output->status.success());
  EXPECT_EQ(output->out, "before\n");
  EXPECT_EQ(exit_status_text(output->status).rfind("killed by signal 9", 0), 0u)
      << exit_status_text(output->status);
  EXPECT_EQ(exit_status_text({3, 0}), "exit code 3");
}

TEST(Process, LargeOutputOnBothPipesDoesNotStallTheChild) {
  TempDir dir;
  std::string err(3 * 1024 * 1024 + 17, 'e');
  std::string out(2 * 1024 * 1024 + 5, 'o');
  FakeJavaScript script;
  script.out = out;
  script.err = err;
  script.err_first = true;
  FakeJava java(dir / "jdk", script);
  auto output = run_process({java.program(), {}, {}});
  ASSERT_TRUE(output) << output.error();
  EXPECT_EQ(output->err.size(), err.size());
  EXPECT_EQ(output->out.size(), out.size());
  EXPECT_TRUE(output->status.success());
}

TEST(Process, SinksReceiveEachOutputAndAChildIsWaitedForOnce) {
  auto child = start_process({"/bin/sh", {"-c", "echo one; echo two >&2; exit 4"}, {}});
  ASSERT_TRUE(child) << child.error();
  std::string out, err;
  auto status = child->wait([&](std::string_view bytes) { out.append(bytes); },
                            [&](std::string_view bytes) { err.append(bytes); });
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(status->code, 4);
  EXPECT_EQ(out, "one\n");
  EXPECT_EQ(err, "two\n");
  EXPECT_FALSE(child->wait(nullptr, nullptr));
}

TEST(Process, AStopRequestEndsTheWaitAndLeavesTheChildRunning) {
  auto child = start_process({"/bin/sleep", {"30"}, {}});
  ASSERT_TRUE(child) << child.error();
  std::stop_source stop;
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    stop.request_stop();
  });
  auto started = std::chrono::steady_clock::now();
  auto status = child->wait(nullptr, nullptr, stop.get_token());
  stopper.join();
  EXPECT_FALSE(status);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_EQ(::kill(child->id(), 0), 0);
  ::kill(child->id(), SIGKILL);
}

// Descriptors of this process, and its children that have ended but were never reaped.
int open_descriptors() {
  int count = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++count;
  }
  return count;
}

int zombie_children() {
  int zombies = 0;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    // A process may end while it is looked at: a plain read that fails quietly.
    std::FILE* file = std::fopen((entry.path() / "stat").c_str(), "r");
    if (file == nullptr) continue;
    char line[1024] = {};
    bool read = std::fgets(line, sizeof line, file) != nullptr;
    std::fclose(file);
    const char* close = read ? std::strrchr(line, ')') : nullptr;
    char state = 0;
    int parent = 0;
    if (close != nullptr && std::sscanf(close + 1, " %c %d", &state, &parent) == 2 && parent == ::getpid() &&
        state == 'Z') {
      ++zombies;
    }
  }
  return zombies;
}

TEST(Process, OnePipeClosedEarlyOrAStoppedWaitLeavesNoDescriptorAndNoZombie) {
  const int before = open_descriptors();
  auto early = run_process({"/bin/sh", {"-c", "exec 1>&-; head -c 2000000 /dev/zero >&2; exit 3"}, {}});
  ASSERT_TRUE(early) << early.error();
  EXPECT_EQ(early->status.code, 3);
  EXPECT_EQ(early->err.size(), 2000000u);
  EXPECT_TRUE(early->out.empty());

  // The child ends at once but a grandchild keeps both pipes open: only the stop ends the wait.
  std::stop_source stop;
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stop.request_stop();
  });
  auto started = std::chrono::steady_clock::now();
  auto held = run_process({"/bin/sh", {"-c", "sleep 2 & exit 0"}, {}}, stop.get_token());
  stopper.join();
  EXPECT_FALSE(held);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));

  for (int i = 0; i < 20; ++i) ASSERT_TRUE(run_process({"/bin/true", {}, {}}));
  EXPECT_EQ(open_descriptors(), before);
  for (int i = 0; i < 100 && zombie_children() > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(zombie_children(), 0);
}

TEST(Process, ADetachedStartRunsOnItsOwn) {
  TempDir dir;
  fs::path marker = dir / "started";
  auto started = start_detached({"/bin/sh", {"-c", "echo $$ > \"$0\"", marker.string()}, dir.path()});
  ASSERT_TRUE(started) << started.error();
  for (int i = 0; i < 200 && test::read_file(marker).empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(test::read_file(marker).empty());

  auto missing = start_detached({dir / "nothing", {}, {}});
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("(os error 2)"), std::string::npos) << missing.error();
}

TEST(Process, TakenPipesAreReadOnTheirOwnWhileTheWaitOnlyWaits) {
  // Null input ends the read at once; a session of its own has the child's id as its id.
  std::string script =
      "read line; echo \"read=$?\"; echo warn >&2; "
      "[ \"$(cut -d' ' -f6 /proc/$$/stat)\" = \"$$\" ] && echo own-session; exit 3";
  ProcessSpec request{"/bin/sh", {"-c", script}, {}};
  request.null_stdin = true;
  request.outlives_launcher = true;
  auto child = start_process(request);
  ASSERT_TRUE(child) << child.error();
  auto out = child->take_stdout();
  auto err = child->take_stderr();
  ASSERT_TRUE(out && err);
  EXPECT_FALSE(child->take_stdout());
  auto read_all = [](ProcessPipe& pipe) {
    std::string text;
    char block[64];
    while (auto count = pipe.read(block, sizeof block)) {
      if (*count == 0) break;
      text.append(block, *count);
    }
    return text;
  };
  EXPECT_EQ(read_all(*out), "read=1\nown-session\n");
  EXPECT_EQ(read_all(*err), "warn\n");
  auto status = child->wait(nullptr, nullptr);
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(status->code, 3);
}

}  // namespace
}  // namespace orlune::os
