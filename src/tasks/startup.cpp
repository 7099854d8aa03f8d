#include "tasks/startup.hpp"

#include <exception>

#include "developer/developer_accounts.hpp"
#include "events/log.hpp"
#include "folders/folders.hpp"
#include "settings/settings.hpp"

namespace orlune::tasks {

void initialize_launcher() {
  // Before the settings are read, so that the line is there even when they are damaged.
  events::write_log(events::LOG_INFO, START_LINE);
  settings::Settings settings = settings::adopt_default_install_path(settings::load_settings());
  folders::set_install_path(settings.install_path);
  try {
    developer::load_developer_accounts_blocking();
  } catch (const std::exception&) {
    // The list keeps whatever was set before the failure.
  }
}

}  // namespace orlune::tasks
