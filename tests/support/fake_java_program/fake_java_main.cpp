// The stand-in program for java, the loader installer, the game and the launcher installer: records
// its arguments and working folder into its record folder, prints the scripted bytes, writes a
// payload when asked, waits for a release file when asked, and ends with the scripted exit code or
// signal. The record folder is the one named in the side file "<own file name>.record" beside the
// program when there is one (a copy unpacked from an archive or stored under another name), else
// the folder "record" beside it. Its script is script.txt there, one "key value" per line (see
// tests/support/fake_java.hpp). Files and paths are UTF-8. With "system_code_page 1" it reads its
// arguments, its own name and "@" argument files as the Java launcher does: the narrow command line,
// GetModuleFileNameA and the file's bytes, all in the system's code page (on Windows the copy built
// without the launcher's manifest), and records which of the paths it was given name something.
// With "socks_target host:port" it first reaches that target through the SOCKS proxy of its options,
// as the JDK does.
#ifdef _WIN32
// Winsock's headers before windows.h, which would pull in the old ones.
#include <winsock2.h>

#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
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
#ifdef _WIN32
// A command line split as programs there do, as UTF-8.
std::vector<std::string> split_command_line(const wchar_t* line) {
  using Split = wchar_t**(WINAPI*)(const wchar_t*, int*);
  auto split = reinterpret_cast<Split>(
      reinterpret_cast<void*>(::GetProcAddress(::LoadLibraryW(L"shell32.dll"), "CommandLineToArgvW")));
  std::vector<std::string> arguments;
  int count = 0;
  wchar_t** wide = split(line, &count);
  for (int i = 0; wide != nullptr && i < count; ++i) arguments.push_back(to_utf8(fs::path(wide[i])));
  ::LocalFree(wide);
  return arguments;
}
#endif

std::vector<std::string> arguments_of(int argc, char** argv) {
#ifdef _WIN32
  (void)argc;
  (void)argv;
  std::vector<std::string> arguments = split_command_line(::GetCommandLineW());
  wchar_t self[32768];
  DWORD size = ::GetModuleFileNameW(nullptr, self, 32768);
  if (arguments.empty()) arguments.emplace_back();
  arguments[0] = to_utf8(fs::path(std::wstring(self, size)));
#else
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i) arguments.emplace_back(argv[i]);
  std::error_code error;
  fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (!error) arguments[0] = self.string();
#endif
  return arguments;
}

#ifdef _WIN32
// Text of the narrow (ANSI) code page, as UTF-8.
std::string from_code_page(const std::string& bytes) {
  if (bytes.empty()) return {};
  int size = ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(), size);
  return to_utf8(fs::path(wide));
}
#endif

// The arguments and the own name as the Java launcher reads them (POSIX: the bytes as they come).
std::vector<std::string> code_page_arguments(int argc, char** argv) {
#ifdef _WIN32
  (void)argc;
  (void)argv;
  return split_command_line(from_utf8(from_code_page(::GetCommandLineA())).c_str());
#else
  return std::vector<std::string>(argv, argv + argc);
#endif
}

std::string code_page_self() {
#ifdef _WIN32
  char self[32768];
  DWORD size = ::GetModuleFileNameA(nullptr, self, sizeof(self));
  return from_code_page(std::string(self, size));
#else
  std::error_code error;
  return fs::read_symlink("/proc/self/exe", error).string();
#endif
}

// The arguments of a Java argument file: blank-separated, in double quotes where they hold blanks,
// a backslash in quotes taking the next character (n, r and t as line breaks and tab).
std::vector<std::string> argument_file_arguments(const std::string& text) {
  std::vector<std::string> arguments;
  std::size_t i = 0;
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
  while (i < text.size()) {
    if (blank(text[i])) {
      ++i;
      continue;
    }
    std::string argument;
    while (i < text.size() && !blank(text[i])) {
      if (text[i] != '"') {
        argument += text[i++];
        continue;
      }
      for (++i; i < text.size() && text[i] != '"'; ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
          char next = text[++i];
          argument += next == 'n' ? '\n' : next == 'r' ? '\r' : next == 't' ? '\t' : next;
        } else {
          argument += text[i];
        }
      }
      ++i;
    }
    arguments.push_back(argument);
  }
  return arguments;
}

