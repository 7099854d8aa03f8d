/*
 * Routes error messages through a replaceable shower, the system's own by default; an empty shower
 * shows nothing.
 */
#include "os/message_box.hpp"

namespace orlune::os {

common::Seam<ErrorMessageShower> ERROR_MESSAGE_SHOWER([] {
  return ErrorMessageShower(show_system_error_message);
});

void show_error_message(std::string_view title, std::string_view text) {
  if (ErrorMessageShower show = ERROR_MESSAGE_SHOWER.get()) show(title, text);
}

}  // namespace orlune::os
