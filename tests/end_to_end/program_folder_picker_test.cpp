// The folder dialog of both questions that ask for a folder, the folder button's and a first Play's,
// belongs to the launcher's window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
// windows.h first: the dialog's header needs its definitions.
#include <shobjidl.h>

#include "os/folder_picker.hpp"
#include "os/os.hpp"
#endif

#include "app/window_facilities.hpp"
#include "end_to_end/launcher_world.hpp"
#include "tasks/install_folder.hpp"
#include "tasks/play_task.hpp"

namespace orlune::end_to_end {
namespace {

TEST_F(LauncherWorld, BothFolderQuestionsAskInADialogThatBelongsToTheWindow) {
  static int argc = 1;
  static char name[] = "test_end_to_end";
  static char* argv[] = {name, nullptr};
  QApplication qt(argc, argv);
  QWidget window;
  std::uintptr_t native = 0;
  // Each dialog that opens: what it belongs to, then it is answered with a cancel.
  std::vector<std::uintptr_t> owners;
#ifdef _WIN32
  // The toolkit's window here is offscreen, so a system window stands in for its handle.
  HWND system_window = ::CreateWindowExW(0, L"STATIC", L"launcher", WS_POPUP, 40, 30, 320, 200, nullptr,
                                         nullptr, ::GetModuleHandleW(nullptr), nullptr);
  if (system_window == nullptr && os::under_wine()) GTEST_SKIP() << "Wine: no display driver, so no window";
  ASSERT_NE(system_window, nullptr) << ::GetLastError();
  native = reinterpret_cast<std::uintptr_t>(system_window);
  auto show = os::FOLDER_DIALOG_SHOW.set([&](IFileOpenDialog&, std::uintptr_t owner) -> long {
    owners.push_back(owner);
    return HRESULT_FROM_WIN32(ERROR_CANCELLED);
  });
#else
  // The toolkit's own dialog: its parent, then it is closed.
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
      owners.push_back(dialog->parentWidget() == &window ? 1 : 0);
      dialog->reject();
    }
  });
  closer.start(20);
  native = 1;  // what a dialog with the window as its parent records
#endif
  app::install_window_facilities(window, native);
  std::atomic<bool> done{false};
  tasks::PlayResult played;
  Result<std::optional<tasks::ChosenFolder>> chosen = std::optional<tasks::ChosenFolder>();
  std::jthread worker([&] {
    played = tasks::play_task("설치", true, false);
    chosen = tasks::change_install_path();
    done = true;
  });
  QElapsedTimer waited;
  waited.start();
  while (!done && waited.elapsed() < 120000) QApplication::processEvents(QEventLoop::AllEvents, 10);
  app::remove_window_facilities();
  worker.join();
#ifdef _WIN32
  ::DestroyWindow(system_window);
#endif
  EXPECT_EQ(played.outcome, tasks::PlayOutcome(tasks::NoFolder{}));
  ASSERT_TRUE(chosen.has_value()) << chosen.error();
  EXPECT_FALSE(chosen->has_value());
  EXPECT_EQ(owners, (std::vector<std::uintptr_t>{native, native}));
}

}  // namespace
}  // namespace orlune::end_to_end
