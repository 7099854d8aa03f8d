// The fake `java` program: records its arguments and working folder into the folder "record"
// beside itself, prints the scripted bytes, writes a payload when asked, waits for a release file
// when asked, and ends with the scripted exit code or signal. Its script is record/script.txt,
// one "key value" per line (see tests/support/fake_java.hpp).
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

std::string read_all(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_all(const fs::path& file, const std::string& bytes, bool append = false) {
  std::ofstream out(file, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
  out << bytes;
}

std::map<std::string, std::string> read_script(const fs::path& file) {
  std::map<std::string, std::string> script;
  std::istringstream lines(read_all(file));
  std::string line;
  while (std::getline(lines, line)) {
    auto blank = line.find(' ');
    if (blank == std::string::npos) continue;
    script[line.substr(0, blank)] = line.substr(blank + 1);
  }
  return script;
}

void print(std::FILE* stream, const std::string& bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stream);
  std::fflush(stream);
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path record = fs::absolute(argv[0]).parent_path() / "record";
  auto script = read_script(record / "script.txt");

  std::string calls = read_all(record / "calls");
  std::string run = std::to_string((calls.empty() ? 0 : std::stoi(calls)) + 1) + "\n";
  write_all(record / "calls", run);
  std::error_code error;
  write_all(record / "cwd", fs::current_path(error).string() + "\n");
  std::string arguments;
  for (int i = 1; i < argc; ++i) {
    arguments += argv[i];
    arguments += '\0';
  }
  write_all(record / "args", arguments);
  // Written once the arguments are complete, for tests that wait for a detached start.
  write_all(record / "recorded", run);

  if (!script["write_relative"].empty()) {
    std::string base;
    for (int i = 1; i + 1 < argc; ++i) {
      if (argv[i] == script["write_after"]) base = argv[i + 1];
    }
    if (!base.empty()) {
      fs::path target = fs::path(base) / script["write_relative"];
      fs::create_directories(target.parent_path(), error);
      write_all(target, read_all(record / "payload.bin"));
    }
  }

  std::string out = read_all(record / "out.bin");
  std::string err = read_all(record / "err.bin");
  if (script["err_first"] == "1") {
    print(stderr, err);
    print(stdout, out);
  } else {
    print(stdout, out);
    print(stderr, err);
  }

  // Stays running until the test lets it go; never for ever.
  if (!script["release_file"].empty()) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (!fs::exists(script["release_file"], error) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (int signal = std::atoi(script["exit_signal"].c_str()); signal != 0) std::raise(signal);
  return std::atoi(script["exit_code"].c_str());
}