// "@file" arguments replaced by the file's arguments, read in the system's code page.
std::vector<std::string> with_argument_files(const std::vector<std::string>& arguments) {
  std::vector<std::string> expanded;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i == 0 || !arguments[i].starts_with('@')) {
      expanded.push_back(arguments[i]);
      continue;
    }
    std::string bytes = read_all(from_utf8(arguments[i].substr(1)));
#ifdef _WIN32
    bytes = from_code_page(bytes);
#endif
    for (std::string& argument : argument_file_arguments(bytes)) expanded.push_back(std::move(argument));
  }
  return expanded;
}

// Each path an argument holds that names a file or a folder here: the argument, or its value after
// "=" for an option, split at the class-path separator.
std::string opened_paths(const std::vector<std::string>& arguments) {
#ifdef _WIN32
  constexpr char SEPARATOR = ';';
#else
  constexpr char SEPARATOR = ':';
#endif
  std::string opened;
  for (const std::string& argument : arguments) {
    std::string value = argument;
    if (auto equals = argument.find('='); argument.starts_with('-') && equals != std::string::npos)
      value = argument.substr(equals + 1);
    std::size_t start = 0;
    while (start <= value.size()) {
      std::size_t end = value.find(SEPARATOR, start);
      if (end == std::string::npos) end = value.size();
      std::string piece = value.substr(start, end - start);
      std::error_code error;
      if (!piece.empty() && fs::exists(from_utf8(piece), error)) {
        opened += piece;
        opened += '\0';
      }
      start = end + 1;
    }
  }
  return opened;
}

// Plain TCP to an IPv4 address. On Windows Winsock is loaded when needed, so the program links
// nothing.
#ifdef _WIN32
using Socket = SOCKET;
constexpr Socket NO_SOCKET = INVALID_SOCKET;
struct Winsock {
  decltype(&::socket) open;
  decltype(&::connect) connect;
  decltype(&::send) send;
  decltype(&::recv) recv;
  decltype(&::closesocket) close;
};
const Winsock& winsock() {
  static const Winsock loaded = [] {
    HMODULE library = ::LoadLibraryW(L"ws2_32.dll");
    auto get = [&](const char* name) { return reinterpret_cast<void*>(::GetProcAddress(library, name)); };
    using Startup = decltype(&::WSAStartup);
    WSADATA data;
    reinterpret_cast<Startup>(get("WSAStartup"))(MAKEWORD(2, 2), &data);
    return Winsock{reinterpret_cast<decltype(&::socket)>(get("socket")),
                   reinterpret_cast<decltype(&::connect)>(get("connect")),
                   reinterpret_cast<decltype(&::send)>(get("send")),
                   reinterpret_cast<decltype(&::recv)>(get("recv")),
                   reinterpret_cast<decltype(&::closesocket)>(get("closesocket"))};
  }();
  return loaded;
}
#define SOCKET_CALL(name) winsock().name
#else
using Socket = int;
constexpr Socket NO_SOCKET = -1;
#define SOCKET_CALL(name) ::name
#endif

using Ipv4 = std::array<unsigned char, 4>;

Socket connect_to(const Ipv4& address, int port) {
#ifdef _WIN32
  Socket socket = winsock().open(AF_INET, SOCK_STREAM, 0);
#else
  Socket socket = ::socket(AF_INET, SOCK_STREAM, 0);
#endif
  if (socket == NO_SOCKET) return NO_SOCKET;
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  auto* port_bytes = reinterpret_cast<unsigned char*>(&peer.sin_port);
  port_bytes[0] = static_cast<unsigned char>(port >> 8);
  port_bytes[1] = static_cast<unsigned char>(port & 0xff);
  std::memcpy(&peer.sin_addr, address.data(), 4);
  if (SOCKET_CALL(connect)(socket, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) {
    SOCKET_CALL(close)(socket);
    return NO_SOCKET;
  }
  return socket;
}

bool send_all(Socket socket, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    auto count = SOCKET_CALL(send)(socket, bytes.data() + sent, static_cast<int>(bytes.size() - sent), 0);
    if (count <= 0) return false;
    sent += static_cast<std::size_t>(count);
  }
  return true;
}

