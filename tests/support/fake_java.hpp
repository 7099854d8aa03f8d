// A stand-in for `java`: a small program built with the tests (fake_java_program/) that records its
// arguments and working folder, prints scripted bytes on both outputs, writes a file when asked,
// can stay running until released and ends with a code or a signal. A shell-script form of the same
// script exists for packing a fake runtime into an archive.
#pragma once
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace orlune::test {

struct FakeJavaScript {
  // Bytes printed on standard output and standard error, exactly.
  std::string out;
  std::string err;
  // Print standard error before standard output.
  bool err_first = false;
  int exit_code = 0;
  // When `write_relative` is set: write `write_content` at that relative path below the value of the
  // argument that follows `write_after` (the installer's install folder by default).
  std::string write_after = "--install-client";
  std::string write_relative;
  std::string write_content = "{}";
  // When set: after printing, wait until this file exists (at most five minutes) before ending.
  std::filesystem::path release_file;
  // When not 0: end by this signal instead of the exit code (not in the shell-script form).
  int exit_signal = 0;
};

// The text of a shell script that records into `record_dir` and behaves as `script` says (without
// release_file and exit_signal); its data files are written into `record_dir` too. For packing a
// fake runtime into an archive.
std::string fake_java_script_text(const std::filesystem::path& record_dir, const FakeJavaScript& script);

// Writes the script's data files (outputs, payload) into `record_dir`.
void write_fake_java_data(const std::filesystem::path& record_dir, const FakeJavaScript& script);

class FakeJava {
 public:
  // Makes `<folder>/java` (the fake program, mode 0755) and its record folder `<folder>/record`.
  explicit FakeJava(const std::filesystem::path& folder, FakeJavaScript script = {});

  const std::filesystem::path& program() const { return program_; }
  const std::filesystem::path& record_dir() const { return record_; }
  // Changes what the next runs do.
  void set_script(const FakeJavaScript& script);

  // How many times the script ran.
  int calls() const;
  // Arguments of the last run (without the program name).
  std::vector<std::string> arguments() const;
  // Waits until `count` runs have recorded their arguments (a detached start returns before that).
  bool wait_for_runs(int count, std::chrono::milliseconds limit = std::chrono::seconds(60)) const;
  // Working folder of the last run.
  std::filesystem::path working_dir() const;

 private:
  std::filesystem::path program_;
  std::filesystem::path record_;
};

}  // namespace orlune::test
