#include "os/code_page.hpp"

#include <charconv>

namespace orlune::os {

common::Seam<SystemCodePages> SYSTEM_CODE_PAGES(read_system_code_pages);

void set_system_code_pages_for_test(SystemCodePages pages) {
  SYSTEM_CODE_PAGES.replace(std::move(pages));
}

namespace {

constexpr unsigned ASCII_CODE_PAGE = 20127;
// 0 to 3 name no code page of their own but the process's, the OEM's, the Mac's and the thread's.
constexpr unsigned FIRST_REAL_CODE_PAGE = 4;
constexpr unsigned LAST_CODE_PAGE = 65535;

// The number that a REG_SZ of digits alone names, when it names a code page.
std::optional<unsigned> code_page_number(std::string_view text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  unsigned number = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (number < FIRST_REAL_CODE_PAGE || number > LAST_CODE_PAGE) return std::nullopt;
  return number;
}

}  // namespace

unsigned code_page_of(const SystemCodePages& pages) {
  if (pages.ansi_value) {
    if (auto number = code_page_number(*pages.ansi_value)) return *number;
  }
  if (pages.locale < FIRST_REAL_CODE_PAGE || pages.locale > LAST_CODE_PAGE) return ASCII_CODE_PAGE;
  return pages.locale;
}

unsigned system_code_page() {
  return code_page_of(SYSTEM_CODE_PAGES.get());
}

}  // namespace orlune::os
