#include "updater/installer.hpp"

#include <string>

#include "events/log.hpp"
#include "net/digest.hpp"
#include "os/process.hpp"
#include "updater/update_check.hpp"
#include "updater/update_state.hpp"

namespace orlune::updater {

namespace {

bool still_verified(const StagedUpdate& staged) {
  return net::sha512_file_base64(staged.path) == staged.sha512;
}

}  // namespace

// An installer that needs administrator rights gets them by the system's prompt.
Result<void> launch_installer(const std::filesystem::path& installer, bool force_run) {
  return os::start_elevatable(
      os::ProcessSpec{installer, {"--updated", force_run ? "--force-run" : "/S"}, {}});
}

InstallAnswer install_launcher_update_task() {
  auto staged = clone_staged_update();
  if (!staged) return InstallAnswer::Stay;
  if (!still_verified(*staged)) {
    report_update_failure(VERIFY_FAILED_TEXT);
    return InstallAnswer::Stay;
  }
  auto started = launch_installer(staged->path, true);
  if (!started) {
    report_update_failure(started.error());
    return InstallAnswer::Stay;
  }
  // The window closes now; nothing is left for the hand-over at exit and no event is sent.
  set_staged_update(std::nullopt);
  events::write_log(events::LOG_INFO, "런처 업데이트 설치 시작 · " + staged->version);
  return InstallAnswer::Exit;
}

void install_staged_update_at_exit() {
  auto staged = clone_staged_update();
  if (!staged) return;
  // The file may have changed since it was staged; a changed file is never started.
  if (!still_verified(*staged)) {
    events::write_log(events::LOG_WARN, std::string("런처 업데이트 · ").append(VERIFY_FAILED_TEXT));
    return;
  }
  if (launch_installer(staged->path, false)) {
    events::write_log(events::LOG_INFO, "런처 업데이트 · 닫을 때 설치 · " + staged->version);
  }
}

}  // namespace orlune::updater
