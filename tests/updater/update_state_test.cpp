/*
 * Checks the updater's state moves against a fixture that resets the shared update record and
 * event channel around each test. Each move returns the new UpdateState, stores it as
 * updater_state() and sends exactly one Updater event carrying it. Staging an update is separate
 * and sends nothing. The check gate refuse_or_begin_check returns the current state when it
 * refuses and nullopt when a check begins, and records the time only when a check begins.
 */
#include "updater/update_state.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "updater/updater_fixture.hpp"

namespace orlune::updater {
namespace {

using S = UpdateStatus;
using namespace std::chrono_literals;

// Recorded before each move case, so the last column shows which moves clear it: both failure
// moves do, the others keep it.
const StagedUpdate STAGED{"0.4.0", "digest==", "/updates/ORLUNE-Launcher-0.4.0.exe"};

class UpdateStateMoves : public UpdaterTest {};

TEST_F(UpdateStateMoves, AFreshProcessHasNothing) {
  // NotChecked with no version, zero progress and no message is what the fixture's reset leaves.
  EXPECT_EQ(updater_state(), make_state(S::NotChecked, std::nullopt, 0, std::nullopt));
  EXPECT_FALSE(clone_staged_update());
  EXPECT_FALSE(last_check_for_test());
}

// Each row seeds the record with its before state and STAGED, so every move is checked from a
// chosen state without running a real update.
TEST_F(UpdateStateMoves, EachMoveChangesOnlyItsFieldsAndSendsOneEvent) {
  struct Case {
    const char* name;
    UpdateState before;
    std::function<UpdateState()> move;
    UpdateState after;
    bool staged_after;  // the move starts with STAGED recorded
  };
  // Progress goes to 0 on checking and on failure and to 100 on ready; up to date drops the
  // version, while checking and development run keep the earlier one.
  const std::vector<Case> cases = {
      {"development run after a failure", make_state(S::Failed, "0.3.9", 12, "x"), move_to_development_run,
       make_state(S::DevelopmentRun, "0.3.9", 12, std::string(DEVELOPMENT_RUN_TEXT)), true},
      {"checking keeps an earlier version", make_state(S::Failed, "0.3.9", 12, "x"), move_to_checking,
       make_state(S::Checking, "0.3.9", 0, std::nullopt), true},
      {"up to date", make_state(S::Checking, "0.3.9", 0, std::nullopt), move_to_up_to_date,
       make_state(S::UpToDate, std::nullopt, 0, std::nullopt), true},
      {"downloading", make_state(S::Checking, "0.3.9", 0, std::nullopt),
       [] { return move_to_downloading("0.4.0"); }, make_state(S::Downloading, "0.4.0", 0, std::nullopt),
       true},
      {"download percent", make_state(S::Downloading, "0.4.0", 33, std::nullopt),
       [] { return move_to_download_percent(66); }, make_state(S::Downloading, "0.4.0", 66, std::nullopt),
       true},
      {"ready", make_state(S::Downloading, "0.4.0", 66, std::nullopt), [] { return move_to_ready("0.4.0"); },
       make_state(S::Ready, "0.4.0", 100, std::nullopt), true},
      {"failure while downloading", make_state(S::Downloading, "0.4.0", 37, std::nullopt),
       [] { return report_update_failure("x"); }, make_state(S::Failed, "0.4.0", 0, "x"), false},
      {"a second failure replaces the message", make_state(S::Failed, "0.4.0", 0, "first"),
       [] { return report_update_failure("second"); }, make_state(S::Failed, "0.4.0", 0, "second"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Reset per row so that state and events left by the previous row cannot satisfy this row's
    // single-event check.
    reset_updater_for_test(c.before, STAGED);
    EXPECT_EQ(c.move(), c.after);
    EXPECT_EQ(updater_state(), c.after);
    EXPECT_EQ(updater_events(), std::vector<UpdateState>{c.after});
    EXPECT_EQ(clone_staged_update().has_value(), c.staged_after);
  }
}

TEST_F(UpdateStateMoves, AFailureWhileDownloadingLogsOneWarnLine) {
  reset_updater_for_test(make_state(S::Downloading, "0.4.0", 37, std::nullopt), STAGED);
  report_update_failure("x");
  // A warn prefix, then a fixed label and a middle dot, then the failure message as given.
  EXPECT_EQ(log_lines(), std::vector<std::string>{"[WARN] 런처 업데이트 · x"});
  EXPECT_EQ(updater_events(), std::vector<UpdateState>{make_state(S::Failed, "0.4.0", 0, "x")});
  EXPECT_FALSE(clone_staged_update());
}

TEST_F(UpdateStateMoves, StagingAloneSendsNothing) {
  // Setting and clearing the staged update changes only what clone_staged_update returns; the
  // empty event list below shows no event went out.
  set_staged_update(STAGED);
  EXPECT_EQ(clone_staged_update(), STAGED);
  set_staged_update(std::nullopt);
  EXPECT_FALSE(clone_staged_update());
  EXPECT_TRUE(updater_events().empty());
}

TEST_F(UpdateStateMoves, GateAndThrottleRefuseWithoutTouchingTheLastCheck) {
  // 100 s leaves room to step 1 ms back for the clock-went-back case.
  const MonotonicTime start{100s};
  // Busy or staged: refused even without an earlier check, and no check is recorded.
  for (S busy : {S::Checking, S::Downloading, S::Ready}) {
    UpdateState state = make_state(busy, "0.4.0", 40, std::nullopt);
    reset_updater_for_test(state);
    // A refusal hands back the current state unchanged rather than nullopt.
    EXPECT_EQ(refuse_or_begin_check(start, 30s), state);
    EXPECT_FALSE(last_check_for_test());
  }
  for (S idle : {S::NotChecked, S::UpToDate, S::DevelopmentRun, S::Failed}) {
    UpdateState state = make_state(idle, std::nullopt, 0, std::nullopt);
    reset_updater_for_test(state);
    // nullopt means the check began and this time became the last check.
    EXPECT_FALSE(refuse_or_begin_check(start, 30s));
    EXPECT_EQ(last_check_for_test(), start);
    // 29.999 s after the last check is inside the 30 s window and is refused; exactly 30 s later
    // is allowed, so the window's end is inclusive. A begun check leaves the state idle, since
    // this refusal still returns it.
    EXPECT_EQ(refuse_or_begin_check(start + 29999ms, 30s), state);
    EXPECT_EQ(refuse_or_begin_check(start - 1ms, 30s), state);  // the clock went back
    // Neither refusal moved the recorded last check.
    EXPECT_EQ(last_check_for_test(), start);
    EXPECT_FALSE(refuse_or_begin_check(start + 30s, 30s));
    EXPECT_EQ(last_check_for_test(), start + 30s);
  }
  // The gate only records time: no refusal or begun check sent an Updater event.
  EXPECT_TRUE(updater_events().empty());
}

}  // namespace
}  // namespace orlune::updater
