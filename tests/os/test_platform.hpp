// What the OS tests need to know of the platform they run on: the child program built beside them,
// whether Wine stands in for Windows, and the few system calls a test makes on its own.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "support/wine.hpp"

namespace orlune::test {

// The child program of tests/os/child, built beside the tests.
std::filesystem::path child_program();

// Windows only: the same child with a manifest that asks for administrator rights, and whether
// this process has those rights (an elevated token).
std::filesystem::path admin_child_program();
bool elevated();

// Why a test that needs a symbolic link cannot have one here.
std::string no_link_reason(const std::error_code& error);

// Children of this process that ended but were never reaped; nullopt where there are none such.
std::optional<int> unreaped_children();

// Whether the process still runs.
bool still_running(int pid);

// Ends the process (and nothing else).
void end_process(int pid);

// Handles (descriptors) this process holds; nullopt when the system does not tell.
std::optional<long> open_handles();

// The launcher's own standard input comes from the file while this lives.
class StdinFromFile {
 public:
  explicit StdinFromFile(const std::filesystem::path& file);
  ~StdinFromFile();
  StdinFromFile(const StdinFromFile&) = delete;
  StdinFromFile& operator=(const StdinFromFile&) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
  long long saved_ = -1;
};

}  // namespace orlune::test
