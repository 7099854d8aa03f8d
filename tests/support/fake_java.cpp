#include "support/fake_java.hpp"

#include <fmt/format.h>

#include <stdexcept>
#include <string>
#include <thread>

#include "os/os.hpp"
#include "support/guards.hpp"
#include "test_paths.hpp"
#include "version/platform_profile.hpp"

namespace orlune::test {

namespace fs = std::filesystem;

namespace {

// Bytes that may hold anything go into their own files. script.txt keeps one key and value per
// line, so its text values must not contain a newline.
void write_script(const fs::path& record_dir, const FakeJavaScript& script) {
  write_file(record_dir / "out.bin", script.out);
  write_file(record_dir / "err.bin", script.err);
  write_file(record_dir / "payload.bin", script.write_content);
  std::string text = fmt::format("exit_code {}\nexit_signal {}\nerr_first {}\n", script.exit_code,
                                 script.exit_signal, script.err_first ? 1 : 0);
  text += "write_after " + script.write_after + "\n";
  text += "write_relative " + script.write_relative + "\n";
  text += "release_file " + os::path_to_utf8(script.release_file) + "\n";
  text += fmt::format("system_code_page {}\n", script.system_code_page ? 1 : 0);
  text += "socks_target " + script.socks_target + "\n";
  text += "names " + script.names + "\n";
  write_file(record_dir / "script.txt", text);
}

#ifdef ORLUNE_FAKE_JAVA_SYSTEM_CODE_PAGE_PROGRAM
// Without a separate build, the system-code-page variant is the ordinary program.
constexpr const char* SYSTEM_CODE_PAGE_PROGRAM = ORLUNE_FAKE_JAVA_SYSTEM_CODE_PAGE_PROGRAM;
#else
constexpr const char* SYSTEM_CODE_PAGE_PROGRAM = ORLUNE_FAKE_JAVA_PROGRAM;
#endif

// Splits at each NUL, and a trailing NUL adds no empty part: "a\0b\0" gives {"a", "b"}, "a\0\0b"
// keeps an empty middle part, and empty text gives no parts.
std::vector<std::string> split_at_nul(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\0', start);
    if (end == std::string::npos) end = text.size();
    parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

}  // namespace

std::string fake_program_bytes() {
  std::string bytes = read_file(ORLUNE_FAKE_JAVA_PROGRAM);
  // An empty read is taken to mean the program is absent.
  if (bytes.empty()) throw std::runtime_error("the fake program is missing: " ORLUNE_FAKE_JAVA_PROGRAM);
  return bytes;
}

std::string fake_program_side_name(const std::string& program_name) {
  return program_name + ".record";
}

// The record folder's path followed by a newline.
std::string fake_program_side_text(const fs::path& record_dir) {
  return os::path_to_utf8(record_dir) + "\n";
}

void install_fake_program(const fs::path& program, const fs::path& record_dir) {
  fs::create_directories(record_dir);
  if (program.has_parent_path()) fs::create_directories(program.parent_path());
  copy_over(ORLUNE_FAKE_JAVA_PROGRAM, program);
  fs::permissions(program, fs::perms(0755));
  // The side file sits beside the copy and is named after its file name, so "java" gets
  // "java.record".
  write_file(program.parent_path() / fake_program_side_name(os::path_to_utf8(program.filename())),
             fake_program_side_text(record_dir));
}

void make_unstartable(const fs::path& file) {
#ifdef _WIN32
  write_file(file, "no program\n");
#else
  fs::permissions(file, fs::perms(0644));
#endif
}

FakeJava::FakeJava(const fs::path& folder, FakeJavaScript script)
    : program_(folder / std::string(version::CURRENT_PLATFORM.java_executable)), record_(folder / "record") {
  fs::create_directories(record_);
  fs::create_directories(folder);
  copy_over(ORLUNE_FAKE_JAVA_PROGRAM, program_);
  fs::permissions(program_, fs::perms(0755));
  set_script(script);
}

void FakeJava::set_script(const FakeJavaScript& script) {
  // Copies again only when the wanted build differs from the one in place, then records which
  // build that is.
  if (script.system_code_page != code_page_program_) {
    copy_over(script.system_code_page ? SYSTEM_CODE_PAGE_PROGRAM : ORLUNE_FAKE_JAVA_PROGRAM, program_);
    fs::permissions(program_, fs::perms(0755));
    code_page_program_ = script.system_code_page;
  }
  write_script(record_, script);
}

int FakeJava::calls() const {
  std::string text = read_file(record_ / "calls");
  // No text means no run yet; text that is not a number makes std::stoi throw.
  return text.empty() ? 0 : std::stoi(text);
}

std::vector<std::string> FakeJava::arguments() const {
  return split_at_nul(read_file(record_ / "args"));
}

bool FakeJava::wait_for_runs(int count, std::chrono::milliseconds limit) const {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    std::string text = read_file(record_ / "recorded");
    // Polls "recorded", not "calls", every 10 ms. Each pass reads the file before looking at the
    // deadline, so a run recorded just in time still counts.
    if (!text.empty() && std::stoi(text) >= count) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

fs::path FakeJava::working_dir() const {
  std::string text = read_file(record_ / "cwd");
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return os::path_from_utf8(text);
}

std::vector<std::string> FakeJava::opened_paths() const {
  return split_at_nul(read_file(record_ / "opened"));
}

std::set<std::uint64_t> FakeJava::opened_files() const {
  const fs::path cwd = working_dir();
  std::set<std::uint64_t> files;
  for (const std::string& text : opened_paths()) {
    fs::path path = os::path_from_utf8(text);
    // Relative paths are taken against the recorded working folder. Paths for which inode_of gives
    // 0 are left out, and the set merges paths that name the same file.
    if (std::uint64_t file = inode_of(path.is_relative() ? cwd / path : path); file != 0) files.insert(file);
  }
  return files;
}

std::string FakeJava::own_name() const {
  return read_file(record_ / "self");
}

bool FakeJava::own_name_opened() const {
  // Only the exact text "1" counts as opened.
  return read_file(record_ / "self_opened") == "1";
}

std::string FakeJava::socks_outcome() const {
  // Returned as the run recorded it, without trimming.
  return read_file(record_ / "socks");
}

}  // namespace orlune::test
