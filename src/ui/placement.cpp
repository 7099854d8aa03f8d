/*
 * Works out where the window first opens from the two screen areas. It tries a centring on the
 * whole screen first, and falls back to a size clamped to the available area.
 */
#include "ui/placement.hpp"

#include <algorithm>
#include <cmath>

namespace orlune::ui {

namespace {

float centred(float start, float room, float length) {
  // Offsets round down to whole units: a room of 1920 and a window of 1001 give 459.
  return start + std::floor((room - length) / 2);
}

bool inside(const Rect& r, const Rect& area) {
  return r.x >= area.x && r.y >= area.y && r.x + r.width <= area.x + area.width &&
         r.y + r.height <= area.y + area.height;
}

}  // namespace

Rect opening_geometry(const Rect& available, const Rect& whole, Size initial, Size minimum) {
  Rect on_whole{centred(whole.x, whole.width, initial.width), centred(whole.y, whole.height, initial.height),
                initial.width, initial.height};
  if (inside(on_whole, available)) return on_whole;
  // The size is capped at the available area but never goes below the minimum, so it can still
  // exceed that area.
  const float width = std::max(minimum.width, std::min(initial.width, available.width));
  const float height = std::max(minimum.height, std::min(initial.height, available.height));
  Rect placed{centred(available.x, available.width, width), centred(available.y, available.height, height),
              width, height};
  // Even the minimum is too big: the player can still reach the top edge to drag the window.
  if (width > available.width || height > available.height) placed.y = available.y;
  return placed;
}

}  // namespace orlune::ui