bool receive_exactly(Socket socket, std::string& bytes, std::size_t count) {
  char buffer[64];
  while (bytes.size() < count) {
    std::size_t want = std::min(sizeof buffer, count - bytes.size());
    auto got = SOCKET_CALL(recv)(socket, buffer, static_cast<int>(want), 0);
    if (got <= 0) return false;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return true;
}

// An IPv4 literal, or a name of the script's table; nothing else resolves.
std::optional<Ipv4> resolve(const std::string& host, const std::string& names) {
  std::string address = host;
  std::istringstream entries(names);
  std::string entry;
  while (std::getline(entries, entry, ',')) {
    if (entry.starts_with(host + "=")) address = entry.substr(host.size() + 1);
  }
  Ipv4 bytes{};
  std::istringstream parts(address);
  std::string part;
  std::size_t at = 0;
  while (std::getline(parts, part, '.')) {
    if (at == 4 || part.empty() || part.size() > 3 ||
        part.find_first_not_of("0123456789") != std::string::npos || std::stoi(part) > 255) {
      return std::nullopt;
    }
    bytes[at++] = static_cast<unsigned char>(std::stoi(part));
  }
  if (at != 4) return std::nullopt;
  return bytes;
}

// The value of a "-Dname=value" option; empty when none.
std::string property(const std::vector<std::string>& arguments, const std::string& name) {
  std::string value;
  for (const std::string& argument : arguments) {
    if (argument.starts_with("-D" + name + "=")) value = argument.substr(name.size() + 3);
  }
  return value;
}

// Reaches the target through the options' SOCKS proxy as the JDK's SocksSocketImpl does; the
// outcome as FakeJava::socks_outcome() tells it.
std::string reach_through_socks(const std::vector<std::string>& arguments, const std::string& target,
                                const std::string& names) {
  const std::string proxy_host = property(arguments, "socksProxyHost");
  if (proxy_host.empty()) return "direct";
  const int proxy_port = std::atoi(property(arguments, "socksProxyPort").c_str());
  const bool version4 = property(arguments, "socksProxyVersion") == "4";
  const std::string host = target.substr(0, target.rfind(':'));
  const int port = std::atoi(target.substr(target.rfind(':') + 1).c_str());
  const std::string port_bytes{static_cast<char>(port >> 8), static_cast<char>(port & 0xff)};
  std::optional<Ipv4> address;
  if (version4) {
    address = resolve(host, names);
    if (!address) return "unknown host " + host;
  }
  auto proxy_address = resolve(proxy_host, names);
  Socket socket = proxy_address ? connect_to(*proxy_address, proxy_port) : NO_SOCKET;
  if (socket == NO_SOCKET) return "no connection";
  std::string reply;
  bool granted = false;
  if (version4) {
    std::string request{4, 1};
    request += port_bytes;
    request.append(reinterpret_cast<const char*>(address->data()), 4);
    request.push_back('\0');  // no user id
    granted = send_all(socket, request) && receive_exactly(socket, reply, 8) && reply[1] == 90;
  } else {
    std::string request{5, 1, 0, 3, static_cast<char>(host.size())};
    request += host + port_bytes;
    granted = send_all(socket, std::string{5, 1, 0}) && receive_exactly(socket, reply, 2) && reply[1] == 0 &&
              send_all(socket, request) && receive_exactly(socket, reply, 2 + 10) && reply[3] == 0;
  }
  SOCKET_CALL(close)(socket);
  return std::string(version4 ? "socks4 " : "socks5 ") + (granted ? "granted" : "refused");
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
  if (script["system_code_page"] == "1") {
    args = with_argument_files(code_page_arguments(argc, argv));
    std::string self = code_page_self();
    write_all(record / "self", self);
    write_all(record / "self_opened", fs::exists(from_utf8(self), error) ? "1" : "0");
    write_all(record / "opened", opened_paths(args));
  }
  std::string recorded;
  for (std::size_t i = 1; i < args.size(); ++i) {
    recorded += args[i];
    recorded += '\0';
  }
  write_all(record / "args", recorded);
  // Written once the arguments are complete, for tests that wait for a detached start.
  write_all(record / "recorded", run);

  if (!script["socks_target"].empty()) {
    std::string outcome = reach_through_socks(args, script["socks_target"], script["names"]);
    write_all(record / "socks", outcome);
    if (outcome != "direct" && !outcome.ends_with(" granted")) return 1;
  }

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
