// The work of each process before any window exists.
#pragma once
#include <string_view>

#include "config_defaults.hpp"

namespace orlune::tasks {

// The log's start line, "ORLUNE Launcher <version> 시작 · win32/x64"; the operating system and the
// architecture are constants of the program, so every build writes the same line.
inline constexpr std::string_view START_LINE = config::defaults::LAUNCHER_START_LINE;

// Writes the start line, settles the install folder of this run (adopting <user data>/game when it
// already holds an install and none was chosen), sets the install-folder override and loads the
// developer list. Nothing it meets fails the start.
void initialize_launcher();

}  // namespace orlune::tasks
