#include "os/file_system.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "os/file_system_replace.hpp"
#include "os/os.hpp"
#include "os/process.hpp"
#include "os/whole_file.hpp"
#ifdef _WIN32
#include "os/file_system_win32.hpp"
#endif
#include "support/guards.hpp"
#include "test_platform.hpp"

namespace orlune::os {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

fs::path folder() {
  fs::path dir = test::sandbox_root() / "held";
  fs::create_directories(dir);
  return dir;
}

// Another program that holds the file open (on Windows sharing reading and writing, and deletion only
// when asked) for the given time, from the moment it is constructed.
class Holder {
 public:
  Holder(const fs::path& file, int ms, bool share_delete = false) {
    const char* mode = share_delete ? "keep-sharing-delete" : "keep";
    auto child = start_process({test::child_program(), {mode, path_to_utf8(file), std::to_string(ms)}, {}});
    if (!child) {
      failure_ = child.error();
      return;
    }
    child_.emplace(std::move(*child));
    // It holds the file once it says so.
    auto out = child_->take_stdout();
    std::string said;
    char buffer[16];
    while (out && said.find('\n') == std::string::npos) {
      auto got = out->read(buffer, sizeof buffer);
      if (!got || *got == 0) break;
      said.append(buffer, *got);
    }
    if (said != "open\n") failure_ = "the holder said \"" + said + "\"";
  }
  ~Holder() {
    if (!child_) return;
    if (test::still_running(child_->id())) test::end_process(child_->id());
    (void)child_->wait({}, {});
  }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;

  // Empty when the holder holds the file.
  const std::string& failure() const { return failure_; }

