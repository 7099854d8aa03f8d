// Where the running program lives.
#pragma once
#include <filesystem>
#include <optional>

namespace orlune::os {

// The running program's own file (GetModuleFileNameW; POSIX: /proc/self/exe); nullopt when the
// system cannot say.
std::optional<std::filesystem::path> executable_path();

}  // namespace orlune::os
