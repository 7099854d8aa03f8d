// The window's own services for the launcher's workers: the folder picker and the clipboard run on
// the window's thread, and the worker that asks waits for their answer.
#pragma once
#include <QWidget>
#include <cstdint>

namespace orlune::app {

// Installs the picker and the clipboard of the launcher, both run in the thread of `window`. The
// picker belongs to the window: on Windows the system's dialog is owned by `native_window` (its
// handle, 0 for none), elsewhere the toolkit's dialog has the window as its parent. A question
// that the window can no longer answer (it is gone) ends as cancelled or not copied.
void install_window_facilities(QWidget& window, std::uintptr_t native_window);

// Takes both away again (the window is closing).
void remove_window_facilities();

}  // namespace orlune::app
