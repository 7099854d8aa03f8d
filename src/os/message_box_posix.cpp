#include "os/message_box.hpp"

namespace orlune::os {

// The caller has written the text to standard error, where it is seen here.
void show_system_error_message(std::string_view, std::string_view) {}

}  // namespace orlune::os
