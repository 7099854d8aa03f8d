// The window's own services for the launcher's workers: the folder picker and the clipboard run on
// the window's thread, and the worker that asks waits for their answer.
#pragma once
#include <QObject>

namespace orlune::app {

// Installs the picker and the clipboard of the launcher, both run in the thread of `window`. A
// question that the window can no longer answer (it is gone) ends as cancelled or not copied.
void install_window_facilities(QObject& window);

// Takes both away again (the window is closing).
void remove_window_facilities();

}  // namespace orlune::app
