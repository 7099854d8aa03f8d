/*
 * Keeps the single process-wide updater record behind one mutex. Readers take copies under the
 * lock. State moves go through change_state, which sends the snapshot as an Updater event once the
 * lock is released. The staged installer is set without an event. refuse_or_begin_check tests the
 * gate and records the time in one holding of the lock, so two concurrent callers cannot both
 * start a check.
 */
#include "updater/update_state.hpp"

#include <mutex>
#include <utility>

#include "events/events.hpp"
#include "events/log.hpp"

namespace orlune::updater {

namespace {

struct UpdaterRecord {
  std::mutex lock;
  UpdateState state;
  std::optional<StagedUpdate> staged;
  std::optional<MonotonicTime> last_check;
};

// The one shared record; every access in this file holds its lock.
UpdaterRecord UPDATER;

// Changes the state under the lock and sends the snapshot once the lock is released.
template <class Move>
UpdateState change_state(Move&& move) {
  UpdateState snapshot;
  {
    std::lock_guard hold(UPDATER.lock);
    move(UPDATER.state);
    snapshot = UPDATER.state;
  }
  // Sending after the lock is released lets an event handler call updater_state on the same thread
  // without trying to take the lock held by the sender.
  events::emit_event(events::Updater{snapshot});
  return snapshot;
}

}  // namespace

UpdateState updater_state() {
  std::lock_guard hold(UPDATER.lock);
  return UPDATER.state;
}

std::optional<StagedUpdate> clone_staged_update() {
  std::lock_guard hold(UPDATER.lock);
  return UPDATER.staged;
}

void set_staged_update(std::optional<StagedUpdate> staged) {
  std::lock_guard hold(UPDATER.lock);
  UPDATER.staged = std::move(staged);
}

std::optional<UpdateState> refuse_or_begin_check(MonotonicTime now, std::chrono::milliseconds min_interval) {
  std::lock_guard hold(UPDATER.lock);
  UpdateStatus status = UPDATER.state.status;
  // A check already running, downloading, or waiting to install blocks a new one regardless of the
  // time.
  if (status == UpdateStatus::Checking || status == UpdateStatus::Downloading ||
      status == UpdateStatus::Ready) {
    return UPDATER.state;
  }
  // A clock that seems to have gone back counts as too soon.
  if (UPDATER.last_check && (now < *UPDATER.last_check || now - *UPDATER.last_check < min_interval)) {
    return UPDATER.state;
  }
  // Recording the time under the same lock as the test keeps a second caller from passing between
  // them.
  UPDATER.last_check = now;
  return std::nullopt;
}

UpdateState move_to_development_run() {
  return change_state([](UpdateState& state) {
    state.status = UpdateStatus::DevelopmentRun;
    state.message = std::string(DEVELOPMENT_RUN_TEXT);
  });
}

UpdateState move_to_checking() {
  return change_state([](UpdateState& state) {
    state.status = UpdateStatus::Checking;
    // The version is left as it was; only the progress and the message are reset.
    state.progress = 0;
    state.message.reset();
  });
}

UpdateState move_to_up_to_date() {
  return change_state([](UpdateState& state) {
    state.status = UpdateStatus::UpToDate;
    // Unlike Checking, UpToDate also drops the version, since nothing newer is offered.
    state.version.reset();
    state.progress = 0;
    state.message.reset();
  });
}

UpdateState move_to_downloading(std::string version) {
  return change_state([&](UpdateState& state) {
    state.status = UpdateStatus::Downloading;
    state.version = std::move(version);
    state.progress = 0;
    state.message.reset();
  });
}

UpdateState move_to_download_percent(std::uint8_t percent) {
  // Only the progress changes; status, version and message stay.
  return change_state([&](UpdateState& state) { state.progress = percent; });
}

UpdateState move_to_ready(std::string version) {
  return change_state([&](UpdateState& state) {
    state.status = UpdateStatus::Ready;
    state.version = std::move(version);
    state.progress = 100;
    state.message.reset();
  });
}

UpdateState report_update_failure(std::string_view text) {
  events::write_log(events::LOG_WARN, std::string("런처 업데이트 · ").append(text));
  // The staged installer is dropped before the Failed state is sent, so a listener never sees
  // Failed while an installer is still staged.
  set_staged_update(std::nullopt);
  return change_state([&](UpdateState& state) {
    state.status = UpdateStatus::Failed;
    state.progress = 0;
    state.message = std::string(text);
  });
}

void reset_updater_for_test(UpdateState state, std::optional<StagedUpdate> staged,
                            std::optional<MonotonicTime> last_check) {
  std::lock_guard hold(UPDATER.lock);
  UPDATER.state = std::move(state);
  UPDATER.staged = std::move(staged);
  UPDATER.last_check = last_check;
}

std::optional<MonotonicTime> last_check_for_test() {
  std::lock_guard hold(UPDATER.lock);
  return UPDATER.last_check;
}

}  // namespace orlune::updater
