#include "app/task.hpp"

#include <iterator>

namespace orlune::app {

Task batch_tasks(Task first, Task second) {
  if (first.empty()) return second;
  first.units.insert(first.units.end(), std::make_move_iterator(second.units.begin()),
                     std::make_move_iterator(second.units.end()));
  return first;
}

Task background_task(Job job, std::chrono::milliseconds delay) {
  return Task{{Background{std::move(job), delay}}};
}

Task timer_task(std::chrono::milliseconds duration, Message message) {
  return Task{{Timer{duration, std::move(message)}}};
}

Task window_task(WindowActionKind kind, ui::WindowId window) {
  return Task{{WindowAction{kind, window}}};
}

Task exit_task() {
  return Task{{WindowAction{WindowActionKind::Exit, 0}}};
}

Task copy_text_task(std::string text) {
  return Task{{CopyText{std::move(text)}}};
}

}  // namespace orlune::app