 private:
  std::optional<ChildProcess> child_;
  std::string failure_;
};

// A step on the file at `file` that replaces or removes it; `gone` tells it happened.
struct HeldCase {
  const char* label;
  std::function<std::string(const fs::path& file)> step;  // empty, or the failure's text
  std::function<bool(const fs::path& file)> done;
};

std::string text_of(const std::error_code& error) {
  return error ? error_text(error) : std::string();
}

std::vector<HeldCase> held_cases() {
  auto replaced = [](const fs::path& file) { return test::read_file(file) == "new"; };
  auto removed = [](const fs::path& file) { return !fs::exists(file); };
  return {
      {"rename over",
       [](const fs::path& file) {
         fs::path staged = file;
         staged += ".part";
         test::write_file(staged, "new");
         return text_of(rename_over(staged, file));
       },
       replaced},
      {"write beside and rename",
       [](const fs::path& file) { return text_of(write_beside_and_rename(file, "new", 0644, false)); },
       replaced},
      {"remove file", [](const fs::path& file) { return text_of(remove_file(file)); }, removed},
      {"remove tree",
       [](const fs::path& file) {
         auto removed = remove_tree(file.parent_path());
         return removed ? std::string() : removed.error();
       },
       [](const fs::path& file) { return !fs::exists(file.parent_path()); }},
  };
}

// Each case in a folder of its own, with a file "old" that the step replaces or removes.
fs::path held_file(const char* label) {
  fs::path dir = folder() / label;
  fs::create_directories(dir / "inside");
  test::write_file(dir / "inside" / "other", "x");
  fs::path file = dir / path_from_utf8("잡힌 파일.jar");
  test::write_file(file, "old");
  return file;
}

TEST(HeldFile, ReplaceAndRemoveSucceedOnceTheHolderLetsGo) {
  for (const HeldCase& c : held_cases()) {
    SCOPED_TRACE(c.label);
    fs::path file = held_file(c.label);
    Holder holder(file, 300);
    ASSERT_EQ(holder.failure(), "");
    EXPECT_EQ(c.step(file), "");
    EXPECT_TRUE(c.done(file));
  }
}

// Windows' numbers as Microsoft's System Error Codes give them: which say that the rename with POSIX
// semantics is missing, so the move takes over, and which say something else about the files.
TEST(Replace, OnlyTheAnswersOfAMissingPosixRenameHandTheStepToTheMove) {
  struct Case {
    unsigned long error;
    bool unsupported;
  } cases[] = {
      {1, true},     // ERROR_INVALID_FUNCTION
      {50, true},    // ERROR_NOT_SUPPORTED
      {87, true},    // ERROR_INVALID_PARAMETER
      {120, true},   // ERROR_CALL_NOT_IMPLEMENTED
      {124, true},   // ERROR_INVALID_LEVEL
      {665, true},   // ERROR_FILE_SYSTEM_LIMITATION
      {0, false},    // ERROR_SUCCESS
      {2, false},    // ERROR_FILE_NOT_FOUND
      {3, false},    // ERROR_PATH_NOT_FOUND
      {5, false},    // ERROR_ACCESS_DENIED: a holder, waited for
      {17, false},   // ERROR_NOT_SAME_DEVICE
      {32, false},   // ERROR_SHARING_VIOLATION: a holder, waited for
      {183, false},  // ERROR_ALREADY_EXISTS
  };
  for (const Case& c : cases) EXPECT_EQ(posix_rename_unsupported(c.error), c.unsupported) << c.error;
}

#ifdef _WIN32
TEST(HeldFile, AHolderThatNeverLetsGoFailsWithThePathAfterAFewPauses) {
  for (const HeldCase& c : held_cases()) {
    SCOPED_TRACE(c.label);
    fs::path file = held_file(c.label);
    Holder holder(file, 120000);
    ASSERT_EQ(holder.failure(), "");
    auto start = Clock::now();
    std::string failure = c.step(file);
    auto took = Clock::now() - start;
    // Far from both the pauses' 2 s and a wait without end.
    EXPECT_GE(took, std::chrono::milliseconds(500));
    EXPECT_LT(took, std::chrono::seconds(30));
    EXPECT_TRUE(failure.ends_with("(os error 5)") || failure.ends_with("(os error 32)")) << failure;
    EXPECT_EQ(test::read_file(file), "old");
    if (std::string(c.label) == "remove tree") {
      EXPECT_TRUE(failure.starts_with(path_to_utf8(file) + ": ")) << failure;
    }
  }
  // No temporary file is left beside a refused replacement.
  EXPECT_EQ(
      std::distance(fs::directory_iterator(folder() / "write beside and rename"), fs::directory_iterator()),
      2);
}

// The answer the stand-in for SetFileInformationByHandle gives.
DWORD REFUSAL = ERROR_SUCCESS;

BOOL WINAPI refusing_system(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD) {
  ::SetLastError(REFUSAL);
  return FALSE;
}

// Which way each replace took: the POSIX-semantics rename or MoveFileExW.
struct Taken {
  unsigned long posix_renames;
  unsigned long moves;
  bool operator==(const Taken&) const = default;
};

Taken taken_since(const win32::ReplaceCounts& before) {
  win32::ReplaceCounts now = win32::replace_counts();
  return {now.posix_renames - before.posix_renames, now.moves - before.moves};
}

std::vector<HeldCase> replace_cases() {
  std::vector<HeldCase> cases = held_cases();
  cases.resize(2);  // rename over, write beside and rename
  return cases;
}

TEST(Replace, WhereTheSystemOrTheVolumeRefusesThePosixRenameMoveFileDoesIt) {
  // ERROR_FILE_SYSTEM_LIMITATION, which MinGW's headers lack.
  constexpr DWORD FILE_SYSTEM_LIMITATION = 665;
  for (DWORD refusal :
       {DWORD(ERROR_INVALID_PARAMETER), DWORD(ERROR_NOT_SUPPORTED), DWORD(ERROR_INVALID_FUNCTION),
        DWORD(ERROR_CALL_NOT_IMPLEMENTED), DWORD(ERROR_INVALID_LEVEL), FILE_SYSTEM_LIMITATION}) {
    REFUSAL = refusal;
    auto refusing = win32::SET_FILE_INFORMATION.set(refusing_system);
    for (const HeldCase& c : replace_cases()) {
      SCOPED_TRACE(std::string(c.label) + ", error " + std::to_string(refusal));
      fs::path file = held_file(c.label);
      auto before = win32::replace_counts();
      EXPECT_EQ(c.step(file), "");
      EXPECT_TRUE(c.done(file));
      EXPECT_EQ(taken_since(before), (Taken{0, 1}));
    }
  }
}

// Windows 10 1607 and later on NTFS rename with POSIX semantics. Wine 8 refuses FileRenameInfoEx
// with ERROR_INVALID_PARAMETER, as an older Windows does, so there MoveFileExW does the step.
TEST(Replace, TakesThePosixRenameWhereTheSystemHasIt) {
  for (const HeldCase& c : replace_cases()) {
    SCOPED_TRACE(c.label);
    fs::path file = held_file(c.label);
    auto before = win32::replace_counts();
    EXPECT_EQ(c.step(file), "");
    EXPECT_TRUE(c.done(file));
    EXPECT_EQ(taken_since(before), test::under_wine() ? (Taken{0, 1}) : (Taken{1, 0}));
  }
}

// A holder that shares deletion (as some scanners do) stops no POSIX-semantics rename.
TEST(Replace, AHolderThatSharesDeletionIsReplacedAtOnce) {
  if (test::under_wine()) GTEST_SKIP() << "Wine has no POSIX-semantics rename: only a real Windows shows it";
  for (const HeldCase& c : replace_cases()) {
    SCOPED_TRACE(c.label);
    fs::path file = held_file(c.label);
    Holder holder(file, 120000, true);
    ASSERT_EQ(holder.failure(), "");
    EXPECT_EQ(c.step(file), "");  // MoveFileExW fails after its pauses
    EXPECT_TRUE(c.done(file));
  }
}

TEST(HeldFile, WhatNoHolderExplainsFailsAtOnce) {
  // A folder in the way, and a missing file: the system's answer without pauses.
  fs::path dir = folder();
  fs::create_directories(dir / "folder" / "inside");
  test::write_file(dir / "file", "x");
  auto start = Clock::now();
  EXPECT_TRUE(rename_over(dir / "file", dir / "folder"));
  EXPECT_TRUE(remove_file(dir / "folder"));
  EXPECT_EQ(remove_file(dir / "missing"), std::errc::no_such_file_or_directory);
  EXPECT_TRUE(remove_folder(dir / "folder"));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));  // pauses for each would take 6 s
}
#else
TEST(HeldFile, OnPosixAHolderStopsNothing) {
  for (const HeldCase& c : held_cases()) {
    SCOPED_TRACE(c.label);
    fs::path file = held_file(c.label);
    Holder holder(file, 120000);
    ASSERT_EQ(holder.failure(), "");
    EXPECT_EQ(c.step(file), "");
    EXPECT_TRUE(c.done(file));
  }
}
#endif

