// A stand-in for `java`, the loader installer, the game and the launcher installer: one small
// program built with the tests for the target (fake_java_program/) that records its arguments and
// working folder, prints scripted bytes on both outputs, writes a file when asked, can stay running
// until released and ends with a code or (on POSIX) a signal. Copies of it stored elsewhere, or
// packed into an archive, record into a chosen folder through a side file beside them.
#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <set>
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
  // When not 0: end by this signal instead of the exit code (POSIX only; Windows has no signals).
  int exit_signal = 0;
  // Read the arguments, the own name and "@" argument files as the Java launcher does, in the
  // system's code page (on Windows FakeJava then runs the stand-in built without the launcher's
  // manifest), and record which of the paths given name something.
  bool system_code_page = false;
  // When set ("host:port"): first reach it through the SOCKS proxy that the options name
  // (-DsocksProxyHost, -DsocksProxyPort, -DsocksProxyVersion) as the JDK does: version 5 (its
  // default) hands the proxy the name, version 4 resolves the name itself through `names` and,
  // where it cannot, ends before a byte reaches the proxy. A run that cannot get through ends with
  // exit code 1 before it prints or writes anything; FakeJava::socks_outcome() tells how it went.
  std::string socks_target;
  // The names that resolve for that, "name=a.b.c.d" between commas (IPv4 literals resolve as
  // themselves): the stand-in never asks a resolver.
  std::string names;
};

// The stand-in program's bytes, for packing into an archive or storing under another name.
std::string fake_program_bytes();

// The side file beside a copy of the stand-in named `program_name` ("<name>.record"), and its text,
// which sends that copy's records into `record_dir` and has it follow the script there.
std::string fake_program_side_name(const std::string& program_name);
std::string fake_program_side_text(const std::filesystem::path& record_dir);

// Stores a copy of the stand-in at `program` (mode 0755) that records into `record_dir`.
void install_fake_program(const std::filesystem::path& program, const std::filesystem::path& record_dir);

// Makes `file` a file that the system refuses to start: POSIX without its execute bits; Windows
// has none, there it becomes no program at all.
void make_unstartable(const std::filesystem::path& file);
// (The system's error for starting it: ERRORS.not_a_program of support/platform_facts.hpp.)

class FakeJava {
 public:
  // Makes `<folder>/java` (`java.exe` on Windows: the platform's name for it, the fake program,
  // mode 0755) and its record folder `<folder>/record`.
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
  // With `system_code_page`, of the last run: each path of the arguments (the program's own first)
  // that named a file or folder, as read; the own name as GetModuleFileNameA gave it, and whether
  // that named the program.
  std::vector<std::string> opened_paths() const;
  // The files and folders those name, read against the working folder, by inode_of (guards.hpp).
  std::set<std::uint64_t> opened_files() const;
  std::string own_name() const;
  bool own_name_opened() const;
  // With `socks_target`, of the last run: "direct" without a SOCKS proxy, "socks5 granted" or
  // "socks4 granted", "socks5 refused"/"socks4 refused", "unknown host <name>", "no connection".
  std::string socks_outcome() const;

 private:
  std::filesystem::path program_;
  std::filesystem::path record_;
  bool code_page_program_ = false;
};

}  // namespace orlune::test
