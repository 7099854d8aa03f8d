// Tasks that run on threads of their own and outlive whoever started them.
#pragma once
#include <functional>

#include "common/result.hpp"

namespace orlune::game {

// Runs the task on a thread of its own that nobody joins, so it outlives its starter; the system's
// text when no thread could be had (the task is then dropped unrun).
Result<void> run_detached(std::function<void()> task);

// Test-only: waits until every detached task has ended.
void wait_detached_tasks_for_test();

// Test-only: while set, no thread can be had, as when the system has none left.
void fail_detached_starts_for_test(bool fail);

}  // namespace orlune::game
