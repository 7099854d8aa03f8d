// The stand-in program for java, the loader installer, the game and the launcher installer: records
// its arguments and working folder into its record folder, prints the scripted bytes, writes a
// payload when asked, waits for a release file when asked, and ends with the scripted exit code or
// signal. The record folder is the one named in the side file "<own file name>.record" beside the
// program when there is one (a copy unpacked from an archive or stored under another name), else
// the folder "record" beside it. Its script is script.txt there, one "key value" per line (see
// tests/support/fake_java.hpp). Files and paths are UTF-8.
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

fs::path from_utf8(const std::string& text) {
  return fs::path(std::u8string(text.begin(), text.end()));
}

std::string to_utf8(const fs::path& path) {
  std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::string read_all(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_all(const fs::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::map<std::string, std::string> read_script(const fs::path& file) {
  std::map<std::string, std::string> script;
  std::istringstream lines(read_all(file));
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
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

// The program's own path and its arguments, as UTF-8. Windows passes the command line as one text
// that CommandLineToArgvW splits as programs there do (loaded when needed, so the program links
// nothing); the narrow argv would be in the ANSI code page.
std::vector<std::string> arguments_of(int argc, char** argv) {
  std::vector<std::string> arguments;
#ifdef _WIN32
  (void)argc;
  (void)argv;
  using Split = wchar_t**(WINAPI*)(const wchar_t*, int*);
  auto split = reinterpret_cast<Split>(
      reinterpret_cast<void*>(::GetProcAddress(::LoadLibraryW(L"shell32.dll"), "CommandLineToArgvW")));
  int count = 0;
  wchar_t** wide = split(::GetCommandLineW(), &count);
  for (int i = 0; wide != nullptr && i < count; ++i) arguments.push_back(to_utf8(fs::path(wide[i])));
  ::LocalFree(wide);
  wchar_t self[32768];
  DWORD size = ::GetModuleFileNameW(nullptr, self, 32768);
  if (arguments.empty()) arguments.emplace_back();
  arguments[0] = to_utf8(fs::path(std::wstring(self, size)));
#else
  for (int i = 0; i < argc; ++i) arguments.emplace_back(argv[i]);
  std::error_code error;
  fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (!error) arguments[0] = self.string();
#endif
  return arguments;
}

fs::path record_folder(const fs::path& self) {
  fs::path side = self;
  side += ".record";
  std::string named = read_all(side);
  while (!named.empty() && (named.back() == '\n' || named.back() == '\r')) named.pop_back();
  return named.empty() ? self.parent_path() / "record" : from_utf8(named);
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  // The scripted bytes exactly: no "\r\n" for "\n" from the C runtime's text mode.
  ::_setmode(::_fileno(stdout), _O_BINARY);
  ::_setmode(::_fileno(stderr), _O_BINARY);
#endif
  std::vector<std::string> args = arguments_of(argc, argv);
  const fs::path record = record_folder(fs::absolute(from_utf8(args[0])));
  auto script = read_script(record / "script.txt");

  std::string calls = read_all(record / "calls");
  std::string run = std::to_string((calls.empty() ? 0 : std::stoi(calls)) + 1) + "\n";
  write_all(record / "calls", run);
  std::error_code error;
  write_all(record / "cwd", to_utf8(fs::current_path(error)) + "\n");
  std::string recorded;
  for (std::size_t i = 1; i < args.size(); ++i) {
    recorded += args[i];
    recorded += '\0';
  }
  write_all(record / "args", recorded);
  // Written once the arguments are complete, for tests that wait for a detached start.
  write_all(record / "recorded", run);

  if (!script["write_relative"].empty()) {
    std::string base;
    for (std::size_t i = 1; i + 1 < args.size(); ++i) {
      if (args[i] == script["write_after"]) base = args[i + 1];
    }
    if (!base.empty()) {
      fs::path target = from_utf8(base) / from_utf8(script["write_relative"]);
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
    fs::path release = from_utf8(script["release_file"]);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (!fs::exists(release, error) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
#ifndef _WIN32
  if (int signal = std::atoi(script["exit_signal"].c_str()); signal != 0) std::raise(signal);
#endif
  // Windows codes are 32 unsigned bits, such as 0xC0000005 written as its signed value.
  return static_cast<int>(std::strtoll(script["exit_code"].c_str(), nullptr, 10));
}
