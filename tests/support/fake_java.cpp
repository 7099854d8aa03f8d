#include "support/fake_java.hpp"

#include <fmt/format.h>

#include <string>
#include <thread>

#include "support/guards.hpp"

namespace orlune::test {

namespace fs = std::filesystem;

namespace {

std::string shell_quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

}  // namespace

void write_fake_java_data(const fs::path& record_dir, const FakeJavaScript& script) {
  write_file(record_dir / "out.bin", script.out);
  write_file(record_dir / "err.bin", script.err);
  write_file(record_dir / "payload.bin", script.write_content);
}

std::string fake_java_script_text(const fs::path& record_dir, const FakeJavaScript& script) {
  std::string text = "#!/bin/sh\n";
  text += "d=" + shell_quote(record_dir.string()) + "\n";
  text += "n=$(cat \"$d/calls\" 2>/dev/null || echo 0)\n";
  text += "echo $((n + 1)) > \"$d/calls\"\n";
  text += "pwd > \"$d/cwd\"\n";
  text += ": > \"$d/args\"\n";
  text += "for a in \"$@\"; do printf '%s\\0' \"$a\" >> \"$d/args\"; done\n";
  text += "echo $((n + 1)) > \"$d/recorded\"\n";
  if (!script.write_relative.empty()) {
    text += "base=; prev=\n";
    text += "for a in \"$@\"; do if [ \"$prev\" = " + shell_quote(script.write_after) +
            " ]; then base=$a; fi; prev=$a; done\n";
    text += "if [ -n \"$base\" ]; then t=\"$base\"/" + shell_quote(script.write_relative) +
            "; mkdir -p \"$(dirname \"$t\")\" && cp \"$d/payload.bin\" \"$t\"; fi\n";
  }
  if (script.err_first) {
    text += "cat \"$d/err.bin\" >&2\ncat \"$d/out.bin\"\n";
  } else {
    text += "cat \"$d/out.bin\"\ncat \"$d/err.bin\" >&2\n";
  }
  text += fmt::format("exit {}\n", script.exit_code);
  return text;
}

FakeJava::FakeJava(const fs::path& folder, FakeJavaScript script)
    : program_(folder / "java"), record_(folder / "record") {
  fs::create_directories(record_);
  fs::copy_file(ORLUNE_FAKE_JAVA_PROGRAM, program_, fs::copy_options::overwrite_existing);
  fs::permissions(program_, fs::perms(0755));
  set_script(script);
}

void FakeJava::set_script(const FakeJavaScript& script) {
  write_fake_java_data(record_, script);
  std::string text = fmt::format("exit_code {}\nexit_signal {}\nerr_first {}\n", script.exit_code,
                                 script.exit_signal, script.err_first ? 1 : 0);
  text += "write_after " + script.write_after + "\n";
  text += "write_relative " + script.write_relative + "\n";
  text += "release_file " + script.release_file.string() + "\n";
  write_file(record_ / "script.txt", text);
}

int FakeJava::calls() const {
  std::string text = read_file(record_ / "calls");
  return text.empty() ? 0 : std::stoi(text);
}

std::vector<std::string> FakeJava::arguments() const {
  std::string text = read_file(record_ / "args");
  std::vector<std::string> arguments;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\0', start);
    if (end == std::string::npos) end = text.size();
    arguments.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return arguments;
}

bool FakeJava::wait_for_runs(int count, std::chrono::milliseconds limit) const {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    std::string text = read_file(record_ / "recorded");
    if (!text.empty() && std::stoi(text) >= count) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

fs::path FakeJava::working_dir() const {
  std::string text = read_file(record_ / "cwd");
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

}  // namespace orlune::test
