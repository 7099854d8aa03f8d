// Handing a staged installer to the operating system: now, from the window, or when it has closed.
#pragma once
#include <filesystem>

#include "common/result.hpp"

namespace orlune::updater {

// What the window does after install-now.
enum class InstallAnswer { Stay, Exit };

// Starts the installer on its own, without pipes or a command shell, with "--updated" and then
// "--force-run" (force_run) or "/S"; on Windows through the system's shell, so that Windows can ask
// the player for the administrator rights an installer may ask for. Never waits for it; a failed
// start gives the system's text.
Result<void> launch_installer(const std::filesystem::path& installer, bool force_run);

// Re-verifies the staged installer and starts it with "--force-run"; Exit once it runs (the staged
// update is then cleared), Stay otherwise (a failure is reported as Failed).
InstallAnswer install_launcher_update_task();

// After the window has closed: starts a still-staged installer with "/S" once its digest still
// matches. Never fails and changes no exit code.
void install_staged_update_at_exit();

}  // namespace orlune::updater
