// Where the window opens on its screen, so that all of it lies above the taskbar.
#pragma once
#include "ui/geometry.hpp"

namespace orlune::ui {

// The window's first geometry (logical units) on a screen whose whole area is `whole` and whose
// area left by the taskbar and docked bars is `available`: centred on the whole area when it lies
// inside the available one there; else centred on the available area, shrunk to the largest size
// that fits but never below `minimum`; a window that fits even at the minimum nowhere keeps its top
// edge, where it is dragged from, at the top of the available area. Offsets are whole units.
Rect opening_geometry(const Rect& available, const Rect& whole, Size initial, Size minimum);

}  // namespace orlune::ui
