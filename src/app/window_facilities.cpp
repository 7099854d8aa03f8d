#include "app/window_facilities.hpp"

#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QString>
#include <QThread>
#include <future>
#include <memory>
#include <mutex>

#include "events/log.hpp"
#include "os/folder_picker.hpp"
#include "tasks/facilities.hpp"

namespace orlune::app {
namespace {

// The window whose thread answers; cleared before the window goes.
struct WindowThread {
  std::mutex lock;
  QObject* context = nullptr;
};

std::shared_ptr<WindowThread>& WINDOW_THREAD() {
  static std::shared_ptr<WindowThread> value = std::make_shared<WindowThread>();
  return value;
}

// Runs `work` in the window's thread and waits for its value; `otherwise` when there is no window
// or it went before the work ran.
template <class T, class Work>
T on_window_thread(Work work, T otherwise) {
  std::shared_ptr<WindowThread> target = WINDOW_THREAD();
  auto answer = std::make_shared<std::promise<T>>();
  std::future<T> future = answer->get_future();
  bool here = false;
  {
    std::lock_guard guard(target->lock);
    if (target->context == nullptr) return otherwise;
    here = QThread::currentThread() == target->context->thread();
    // Posted events of a destroyed object are dropped with their functor, which breaks the promise.
    if (!here) {
      QMetaObject::invokeMethod(
          target->context, [answer, work]() mutable { answer->set_value(work()); }, Qt::QueuedConnection);
    }
  }
  if (here) return work();
  answer.reset();
  try {
    return future.get();
  } catch (const std::future_error&) {
    return otherwise;
  }
}

}  // namespace

void install_window_facilities(QWidget& window, std::uintptr_t native_window) {
  {
    std::lock_guard guard(WINDOW_THREAD()->lock);
    WINDOW_THREAD()->context = &window;
  }
  // The work runs in the window's thread only while the window is there.
  QWidget* parent = &window;
  tasks::set_folder_picker([parent, native_window](
                               std::string_view title,
                               const std::filesystem::path& start) -> std::optional<std::filesystem::path> {
    return on_window_thread<std::optional<std::filesystem::path>>(
        // Either dialog runs its own loop, so the window keeps drawing meanwhile.
        [title = std::string(title), start, parent, native_window]() -> std::optional<std::filesystem::path> {
#ifdef _WIN32
          static_cast<void>(parent);
          // The system's own dialog; the window's thread has the apartment it needs.
          auto picked = os::pick_folder(title, start, native_window);
          if (!picked) {
            events::write_log(events::LOG_WARN, picked.error());
            return std::nullopt;
          }
          return *picked;
#else
          static_cast<void>(native_window);
          QString chosen = QFileDialog::getExistingDirectory(parent, QString::fromStdString(title),
                                                             QString::fromStdString(start.string()));
          if (chosen.isEmpty()) return std::nullopt;
          return std::filesystem::path(chosen.toStdString());
#endif
        },
        std::nullopt);
  });
  tasks::set_clipboard([](std::string_view text) {
    return on_window_thread<bool>(
        [text = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))] {
          QClipboard* clipboard = QGuiApplication::clipboard();
          if (clipboard == nullptr) return false;
          clipboard->setText(text);
          return true;
        },
        false);
  });
}

void remove_window_facilities() {
  tasks::set_folder_picker(nullptr);
  tasks::set_clipboard(nullptr);
  std::lock_guard guard(WINDOW_THREAD()->lock);
  WINDOW_THREAD()->context = nullptr;
}

}  // namespace orlune::app
