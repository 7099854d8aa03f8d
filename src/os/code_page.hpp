// Text in the system's own code page, for programs that read bytes the way they read their command line.
#pragma once
#include <string>
#include <string_view>

namespace orlune::os {

// UTF-8 text in the code page that the system gives a program's narrow command line (Windows: the
// ANSI code page, characters it lacks mapped as the system maps them there; POSIX: UTF-8, unchanged).
std::string to_system_code_page(std::string_view utf8);

}  // namespace orlune::os