TEST(RemoveTree, RemovesEverythingBelowAndNeverFollowsALink) {
  fs::path dir = folder();
  fs::path tree = dir / path_from_utf8("런타임");
  test::write_file(tree / "bin" / "java", "x");
  test::write_file(tree / "lib" / "deep" / "er" / "file", "y");
  fs::create_directories(tree / "empty");
  test::write_file(dir / "outside" / "kept", "z");
  bool linked = !make_symlink("../outside", tree / "link");
  EXPECT_TRUE(remove_tree(tree));
  EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
  EXPECT_EQ(test::read_file(dir / "outside" / "kept"), "z") << (linked ? "through a link" : "");

  // Nothing there is no failure; a file alone goes as a file.
  EXPECT_TRUE(remove_tree(tree));
  EXPECT_TRUE(remove_tree(dir / "outside" / "kept"));
  EXPECT_FALSE(fs::exists(dir / "outside" / "kept"));
  EXPECT_TRUE(fs::is_directory(dir / "outside"));
}

// Every path below lies in a folder holding a plain file "file" ("x") and a folder "tree".
TEST(RemoveTree, NothingThereIsNoFailureWhereverThePathBreaksOff) {
  struct Case {
    const char* label;
    fs::path path;
    bool gone_after;  // the path held something that is gone now
  };
  fs::path dir = folder() / "nothing there";
  std::vector<Case> cases = {
      {"missing", dir / "missing", false},
      {"below a missing folder", dir / "missing" / "java-21", false},
      {"below a plain file", dir / "file" / "java-21", false},
      {"deep below a plain file", dir / "file" / "a" / "b", false},
      {"a plain file", dir / "other", true},
      {"a folder", dir / "tree", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    test::write_file(dir / "file", "x");
    test::write_file(dir / "other", "y");
    test::write_file(dir / "tree" / "bin" / "java", "z");
    auto removed = remove_tree(c.path);
    EXPECT_TRUE(removed) << removed.error();
    EXPECT_EQ(test::read_file(dir / "file"), "x");
    if (c.gone_after) {
      EXPECT_FALSE(fs::exists(fs::symlink_status(c.path)));
    }
  }
}

TEST(IsNothingThere, TellsAMissingPathFromARefusal) {
  fs::path dir = folder() / "errors";
  test::write_file(dir / "file", "x");
  test::write_file(dir / "full" / "inside", "y");
  struct Case {
    const char* label;
    std::error_code error;
    bool nothing_there;
  };
  std::vector<Case> cases = {
      {"missing", kind_without_following(dir / "missing").error(), true},
      {"below a missing folder", kind_without_following(dir / "missing" / "x").error(), true},
      {"below a plain file", kind_without_following(dir / "file" / "x").error(), true},
      {"removing below a plain file", remove_file(dir / "file" / "x"), true},
      {"a folder that is not empty", remove_folder(dir / "full"), false},
      {"a folder as a file", remove_file(dir / "full"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(c.error);
    EXPECT_EQ(is_nothing_there(c.error), c.nothing_there) << error_text(c.error);
  }
  EXPECT_TRUE(fs::exists(dir / "full" / "inside"));
}

}  // namespace
}  // namespace orlune::os
