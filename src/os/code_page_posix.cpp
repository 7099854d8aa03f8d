#include "os/code_page.hpp"

namespace orlune::os {

std::string to_system_code_page(std::string_view utf8) {
  return std::string(utf8);
}

}  // namespace orlune::os
