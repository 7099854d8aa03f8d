// Text in the system's own code page, for programs that read bytes the way they read their command line.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "common/seam.hpp"

namespace orlune::os {

// What the system says of the ANSI code page of programs without one of their own (the Java
// launcher). Read once per process: both change only with a restart of Windows.
struct SystemCodePages {
  // The text of the ACP value under HKLM\SYSTEM\CurrentControlSet\Control\Nls\CodePage, the code
  // page such programs get: 65001 with the system's "Use Unicode UTF-8 for worldwide language
  // support" option on. nullopt when it cannot be read.
  std::optional<std::string> ansi_value;
  // The system locale's own (GetLocaleInfoW, LOCALE_IDEFAULTANSICODEPAGE), which that option
  // leaves as it is; 0 when the locale names none.
  unsigned locale = 0;
};

// The system's answers; POSIX: no ACP value, the locale's 65001 (UTF-8).
SystemCodePages read_system_code_pages();

// The answers in force: the system's unless a test replaced them.
extern common::Seam<SystemCodePages> SYSTEM_CODE_PAGES;

// Test-only: these answers until the test ends.
void set_system_code_pages_for_test(SystemCodePages pages);

// The code page those answers name: the ACP value when it is a code page's number, else the
// locale's, else 20127 (ASCII, which reads the same in every one).
unsigned code_page_of(const SystemCodePages& pages);

// The code page that programs without one of their own read their command line, their own name
// and their argument files in: code_page_of the answers in force. The launcher's own manifest makes
// CP_ACP UTF-8 inside the launcher only.
unsigned system_code_page();

// UTF-8 text in that code page, characters it lacks mapped as the system maps them there (POSIX:
// UTF-8, unchanged).
std::string to_system_code_page(std::string_view utf8);

// Whether that code page holds the text whole: it reads back as the same characters (POSIX: always,
// as it has no other code page).
bool system_code_page_holds(std::string_view utf8);

}  // namespace orlune::os
