// Tasks that run on threads of their own and outlive whoever started them.
#pragma once
#include <functional>

namespace orlune::game {

// Runs the task on a thread of its own that nobody joins, so it outlives its starter; false when
// no thread could be had (the task then does not run).
bool run_detached(std::function<void()> task);

// Test-only: waits until every detached task has ended.
void wait_detached_tasks_for_test();

}  // namespace orlune::game
