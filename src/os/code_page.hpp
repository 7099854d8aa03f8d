// Text in the system's own code page, for programs that read bytes the way they read their command line.
#pragma once
#include <string>
#include <string_view>

namespace orlune::os {

// The code page that programs without one of their own (the Java launcher) read their command line,
// their own name and their argument files in: on Windows the system's ANSI code page
// (GetLocaleInfoW of the system's locale; the launcher's own manifest makes CP_ACP UTF-8 inside the
// launcher only), 20127 (ASCII) when the system names none; POSIX: 65001, UTF-8.
unsigned system_code_page();

// UTF-8 text in that code page, characters it lacks mapped as the system maps them there (POSIX:
// UTF-8, unchanged).
std::string to_system_code_page(std::string_view utf8);

// Whether that code page holds the text whole: it reads back as the same characters (POSIX: always).
bool system_code_page_holds(std::string_view utf8);

}  // namespace orlune::os
