/*
 * POSIX works in UTF-8 throughout: no ACP value, locale 65001, text passed unchanged and always
 * held.
 */
#include "os/code_page.hpp"

namespace orlune::os {

SystemCodePages read_system_code_pages() {
  return {.ansi_value = std::nullopt, .locale = 65001};
}

std::string to_system_code_page(std::string_view utf8) {
  return std::string(utf8);
}

bool system_code_page_holds(std::string_view) {
  return true;
}

}  // namespace orlune::os
